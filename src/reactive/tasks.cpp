#include "reactive/tasks.h"

#include <QByteArray>

#include <QCoro/QCoroTimer>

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

} // namespace

TimeoutException::TimeoutException(std::chrono::milliseconds timeout)
    : std::runtime_error("Timed out after " + std::to_string(timeout.count()) + " ms")
    , m_timeout(timeout)
{}

QCoro::Task<> delay(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

void spawn(QCoro::Task<> task, const char *what)
{
    guarded(std::move(task), QByteArray(what ? what : "unnamed"));
}

} // namespace lv::reactive
