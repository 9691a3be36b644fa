#include "desktop/forward/port_forward_tab_page.h"

#include "context/json_fields.h"
#include "context/window_context.h"
#include "context/window_identity.h"
#include "desktop/forward/port_forward_page.h"
#include "desktop/tabs/add_button.h"
#include "desktop/tabs/connection_tab_page.h"
#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "desktop/widgets/tabbar_glyphs.h"
#include "models/common/log_redaction.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"

namespace lv {

namespace {

PortForwardPage::Args portForwardPageArgs(const QJsonObject &request, bool isRDP)
{
    PortForwardPage::Args args;
    args.id = request.value(QLatin1String("id")).toString();
    args.password = request.value(QLatin1String("password")).toString();
    args.isRDP = isRDP;
    args.forceRelay = boolField(request, "forceRelay");
    args.isSharedPassword = boolField(request, "isSharedPassword");
    args.connToken = textField(request, "connToken");
    return args;
}

} // namespace

PortForwardTabPage::PortForwardTabPage(WindowContext &context, QJsonObject params, QWidget *parent)
    : QWidget(parent)
    , m_context(&context)
    , m_controller(std::make_shared<DesktopTabController>(DesktopTabType::portForward, &context))
    , m_isRDP(params.value(QLatin1String("isRDP")).toBool())
    , m_windowId(params.value(QLatin1String("windowId")).toInt())
{
    setObjectName(QStringLiteral("PortForwardTabPage"));
    DesktopTabController::registerIn(context, m_controller);
    m_controller->onSelected = [this](const QString &key) {
        onSelected(key);
    };
    m_controller->onRemoved = [this](int, const QString &) {
        onRemoved();
    };

    DesktopTab::Options options;
    // The close button ends every forward of the window at once: no confirmation, no note.
    options.onWindowCloseButton = [self = QPointer<PortForwardTabPage>(this)] {
        return closeAllTabs(self);
    };
    options.tail = new AddButton;
    m_frame = frameTabWindowPage(this, context, m_controller, std::move(options));

    addTab(params, m_isRDP);

    QPointer<PortForwardTabPage> self(this);
    m_handlerToken = context.multiWindow().setMethodHandler(
        m_windowId, [self](QString method, QJsonValue argument, int from) {
            return handleMethod(self, std::move(method), std::move(argument), from);
        });
    reactive::spawn(restoreTabWindowFrame(this, m_context, WindowType::PortForward, m_windowId),
                    "restore window frame");
}

PortForwardTabPage::~PortForwardTabPage()
{
    if (m_context)
        m_context->multiWindow().clearMethodHandler(m_windowId, m_handlerToken);
    m_controller->onRemoved = nullptr;
    m_controller->onSelected = nullptr;
}

QCoro::Task<std::optional<bool>> PortForwardTabPage::closeAllTabs(QPointer<PortForwardTabPage> self)
{
    if (self)
        self->m_controller->clear();
    co_return true;
}

void PortForwardTabPage::addTab(const QJsonObject &request, bool isRDP)
{
    if (!m_context)
        return;
    const PortForwardPage::Args args = portForwardPageArgs(request, isRDP);
    if (args.id.isEmpty())
        return;
    TabInfo tab;
    tab.key = args.id;
    tab.label = args.id;
    tab.selectedIcon = tabbarIcon(TabbarGlyph::forwardSharp);
    tab.unselectedIcon = tabbarIcon(TabbarGlyph::forwardOutlined);
    tab.closable = true;
    tab.page = new PortForwardPage(*m_context, args, m_controller.get());
    m_controller->add(std::move(tab));
}

void PortForwardTabPage::onSelected(const QString &key)
{
    if (m_context)
        setTabWindowTitle(*m_context, m_windowId, key);
}

void PortForwardTabPage::onRemoved()
{
    if (!m_context || m_controller->length() > 0)
        return;
    closeEmptyTabWindow(this, m_context, m_windowId);
}

QCoro::Task<QJsonValue> PortForwardTabPage::handleMethod(QPointer<PortForwardTabPage> self,
                                                         QString method, QJsonValue argument,
                                                         int fromWindowId)
{
    if (!self || !self->m_context)
        co_return QJsonValue();
    // Session arguments may carry a password: they are logged without it.
    qCDebug(lcTabs).noquote() << QStringLiteral(
                                     "[Port Forward] call %1 with args %2 from window %3")
                                     .arg(method, redactedJson(argument))
                                     .arg(fromWindowId);
    if (method == QLatin1String("new_port_forward")) {
        const std::optional<QJsonObject> request = tabWindowRequest(argument);
        reactive::spawn(bringTabWindowOnTop(self->m_context, self->m_windowId), "windowOnTop");
        if (!request)
            co_return QJsonValue();
        const QString id = request->value(QLatin1String("id")).toString();
        if (self->m_controller->indexOf(id) < 0)
            self->addTab(*request, request->value(QLatin1String("isRDP")).toBool());
        else
            qCDebug(lcTabs).noquote() << "port forward " + id + " exists";
    } else if (method == QLatin1String("onDestroy")) {
        self->m_controller->clear();
    } else if (method == QLatin1String("rebuild")) {
        reloadCurrentWindow(*self->m_context);
    }
    co_return QJsonValue();
}

} // namespace lv
