#include "reactive/debouncer.h"

namespace lv::reactive {

Debouncer::Debouncer(std::chrono::milliseconds delay)
    : m_delay(delay)
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { fire(); });
}

Debouncer::~Debouncer() = default;

void Debouncer::call(std::function<void()> fn)
{
    m_pending = std::move(fn);
    m_timer.start(m_delay);
}

void Debouncer::flush()
{
    m_timer.stop();
    fire();
}

void Debouncer::cancel()
{
    m_timer.stop();
    m_pending = nullptr;
}

void Debouncer::fire()
{
    // Taken out first: the function may call() again, or destroy the owner and this debouncer.
    auto fn = std::exchange(m_pending, nullptr);
    if (fn)
        fn();
}

} // namespace lv::reactive
