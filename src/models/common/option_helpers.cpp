/*
 * Translates boolean options between the core's text values and C++ booleans, and wraps the core
 * calls that carry those texts. option2bool and bool2option are the pure halves: the key's prefix
 * or exact name picks the rule, and an empty text reads back as that key's default. The boolean
 * getters and setters go through this pair, with isCustomClient, cached in the window context,
 * deciding whether a default is written out or left empty. canBeBlocked and shouldBeBlocked build
 * on the same reads and on the core's mouse time.
 */
#include "models/common/option_helpers.h"

#include "models/common/common.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "reactive/rx.h"
#include "reactive/tasks.h"

#include <QDateTime>
#include <QPointer>

#include <chrono>
#include <cmath>

namespace lv {

namespace {

bool isYOnlyKey(const QString &key)
{
    return key.startsWith(QLatin1String("allow-")) || key == QLatin1String("stop-service") ||
           key == QLatin1String("direct-server") || key == QLatin1String("force-always-relay");
}

bridge::LumivaneImpl &core(WindowContext &context)
{
    return context.platformFFI().ffiBind();
}

} // namespace

bool option2bool(const QString &key, const QString &value)
{
    if (key.startsWith(QLatin1String("enable-")))
        return value != QLatin1String("N");
    if (isYOnlyKey(key))
        return value == QLatin1String("Y");
    return value != QLatin1String("N");
}

// An empty text has to read back as the default in option2bool. Without customClient,
// "enable-audio" turned on gives "", which reads as on, and "allow-x" turned off gives "", which
// reads as off; the opposite choices are stored as "N" and "Y". With customClient both choices are
// spelled out.
QString bool2option(const QString &key, bool on, bool customClient)
{
    const QString yes = customClient ? QStringLiteral("Y") : QString();
    const QString no = customClient ? QStringLiteral("N") : QString();
    // The hole-punching switches are written out in every build.
    const bool punch =
        key == QLatin1String("enable-udp-punch") || key == QLatin1String("enable-ipv6-punch");
    if (key.startsWith(QLatin1String("enable-")) && !punch)
        return on ? yes : QStringLiteral("N");
    if (isYOnlyKey(key))
        return on ? QStringLiteral("Y") : no;
    return on ? QStringLiteral("Y") : QStringLiteral("N");
}

QString bool2option(WindowContext &context, const QString &key, bool on)
{
    return bool2option(key, on, isCustomClient(context));
}

bool isCustomClient(WindowContext &context)
{
    // Holds a value only after the core has answered once; from then on callers share that answer
    // without another core call.
    if (context.customClientFlag)
        return *context.customClientFlag;
    try {
        context.customClientFlag = core(context).isCustomClient();
        return *context.customClientFlag;
    } catch (const std::exception &e) {
        // Not kept: asked again next time. Meanwhile the build counts as the product's own.
        logFailedCoreRead("is_custom_client", e);
        return false;
    }
}

QString defaultOptionYes(WindowContext &context)
{
    return isCustomClient(context) ? QStringLiteral("Y") : QString();
}

QString defaultOptionNo(WindowContext &context)
{
    return isCustomClient(context) ? QStringLiteral("N") : QString();
}

// The key is taken by value because it is used again after the co_await, when a caller's temporary
// could be gone.
QCoro::Task<bool> mainGetBoolOption(WindowContext &context, QString key)
{
    const QString value = co_await core(context).mainGetOption(key);
    co_return option2bool(key, value);
}

QCoro::Task<void> mainSetBoolOption(WindowContext &context, QString key, bool on)
{
    co_await core(context).mainSetOption(key, bool2option(context, key, on));
}

QString mainGetLocalOptionOrDefault(WindowContext &context, const QString &key)
{
    return coreReadOr(QString(), "main_get_local_option",
                      [&context, &key] { return core(context).mainGetLocalOption(key); });
}

bool mainGetLocalBoolOptionSync(WindowContext &context, const QString &key)
{
    return option2bool(key, mainGetLocalOptionOrDefault(context, key));
}

QCoro::Task<void> mainSetLocalBoolOption(WindowContext &context, QString key, bool on)
{
    co_await core(context).mainSetLocalOption(key, bool2option(context, key, on));
}

bool isOptionFixed(WindowContext &context, const QString &key)
{
    // An option the core cannot say is fixed stays the user's to change.
    return coreReadOr(false, "main_is_option_fixed",
                      [&context, &key] { return core(context).mainIsOptionFixed(key); });
}

// The option is inverted: on = false stores "Y", while on = true stores "", or "N" in a custom
// client.
QCoro::Task<void> startService(WindowContext &context, bool on)
{
    co_await mainSetBoolOption(context, QStringLiteral("stop-service"), !on);
}

QCoro::Task<bool> canBeBlocked(WindowContext &context)
{
    bridge::LumivaneImpl &ffi = core(context);
    const QString common = co_await ffi.mainGetCommon(
        QStringLiteral("is-remote-modify-enabled-by-control-permissions"));
    // The first definite answer wins: the permission overrides the access mode, and "view" or
    // "full" overrides the single option. With all of them unset, option2bool reads "" as off for
    // an "allow-" key, so the result is true.
    if (common == QLatin1String("true"))
        co_return false;
    if (common == QLatin1String("false"))
        co_return true;
    const QString accessMode = co_await ffi.mainGetOption(QStringLiteral("access-mode"));
    if (accessMode == QLatin1String("view"))
        co_return true;
    if (accessMode == QLatin1String("full"))
        co_return false;
    const QString key = QStringLiteral("allow-remote-config-modification");
    const QString allowed = co_await ffi.mainGetOption(key);
    co_return !option2bool(key, allowed);
}

QCoro::Task<void> shouldBeBlocked(WindowContext &context, reactive::Rx<bool> *flag, BlockGate gate)
{
    // The flag and the window can both be destroyed while this coroutine is suspended, so they are
    // held weakly and tested again after waiting.
    QPointer<reactive::Rx<bool>> guard(flag);
    QPointer<WindowContext> window(&context);
    if (gate) {
        const bool may = co_await gate();
        if (!may) {
            if (guard)
                guard->set(false);
            co_return;
        }
    }
    if (!window)
        co_return;
    // Taken before the wait below, so the wait itself does not make a movement look old. A mouse
    // time 50 ms before this moment gives since = 50 and sets the flag, one 300 ms before clears
    // it, and one during the wait gives a negative value, which also counts as recent.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    co_await core(*window).mainCheckMouseTime();
    // Cut short when the window goes: a gone window needs no answer.
    co_await reactive::delay(std::chrono::milliseconds(120), window.data());
    if (!window || !guard)
        co_return;
    const double mouseTime = co_await core(*window).mainGetMouseTime();
    if (!guard)
        co_return;
    // A time that cannot be compared (NaN) counts as not recent.
    const double since = double(now) - mouseTime;
    guard->set(!std::isnan(since) && since < 120);
}

} // namespace lv
