/*
 * Opens and fills the tabs of a port-forward window from JSON requests. The constructor takes the
 * first request from the window's own arguments; later ones reach handleMethod through callMethod,
 * and both ways end in addTab. A tab is keyed by its peer's ID, so a request for a peer that
 * already has a tab adds no second one. The coroutines are static and hold the page through a
 * QPointer, because the page can be destroyed before they run or while they wait.
 */
#include "desktop/forward/port_forward_tab_page.h"

#include "context/json_fields.h"
#include "context/window_context.h"
#include "context/window_identity.h"
#include "desktop/forward/port_forward_page.h"
#include "desktop/tabs/add_button.h"
#include "desktop/tabs/connection_tab_page.h"
#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/widgets/tabbar_glyphs.h"
#include "models/common/log_redaction.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"

namespace lv {

namespace {

// An "id" or "password" that is absent or not a string becomes an empty string here; addTab then
// drops a request whose ID is empty. The variant comes from the caller, not from the request.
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
    : TabWindowPage(context, DesktopTabType::portForward,
                    params.value(QLatin1String("windowId")).toInt(), parent)
    , m_isRDP(params.value(QLatin1String("isRDP")).toBool())
{
    setObjectName(QStringLiteral("PortForwardTabPage"));
    DesktopTab::Options options;
    // The close button ends every forward of the window at once: no confirmation, no note.
    options.onWindowCloseButton = [self = QPointer<PortForwardTabPage>(this)] {
        return closeAllTabs(self);
    };
    options.tail = new AddButton;
    options.selectedBorderColor = QColor::fromRgba(kSelectedTabBorder);
    frameTabs(std::move(options));

    // The window's arguments double as the first tab's request.
    addTab(params, m_isRDP);

    installMethodHandler();
    restoreFrame(WindowType::PortForward, "restore window frame");
}

QCoro::Task<std::optional<bool>> PortForwardTabPage::closeAllTabs(QPointer<PortForwardTabPage> self)
{
    // As every tab window: off the screen before its tabs go.
    if (self) {
        // A page that is already gone skips both steps, and the answer is still true.
        self->window()->hide();
        self->m_controller->clear();
    }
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
    // handleMethod asks the controller for this same ID before it adds a tab, so the key must stay
    // the bare peer ID.
    tab.key = args.id;
    tab.label = args.id;
    tab.selectedIcon = tabbarIcon(TabbarGlyph::forwardSharp);
    tab.unselectedIcon = tabbarIcon(TabbarGlyph::forwardOutlined);
    tab.closable = true;
    tab.page = new PortForwardPage(*m_context, args, m_controller.get());
    m_controller->add(std::move(tab));
}

QCoro::Task<QJsonValue> PortForwardTabPage::callMethod(QString method, QJsonValue argument,
                                                       int fromWindowId)
{
    return handleMethod(this, std::move(method), std::move(argument), fromWindowId);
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
        // Spawned rather than awaited, so the tab does not wait for the window to come up. It runs
        // before the request is checked: a request that cannot be read still raises the window.
        reactive::spawn(bringTabWindowOnTop(self->m_context, self->m_windowId), "windowOnTop");
        if (!request)
            co_return QJsonValue();
        const QString id = request->value(QLatin1String("id")).toString();
        // The variant is read from this request, not from m_isRDP, so one window can hold both
        // kinds of tab.
        if (self->m_controller->indexOf(id) < 0)
            self->addTab(*request, request->value(QLatin1String("isRDP")).toBool());
        else
            qCDebug(lcTabs).noquote() << "port forward " + id + " exists";
    } else {
        co_await handleFrameMethod(self.data(), method);
    }
    co_return QJsonValue();
}

} // namespace lv
