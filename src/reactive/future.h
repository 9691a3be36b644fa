#pragma once

// moc cannot parse the <concepts> header that <coroutine> includes, and needs none of it.
#ifndef Q_MOC_RUN
#include <coroutine>
#endif
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lv::reactive {

// The result of an asynchronous core call: completed once, on the window's thread, by the call's
// reply. Awaitable from QCoro::Task coroutines; non-coroutine code uses then(). Copies share the
// same result. There is no time-out: a call whose reply never comes stays pending, unless its
// window goes first, which fails it.
template <typename T> class Future
{
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    class State
    {
    public:
        bool isFinished() const { return m_value.has_value() || m_error; }

        void resolve(Stored value)
        {
            if (isFinished())
                return;
            m_value.emplace(std::move(value));
            fire();
        }
        void fail(std::exception_ptr error)
        {
            if (isFinished())
                return;
            m_error = std::move(error);
            fire();
        }

    private:
        friend class Future;
        void fire()
        {
            auto waiters = std::move(m_waiters);
            m_waiters.clear();
            for (auto &w : waiters)
                w();
        }

        std::optional<Stored> m_value;
        std::exception_ptr m_error;
        std::vector<std::function<void()>> m_waiters;
    };

    Future()
        : m_state(std::make_shared<State>())
    {}

    static Future ready(Stored value)
    {
        Future f;
        f.m_state->resolve(std::move(value));
        return f;
    }
    static Future failed(std::exception_ptr error)
    {
        Future f;
        f.m_state->fail(std::move(error));
        return f;
    }

    const std::shared_ptr<State> &state() const { return m_state; }
    bool isFinished() const { return m_state->isFinished(); }
    bool hasError() const { return bool(m_state->m_error); }
    std::exception_ptr error() const { return m_state->m_error; }

    // The value of a finished future; rethrows its failure.
    T result() const
    {
        if (m_state->m_error)
            std::rethrow_exception(m_state->m_error);
        if constexpr (!std::is_void_v<T>)
            return *m_state->m_value;
    }

    // Runs done(*this) when the future finishes (at once when it already has).
    void onFinished(std::function<void(const Future &)> done) const
    {
        if (isFinished()) {
            done(*this);
            return;
        }
        // Weak: a waiter holding its own future would keep a never-finished future alive forever.
        m_state->m_waiters.push_back(
            [weak = std::weak_ptr<State>(m_state), done = std::move(done)] {
                if (auto state = weak.lock())
                    done(Future(std::move(state)));
            });
    }

    // Awaiter interface, so that a coroutine can co_await the future directly.
    bool await_ready() const noexcept { return isFinished(); }
    void await_suspend(std::coroutine_handle<> h) const
    {
        m_state->m_waiters.push_back([h] { h.resume(); });
    }
    T await_resume() const { return result(); }

private:
    explicit Future(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {}

    std::shared_ptr<State> m_state;
};

} // namespace lv::reactive
