#include "desktop/tabs/tab_window_page.h"

#include "context/window_context.h"
#include "context/window_identity.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "ui/dialogs/conn_end_audit_dialog.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"

namespace lv {

namespace {

// The answer to a call that reaches a page already gone.
QCoro::Task<QJsonValue> noAnswer()
{
    co_return QJsonValue();
}

QCoro::Task<void> clearTabs(std::shared_ptr<DesktopTabController> controller)
{
    controller->clear();
    co_return;
}

} // namespace

TabWindowPage::TabWindowPage(WindowContext &context, DesktopTabType type, int windowId,
                             QWidget *parent)
    : QWidget(parent)
    , m_context(&context)
    , m_controller(std::make_shared<DesktopTabController>(type, &context))
    , m_windowId(windowId)
{
    DesktopTabController::registerIn(context, m_controller);
    m_controller->onSelected = [this](const QString &key) {
        tabSelected(key);
    };
    m_controller->onRemoved = [this](int index, const QString &key) {
        tabRemoved(index, key);
    };
    // A hidden window waits for a later session: a dialog still on it, of whichever manager (the
    // window's question, a sign-in the toolbar opened, a page's), goes, answered as cancelled,
    // when it hides, so that it neither greets that session nor answers for the tabs that went.
    // Minimising is no hiding: the window stays visible to the toolkit then, and keeps them.
    platform::WindowController *window = context.multiWindow().controller(windowId);
    if (!window)
        return;
    const QPointer<platform::WindowController> watched(window);
    connect(window, &platform::WindowController::hidden, this, [watched] {
        if (watched && !watched->isVisible())
            OverlayDialogManager::dismissAllIn(watched->widget());
    });
}

TabWindowPage::~TabWindowPage()
{
    // A page of the same window made after this one may have installed its own handler since:
    // that one stays.
    if (m_context)
        m_context->multiWindow().clearMethodHandler(m_windowId, m_handlerToken);
    m_controller->onRemoved = nullptr;
    m_controller->onSelected = nullptr;
}

DesktopTab::Options TabWindowPage::tabWindowOptions()
{
    DesktopTab::Options options;
    options.onWindowCloseButton = [self = QPointer<TabWindowPage>(this)] {
        return handleWindowCloseButton(self);
    };
    options.tabAsks = [self = QPointer<TabWindowPage>(this)](const QString &key) {
        FFI *session = self ? self->sessionOfTab(key) : nullptr;
        return session && connectionNoteAsks(*session);
    };
    return options;
}

void TabWindowPage::makeWindowDialogs()
{
    if (!m_context)
        return;
    m_dialogs = new OverlayDialogManager(*m_context, this);
}

void TabWindowPage::frameTabs(DesktopTab::Options options)
{
    m_frame = frameTabWindowPage(this, *m_context, m_controller, std::move(options));
}

void TabWindowPage::installMethodHandler()
{
    if (!m_context)
        return;
    QPointer<TabWindowPage> self(this);
    m_handlerToken = m_context->multiWindow().setMethodHandler(
        m_windowId, [self](QString method, QJsonValue argument, int from) {
            if (!self)
                return noAnswer();
            return self->callMethod(std::move(method), std::move(argument), from);
        });
}

void TabWindowPage::restoreFrame(WindowType type, const char *what, QString peerId,
                                 std::optional<int> display)
{
    reactive::spawn(
        restoreTabWindowFrame(this, m_context, type, m_windowId, std::move(peerId), display), what);
}

QCoro::Task<bool> TabWindowPage::handleFrameMethod(QPointer<TabWindowPage> self, QString method)
{
    if (!self || !self->m_context)
        co_return false;
    if (method == QLatin1String("onDestroy")) {
        co_await self->closeAllTabsTask();
        co_return true;
    }
    if (method == QLatin1String("rebuild")) {
        reloadCurrentWindow(*self->m_context);
        co_return true;
    }
    co_return false;
}

QCoro::Task<void> TabWindowPage::closeEveryTab(QPointer<TabWindowPage> self)
{
    if (self)
        co_await self->closeAllTabsTask();
}

QCoro::Task<bool> TabWindowPage::noteCancelsClose(QPointer<TabWindowPage> self, QString key)
{
    // A note that asks already (this tab's × again, or the window's close, the toolbar's or the
    // connection's end brought it) is brought forward and left to decide: asking again would drop
    // what the user typed, and its answer closes the tab or keeps it.
    FFI *session = self ? self->sessionOfTab(key) : nullptr;
    if (session && connectionNoteAsks(*session)) {
        if (self->m_frame)
            self->m_frame->bringTabForward(key);
        co_return true;
    }
    const std::function<FFI *(const QString &)> sessionOfTab = [self](const QString &k) -> FFI * {
        return self ? self->sessionOfTab(k) : nullptr;
    };
    co_return co_await desktopTryShowTabAuditDialogCloseCancelled(key, sessionOfTab);
}

FFI *TabWindowPage::sessionOfTab(const QString &) const
{
    return nullptr;
}

QCoro::Task<void> TabWindowPage::closeAllTabsTask()
{
    return clearTabs(m_controller);
}

void TabWindowPage::tabSelected(const QString &key)
{
    if (m_context)
        setTabWindowTitle(*m_context, m_windowId, key);
}

void TabWindowPage::tabRemoved(int, const QString &)
{
    if (!m_context || m_controller->length() > 0)
        return;
    closeEmptyTabWindow(this, m_context, m_windowId);
}

QCoro::Task<std::optional<bool>>
TabWindowPage::handleWindowCloseButton(QPointer<TabWindowPage> self)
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
    std::function<QCoro::Task<void>()> closeAll = [self] {
        return closeEveryTab(self);
    };
    co_return co_await closeTabWindowByButton(std::move(page), std::move(context),
                                              std::move(controller), std::move(dialogs),
                                              std::move(note), std::move(closeAll));
}

} // namespace lv
