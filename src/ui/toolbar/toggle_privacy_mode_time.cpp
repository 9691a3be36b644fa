/*
 * Keeps the time of a window's last privacy-mode toggle in one object, which the window's registry
 * creates on first request and hands out afterwards, and measures it against the clock to tell
 * whether the dialog grace has run out.
 */
#include "ui/toolbar/toggle_privacy_mode_time.h"

#include "context/window_context.h"
#include "reactive/clock.h"
#include "reactive/registry.h"

namespace lv {

namespace {

constexpr qint64 kStartOffsetMicros = 3600LL * 1000 * 1000;

} // namespace

TogglePrivacyModeTime::TogglePrivacyModeTime()
    : m_value(now() - kStartOffsetMicros)
{}

TogglePrivacyModeTime &TogglePrivacyModeTime::of(WindowContext &context)
{
    auto &registry = context.registry();
    if (auto found = registry.tryFind<TogglePrivacyModeTime>())
        return *found;
    return *registry.putPermanent(QString(), std::make_shared<TogglePrivacyModeTime>());
}

qint64 TogglePrivacyModeTime::now()
{
    return Clock::current().epochMicros();
}

bool TogglePrivacyModeTime::dialogGraceOver() const
{
    // Strictly greater, so exactly 3,000,000 µs after a toggle the grace still holds.
    return now() - m_value > kDialogGraceMicros;
}

} // namespace lv
