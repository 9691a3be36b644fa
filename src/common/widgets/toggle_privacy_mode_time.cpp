/*
 * Remembers the moment of the last toggle and measures the time since then with a replaceable
 * clock, one shared instance per window.
 */
#include "common/widgets/toggle_privacy_mode_time.h"

#include "common/window_context.h"
#include "reactive/registry.h"

#include <chrono>

namespace lv {

namespace {

constexpr qint64 kStartOffsetMicros = 3600LL * 1000 * 1000;

qint64 systemMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// now() already reads m_clock while m_value is being initialised, so m_clock must stay declared
// before m_value.
TogglePrivacyModeTime::TogglePrivacyModeTime(Clock clock)
    : m_clock(std::move(clock))
    , m_value(now() - kStartOffsetMicros)
{}

TogglePrivacyModeTime &TogglePrivacyModeTime::of(WindowContext &context)
{
    auto &registry = context.registry();
    // The first call for a window creates the instance; later calls find that same one.
    if (auto found = registry.tryFind<TogglePrivacyModeTime>())
        return *found;
    return *registry.putPermanent(QString(), std::make_shared<TogglePrivacyModeTime>());
}

qint64 TogglePrivacyModeTime::now() const
{
    return m_clock ? m_clock() : systemMicros();
}

bool TogglePrivacyModeTime::dialogGraceOver() const
{
    // The comparison is strict: 3,000,000 microseconds after the toggle is still within the grace
    // time, 3,000,001 is past it.
    return now() - m_value > kDialogGraceMicros;
}

void TogglePrivacyModeTime::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

} // namespace lv
