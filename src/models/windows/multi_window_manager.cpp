/*
 * Keeps window ids in lists by kind and by shown or hidden state, and routes calls to a window of
 * a wanted kind. The setters replace the list of one kind, while registerActiveWindow and
 * unregisterActiveWindow move an id between shown and hidden and then await the listeners. call
 * combines the two: the kind's list gives the candidates and the shown list picks among them. A
 * session window that the facility removes is taken out of all these lists by forgetWindow.
 */
#include "models/windows/multi_window_manager.h"

#include "context/window_context.h"
#include "platform/multi_window.h"

#include <QCoreApplication>

namespace lv {

Q_LOGGING_CATEGORY(lcWinManager, "lumivane.winmanager")

LumiVaneMultiWindowManager::LumiVaneMultiWindowManager(WindowContext &context)
    : m_context(context)
    , m_quitApplication([] { QCoreApplication::quit(); })
{
    connect(&context.multiWindow(), &platform::MultiWindow::windowRemoved, this,
            &LumiVaneMultiWindowManager::forgetWindow);
}

void LumiVaneMultiWindowManager::forgetWindow(int windowId)
{
    if (windowId == 0)
        return;
    bool forgot = m_activeWindows.removeAll(windowId) > 0;
    // removeAll stands left of || so that it runs even when forgot is already true; swapped,
    // short-circuiting would leave the id in the remaining lists.
    forgot = m_inactiveWindows.removeAll(windowId) > 0 || forgot;
    for (WindowType type : {WindowType::RemoteDesktop, WindowType::FileTransfer,
                            WindowType::ViewCamera, WindowType::PortForward, WindowType::Terminal})
        forgot = windowListOf(type)->removeAll(windowId) > 0 || forgot;
    if (forgot)
        emit changed();
}

// Null means the kind keeps no list, as for Main, so code that may be given such a kind must check
// before dereferencing.
const QList<int> *LumiVaneMultiWindowManager::windowListOf(WindowType type) const
{
    switch (type) {
    case WindowType::RemoteDesktop:
        return &m_remoteDesktopWindows;
    case WindowType::FileTransfer:
        return &m_fileTransferWindows;
    case WindowType::ViewCamera:
        return &m_viewCameraWindows;
    case WindowType::PortForward:
        return &m_portForwardWindows;
    case WindowType::Terminal:
        return &m_terminalWindows;
    default:
        return nullptr;
    }
}

QList<int> *LumiVaneMultiWindowManager::windowListOf(WindowType type)
{
    // Casting const away is valid here because this overload runs on a non-const object.
    return const_cast<QList<int> *>(std::as_const(*this).windowListOf(type));
}

void LumiVaneMultiWindowManager::setWindowsOf(WindowType type, const QList<int> &ids)
{
    QList<int> *list = windowListOf(type);
    if (!list || *list == ids)
        return;
    *list = ids;
    emit changed();
}

void LumiVaneMultiWindowManager::setRemoteDesktopWindows(const QList<int> &ids)
{
    setWindowsOf(WindowType::RemoteDesktop, ids);
}

void LumiVaneMultiWindowManager::setFileTransferWindows(const QList<int> &ids)
{
    setWindowsOf(WindowType::FileTransfer, ids);
}

void LumiVaneMultiWindowManager::setViewCameraWindows(const QList<int> &ids)
{
    setWindowsOf(WindowType::ViewCamera, ids);
}

void LumiVaneMultiWindowManager::setPortForwardWindows(const QList<int> &ids)
{
    setWindowsOf(WindowType::PortForward, ids);
}

void LumiVaneMultiWindowManager::setTerminalWindows(const QList<int> &ids)
{
    setWindowsOf(WindowType::Terminal, ids);
}

void LumiVaneMultiWindowManager::addActiveWindowListener(ActiveWindowListener listener)
{
    m_activeWindowListeners.append(std::move(listener));
}

void LumiVaneMultiWindowManager::setQuitApplication(std::function<void()> quit)
{
    m_quitApplication = std::move(quit);
}

QList<int> LumiVaneMultiWindowManager::findWindowsByType(WindowType type) const
{
    if (type == WindowType::Main)
        return {0};
    const QList<int> *list = windowListOf(type);
    return list ? *list : QList<int>();
}

QList<int> LumiVaneMultiWindowManager::workingWindowsByType(WindowType type) const
{
    QList<int> ids = findWindowsByType(type);
    const platform::MultiWindow &facility = m_context.multiWindow();
    ids.removeIf([&facility](int id) { return facility.hasFailed(id); });
    return ids;
}

QCoro::Task<MultiWindowCallResult> LumiVaneMultiWindowManager::call(WindowType type, QString method,
                                                                    QJsonValue argument)
{
    // A window that could not be built answers nothing: another of the kind takes the call.
    QList<int> ids = workingWindowsByType(type);
    // When all windows of the kind have failed, the unfiltered list is used, so the call still
    // goes to one of them.
    if (ids.isEmpty())
        ids = findWindowsByType(type);
    if (ids.isEmpty())
        co_return MultiWindowCallResult{};
    int target = ids.first();
    // Candidates are tried in the order of the kind's list, not the order they were shown: with
    // ids 3, 5, 7 and shown windows 7, 5 the target is 5; with none shown it is 3.
    for (int id : ids) {
        if (m_activeWindows.contains(id)) {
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
    bool moved = false;
    // An id already shown keeps its place, so registering it again does not reorder the list; the
    // listeners run even then.
    if (!m_activeWindows.contains(windowId)) {
        m_activeWindows.append(windowId);
        moved = true;
    }
    if (m_inactiveWindows.removeAll(windowId) > 0)
        moved = true;
    if (moved)
        emit changed();
    co_await notifyActiveWindowListeners();
}

QCoro::Task<void> LumiVaneMultiWindowManager::unregisterActiveWindow(int windowId)
{
    bool moved = m_activeWindows.removeAll(windowId) > 0;
    // The main window, id 0, is never listed as hidden, which keeps it out of the windows offered
    // for reuse.
    if (windowId != 0 && !m_inactiveWindows.contains(windowId)) {
        m_inactiveWindows.append(windowId);
        moved = true;
    }
    if (moved)
        emit changed();
    co_await notifyActiveWindowListeners();
}

QCoro::Task<void> LumiVaneMultiWindowManager::notifyActiveWindowListeners()
{
    // Iterating over a copy keeps the loop valid if a listener is added while another is awaited;
    // the new one first runs at the next notification.
    const QList<ActiveWindowListener> listeners = m_activeWindowListeners;
    for (const ActiveWindowListener &listener : listeners)
        co_await listener();
}

LumiVaneMultiWindowManager &WindowContext::lumiVaneWinManager() const
{
    // The manager is built on first use and then kept, so later calls return the same lists and
    // listeners.
    if (!m_winManager)
        m_winManager =
            std::make_shared<LumiVaneMultiWindowManager>(const_cast<WindowContext &>(*this));
    return *m_winManager;
}

} // namespace lv
