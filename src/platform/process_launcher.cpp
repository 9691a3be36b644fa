/*
 * Passes the program to the replaceable starter held in one function-local static, or to QProcess
 * while that is empty.
 */
#include "platform/process_launcher.h"

#include <QProcess>

namespace lv::platform {

namespace {

ProcessLauncher::Starter &currentStarter()
{
    static ProcessLauncher::Starter starter;
    return starter;
}

} // namespace

bool ProcessLauncher::startDetached(const QString &program)
{
    if (const Starter &starter = currentStarter())
        return starter(program);
    return QProcess::startDetached(program, {});
}

ProcessLauncher::Starter ProcessLauncher::setStarter(Starter starter)
{
    // Taken out before the slot is overwritten, so the caller can reinstall it.
    Starter previous = std::move(currentStarter());
    currentStarter() = std::move(starter);
    return previous;
}

} // namespace lv::platform
