#pragma once

#include <QString>

#include <functional>

namespace lv::platform {

// Starts a program the user asked for (a downloaded installer) as a process of its own, without
// arguments, and does not wait for it to end. The starter is replaceable so that tests can see
// what would be started instead of running it.
class ProcessLauncher
{
public:
    using Starter = std::function<bool(const QString &program)>;

    ProcessLauncher() = delete;

    // True once the process has started.
    static bool startDetached(const QString &program);

    // Installs starter and answers the one it replaces; an empty starter restores the system one.
    static Starter setStarter(Starter starter);
};

} // namespace lv::platform
