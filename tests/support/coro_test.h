#pragma once

// Running a coroutine to its end from a test: the event loop turns until the task finishes, and
// its failure is rethrown to the test.

#include "reactive/coro_task.h"

#include <QTest>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lvtest {

namespace detail {

// Shared with the waiting coroutine, so a task that outlives a timed-out wait writes nowhere bad.
template <typename T> struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        outcome->value = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

inline QCoro::Task<void> collectVoid(QCoro::Task<void> task, std::shared_ptr<Outcome<bool>> outcome)
{
    try {
        co_await std::move(task);
        outcome->value = true;
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

template <typename T> void waitFor(const std::shared_ptr<Outcome<T>> &outcome, int timeoutMs)
{
    if (!QTest::qWaitFor([&] { return outcome->done; }, timeoutMs))
        throw std::runtime_error("the task did not finish");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}

} // namespace detail

template <typename T> T run(QCoro::Task<T> task, int timeoutMs = 10000)
{
    auto outcome = std::make_shared<detail::Outcome<T>>();
    auto waiter = detail::collect(std::move(task), outcome);
    detail::waitFor(outcome, timeoutMs);
    return std::move(*outcome->value);
}

inline void run(QCoro::Task<void> task, int timeoutMs = 10000)
{
    auto outcome = std::make_shared<detail::Outcome<bool>>();
    auto waiter = detail::collectVoid(std::move(task), outcome);
    detail::waitFor(outcome, timeoutMs);
}

} // namespace lvtest
