#pragma once

#include "reactive/future.h"

#include <QLoggingCategory>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

// moc reads headers that include this one and cannot parse what QCoro pulls in.
#ifndef Q_MOC_RUN
#include <QCoro/QCoroTask>
#endif

namespace lv::reactive {

Q_DECLARE_LOGGING_CATEGORY(lcTasks)

// Thrown into the awaiter of withTimeout() when no result came in time.
class TimeoutException : public std::runtime_error
{
public:
    explicit TimeoutException(std::chrono::milliseconds timeout);

    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    std::chrono::milliseconds m_timeout;
};

// Resumes the awaiting coroutine after the delay, from the event loop.
QCoro::Task<> delay(std::chrono::milliseconds duration);
// The same, but over as soon as context is destroyed (at once when it is null): what waits on
// behalf of a window does not outlive the window by the delay. The coroutine then resumes from the
// event loop, never inside context's destructor; it re-checks what it holds as after any await.
QCoro::Task<> delay(std::chrono::milliseconds duration, const QObject *context);

// Runs a task nobody awaits. Every detached task of the application goes through here: a failure
// it raises is caught and logged under `what`, and never ends the process.
//
// House rule: never start a capturing lambda as a fire-and-forget coroutine. The lambda object,
// and with it every capture, is destroyed as soon as the call returns, which is at the
// coroutine's first suspension; the coroutine then resumes reading freed memory. Detach member
// or free coroutines that take their parameters by value (and re-check QPointer-held objects
// after every co_await).
void spawn(QCoro::Task<> task, const char *what);

// Runs a task a window's close started whose end matters beyond the window (a session closed in
// the core, options written): detached as spawn runs it, and counted until it ends, so that the
// program ends only after it (closingFinished).
void spawnClosing(QCoro::Task<> task, const char *what);
// The closing tasks still running.
int pendingClosing();
// Over once no closing task runs, after what the event queue already held has run too (a page
// whose deletion was queued starts its close as it goes).
QCoro::Task<> closingFinished();

// How long a window's end waits for the closing tasks still running (closingFinishedInTime): a
// core that never answers holds the end only so long.
std::chrono::milliseconds closingWaitLimit();
// Tests shorten the wait; the default is 10 seconds.
void setClosingWaitLimitForTesting(std::chrono::milliseconds limit);
// Over once no closing task runs (closingFinished), or once closingWaitLimit() has passed; answers
// whether every close ended in time. Never throws. An end that has already waited on steps of its
// own (spent) waits only for what is left of the limit.
QCoro::Task<bool> closingFinishedInTime(std::chrono::milliseconds spent = {});

// How long a close waits for one of its own steps (a frame or an option written before the
// window goes, a write that must come before the session's close): a core that never answers
// delays the close by this much, never more. A quarter of closingWaitLimit().
std::chrono::milliseconds closingStepLimit();

// One step of a close: runs step as a closing task (so the program's end still waits for it,
// within closingWaitLimit()) and waits for it at most closingStepLimit(). True when it ended in
// time, what it threw passing through to the caller; false once the limit has passed, with a log
// line under `what`: the close goes on and the step is left to finish on its own, if ever.
QCoro::Task<bool> closingStep(QCoro::Task<> step, const char *what);
template <typename T> QCoro::Task<bool> closingStep(reactive::Future<T> call, const char *what);

// After the event loop has ended and the windows are gone: runs what their going queued (failed
// core calls resume their awaiters, deferred deletes) until nothing more is queued, so that no
// task stays suspended, and unfreed, when the program ends. Timers are not waited for.
void finishPendingWork();

namespace detail {

template <typename T> QCoro::Task<> discardResult(QCoro::Task<T> task)
{
    co_await task;
}

template <typename T>
QCoro::Task<> forwardTo(QCoro::Task<T> task,
                        std::shared_ptr<typename reactive::Future<T>::State> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state->resolve({});
        } else {
            state->resolve(co_await task);
        }
    } catch (...) {
        state->fail(std::current_exception());
    }
}

template <typename T>
void copyOutcome(const reactive::Future<T> &from, typename reactive::Future<T>::State &to)
{
    if (from.hasError()) {
        to.fail(from.error());
    } else if constexpr (std::is_void_v<T>) {
        to.resolve({});
    } else {
        to.resolve(from.result());
    }
}

} // namespace detail

template <typename T> void spawn(QCoro::Task<T> task, const char *what)
{
    spawn(detail::discardResult(std::move(task)), what);
}

// A core call as a task, for spawn to run when nobody waits for the call's end: spawn then logs
// its failure under its name and the program goes on. The call's value, or its failure (a window
// that went fails its calls), passes through unchanged to whoever awaits the task instead.
template <typename T> QCoro::Task<T> awaitCall(Future<T> call)
{
    if constexpr (std::is_void_v<T>)
        co_await call;
    else
        co_return co_await call;
}

// A future that finishes with the task, for code that is not a coroutine (onFinished) or that
// needs several awaiters.
template <typename T> reactive::Future<T> toFuture(QCoro::Task<T> task)
{
    reactive::Future<T> future;
    // Detached on purpose: it only forwards the outcome and catches everything itself.
    detail::forwardTo(std::move(task), future.state());
    return future;
}

template <typename T> QCoro::Task<bool> closingStep(reactive::Future<T> call, const char *what)
{
    co_return co_await closingStep(detail::discardResult(awaitCall(std::move(call))), what);
}

// The future's value, or TimeoutException when it has not finished within timeout. A result that
// arrives later is dropped; the future itself is untouched.
template <typename T>
QCoro::Task<T> withTimeout(reactive::Future<T> future, std::chrono::milliseconds timeout)
{
    if (future.isFinished())
        co_return future.result();

    reactive::Future<T> outcome;
    auto state = outcome.state();
    future.onFinished(
        [state](const reactive::Future<T> &done) { detail::copyOutcome(done, *state); });

    // The timer dies with this frame, so a finished wait leaves nothing ticking behind.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [state, timeout] {
        state->fail(std::make_exception_ptr(TimeoutException(timeout)));
    });
    timer.start(timeout);
    co_return co_await outcome;
}

template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout)
{
    co_return co_await withTimeout(toFuture(std::move(task)), timeout);
}

} // namespace lv::reactive
