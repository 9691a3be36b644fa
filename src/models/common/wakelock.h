#pragma once

#include <QSet>
#include <QString>

#include <memory>

namespace lv {

class WindowContext;

// What keeps the display awake. The manager turns it on and off; only it calls these.
class WakelockProvider
{
public:
    virtual ~WakelockProvider() = default;
    virtual void setEnabled(bool on) = 0;
};

// Keeps the display awake while any session page asks for it. All windows share one display, so
// the keys are counted across the whole process, not per window.
class WakelockManager
{
public:
    WakelockManager() = delete;

    static constexpr const char *kOption = "keep-awake-during-outgoing-sessions";

    // Adds key when the local option allows keeping the display awake, and turns the wake lock on
    // if it is off.
    static void enable(WindowContext &context, const QString &key);
    // Removes key, and turns the wake lock off when no key is left.
    static void disable(const QString &key);

    static bool isOn();
    static QSet<QString> enabledKeys();

    // Replaces what keeps the display awake (tests pass a fake); nullptr restores the platform's.
    // The state is forgotten, with the lock of the old provider released.
    static void setProvider(std::unique_ptr<WakelockProvider> provider);
};

} // namespace lv
