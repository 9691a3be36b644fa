#pragma once

#include "reactive/clock.h"

namespace lvtest {

// A clock the test steps by hand, installed for its lifetime. Wall and monotonic time move
// together; secondMs shortens the delays the code under test counts in seconds.
class ManualClock : public lv::Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime::currentDateTimeUtc(), int secondMs = 1000)
        : m_now(std::move(start))
        , m_secondMs(secondMs)
    {
        install(this);
    }
    ~ManualClock() override { install(nullptr); }
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonic; }
    qint64 epochMicros() const override { return m_now.toMSecsSinceEpoch() * 1000; }
    int secondMs() const override { return m_secondMs; }

    void advance(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_monotonic += ms;
    }
    void setNow(const QDateTime &now) { m_now = now; }
    void setMonotonicMs(qint64 ms) { m_monotonic = ms; }
    void setSecondMs(int ms) { m_secondMs = ms; }

private:
    QDateTime m_now;
    qint64 m_monotonic = 1'000'000;
    int m_secondMs;
};

} // namespace lvtest

namespace lvtest {

// The system's time, with shorter seconds for the delays counted in them, installed for its
// lifetime.
class ShortSeconds : public lv::Clock
{
public:
    explicit ShortSeconds(int secondMs)
        : m_secondMs(secondMs)
    {
        install(this);
    }
    ~ShortSeconds() override { install(nullptr); }
    ShortSeconds(const ShortSeconds &) = delete;
    ShortSeconds &operator=(const ShortSeconds &) = delete;

    int secondMs() const override { return m_secondMs; }

private:
    int m_secondMs;
};

} // namespace lvtest
