#include "platform/multi_window.h"

#include "platform/window_controller.h"
#include "reactive/tasks.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QTimer>

#include <utility>

namespace lv::platform {

Q_LOGGING_CATEGORY(lcMultiWindow, "lumivane.multiwindow")

namespace {

std::string errorText(MultiWindowError::Kind kind, int windowId, const QString &method)
{
    const char *what =
        kind == MultiWindowError::Kind::NoSuchWindow ? "no window" : "no method handler in window";
    return QStringLiteral("%1 %2 for method \"%3\"")
        .arg(QLatin1String(what))
        .arg(windowId)
        .arg(method)
        .toStdString();
}

} // namespace

MultiWindowError::MultiWindowError(Kind kind, int windowId, const QString &method)
    : std::runtime_error(errorText(kind, windowId, method))
    , m_kind(kind)
    , m_windowId(windowId)
{}

MultiWindow::MultiWindow(QObject *parent)
    : QObject(parent)
{}

MultiWindow::~MultiWindow()
{
    // Calls still waiting for their window get an answer: their callers' coroutines resume.
    for (auto &[id, window] : m_windows) {
        for (const Call &call : std::exchange(window.waiting, {}))
            call.reply->fail(std::make_exception_ptr(
                MultiWindowError(MultiWindowError::Kind::NoSuchWindow, id, call.method)));
    }
}

void MultiWindow::setFactory(Factory factory)
{
    m_factory = std::move(factory);
}

int MultiWindow::createWindow(const QString &argumentText)
{
    const int id = m_nextId++;
    addWindow(id);
    if (m_factory)
        m_factory(id, argumentText);
    return id;
}

WindowController *MultiWindow::addWindow(int windowId)
{
    auto it = m_windows.find(windowId);
    if (it != m_windows.end())
        return it->second.controller;
    auto *controller = new WindowController(windowId, this);
    m_windows[windowId].controller = controller;
    if (windowId >= m_nextId)
        m_nextId = windowId + 1;
    connect(controller, &WindowController::closed, this, [this, windowId] {
        // The window's own close handling runs first; forget it once the event is done.
        QMetaObject::invokeMethod(
            this, [this, windowId] { removeWindow(windowId); }, Qt::QueuedConnection);
    });
    emit windowAdded(windowId);
    return controller;
}

void MultiWindow::removeWindow(int windowId)
{
    auto it = m_windows.find(windowId);
    if (it == m_windows.end())
        return;
    WindowController *controller = it->second.controller;
    const QList<Call> waiting = std::move(it->second.waiting);
    if (QTimer *waitLimit = it->second.waitLimit) {
        // The window may go from within the timer's own timeout.
        waitLimit->stop();
        waitLimit->deleteLater();
    }
    m_windows.erase(it);
    controller->deleteLater();
    for (const Call &call : waiting) {
        qCWarning(lcMultiWindow) << "dropped" << call.method << "from" << call.from << ": window"
                                 << windowId << "closed before it could take it";
        call.reply->fail(std::make_exception_ptr(
            MultiWindowError(MultiWindowError::Kind::NoSuchWindow, windowId, call.method)));
    }
    emit windowRemoved(windowId);
}

bool MultiWindow::hasWindow(int windowId) const
{
    return m_windows.count(windowId) != 0;
}

WindowController *MultiWindow::controller(int windowId) const
{
    auto it = m_windows.find(windowId);
    return it == m_windows.end() ? nullptr : it->second.controller;
}

QList<int> MultiWindow::subWindowIds() const
{
    QList<int> ids;
    for (const auto &[id, window] : m_windows) {
        if (id != 0)
            ids << id;
    }
    return ids;
}

quint64 MultiWindow::setMethodHandler(int windowId, MethodHandler handler)
{
    auto it = m_windows.find(windowId);
    if (it == m_windows.end())
        return 0;
    it->second.handler = std::move(handler);
    it->second.handlerToken = ++m_lastHandlerToken;
    if (it->second.handler) {
        it->second.failed = false;
        if (it->second.waitLimit)
            it->second.waitLimit->stop();
    }
    if (it->second.handler && !std::exchange(it->second.hadHandler, true) &&
        !it->second.waiting.isEmpty()) {
        // Delivered from the event loop, as every call: the window installs its handler while it
        // is being built.
        QMetaObject::invokeMethod(
            this, [this, windowId] { deliverWaiting(windowId); }, Qt::QueuedConnection);
    }
    return it->second.handlerToken;
}

void MultiWindow::clearMethodHandler(int windowId, quint64 token)
{
    auto it = m_windows.find(windowId);
    if (it == m_windows.end() || token == 0 || it->second.handlerToken != token)
        return;
    it->second.handler = nullptr;
    it->second.handlerToken = 0;
}

void MultiWindow::setWindowFailed(int windowId)
{
    auto it = m_windows.find(windowId);
    if (it == m_windows.end() || std::exchange(it->second.failed, true))
        return;
    if (it->second.waitLimit)
        it->second.waitLimit->stop();
    // From the event loop, as every answer: the window is marked while it is being built.
    QMetaObject::invokeMethod(
        this,
        [this, windowId] {
            auto window = m_windows.find(windowId);
            if (window != m_windows.end() && window->second.failed)
                failWaiting(windowId, "could not be built");
        },
        Qt::QueuedConnection);
}

bool MultiWindow::hasFailed(int windowId) const
{
    auto it = m_windows.find(windowId);
    return it != m_windows.end() && it->second.failed;
}

reactive::Future<QJsonValue> MultiWindow::invokeMethod(int fromWindowId, int targetWindowId,
                                                       const QString &method,
                                                       const QJsonValue &argument)
{
    reactive::Future<QJsonValue> reply;
    qCDebug(lcMultiWindow) << "call" << method << "from" << fromWindowId << "to" << targetWindowId;
    // The call waits in this facility's queue. A facility deleted before its turn drops the
    // queue; the caller must then still get an answer, or its coroutine would wait forever.
    struct Undelivered
    {
        std::shared_ptr<reactive::Future<QJsonValue>::State> state;
        int target = 0;
        QString method;
        bool handedOver = false;
        ~Undelivered()
        {
            if (!handedOver && state && !state->isFinished())
                state->fail(std::make_exception_ptr(
                    MultiWindowError(MultiWindowError::Kind::NoSuchWindow, target, method)));
        }
    };
    auto pending = std::make_shared<Undelivered>();
    pending->state = reply.state();
    pending->target = targetWindowId;
    pending->method = method;
    QMetaObject::invokeMethod(
        this,
        [this, fromWindowId, targetWindowId, method, argument, pending] {
            pending->handedOver = true;
            deliver(targetWindowId, Call{fromWindowId, method, argument, pending->state});
        },
        Qt::QueuedConnection);
    return reply;
}

void MultiWindow::deliver(int target, Call call)
{
    auto it = m_windows.find(target);
    if (it == m_windows.end()) {
        call.reply->fail(std::make_exception_ptr(
            MultiWindowError(MultiWindowError::Kind::NoSuchWindow, target, call.method)));
        return;
    }
    // A window that could not be built never answers: its callers hear so at once.
    if (it->second.failed) {
        call.reply->fail(std::make_exception_ptr(
            MultiWindowError(MultiWindowError::Kind::NoHandler, target, call.method)));
        return;
    }
    // A window still starting takes its calls once it can answer them; later calls queue behind
    // those already waiting, so that they arrive in the order they were made.
    if (!it->second.hadHandler || !it->second.waiting.isEmpty()) {
        qCDebug(lcMultiWindow) << "call" << call.method << "waits for window" << target;
        Window &window = it->second;
        window.waiting.append(std::move(call));
        if (!window.hadHandler) {
            // A window that never comes to answer must not hold its callers for good.
            if (!window.waitLimit) {
                window.waitLimit = new QTimer(this);
                window.waitLimit->setSingleShot(true);
                connect(window.waitLimit, &QTimer::timeout, this,
                        [this, target] { failWaiting(target, "installed no handler in time"); });
            }
            if (!window.waitLimit->isActive())
                window.waitLimit->start(reactive::closingWaitLimit());
        }
        return;
    }
    if (!it->second.handler) {
        call.reply->fail(std::make_exception_ptr(
            MultiWindowError(MultiWindowError::Kind::NoHandler, target, call.method)));
        return;
    }
    // Copy the handler: the window may go away, or install another, while this call runs.
    run(it->second.handler, std::move(call));
}

void MultiWindow::deliverWaiting(int windowId)
{
    auto it = m_windows.find(windowId);
    if (it == m_windows.end())
        return;
    const QList<Call> waiting = std::move(it->second.waiting);
    it->second.waiting.clear();
    for (const Call &call : waiting) {
        // A handler run may close the window or take its handler away.
        it = m_windows.find(windowId);
        if (it == m_windows.end()) {
            call.reply->fail(std::make_exception_ptr(
                MultiWindowError(MultiWindowError::Kind::NoSuchWindow, windowId, call.method)));
        } else if (!it->second.handler) {
            call.reply->fail(std::make_exception_ptr(
                MultiWindowError(MultiWindowError::Kind::NoHandler, windowId, call.method)));
        } else {
            run(it->second.handler, call);
        }
    }
}

void MultiWindow::failWaiting(int windowId, const char *why)
{
    auto it = m_windows.find(windowId);
    if (it == m_windows.end())
        return;
    const QList<Call> waiting = std::move(it->second.waiting);
    it->second.waiting.clear();
    for (const Call &call : waiting) {
        qCWarning(lcMultiWindow) << "dropped" << call.method << "from" << call.from << ": window"
                                 << windowId << why;
        call.reply->fail(std::make_exception_ptr(
            MultiWindowError(MultiWindowError::Kind::NoHandler, windowId, call.method)));
    }
}

QCoro::Task<void> MultiWindow::run(MethodHandler handler, Call call)
{
    try {
        QJsonValue result =
            co_await handler(std::move(call.method), std::move(call.argument), call.from);
        call.reply->resolve(std::move(result));
    } catch (...) {
        call.reply->fail(std::current_exception());
    }
}

} // namespace lv::platform
