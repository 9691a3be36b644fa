#include "reactive/tasks.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>

#include <QCoro/QCoroTimer>

#include <algorithm>

namespace lv::reactive {

Q_LOGGING_CATEGORY(lcTasks, "lumivane.tasks")

namespace {

// Awaits the task and swallows what it throws; the name is copied because the caller's text may
// not outlive the task.
QCoro::Task<> guarded(QCoro::Task<> task, QByteArray what)
{
    try {
        co_await task;
    } catch (const std::exception &e) {
        qCWarning(lcTasks, "Detached task \"%s\" failed: %s", what.constData(), e.what());
    } catch (...) {
        qCWarning(lcTasks, "Detached task \"%s\" failed with an unknown exception",
                  what.constData());
    }
}

// The closing tasks that run, and who waits for there to be none.
struct ClosingWork
{
    int running = 0;
    std::vector<std::shared_ptr<Future<void>::State>> waiters;
};

ClosingWork &closingWork()
{
    static ClosingWork work;
    return work;
}

QCoro::Task<> counted(QCoro::Task<> task, QByteArray what)
{
    ++closingWork().running;
    co_await guarded(std::move(task), std::move(what));
    ClosingWork &work = closingWork();
    if (--work.running > 0)
        co_return;
    const auto waiters = std::exchange(work.waiters, {});
    for (const auto &waiter : waiters)
        waiter->resolve({});
}

// Resumes after what the event queue holds now (queued calls, deferred deletes) has run.
QCoro::Task<> nextTurn()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        co_return;
    Future<void> turn;
    QMetaObject::invokeMethod(
        app, [state = turn.state()] { state->resolve({}); }, Qt::QueuedConnection);
    co_await turn;
}

std::chrono::milliseconds g_closingWaitLimit = std::chrono::seconds(10);

} // namespace

TimeoutException::TimeoutException(std::chrono::milliseconds timeout)
    : std::runtime_error("Timed out after " + std::to_string(timeout.count()) + " ms")
    , m_timeout(timeout)
{}

QCoro::Task<> delay(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

QCoro::Task<> delay(std::chrono::milliseconds duration, const QObject *context)
{
    if (!context)
        co_return;
    Future<void> over;
    const auto state = over.state();
    // The timer dies with this frame, so an early end leaves nothing ticking behind.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [state] { state->resolve({}); });
    const QMetaObject::Connection gone = QObject::connect(context, &QObject::destroyed, [state] {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [state] { state->resolve({}); }, Qt::QueuedConnection);
    });
    timer.start(duration);
    co_await over;
    QObject::disconnect(gone);
}

void finishPendingWork()
{
    // Each round can queue the next (a resumed task ends and lets its window's objects go); a
    // bound keeps a task that re-queues itself forever from holding the exit.
    constexpr int kMaxRounds = 100;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (int round = 0; round < kMaxRounds; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::ExcludeUserInputEvents))
            break;
    }
}

void spawn(QCoro::Task<> task, const char *what)
{
    guarded(std::move(task), QByteArray(what ? what : "unnamed"));
}

void spawnClosing(QCoro::Task<> task, const char *what)
{
    counted(std::move(task), QByteArray(what ? what : "unnamed"));
}

int pendingClosing()
{
    return closingWork().running;
}

QCoro::Task<> closingFinished()
{
    // What goes may queue the going of more, whose closes start only then (a window's removal
    // queues the deletion of its pages, two turns of the queue): done once a few turns in a row
    // started no close.
    constexpr int kQuietTurns = 4;
    int quietTurns = 0;
    while (quietTurns < kQuietTurns) {
        if (closingWork().running > 0) {
            Future<void> none;
            closingWork().waiters.push_back(none.state());
            co_await none;
            quietTurns = 0;
        }
        co_await nextTurn();
        if (closingWork().running == 0)
            ++quietTurns;
        else
            quietTurns = 0;
    }
}

std::chrono::milliseconds closingWaitLimit()
{
    return g_closingWaitLimit;
}

void setClosingWaitLimitForTesting(std::chrono::milliseconds limit)
{
    g_closingWaitLimit = limit;
}

QCoro::Task<bool> closingFinishedInTime(std::chrono::milliseconds spent)
{
    // Never less than a step: the closes that started last get a chance to end.
    const std::chrono::milliseconds left = std::max(g_closingWaitLimit - spent, closingStepLimit());
    try {
        co_await withTimeout(closingFinished(), left);
    } catch (const TimeoutException &e) {
        qCWarning(lcTasks, "Closes still running at the end: %s", e.what());
        co_return false;
    }
    co_return true;
}

std::chrono::milliseconds closingStepLimit()
{
    return g_closingWaitLimit / 4;
}

QCoro::Task<bool> closingStep(QCoro::Task<> step, const char *what)
{
    const QByteArray name(what ? what : "unnamed");
    Future<void> done;
    // Counted while it runs, however long: the end of the program gives it its own bound.
    spawnClosing(detail::forwardTo(std::move(step), done.state()), name.constData());
    try {
        co_await withTimeout(done, closingStepLimit());
    } catch (const TimeoutException &e) {
        qCWarning(lcTasks, "Close step \"%s\" abandoned: %s", name.constData(), e.what());
        co_return false;
    }
    co_return true;
}

} // namespace lv::reactive
