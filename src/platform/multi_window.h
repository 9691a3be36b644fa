#pragma once

#include "reactive/future.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include "reactive/coro_task.h"

#include <functional>
#include <map>
#include <stdexcept>

class QTimer;

namespace lv::platform {

class WindowController;

// A method call to another window that could not be delivered.
class MultiWindowError : public std::runtime_error
{
public:
    enum class Kind { NoSuchWindow, NoHandler };
    MultiWindowError(Kind kind, int windowId, const QString &method);
    Kind kind() const { return m_kind; }
    int windowId() const { return m_windowId; }

private:
    Kind m_kind;
    int m_windowId;
};

// The windows of the process and the calls between them. Every window is an instance of the
// program with its own context; this layer creates them from an argument text, keeps their
// controllers and delivers named methods with a JSON argument between them. Window 0 is the main
// window; created windows get ids from 1 that are never reused.
class MultiWindow : public QObject
{
    Q_OBJECT
public:
    // Builds the program instance of a new window (the entry point's session-window mode).
    using Factory = std::function<void(int windowId, const QString &argumentText)>;
    // Answers a method sent to a window; fromWindowId is the caller's id.
    using MethodHandler = std::function<QCoro::Task<QJsonValue>(QString method, QJsonValue argument,
                                                                int fromWindowId)>;

    explicit MultiWindow(QObject *parent = nullptr);
    ~MultiWindow() override;

    void setFactory(Factory factory);

    // Creates a new window instance from its argument text and answers its id.
    int createWindow(const QString &argumentText);

    // Makes a window known under its id (the main window registers itself as 0). The controller
    // is owned by this object; the window leaves when its controller reports it closed, or by
    // removeWindow.
    WindowController *addWindow(int windowId);
    void removeWindow(int windowId);
    bool hasWindow(int windowId) const;
    WindowController *controller(int windowId) const;
    // The ids of the created windows (without the main window), in creation order.
    QList<int> subWindowIds() const;

    // Installs a window's method handler (none removes it) and answers a token naming this
    // installation. Nothing happens for an unknown window; the token is then 0.
    quint64 setMethodHandler(int windowId, MethodHandler handler);
    // Removes the window's handler only while it is still the one installed under token: an
    // owner that goes after a newer owner took the window over leaves the newer handler alone.
    void clearMethodHandler(int windowId, quint64 token);
    // Marks a window whose program instance could not be built: it will not install a handler,
    // so the calls waiting for it and every later call fail at once as NoHandler, until a handler
    // is installed after all. Nothing happens for an unknown window.
    void setWindowFailed(int windowId);
    bool hasFailed(int windowId) const;

    // Sends method with argument to a window and completes with its reply. Always delivered from
    // the event loop, never inside this call (also when a window calls itself). A window that is
    // still starting (it never had a handler yet) gets its calls once it installs one, in the
    // order they were made; they fail as NoSuchWindow when it goes before, and as NoHandler when
    // it has installed none within reactive::closingWaitLimit() of the first of them. Fails with
    // MultiWindowError when the window does not exist or no longer has a handler, or with
    // whatever the handler threw.
    reactive::Future<QJsonValue> invokeMethod(int fromWindowId, int targetWindowId,
                                              const QString &method,
                                              const QJsonValue &argument = QJsonValue());

signals:
    void windowAdded(int windowId);
    void windowRemoved(int windowId);

private:
    struct Call
    {
        int from = 0;
        QString method;
        QJsonValue argument;
        std::shared_ptr<reactive::Future<QJsonValue>::State> reply;
    };
    struct Window
    {
        WindowController *controller = nullptr;
        MethodHandler handler;
        quint64 handlerToken = 0;
        bool hadHandler = false;
        // The window could not be built: it answers nothing.
        bool failed = false;
        // Calls made before the window installed its first handler, oldest first.
        QList<Call> waiting;
        // Fails the waiting calls once a window that never installs a handler has kept them for
        // the closing wait limit.
        QTimer *waitLimit = nullptr;
    };
    void deliver(int target, Call call);
    QCoro::Task<void> run(MethodHandler handler, Call call);
    void deliverWaiting(int windowId);
    // Fails every call still waiting for the window as NoHandler.
    void failWaiting(int windowId, const char *why);

    Factory m_factory;
    std::map<int, Window> m_windows;
    int m_nextId = 1;
    quint64 m_lastHandlerToken = 0;
};

} // namespace lv::platform
