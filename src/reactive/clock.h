#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace lv {

// The time every model and widget reads: the wall time, a monotonic time and the length of one
// second of their own delays. The program runs on the system clock; a test installs its own
// clock to step time, or to shorten the delays, for everything at once.
class Clock
{
public:
    virtual ~Clock();

    // The wall time, in UTC.
    virtual QDateTime now() const;
    // Milliseconds since an arbitrary start; never steps back.
    virtual qint64 monotonicMs() const;
    // Microseconds since the epoch.
    virtual qint64 epochMicros() const;
    // How many milliseconds one second of a delay (a reconnect back-off, a grace period) lasts.
    virtual int secondMs() const { return 1000; }

    // The installed clock, else the system's.
    static const Clock &current();
    // Installs clock (not owned) for the whole process; nullptr goes back to the system's. Only
    // from the thread that runs the event loop.
    static void install(const Clock *clock);
};

} // namespace lv
