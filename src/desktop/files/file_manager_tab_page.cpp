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
#include "desktop/widgets/refresh_wrapper.h"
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

// The window close button clears the tabs at once: the pages end their sessions as they go.
QCoro::Task<void> clearFileTransferTabs(std::shared_ptr<DesktopTabController> controller)
{
    controller->clear();
    co_return;
}

} // namespace

FileManagerTabPage::FileManagerTabPage(WindowContext &context, QJsonObject params, QWidget *parent)
    : QWidget(parent)
    , m_context(&context)
    , m_controller(std::make_shared<DesktopTabController>(DesktopTabType::fileTransfer, &context))
    , m_windowId(params.value(QLatin1String("windowId")).toInt())
{
    setObjectName(QStringLiteral("FileManagerTabPage"));
    DesktopTabController::registerIn(context, m_controller);
    m_controller->onSelected = [this](const QString &key) {
        onSelected(key);
    };
    m_controller->onRemoved = [this](int, const QString &) {
        onRemoved();
    };

    DesktopTab::Options options;
    options.onWindowCloseButton = [self = QPointer<FileManagerTabPage>(this)] {
        return handleWindowCloseButton(self);
    };
    options.tail = new AddButton;
    options.selectedBorderColor = QColor::fromRgba(kFileTabBorder);
    m_dialogs = new OverlayDialogManager(context, this);
    m_frame = frameTabWindowPage(this, context, m_controller, std::move(options));

    addTab(params);

    QPointer<FileManagerTabPage> self(this);
    m_handlerToken = context.multiWindow().setMethodHandler(
        m_windowId, [self](QString method, QJsonValue argument, int from) {
            return handleMethod(self, std::move(method), std::move(argument), from);
        });
    reactive::spawn(restoreTabWindowFrame(this, m_context, WindowType::FileTransfer, m_windowId),
                    "restore window frame");
}

FileManagerTabPage::~FileManagerTabPage()
{
    if (m_context)
        m_context->multiWindow().clearMethodHandler(m_windowId, m_handlerToken);
    m_controller->onRemoved = nullptr;
    m_controller->onSelected = nullptr;
}

FileManagerPage *FileManagerTabPage::pageOf(const QString &peerId) const
{
    const int index = m_controller->indexOf(peerId);
    if (index < 0)
        return nullptr;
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
    tab.onTabCloseButton = [self = QPointer<FileManagerTabPage>(this), id] {
        reactive::spawn(closeTab(self, id), "close file transfer tab");
    };
    tab.page = new FileManagerPage(*m_context, std::move(args));
    m_controller->add(std::move(tab));
}

void FileManagerTabPage::onSelected(const QString &key)
{
    if (m_context)
        setTabWindowTitle(*m_context, m_windowId, key);
}

void FileManagerTabPage::onRemoved()
{
    if (!m_context || m_controller->length() > 0)
        return;
    closeEmptyTabWindow(this, m_context, m_windowId);
}

QCoro::Task<bool> FileManagerTabPage::noteCancelsClose(QPointer<FileManagerTabPage> self,
                                                       QString key)
{
    const std::function<FFI *(const QString &)> sessionOfTab = [self](const QString &k) -> FFI * {
        FileManagerPage *page = self ? self->pageOf(k) : nullptr;
        return page ? page->ffi() : nullptr;
    };
    co_return co_await desktopTryShowTabAuditDialogCloseCancelled(key, sessionOfTab);
}

QCoro::Task<void> FileManagerTabPage::closeTab(QPointer<FileManagerTabPage> self, QString peerId)
{
    const bool cancelled = co_await noteCancelsClose(self, peerId);
    if (self && !cancelled)
        self->m_controller->closeBy(peerId);
}

QCoro::Task<std::optional<bool>>
FileManagerTabPage::handleWindowCloseButton(QPointer<FileManagerTabPage> self)
{
    if (!self)
        co_return false;
    // The arguments are built before the co_await: GCC 12 may destroy temporaries made inside a
    // co_await expression twice.
    QPointer<QObject> page = self.data();
    QPointer<WindowContext> context = self->m_context;
    std::shared_ptr<DesktopTabController> controller = self->m_controller;
    QPointer<OverlayDialogManager> dialogs = self->m_dialogs;
    std::function<QCoro::Task<bool>(QString)> note = [self](QString key) {
        return noteCancelsClose(self, std::move(key));
    };
    std::function<QCoro::Task<void>()> closeAll = [controller = self->m_controller] {
        return clearFileTransferTabs(controller);
    };
    co_return co_await closeTabWindowByButton(std::move(page), std::move(context),
                                              std::move(controller), std::move(dialogs),
                                              std::move(note), std::move(closeAll));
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
        const std::optional<QJsonObject> request = tabWindowRequest(argument);
        if (!request || !request->value(QLatin1String("id")).isString())
            co_return QJsonValue();
        reactive::spawn(bringTabWindowOnTop(self->m_context, self->m_windowId), "windowOnTop");
        self->addTab(*request);
    } else if (method == QLatin1String("onDestroy")) {
        self->m_controller->clear();
    } else if (method == QLatin1String("rebuild")) {
        reloadCurrentWindow(*self->m_context);
    }
    co_return QJsonValue();
}

} // namespace lv
