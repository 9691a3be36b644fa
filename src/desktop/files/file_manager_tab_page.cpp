/*
 * Turns open requests, from the window's own arguments or from other windows, into tabs keyed by
 * peer id, and closes them again. The constructor frames the tabs, adds the first one and then
 * takes inter-window methods; both routes end in addTab. Pages are looked up in the controller by
 * key each time, so there is no second list to keep in step. The work that waits runs in static
 * coroutines holding a QPointer, because the window can go away while they are suspended.
 */
#include "desktop/files/file_manager_tab_page.h"

#include "context/json_fields.h"
#include "context/window_context.h"
#include "context/window_identity.h"
#include "desktop/files/file_manager_page.h"
#include "desktop/tabs/add_button.h"
#include "desktop/tabs/connection_tab_page.h"
#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/tabs/window_action_panel.h"
#include "desktop/widgets/tabbar_glyphs.h"
#include "models/common/common.h"
#include "models/common/log_redaction.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "ui/dialogs/conn_end_audit_dialog.h"
#include "ui/overlays/overlay_dialog_manager.h"

namespace lv {

namespace {

// The selected tab's border in this window.
constexpr QRgb kFileTabBorder = 0xFFB8892A;

} // namespace

FileManagerTabPage::FileManagerTabPage(WindowContext &context, QJsonObject params, QWidget *parent)
    : TabWindowPage(context, DesktopTabType::fileTransfer,
                    params.value(QLatin1String("windowId")).toInt(), parent)
{
    setObjectName(QStringLiteral("FileManagerTabPage"));
    DesktopTab::Options options = tabWindowOptions();
    options.tail = new AddButton;
    options.selectedBorderColor = QColor::fromRgba(kFileTabBorder);
    makeWindowDialogs();
    frameTabs(std::move(options));

    addTab(params);

    // Installed once the first tab is in, so a request for that same peer finds its key and only
    // selects the tab.
    installMethodHandler();
    restoreFrame(WindowType::FileTransfer, "restore window frame");
}

FileManagerPage *FileManagerTabPage::pageOf(const QString &peerId) const
{
    const int index = m_controller->indexOf(peerId);
    if (index < 0)
        return nullptr;
    // Null as well when the tab's page is gone or is of another class, so callers check the result
    // even for a key they know to exist.
    return qobject_cast<FileManagerPage *>(m_controller->tabs().at(index).page.data());
}

void FileManagerTabPage::addTab(const QJsonObject &request)
{
    if (!m_context)
        return;
    const QJsonValue idValue = request.value(QLatin1String("id"));
    if (!idValue.isString() || idValue.toString().isEmpty())
        return;
    const QString id = idValue.toString();
    // A peer's page is never made twice: its session would be opened again.
    if (m_controller->indexOf(id) >= 0) {
        m_controller->jumpToByKey(id);
        return;
    }
    FileManagerPage::Args args;
    args.id = id;
    args.password = textField(request, "password");
    args.isSharedPassword = boolField(request, "isSharedPassword");
    args.forceRelay = boolField(request, "forceRelay");
    args.connToken = textField(request, "connToken");
    args.tabController = m_controller.get();
    TabInfo tab;
    tab.key = id;
    tab.label = id;
    tab.selectedIcon = tabbarIcon(TabbarGlyph::fileCopySharp);
    tab.unselectedIcon = tabbarIcon(TabbarGlyph::fileCopyOutlined);
    tab.closable = true;
    // The callback keeps the peer id, not the tab's index, which shifts as other tabs close.
    // Closing may have to wait for the user, so it is spawned and the button's handler returns
    // without it.
    tab.onTabCloseButton = [self = QPointer<FileManagerTabPage>(this), id] {
        reactive::spawn(closeTab(self, id), "close file transfer tab");
    };
    tab.page = new FileManagerPage(*m_context, std::move(args));
    m_controller->add(std::move(tab));
}

FFI *FileManagerTabPage::sessionOfTab(const QString &key) const
{
    FileManagerPage *page = pageOf(key);
    return page ? page->ffi() : nullptr;
}

QCoro::Task<void> FileManagerTabPage::closeTab(QPointer<FileManagerTabPage> self, QString peerId)
{
    const bool cancelled = co_await noteCancelsClose(self.data(), peerId);
    // The window may have gone during the wait, hence the second look at self. Closing by key
    // still hits the right tab if others were added or removed meanwhile.
    if (self && !cancelled)
        self->m_controller->closeBy(peerId);
}

QCoro::Task<QJsonValue> FileManagerTabPage::callMethod(QString method, QJsonValue argument,
                                                       int fromWindowId)
{
    return handleMethod(this, std::move(method), std::move(argument), fromWindowId);
}

QCoro::Task<QJsonValue> FileManagerTabPage::handleMethod(QPointer<FileManagerTabPage> self,
                                                         QString method, QJsonValue argument,
                                                         int fromWindowId)
{
    if (!self || !self->m_context)
        co_return QJsonValue();
    // Session arguments may carry a password: they are logged without it.
    qCDebug(lcTabs).noquote() << QStringLiteral("[FileTransfer] call %1 with args %2 from window "
                                                "%3 to %4")
                                     .arg(method, redactedJson(argument))
                                     .arg(fromWindowId)
                                     .arg(self->m_windowId);
    if (method == QLatin1String("new_file_transfer")) {
        // A request that cannot be read, or whose id is not text, is dropped before the window is
        // raised, so it does not disturb the user.
        const std::optional<QJsonObject> request = tabWindowRequest(argument);
        if (!request || !request->value(QLatin1String("id")).isString())
            co_return QJsonValue();
        // Raising the window is not awaited: the tab is added whether or not the window has come
        // forward yet.
        reactive::spawn(bringTabWindowOnTop(self->m_context, self->m_windowId), "windowOnTop");
        self->addTab(*request);
    } else {
        co_await handleFrameMethod(self.data(), method);
    }
    co_return QJsonValue();
}

} // namespace lv
