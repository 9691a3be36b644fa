#pragma once

#include <QTimer>

#include <chrono>
#include <functional>
#include <utility>

namespace lv::reactive {

// Trailing debouncer: call() (re)starts the delay and only the function of the last call runs,
// once the calls have been quiet for the delay. Owned by its object as a member; destroying it
// drops a pending call, so the function may safely capture its owner.
class Debouncer
{
public:
    explicit Debouncer(std::chrono::milliseconds delay);
    ~Debouncer();
    Debouncer(const Debouncer &) = delete;
    Debouncer &operator=(const Debouncer &) = delete;

    void call(std::function<void()> fn);
    // Runs the pending call now instead of after the delay; nothing when none is pending.
    void flush();
    void cancel();
    bool isPending() const { return bool(m_pending); }

    std::chrono::milliseconds delay() const { return m_delay; }
    // Applies from the next call() on.
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }

private:
    void fire();

    QTimer m_timer;
    std::chrono::milliseconds m_delay;
    std::function<void()> m_pending;
};

// A debounced value: after the values have been quiet for the delay, the last one reaches the
// handler.
template <typename T> class ValueDebouncer
{
public:
    ValueDebouncer(std::chrono::milliseconds delay, std::function<void(const T &)> handler)
        : m_debouncer(delay)
        , m_handler(std::move(handler))
    {}

    void setValue(T value)
    {
        m_debouncer.call([this, value = std::move(value)] { m_handler(value); });
    }
    void flush() { m_debouncer.flush(); }
    void cancel() { m_debouncer.cancel(); }
    bool isPending() const { return m_debouncer.isPending(); }

private:
    Debouncer m_debouncer;
    std::function<void(const T &)> m_handler;
};

} // namespace lv::reactive
