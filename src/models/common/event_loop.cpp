#include "models/common/event_loop.h"

namespace lv::detail {

EventLoopDriver::EventLoopDriver()
    : m_lifetime(std::make_shared<int>(0))
{
    // Precise, so that the pause between two drains is never shorter than the period.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kPeriod);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { handleTimer(); });
}

EventLoopDriver::~EventLoopDriver() = default;

void EventLoopDriver::onReady()
{
    m_closed = false;
    // A running drain restarts the timer itself when it ends.
    if (!m_draining)
        m_timer.start();
}

void EventLoopDriver::close()
{
    m_closed = true;
    m_timer.stop();
}

void EventLoopDriver::handleTimer()
{
    if (m_draining || !hasPendingEvents())
        return;
    m_timer.stop();
    reactive::spawn(drain(), "[BaseEventLoop] drain");
}

QCoro::Task<> EventLoopDriver::drain()
{
    const std::weak_ptr<void> alive = m_lifetime;
    m_draining = true;
    std::exception_ptr failure;
    try {
        co_await drainEvents();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.expired()) {
        m_draining = false;
        if (!m_closed)
            m_timer.start();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace lv::detail
