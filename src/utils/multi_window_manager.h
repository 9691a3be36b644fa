#pragma once

#include "common/window_identity.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace lv {

class WindowContext;

// The reply of a call to another window; no reply when no window was called.
struct MultiWindowCallResult
{
    std::optional<QJsonValue> reply;
};

// The main window's registry of session windows by kind and of which windows are shown, and the
// call by window kind. Every window has one; only the main window's instance holds windows, the
// others use theirs to reach the main window.
class LumiVaneMultiWindowManager
{
public:
    using ActiveWindowListener = std::function<QCoro::Task<void>()>;

    explicit LumiVaneMultiWindowManager(WindowContext &context);

    // Ids of hidden session windows that may be reused (never 0), and of shown windows (0 is the
    // main window); both keep insertion order.
    QList<int> inactiveWindows;
    QList<int> activeWindows;
    QList<int> remoteDesktopWindows;
    QList<int> fileTransferWindows;
    QList<int> viewCameraWindows;
    QList<int> portForwardWindows;
    QList<int> terminalWindows;

    // Awaited in order after every change of activeWindows. Listeners must not add or remove
    // listeners while they run.
    QList<ActiveWindowListener> activeWindowListeners;

    // The id list of a kind: [0] for Main, none for Unknown.
    QList<int> findWindowsByType(WindowType type) const;
    QList<int> *windowListOf(WindowType type);

    // Sends method to the shown window of the kind (the first shown one, else the first one).
    QCoro::Task<MultiWindowCallResult> call(WindowType type, QString method, QJsonValue argument);

    QCoro::Task<void> registerActiveWindow(int windowId);
    QCoro::Task<void> unregisterActiveWindow(int windowId);

private:
    QCoro::Task<void> notifyActiveWindowListeners();

    WindowContext &m_context;
};

} // namespace lv
