#pragma once

#include "reactive/tasks.h"

#include <QTimer>

#include <chrono>
#include <concepts>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace lv {

// One queued event: a kind and a payload. The subclass decides which callback handles a kind.
template <typename EventType, typename Data> class BaseEvent
{
public:
    using Type = EventType;
    using DataType = Data;
    // Takes the payload by value: the callback is a coroutine and may outlive the event's caller.
    using Callback = std::function<QCoro::Task<>(Data)>;

    BaseEvent(EventType type, Data data)
        : m_type(std::move(type))
        , m_data(std::move(data))
    {}
    virtual ~BaseEvent() = default;

    const EventType &type() const { return m_type; }
    const Data &data() const { return m_data; }

    // The callback for events of this kind, or an empty one when the kind has none.
    virtual Callback findCallback(const EventType &type) = 0;

    // Awaits the callback of this event's kind with its payload; nothing when there is none.
    QCoro::Task<> consume()
    {
        // Kept in this frame: the callback object must live until its coroutine has finished.
        Callback callback = findCallback(m_type);
        if (!callback)
            co_return;
        co_await callback(m_data);
    }

protected:
    EventType m_type;
    Data m_data;
};

namespace detail {

// The timing half of BaseEventLoop, independent of the event type: a periodic tick that starts a
// drain when there is something to drain, and stays stopped while the drain runs so that a slow
// event never overlaps with the next tick.
class EventLoopDriver
{
public:
    static constexpr std::chrono::milliseconds kPeriod{100};

    EventLoopDriver();
    virtual ~EventLoopDriver();
    EventLoopDriver(const EventLoopDriver &) = delete;
    EventLoopDriver &operator=(const EventLoopDriver &) = delete;

    // Starts ticking; call once when the owner is ready.
    void onReady();
    // Stops ticking. A drain in progress finishes its list but does not start the timer again.
    void close();

    bool isClosed() const { return m_closed; }
    bool isDraining() const { return m_draining; }

protected:
    virtual bool hasPendingEvents() const = 0;
    // Consumes the pending events and runs the end-of-list hook.
    virtual QCoro::Task<> drainEvents() = 0;
    // Expires when the loop is destroyed; a coroutine checks it after each suspension.
    std::weak_ptr<void> lifetime() const { return m_lifetime; }

private:
    void handleTimer();
    QCoro::Task<> drain();

    QTimer m_timer;
    bool m_draining = false;
    bool m_closed = false;
    std::shared_ptr<void> m_lifetime;
};

} // namespace detail

// Turns events that arrive at any moment into strictly one-after-another processing on the window
// thread, even when handling one awaits a dialog or a core call. Pushed events wait in a FIFO list
// that a 100 ms periodic tick drains; subclasses keep state across the events of one drain with
// the two hooks.
//
// A failure in a hook or a callback stops the drain at that event and is logged. Nothing is lost
// for good: the remaining events wait for the next tick, and onEventsClear() still runs once the
// list is empty (at once when the failing event was the last one).
//
// The loop may be destroyed while a drain is suspended; the drain then ends at its next resumption
// without touching the loop.
template <typename EventT> class BaseEventLoop : public detail::EventLoopDriver
{
public:
    using Event = EventT;

    // Appends the event; the next tick handles it.
    void pushEvent(std::unique_ptr<EventT> event) { m_events.push_back(std::move(event)); }

    template <typename E>
    requires std::derived_from<std::decay_t<E>, EventT>
    void pushEvent(E &&event)
    {
        pushEvent(std::make_unique<std::decay_t<E>>(std::forward<E>(event)));
    }

    int pendingCount() const { return int(m_events.size()); }

protected:
    // Awaited before each event is consumed; may prepare the event from the loop's state.
    virtual QCoro::Task<> onPreConsume(EventT &event) { co_return; }
    // Awaited once after the list has been drained.
    virtual QCoro::Task<> onEventsClear() { co_return; }

private:
    bool hasPendingEvents() const override { return !m_events.empty(); }

    QCoro::Task<> drainEvents() override
    {
        const std::weak_ptr<void> alive = lifetime();
        std::exception_ptr failure;
        try {
            while (!m_events.empty()) {
                std::unique_ptr<EventT> event = std::move(m_events.front());
                m_events.pop_front();
                co_await onPreConsume(*event);
                if (alive.expired())
                    co_return;
                co_await event->consume();
                if (alive.expired())
                    co_return;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // After a failure with events left, they and the end-of-list hook belong to the next drain.
        if (failure && (alive.expired() || !m_events.empty()))
            std::rethrow_exception(failure);
        if (alive.expired())
            co_return;
        co_await onEventsClear();
        if (failure)
            std::rethrow_exception(failure);
    }

    std::deque<std::unique_ptr<EventT>> m_events;
};

} // namespace lv
