#pragma once

#include <QtGlobal>

#include <functional>

namespace lv {

class WindowContext;

// When privacy mode was last toggled from this window, in microseconds since the epoch. The
// privacy-mode entries of the session toolbar set it whenever they toggle; the session pages
// leave the dialogs a toggle brings up on screen for a while instead of sweeping them away with
// the picture they rebuild. One per window, like every other window-wide value.
class TogglePrivacyModeTime
{
public:
    // Microseconds since the epoch.
    using Clock = std::function<qint64()>;

    // How long after a toggle the pages keep the session's dialogs.
    static constexpr qint64 kDialogGraceMicros = 3'000'000;

    // Starts an hour before now, so that no page waits at start-up. Without a clock, the system's.
    explicit TogglePrivacyModeTime(Clock clock = {});

    // The window's instance (kept in its registry).
    static TogglePrivacyModeTime &of(WindowContext &context);

    qint64 value() const { return m_value; }
    void set(qint64 micros) { m_value = micros; }
    // Privacy mode was toggled just now.
    void setNow() { m_value = now(); }

    qint64 now() const;
    // Whether more than kDialogGraceMicros have passed since the last toggle.
    bool dialogGraceOver() const;

    // Replaces the clock (tests); none restores the system's.
    void setClock(Clock clock);

private:
    Clock m_clock;
    qint64 m_value;
};

} // namespace lv
