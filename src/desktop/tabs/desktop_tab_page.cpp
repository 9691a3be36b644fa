#include "desktop/tabs/desktop_tab_page.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/brand/quill_mark_settings_page.h"
#include "desktop/home/desktop_home_page.h"
#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/tabs/window_resize_area.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/tabbar_glyphs.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/session/ffi.h"
#include "models/session/state_model.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/theme.h"

#include <QVBoxLayout>

namespace lv {

namespace {

// The window's frame and tab bar around the incoming-only home content.
constexpr QSize kIncomingOnlyHomeChrome{11, 38};

} // namespace

QSize imcomingOnlyHomeSize{280, 300};

QSize getIncomingOnlyHomeSize()
{
    return imcomingOnlyHomeSize + kIncomingOnlyHomeChrome;
}

QSize getIncomingOnlySettingsSize()
{
    return {768, 600};
}

bool isInHomePage(WindowContext &context)
{
    const auto controller = context.registry().tryFind<DesktopTabController>();
    return controller && controller->selected() == 0;
}

DesktopTabPage::DesktopTabPage(WindowContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_controller(std::make_shared<DesktopTabController>(DesktopTabType::main, &context))
{
    setObjectName(QStringLiteral("DesktopTabPage"));
    RemoteCountState::init(context.registry());
    // The window's own session object speaks to the user too (a refused address-book write, for
    // one): its prompts are shown over this window instead of being logged and dropped.
    SessionDialogs::of(context.globalFFI());
    DesktopTabController::registerIn(context, m_controller);

    TabInfo home;
    home.key = QLatin1String(kHomeKey);
    home.label = QLatin1String(kHomeKey);
    home.selectedIcon = tabbarIcon(TabbarGlyph::homeSharp);
    home.unselectedIcon = tabbarIcon(TabbarGlyph::homeOutlined);
    home.closable = false;
    home.page = new DesktopHomePage(context);
    m_controller->add(std::move(home));

    const bool incomingOnly = isIncomingOnly(context);
    if (incomingOnly) {
        QPointer<WindowContext> guard = &context;
        m_controller->onSelected = [guard](const QString &key) {
            if (!guard)
                return;
            platform::WindowController &window = guard->controller();
            const bool isHome = key == QLatin1String(kHomeKey);
            window.setSize(isHome ? getIncomingOnlyHomeSize() : getIncomingOnlySettingsSize());
            window.setResizable(!isHome);
        };
    }
    DesktopHomePage::setOnAddSetting(context, [guard = QPointer<WindowContext>(&context)] {
        if (guard)
            onAddSetting(*guard);
    });

    DesktopTab::Options options;
    if (!incomingOnly && !isDisableSettings(context)) {
        QPointer<WindowContext> guard = &context;
        auto *button = new ActionIcon(QStringLiteral("Настройки"), TabbarGlyph::settings);
        connect(button, &ActionIcon::tapped, this, [guard] {
            if (guard)
                onAddSetting(*guard);
        });
        button->setObjectName(QStringLiteral("settingsButton"));
        options.tail = button;
        m_settingsButton = button;
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tab = new DesktopTab(context, m_controller, std::move(options));
    // The window has no system frame to resize it by, unless it has native title bars.
    layout->addWidget(WindowResizeArea::wrap(context, m_tab, windowManagerEnableResizeEdges()));
    setAutoFillBackground(true);
}

DesktopTabPage::~DesktopTabPage()
{
    // The pages go with the window, now: the controller would delete them later, when the
    // window's context they use may have gone too.
    for (const TabInfo &tab : m_controller->tabs())
        delete tab.page.data();
    reactive::Registry &registry = m_context.registry();
    if (registry.tryFind<DesktopTabController>() == m_controller)
        registry.remove<DesktopTabController>();
}

void DesktopTabPage::onAddSetting(WindowContext &context, SettingsTabKey)
{
    try {
        auto controller = context.registry().find<DesktopTabController>();
        TabInfo settings;
        settings.key = QLatin1String(kSettingsKey);
        settings.label = QStringLiteral("Настройки");
        settings.selectedIcon = tabbarIcon(TabbarGlyph::settings);
        settings.unselectedIcon = tabbarIcon(TabbarGlyph::settingsOutlined);
        settings.closable = true;
        // A tab that is there is only selected: its page keeps what it shows.
        if (controller->indexOf(settings.key) < 0)
            settings.page = new QuillMarkSettingsPage(context);
        controller->add(std::move(settings));
    } catch (const std::exception &e) {
        qDebug().noquote() << "onAddSetting:" << e.what();
    }
}

} // namespace lv
