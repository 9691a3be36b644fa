#include "utils/multi_window_manager.h"

#include "common/window_context.h"
#include "platform/multi_window.h"

#include <QCoreApplication>

namespace lv {

Q_LOGGING_CATEGORY(lcWinManager, "lumivane.winmanager")

LumiVaneMultiWindowManager::LumiVaneMultiWindowManager(WindowContext &context)
    : quitApplication([] { QCoreApplication::quit(); })
    , m_context(context)
{}

QList<int> *LumiVaneMultiWindowManager::windowListOf(WindowType type)
{
    switch (type) {
    case WindowType::RemoteDesktop:
        return &remoteDesktopWindows;
    case WindowType::FileTransfer:
        return &fileTransferWindows;
    case WindowType::ViewCamera:
        return &viewCameraWindows;
    case WindowType::PortForward:
        return &portForwardWindows;
    case WindowType::Terminal:
        return &terminalWindows;
    default:
        return nullptr;
    }
}

QList<int> LumiVaneMultiWindowManager::findWindowsByType(WindowType type) const
{
    if (type == WindowType::Main)
        return {0};
    auto *self = const_cast<LumiVaneMultiWindowManager *>(this);
    const QList<int> *list = self->windowListOf(type);
    return list ? *list : QList<int>();
}

QCoro::Task<MultiWindowCallResult> LumiVaneMultiWindowManager::call(WindowType type, QString method,
                                                                    QJsonValue argument)
{
    const QList<int> ids = findWindowsByType(type);
    if (ids.isEmpty())
        co_return MultiWindowCallResult{};
    int target = ids.first();
    for (int id : ids) {
        if (activeWindows.contains(id)) {
            target = id;
            break;
        }
    }
    QJsonValue reply = co_await m_context.multiWindow().invokeMethod(m_context.windowId(), target,
                                                                     method, argument);
    co_return MultiWindowCallResult{std::move(reply)};
}

QCoro::Task<void> LumiVaneMultiWindowManager::registerActiveWindow(int windowId)
{
    if (!activeWindows.contains(windowId))
        activeWindows.append(windowId);
    inactiveWindows.removeAll(windowId);
    co_await notifyActiveWindowListeners();
}

QCoro::Task<void> LumiVaneMultiWindowManager::unregisterActiveWindow(int windowId)
{
    activeWindows.removeAll(windowId);
    if (windowId != 0 && !inactiveWindows.contains(windowId))
        inactiveWindows.append(windowId);
    co_await notifyActiveWindowListeners();
}

QCoro::Task<void> LumiVaneMultiWindowManager::notifyActiveWindowListeners()
{
    const QList<ActiveWindowListener> listeners = activeWindowListeners;
    for (const ActiveWindowListener &listener : listeners)
        co_await listener();
}

LumiVaneMultiWindowManager &WindowContext::lumiVaneWinManager() const
{
    if (!m_winManager)
        m_winManager =
            std::make_shared<LumiVaneMultiWindowManager>(const_cast<WindowContext &>(*this));
    return *m_winManager;
}

} // namespace lv
