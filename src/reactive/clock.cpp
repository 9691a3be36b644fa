/*
 * Answers from the system's time by default and holds the process-wide pointer through which
 * another clock takes over.
 */
#include "reactive/clock.h"

#include <QElapsedTimer>

#include <chrono>

namespace lv {

namespace {

const Clock *g_installed = nullptr;

} // namespace

Clock::~Clock() = default;

QDateTime Clock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

qint64 Clock::monotonicMs() const
{
    // Started once, by the first call, so the first answer is about 0 and later ones count from
    // there.
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

qint64 Clock::epochMicros() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

const Clock &Clock::current()
{
    static const Clock system;
    return g_installed ? *g_installed : system;
}

void Clock::install(const Clock *clock)
{
    g_installed = clock;
}

} // namespace lv
