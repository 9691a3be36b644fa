#pragma once

// The one set of rules by which boolean options are read and written, and the thin helpers that
// read or write them through the core. Every option is a text kept by the core.

#include "reactive/coro_task.h"

#include <QString>

#include <functional>

namespace lv {

class WindowContext;
namespace reactive {
template <typename T> class Rx;
}

// The read rule: "Y"-only keys ("allow-...", "stop-service", "direct-server",
// "force-always-relay") are on only for "Y"; every other key is on unless "N".
bool option2bool(const QString &key, const QString &value);
// The write rule for a build that is (customClient) or is not a custom client.
QString bool2option(const QString &key, bool on, bool customClient);
QString bool2option(WindowContext &context, const QString &key, bool on);

// Whether the core says this build is a custom client; asked once per window.
bool isCustomClient(WindowContext &context);
// "Y" / "N" in a custom client, "" (the core's default) in other builds.
QString defaultOptionYes(WindowContext &context);
QString defaultOptionNo(WindowContext &context);

QCoro::Task<bool> mainGetBoolOption(WindowContext &context, QString key);
QCoro::Task<void> mainSetBoolOption(WindowContext &context, QString key, bool on);
// The core's local option, or "" (unset: its default applies) when the core cannot give it.
QString mainGetLocalOptionOrDefault(WindowContext &context, const QString &key);
bool mainGetLocalBoolOptionSync(WindowContext &context, const QString &key);
QCoro::Task<void> mainSetLocalBoolOption(WindowContext &context, QString key, bool on);
// True when the build fixes the option and the interface must not offer to change it.
bool isOptionFixed(WindowContext &context, const QString &key);

// Starts (on) or stops the local remote-access service through its "stop-service" option.
QCoro::Task<void> startService(WindowContext &context, bool on);

// Whether the controlled side's settings may be blocked while a peer moves this machine's mouse.
QCoro::Task<bool> canBeBlocked(WindowContext &context);

using BlockGate = std::function<QCoro::Task<bool>()>;
// Sets the block flag: true when a controlling peer moved the mouse within the last 120 ms.
// A gate that answers false clears the flag without asking the core.
QCoro::Task<void> shouldBeBlocked(WindowContext &context, reactive::Rx<bool> *flag, BlockGate gate);

} // namespace lv
