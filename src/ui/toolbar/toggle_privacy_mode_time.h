#pragma once

#include <QtGlobal>

namespace lv {

class WindowContext;

// When privacy mode was last toggled from this window, in microseconds since the epoch. The
// privacy-mode entries of the session toolbar set it whenever they toggle; the session pages
// leave the dialogs a toggle brings up on screen for a while instead of sweeping them away with
// the picture they rebuild. One per window, like every other window-wide value.
class TogglePrivacyModeTime
{
public:
    // How long after a toggle the pages keep the session's dialogs.
    static constexpr qint64 kDialogGraceMicros = 3'000'000;

    // Starts an hour before now, so that no page waits at start-up.
    TogglePrivacyModeTime();

    // The window's instance (kept in its registry).
    static TogglePrivacyModeTime &of(WindowContext &context);

    qint64 value() const { return m_value; }
    void set(qint64 micros) { m_value = micros; }
    // Privacy mode was toggled just now.
    void setNow() { m_value = now(); }

    // Now, in microseconds since the epoch.
    static qint64 now();
    // Whether more than kDialogGraceMicros have passed since the last toggle.
    bool dialogGraceOver() const;

private:
    qint64 m_value;
};

} // namespace lv
