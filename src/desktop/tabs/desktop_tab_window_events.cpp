// How a tab frame follows its window: focus, minimise, maximise, moves and resizes (the frame is
// saved), and close requests (the window hides at once; a session window tells the main window).

#include "desktop/tabs/desktop_tab.h"

#include "context/window_context.h"
#include "models/session/state_model.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/window_position.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "ui/overlays/overlay_dialog_entry.h"
#include "ui/overlays/overlay_dialog_manager.h"

#include <QJsonObject>
#include <QTimer>

#include <algorithm>

namespace lv {

namespace {

constexpr int kMaximizedCheckDelayMs = 500;

// Whether a dialog shows over the window now. An answered dialog leaves the screen at once.
bool showsDialog(const QWidget *window)
{
    if (!window)
        return false;
    const QList<OverlayDialogEntry *> entries = window->findChildren<OverlayDialogEntry *>();
    return std::any_of(entries.cbegin(), entries.cend(),
                       [](const OverlayDialogEntry *entry) { return entry->isVisible(); });
}

} // namespace

platform::WindowController *DesktopTab::windowController() const
{
    return m_context ? tabWindowController(*m_context, isMainWindow()) : nullptr;
}

void DesktopTab::connectWindowEvents()
{
    platform::WindowController *window = windowController();
    if (!window)
        return;
    // Close requests arrive here as events instead of closing the window.
    window->setPreventClose(true);
    connect(window, &platform::WindowController::focusChanged, this,
            [this](bool focused) { focused ? onWindowFocus() : onWindowBlur(); });
    connect(window, &platform::WindowController::minimized, this, &DesktopTab::onWindowMinimize);
    connect(window, &platform::WindowController::maximized, this, &DesktopTab::onWindowMaximize);
    connect(window, &platform::WindowController::unmaximized, this,
            &DesktopTab::onWindowUnmaximize);
    connect(window, &platform::WindowController::moved, this, &DesktopTab::onWindowMoved);
    connect(window, &platform::WindowController::resized, this, &DesktopTab::onWindowResized);
    // The connection manager closes its window itself, once its connections have closed.
    if (m_controller->tabType != DesktopTabType::cm)
        connect(window, &platform::WindowController::closeRequested, this,
                [this] { reactive::spawn(onWindowClose(this), "window close"); });
    // A timer of the frame, so that nothing waits on when the frame is gone.
    QTimer::singleShot(kMaximizedCheckDelayMs, this, &DesktopTab::checkMaximizedAtStart);
}

void DesktopTab::checkMaximizedAtStart()
{
    platform::WindowController *window = windowController();
    if (!window || !m_context)
        return;
    const bool maximized = window->isMaximized();
    if (!isMainWindow())
        qCDebug(lcTabs) << "isMaximized" << maximized;
    StateGlobal &state = m_context->stateGlobal();
    if (maximized != state.isMaximized.value()) {
        state.setMaximized(maximized);
        update();
    }
}

void DesktopTab::onWindowFocus()
{
    if (m_context)
        m_context->stateGlobal().isFocused.set(true);
}

void DesktopTab::onWindowBlur()
{
    if (m_context)
        m_context->stateGlobal().isFocused.set(false);
}

void DesktopTab::onWindowMinimize()
{
    if (!m_context)
        return;
    m_context->stateGlobal().isMinimized = true;
    m_context->stateGlobal().setMaximized(false);
}

void DesktopTab::onWindowMaximize()
{
    if (!m_context)
        return;
    m_context->stateGlobal().isMinimized = false;
    m_context->stateGlobal().setMaximized(true);
    reactive::spawn(saveFrame(this, false), "save frame");
    update();
}

void DesktopTab::onWindowUnmaximize()
{
    if (!m_context)
        return;
    m_context->stateGlobal().isMinimized = false;
    m_context->stateGlobal().setMaximized(false);
    reactive::spawn(saveFrame(this, false), "save frame");
    update();
}

void DesktopTab::onWindowMoved()
{
    reactive::spawn(saveFrame(this, false), "save frame");
}

void DesktopTab::onWindowResized()
{
    reactive::spawn(saveFrame(this, false), "save frame");
}

QCoro::Task<void> DesktopTab::saveFrame(QPointer<DesktopTab> self, bool flush)
{
    if (!self || !self->m_context)
        co_return;
    QPointer<WindowContext> context = self->m_context;
    const DesktopTabType type = self->m_controller->tabType;
    try {
        if (type == DesktopTabType::main) {
            co_await WindowFrames::of(*context).saveWindowPosition(WindowType::Main, std::nullopt,
                                                                   flush);
        } else if (type != DesktopTabType::cm && context->currentWindowType &&
                   context->currentWindowId) {
            // A close keeps the frame for the peers the window shows now: its tabs go before the
            // core has stored the frame.
            std::optional<QStringList> peers;
            if (flush) {
                QStringList keys;
                for (const TabInfo &tab : self->m_controller->tabs())
                    keys << tab.key;
                peers = keys;
            }
            co_await WindowFrames::of(*context).saveWindowPosition(
                *context->currentWindowType, *context->currentWindowId, flush, std::move(peers));
        }
    } catch (const std::exception &e) {
        qCDebug(lcTabs).noquote()
            << QStringLiteral("Error saving window position: %1").arg(QString::fromUtf8(e.what()));
    }
}

std::optional<QString> DesktopTab::tabAsking() const
{
    if (!m_options.tabAsks)
        return std::nullopt;
    if (const TabInfo *selected = m_controller->selectedTab();
        selected && m_options.tabAsks(selected->key))
        return selected->key;
    for (const TabInfo &tab : m_controller->tabs()) {
        if (m_options.tabAsks(tab.key))
            return tab.key;
    }
    return std::nullopt;
}

void DesktopTab::bringTabForward(const QString &key)
{
    m_controller->jumpToByKey(key);
    if (platform::WindowController *window = windowController()) {
        window->show();
        window->focus();
    }
}

QCoro::Task<std::optional<bool>> DesktopTab::askBeforeClose(QPointer<DesktopTab> self)
{
    if (!self || !self->m_options.onWindowCloseButton)
        co_return std::nullopt;
    // Alt+F4 twice, or the taskbar's close while the question shows: one question is enough. A
    // close that comes once the question is answered, while the close that asked is still on its
    // way, is a close of its own. A tab's question (its closing note, perhaps half typed, whether
    // its ×, the toolbar's close or the end of its connection brought it) is such a question too:
    // the window's close would ask the note again, dropping what was typed, and end the session
    // unasked; its tab is brought forward instead, and its answer decides.
    if (const std::optional<QString> tabAsks = self->tabAsking()) {
        self->bringTabForward(*tabAsks);
        co_return false;
    }
    if (self->m_closesAsking > 0 && showsDialog(self->window())) {
        if (platform::WindowController *window = self->windowController()) {
            window->show();
            window->focus();
        }
        co_return false;
    }
    // Counted however the callback ends, also when it throws.
    struct Asking
    {
        QPointer<DesktopTab> tab;
        explicit Asking(QPointer<DesktopTab> t)
            : tab(std::move(t))
        {
            ++tab->m_closesAsking;
        }
        ~Asking()
        {
            if (tab)
                --tab->m_closesAsking;
        }
        Asking(const Asking &) = delete;
        Asking &operator=(const Asking &) = delete;
    };
    const Asking asking(self);
    const WindowCloseCallback callback = self->m_options.onWindowCloseButton;
    co_return co_await callback();
}

QCoro::Task<void> DesktopTab::onWindowClose(QPointer<DesktopTab> self)
{
    if (!self || !self->m_context)
        co_return;
    QPointer<WindowContext> context = self->m_context;
    // The frame, and the peers it is kept for, are read here, before the window hides; the core
    // stores them out of sight. The close waits for nothing of it: the program's end does, only
    // so long.
    reactive::spawn(reactive::closingStep(saveFrame(self, true), "save the window's frame"),
                    "save the window's frame");

    if (self->isMainWindow()) {
        // Gone at once: what the end of the program waits for runs out of sight.
        if (platform::WindowController *window = self->windowController())
            window->hide();
        LumiVaneMultiWindowManager &manager = context->lumiVaneWinManager();
        if (manager.activeWindows().contains(0))
            co_await manager.unregisterActiveWindow(0);
        co_return;
    }

    if (self->m_controller->length() > 0) {
        qCDebug(lcTabs) << "close not empty multiwindow from taskbar";
        if (platform::WindowController *window = self->windowController()) {
            window->show();
            window->focus();
        }
        if (self->m_options.onWindowCloseButton) {
            const std::optional<bool> answer = co_await askBeforeClose(self);
            if (!self || !context || answer == false)
                co_return;
        }
        self->m_controller->clear();
    }
    if (platform::WindowController *window = self->windowController())
        window->hide();
    QJsonObject hidden;
    hidden.insert(QLatin1String("id"), context->currentWindowId.value_or(context->windowId()));
    co_await context->lumiVaneWinManager().call(WindowType::Main, QLatin1String("hide"), hidden);
}

} // namespace lv
