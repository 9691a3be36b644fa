#pragma once

// Starting the program when the user signs in: an XDG autostart entry on Linux, a shortcut in
// the user's Startup folder on Windows.

#include <QString>

#include <optional>

namespace lv::platform {

class Autostart
{
public:
    Autostart() = delete;

    // Where the entry (or shortcut) lives; "" when the platform has none.
    static QString entryPath();

    // Makes the entry start executable (its folder as the working directory). On failure the
    // error goes to *why and nothing is left half written.
    static bool enable(const QString &executable, QString *why = nullptr);
    // Removes the entry; true also when there was none.
    static bool disable(QString *why = nullptr);
    // Whether the entry exists; none when that cannot be checked.
    static std::optional<bool> isEnabled();

    // The text of the Linux entry for executable (exposed for tests).
    static QByteArray desktopEntry(const QString &executable);
};

} // namespace lv::platform
