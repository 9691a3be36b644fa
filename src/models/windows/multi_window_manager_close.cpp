// Closing every session window, the shutdown rule and bringing windows on top.

#include "models/windows/multi_window_manager.h"

#include "context/window_context.h"
#include "models/session/state_model.h"
#include "models/windows/window_position.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"

#include <QElapsedTimer>
#include <QPointer>

#include <vector>

namespace lv {

QCoro::Task<void> LumiVaneMultiWindowManager::closeAllSubWindows()
{
    static constexpr WindowType kinds[] = {WindowType::Main,         WindowType::RemoteDesktop,
                                           WindowType::FileTransfer, WindowType::ViewCamera,
                                           WindowType::PortForward,  WindowType::Terminal,
                                           WindowType::Unknown};
    // Started together (each runs until it first waits), then awaited one by one.
    std::vector<QCoro::Task<void>> closing;
    for (WindowType type : kinds)
        closing.push_back(closeWindowsOfType(type));
    for (auto &task : closing)
        co_await task;
}

QCoro::Task<void> LumiVaneMultiWindowManager::closeWindowsOfType(WindowType type)
{
    if (type == WindowType::Main)
        co_return;
    QPointer<WindowContext> guard = &m_context;
    const QList<int> *list = windowListOf(type);
    if (!list) {
        qCDebug(lcWinManager).noquote() << "Failed to getAllSubWindowIds of " +
                                               windowTypeName(type) + ", no windows of this kind";
        co_return;
    }
    const QList<int> ids = *list;
    if (ids.isEmpty())
        co_return;
    for (int i = 0; i < ids.size(); ++i) {
        const int windowId = ids.at(i);
        // Terminal windows share one frame; the last one's is the one to keep.
        if (type != WindowType::Terminal || i == ids.size() - 1) {
            qCDebug(lcWinManager).noquote()
                << QStringLiteral("closing multi window, type: WindowType.%1 id: %2")
                       .arg(windowTypeName(type))
                       .arg(windowId);
            try {
                co_await reactive::closingStep(
                    WindowFrames::of(m_context).saveWindowPosition(type, windowId, true),
                    "save a window's frame");
            } catch (const std::exception &e) {
                if (guard)
                    qCDebug(lcWinManager).noquote()
                        << QStringLiteral("Failed to save window position of %1, %2")
                               .arg(windowId)
                               .arg(QString::fromUtf8(e.what()));
            }
            if (!guard)
                co_return;
        }
        platform::WindowController *controller = m_context.multiWindow().controller(windowId);
        if (!controller) {
            // Gone already, so closed: the windows after it in the list are still to close.
            qCDebug(lcWinManager).noquote()
                << QStringLiteral("Failed to close window %1: no such window").arg(windowId);
            continue;
        }
        controller->setPreventClose(false);
        controller->close();
        if (m_activeWindows.removeAll(windowId) > 0)
            emit changed();
    }
    clearWindowType(type);
}

void LumiVaneMultiWindowManager::clearWindowType(WindowType type)
{
    setWindowsOf(type, {});
}

QCoro::Task<void> LumiVaneMultiWindowManager::onActiveWindowChanged()
{
    QStringList shown;
    for (int id : std::as_const(m_activeWindows))
        shown << QString::number(id);
    qCDebug(lcWinManager).noquote()
        << "[MultiWindowHandler] active window changed: [" + shown.join(QLatin1String(", ")) + "]";
    if (!m_activeWindows.isEmpty() || m_shuttingDown)
        co_return;
    // The end runs once: its own close of the main window (and any window that hides while it
    // waits) reports an empty list again, which must not start a second end and quit twice.
    m_shuttingDown = true;
    emit shutdownStarted();

    QPointer<WindowContext> guard = &m_context;
    // Everything the end waits for shares one bound, from here.
    QElapsedTimer ending;
    ending.start();
    try {
        co_await closeAllSubWindows();
    } catch (const std::exception &e) {
        if (guard)
            qCDebug(lcWinManager).noquote() << "closeAllSubWindows:" << e.what();
    }
    if (!guard)
        co_return;
    qCDebug(lcWinManager).noquote() << "Start closing QuillMark...";
    // A frame save still waiting for its debounce would be lost with the process.
    co_await reactive::closingStep(WindowFrames::of(m_context).flushPending(),
                                   "save the last frame");
    if (!guard)
        co_return;
    // The windows' closes (their sessions closed in the core, options written) end before the
    // program does; a core that never answers holds the end only so long.
    co_await reactive::closingFinishedInTime(std::chrono::milliseconds(ending.elapsed()));
    if (!guard)
        co_return;
    m_context.controller().setPreventClose(false);
    m_context.controller().close();
    if (m_quitApplication)
        m_quitApplication();
}

QCoro::Task<void> LumiVaneMultiWindowManager::windowOnTop(std::optional<int> windowId)
{
    qCDebug(lcWinManager).noquote()
        << "Bring window '" + (windowId ? QString::number(*windowId) : QStringLiteral("null")) +
               "' on top";
    if (!windowId) {
        platform::WindowController &controller = m_context.controller();
        if (m_context.stateGlobal().isMinimized)
            controller.restore();
        controller.show();
        controller.focus();
        co_await registerActiveWindow(0);
        co_return;
    }
    if (auto *controller = m_context.multiWindow().controller(*windowId)) {
        controller->focus();
        controller->show();
    }
    reactive::spawn(call(WindowType::Main, QStringLiteral("show"),
                         QJsonObject{{QStringLiteral("id"), *windowId}}),
                    "windowOnTop show");
}

} // namespace lv
