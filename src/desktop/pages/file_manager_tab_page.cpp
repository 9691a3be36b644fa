/*
 * Keeps the file transfer tabs of one window, one page per peer id, and answers method calls from
 * other windows. The window's opening parameters and later requests both end in addTab, which
 * selects the peer's tab or builds a new page. When a removal leaves no tab, the window is asked
 * to close. Closing can first put a question to the user, so those steps are static coroutines
 * that hold the page by QPointer and check it again after a wait. The destructor unhooks the
 * callbacks that point at the page.
 */
#include "desktop/pages/file_manager_tab_page.h"

#include "common/common.h"
#include "common/json_fields.h"
#include "common/option_helpers.h"
#include "common/widgets/conn_end_audit_dialog.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/window_border.h"
#include "common/window_context.h"
#include "common/window_identity.h"
#include "common/window_position.h"
#include "desktop/pages/connection_tab_page.h"
#include "desktop/pages/file_manager_page.h"
#include "desktop/widgets/add_button.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/desktop_tab_controller.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "desktop/widgets/tabbar_glyphs.h"
#include "desktop/widgets/window_action_panel.h"
#include "desktop/widgets/window_resize_area.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "utils/multi_window_manager.h"

#include <QTimer>
#include <QVBoxLayout>

namespace lv {

namespace {

// The selected tab's border in this window.
constexpr QRgb kFileTabBorder = 0xFFB8892A;

// A missing field, null or another type gives nullopt, so "not given" stays apart from false.
// Nothing is converted: the text "true" or the number 1 also counts as not given.
std::optional<bool> fileOptionalBool(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

// An empty string is still a given value here; only a field that is not a string gives nullopt.
std::optional<QString> fileOptionalText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The context comes by value as a QPointer: the coroutine keeps its own copy across the wait,
// where a plain reference could dangle.
QCoro::Task<void> restoreFileTransferFrame(QPointer<WindowContext> context, int windowId)
{
    // Over early when the window goes.
    co_await reactive::delay(std::chrono::milliseconds(0), context.data());
    if (context)
        co_await WindowFrames::of(*context).restoreWindowPosition(WindowType::FileTransfer,
                                                                  windowId);
}

QCoro::Task<void> bringFileTransferOnTop(QPointer<WindowContext> context, int windowId)
{
    if (context)
        co_await context->lumiVaneWinManager().windowOnTop(windowId);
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
    // Both callbacks are set before the first addTab below, so they are in place when the first
    // tab arrives.
    m_controller->onSelected = [this](const QString &key) {
        onSelected(key);
    };
    m_controller->onRemoved = [this](int, const QString &) {
        onRemoved();
    };

    DesktopTab::Options options;
    // Holds the page weakly, since the close button's coroutine can still be waiting for an answer
    // when the page goes.
    options.onWindowCloseButton = [self = QPointer<FileManagerTabPage>(this)] {
        return handleWindowCloseButton(self);
    };
    options.tail = new AddButton;
    options.selectedBorderColor = QColor::fromRgba(kFileTabBorder);
    WindowContext *ctx = &context;
    options.labelGetter = [ctx](const QString &label) {
        return DesktopTab::tablabelGetter(*ctx, label);
    };
    m_frame = new DesktopTab(context, m_controller, std::move(options));
    m_dialogs = new OverlayDialogManager(context, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The border goes around the frame and the resize area around both, so the resize area is
    // outermost.
    column->addWidget(WindowResizeArea::wrap(context, workaroundWindowBorder(context, m_frame),
                                             subWindowManagerEnableResizeEdges()));

    // The opening parameters have the form of a new_file_transfer request and are read by the same
    // code.
    addTab(params);

    QPointer<FileManagerTabPage> self(this);
    // The token is kept for the destructor, which hands it back when it clears the handler.
    m_handlerToken = context.multiWindow().setMethodHandler(
        m_windowId, [self](QString method, QJsonValue argument, int from) {
            return handleMethod(self, std::move(method), std::move(argument), from);
        });
    reactive::spawn(restoreFileTransferFrame(m_context, m_windowId), "restore window frame");
}

FileManagerTabPage::~FileManagerTabPage()
{
    if (m_context)
        m_context->multiWindow().clearMethodHandler(m_windowId, m_handlerToken);
    // The callbacks capture a bare this, and the controller is shared with the window's registry,
    // so it may outlive the page.
    m_controller->onRemoved = nullptr;
    m_controller->onSelected = nullptr;
}

// Null when the peer has no tab, and also when the tab's page is gone or of another class, as
// qobject_cast passes null on.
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
    // Requests come from outside this window, so one without a non-empty text id is dropped
    // without making a tab.
    const QJsonValue idValue = request.value(QLatin1String("id"));
    if (!idValue.isString() || idValue.toString().isEmpty())
        return;
    const QString id = idValue.toString();
    // A peer's page is never made twice: its session would be opened again.
    if (m_controller->indexOf(id) >= 0) {
        // Only the selection changes: the password, token and relay choice in the new request are
        // not applied to the page already open.
        m_controller->jumpToByKey(id);
        return;
    }
    FileManagerPage::Args args;
    args.id = id;
    args.password = fileOptionalText(request, "password");
    args.isSharedPassword = fileOptionalBool(request, "isSharedPassword");
    args.forceRelay = fileOptionalBool(request, "forceRelay");
    args.connToken = fileOptionalText(request, "connToken");
    args.tabController = m_controller.get();
    TabInfo tab;
    // The peer id is the key by which indexOf, closeBy and pageOf find the tab later, so it has to
    // stay unique in the controller.
    tab.key = id;
    tab.label = id;
    tab.selectedIcon = tabbarIcon(TabbarGlyph::fileCopySharp);
    tab.unselectedIcon = tabbarIcon(TabbarGlyph::fileCopyOutlined);
    tab.closable = true;
    // The id is captured by value because the button is pressed long after this method has
    // returned. Closing may wait for a dialog, so it is spawned rather than called.
    tab.onTabCloseButton = [self = QPointer<FileManagerTabPage>(this), id] {
        reactive::spawn(closeTab(self, id), "close file transfer tab");
    };
    tab.page = new FileManagerPage(*m_context, std::move(args));
    m_controller->add(std::move(tab));
}

void FileManagerTabPage::onSelected(const QString &key)
{
    if (!m_context)
        return;
    // Nothing is set when the window has no controller at this moment.
    if (auto *window = m_context->multiWindow().controller(m_windowId))
        window->setTitle(m_context->lumiVaneWinManager().getWindowNameWithId(key));
}

void FileManagerTabPage::onRemoved()
{
    // Runs on each removal but goes on only when no tab is left: going from two tabs to one stops
    // here.
    if (!m_context || m_controller->length() > 0)
        return;
    // The last tab went: the window closes (its frame hides it and tells the main window).
    QPointer<WindowContext> context = m_context;
    const int windowId = m_windowId;
    // Put off to the event loop so that the controller finishes the removal it is reporting before
    // the window closes. With the page as the timer's context, the call is dropped if the page is
    // destroyed first; the window itself is looked up again when it fires.
    QTimer::singleShot(0, this, [context, windowId] {
        auto *window = context ? context->multiWindow().controller(windowId) : nullptr;
        if (window && window->widget())
            window->widget()->close();
    });
}

// Gives true when the user called the close off in the note dialog.
QCoro::Task<bool> FileManagerTabPage::noteCancelsClose(QPointer<FileManagerTabPage> self,
                                                       QString key)
{
    // The session is looked up when the dialog asks for it, not beforehand, so a tab closed in the
    // meantime gives null rather than a stale pointer.
    const std::function<FFI *(const QString &)> sessionOfTab = [self](const QString &k) -> FFI * {
        FileManagerPage *page = self ? self->pageOf(k) : nullptr;
        return page ? page->ffi() : nullptr;
    };
    co_return co_await desktopTryShowTabAuditDialogCloseCancelled(key, sessionOfTab);
}

QCoro::Task<void> FileManagerTabPage::closeTab(QPointer<FileManagerTabPage> self, QString peerId)
{
    const bool cancelled = co_await noteCancelsClose(self, peerId);
    // The wait may have outlasted the page, so self is tested before the controller is touched.
    if (self && !cancelled)
        self->m_controller->closeBy(peerId);
}

// Answers true once the tabs have been cleared and false when they stay or the page is gone. A
// single tab gets the note question; several get one common confirmation, and only if the local
// option asks for it. With three tabs, the option on and a refusal, nothing is cleared and the
// answer is false.
QCoro::Task<std::optional<bool>>
FileManagerTabPage::handleWindowCloseButton(QPointer<FileManagerTabPage> self)
{
    if (!self)
        co_return false;
    if (self->m_controller->length() == 1) {
        const bool cancelled =
            co_await noteCancelsClose(self, self->m_controller->tabs().first().key);
        if (!self || cancelled)
            co_return false;
    }
    // Counted afresh, as the number of tabs can change while the dialog is open. An empty window
    // also ends here, with no question.
    if (self->m_controller->length() <= 1) {
        self->m_controller->clear();
        co_return true;
    }
    // Stands when the option is off: the tabs are then cleared without asking.
    bool answer = true;
    QPointer<WindowContext> context = self->m_context;
    if (context &&
        mainGetLocalBoolOptionSync(*context, QStringLiteral("enable-confirm-closing-tabs")))
        answer = co_await closeConfirmDialog(self->m_dialogs);
    if (!self)
        co_return false;
    if (answer)
        self->m_controller->clear();
    co_return answer;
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
                                     .arg(method, ConnectionTabPage::loggableArguments(argument))
                                     .arg(fromWindowId)
                                     .arg(self->m_windowId);
    if (method == QLatin1String("new_file_transfer")) {
        // The arguments may come as a JSON object or as text holding one; both forms are accepted.
        const std::optional<QJsonObject> request = argument.isObject()
                                                       ? std::optional(argument.toObject())
                                                       : objectFromText(argument.toString());
        // Checked before the window is raised, so a request without a text id does not bring it to
        // the front.
        if (!request || !request->value(QLatin1String("id")).isString())
            co_return QJsonValue();
        // Spawned on its own so that adding the tab does not wait for the window to be raised.
        reactive::spawn(bringFileTransferOnTop(self->m_context, self->m_windowId), "windowOnTop");
        self->addTab(*request);
    } else if (method == QLatin1String("onDestroy")) {
        self->m_controller->clear();
    } else if (method == QLatin1String("rebuild")) {
        reloadCurrentWindow(*self->m_context);
    }
    // Callers get a null value whatever the method was; an unknown name is ignored in the same
    // way.
    co_return QJsonValue();
}

} // namespace lv
