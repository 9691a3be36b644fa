/*
 * Gathers what windows ask of the core and the texts made from it. Helpers given a WindowContext
 * reach the core through its platform FFI; most reads the interface can do without go through
 * coreReadOr, so a throwing call ends in a log line and a default. The application name is kept in
 * a cache in the window's registry, and the printer list uses that name to leave one entry out.
 * The two coroutine helpers outlive the call that started them, so one watches the window and the
 * other shares ownership of its state.
 */
#include "models/common/common.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/session/state_model.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <QVersionNumber>

namespace lv {

Q_LOGGING_CATEGORY(lcCommon, "lumivane.common")

namespace {

// What the helpers keep for a window.
struct HelperCache
{
    // Empty means not known yet, so an empty answer from the core is asked for again at the next
    // call.
    QString appName;
};

// Looks the cache up by its type and creates it at the first request, so each window has its own
// and later calls find the same object.
HelperCache &helperCache(WindowContext &context)
{
    auto &registry = context.registry();
    if (auto existing = registry.tryFind<HelperCache>())
        return *existing;
    return *registry.putPermanent(QString(), std::make_shared<HelperCache>());
}

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// The width of 2 is a minimum: 5 gives "05", while 125 stays "125".
QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Shared by the first run and the timer's ticks, so that both see the same running flag.
struct PeriodicRun
{
    const AsyncCallback callback;
    bool running = false;
};

// Keeps the callback (and whatever a lambda captured) alive until its run is over, even when the
// timer that started it goes away meanwhile. A tick that comes while the last run still waits
// (on a slow core) is skipped, so runs never overlap.
QCoro::Task<void> runCallback(std::shared_ptr<PeriodicRun> run)
{
    if (run->running)
        co_return;
    run->running = true;
    // Clears the flag on every way out, an exception from the callback included; without it one
    // failed run would make each later tick return at once.
    struct Done
    {
        PeriodicRun &run;
        ~Done() { run.running = false; }
    } done{*run};
    co_await run->callback();
}

} // namespace

const QStringList &supportedLocales()
{
    static const QStringList locales{
        "en_US", "zh_CN", "zh_TW", "zh_SG", "fr", "de", "it", "ja", "cs", "pl", "ko",
        "hu",    "pt",    "ru",    "sk",    "id", "da", "eo", "tr", "kz", "es", "nl",
        "nb",    "et",    "eu",    "bg",    "be", "vn", "uk", "fa", "ca", "el", "sv",
        "sq",    "sr",    "th",    "sl",    "ro", "lt", "lv", "ar", "he", "hr"};
    return locales;
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Escaped text alone would be taken for plain text and shown with its entities: marked up as
    // one preformatted paragraph, it shows as written.
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

QString plainButtonText(const QString &text)
{
    QString shown = text;
    return shown.replace(QLatin1Char('&'), QLatin1String("&&"));
}

void logFailedCoreRead(const char *what, const std::exception &e)
{
    logFailedCoreRead(lcCommon(), what, e);
}

void logFailedCoreRead(const QLoggingCategory &category, const char *what, const std::exception &e)
{
    // The two-argument form of arg fills both places in one pass, so a "%1" or "%2" inside the
    // error text is left as it is.
    qCWarning(category).noquote() << QStringLiteral("%1 failed, taken as its default: %2")
                                         .arg(QLatin1String(what), QString::fromUtf8(e.what()));
}

bool isIncomingOnly(WindowContext &context)
{
    return coreReadOr(false, "is_incoming_only",
                      [&context] { return context.platformFFI().ffiBind().isIncomingOnly(); });
}

bool isOutgoingOnly(WindowContext &context)
{
    return coreReadOr(false, "is_outgoing_only",
                      [&context] { return context.platformFFI().ffiBind().isOutgoingOnly(); });
}

bool isDisableSettings(WindowContext &context)
{
    return coreReadOr(false, "is_disable_settings",
                      [&context] { return context.platformFFI().ffiBind().isDisableSettings(); });
}

QString translate(WindowContext &context, const QString &text)
{
    const QString separator = QStringLiteral(": ");
    // No part contains the separator after the split, so the recursion goes one level deep:
    // "Failed to open: Access denied" looks up "Failed to open" and "Access denied" separately.
    if (text.startsWith(QLatin1String("Failed to")) && text.contains(separator)) {
        QStringList parts = text.split(separator);
        for (QString &part : parts)
            part = translate(context, part);
        return parts.join(separator);
    }
    return context.platformFFI().translate(text, PlatformFFI::localeName());
}

QString readableFileSize(double size)
{
    constexpr double kb = 1024.0;
    constexpr double mb = kb * 1024.0;
    constexpr double gb = mb * 1024.0;
    // Each limit belongs to the next unit: 1023 is in B, 1024 in KB, and 1536 gives "1.50 KB". GB
    // is the largest, so 2048 GB is not turned into a bigger unit.
    if (size < kb)
        return twoDecimals(size) + QStringLiteral(" B");
    if (size < mb)
        return twoDecimals(size / kb) + QStringLiteral(" KB");
    if (size < gb)
        return twoDecimals(size / mb) + QStringLiteral(" MB");
    return twoDecimals(size / gb) + QStringLiteral(" GB");
}

QString formatDurationToTime(std::chrono::seconds duration)
{
    const qint64 total = duration.count();
    // For 90061 seconds: 90061 / 3600 is 25, 90061 / 60 is 1501 and leaves 1 minute past the
    // hours, and 1 second remains.
    return twoDigits(total / 3600) + QLatin1Char(':') + twoDigits(total / 60 % 60) +
           QLatin1Char(':') + twoDigits(total % 60);
}

QString getConnectionText(WindowContext &context, bool secure, bool direct,
                          const QString &streamType)
{
    // A whole sentence is chosen, not assembled from words, because it is the key the translation
    // is looked up by. The stream type is added after translation and is not part of that key.
    const char *kind =
        secure
            ? (direct ? "Direct and encrypted connection" : "Relayed and encrypted connection")
            : (direct ? "Direct and unencrypted connection" : "Relayed and unencrypted connection");
    QString text = translate(context, QString::fromLatin1(kind));
    if (!streamType.isEmpty()) {
        const QString shown =
            streamType == QLatin1String("Relay") ? QStringLiteral("TCP") : streamType;
        text += QStringLiteral(" (") + shown + QLatin1Char(')');
    }
    return text;
}

QString toCapitalized(const QString &text)
{
    if (text.isEmpty())
        return text;
    // The rest keeps its case: "my PC" becomes "My PC".
    return text.left(1).toUpper() + text.mid(1);
}

qint64 versionCmp(WindowContext &context, const QString &a, const QString &b)
{
    auto &bridge = context.platformFFI().ffiBind();
    try {
        // The size of the difference has no meaning to callers; the fallback below matches it in
        // sign alone.
        return bridge.versionToNumber(a) - bridge.versionToNumber(b);
    } catch (const std::exception &e) {
        // Ordered here instead, part by part, as the core orders them: a feature check never
        // ends the event that asked.
        logFailedCoreRead("version_to_number", e);
        // Parts compare as numbers, so "1.10" is newer than "1.9"; fromString stops at the first
        // text that is not part of the number.
        return QVersionNumber::compare(QVersionNumber::fromString(a),
                                       QVersionNumber::fromString(b));
    }
}

bool isPointInRect(const QPointF &point, const QRectF &rect)
{
    // A rectangle of negative width or height holds no point, as it is not normalised first.
    return rect.left() <= point.x() && point.x() <= rect.right() && rect.top() <= point.y() &&
           point.y() <= rect.bottom();
}

QString appName(WindowContext &context)
{
    HelperCache &cache = helperCache(context);
    if (cache.appName.isEmpty()) {
        try {
            cache.appName = context.platformFFI().ffiBind().mainGetAppNameSync();
        } catch (const std::exception &e) {
            // Asked again next time; meanwhile the program's own name stands in.
            logFailedCoreRead("main_get_app_name_sync", e);
            return QCoreApplication::applicationName();
        }
    }
    return cache.appName;
}

QStringList getPrinterNames(WindowContext &context)
{
    // No printer the core can name is no printer: the print job offers the default one.
    const QString names = coreReadOr(QString(), "main_get_printer_names", [&context] {
        return context.platformFFI().ffiBind().mainGetPrinterNames();
    });
    if (names.isEmpty())
        return {};
    QString problem;
    if (const std::optional<QJsonArray> list = arrayFromText(names, &problem)) {
        const QString own = appName(context) + QStringLiteral(" Printer");
        QStringList out;
        for (const QJsonValue &entry : *list) {
            // One entry of the wrong type discards the whole list, names already collected
            // included; the problem text serves both as the flag for that and as the log message.
            if (!entry.isString()) {
                problem = QStringLiteral("a printer name is not a text");
                break;
            }
            if (entry.toString() != own)
                out.append(entry.toString());
        }
        if (problem.isEmpty())
            return out;
    }
    qCWarning(lcCommon).noquote() << QStringLiteral("failed to parse printer names, err: ") +
                                         problem;
    return {};
}

bool isInputSourceVellum(WindowContext &context)
{
    return context.stateGlobal().getInputSource() == QLatin1String("Input source 2");
}

bool kUseCompatibleUiMode(WindowContext &context)
{
    return getWindowsTarget(context.platformFFI().windowsBuild()) == WindowsTarget::w7;
}

bool isWin10(WindowContext &context)
{
    return getWindowsTarget(context.platformFFI().windowsBuild()) == WindowsTarget::w10;
}

QCoro::Task<void> sessionRefreshVideo(WindowContext &context, QUuid sessionId, int currentDisplay,
                                      int displayCount)
{
    // The window may be destroyed while a request is awaited, which leaves the context reference
    // dangling; the QPointer turns null then, and the loop checks it before each use. The
    // single-display branch does not touch the window after its await.
    QPointer<WindowContext> window(&context);
    if (currentDisplay != -1) {
        co_await context.platformFFI().ffiBind().sessionRefresh(sessionId, currentDisplay);
        co_return;
    }
    for (int display = 0; display < displayCount; ++display) {
        if (!window)
            co_return;
        co_await window->platformFFI().ffiBind().sessionRefresh(sessionId, display);
    }
}

QTimer *periodicImmediate(QObject *owner, std::chrono::milliseconds period, AsyncCallback callback)
{
    // With a 500 ms period and a first run of 700 ms, the tick at 500 finds the flag set and is
    // skipped, and the one at 1000 runs.
    auto shared = std::make_shared<PeriodicRun>(PeriodicRun{std::move(callback)});
    auto *timer = new QTimer(owner);
    timer->setInterval(period);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [shared] { reactive::spawn(runCallback(shared), "periodic callback"); });
    // The zero delay lets the caller receive the timer before the callback first runs. The timer
    // is the context object here as well, so deleting it before the event loop turns drops this
    // run too.
    QTimer::singleShot(0, timer,
                       [shared] { reactive::spawn(runCallback(shared), "periodic callback"); });
    timer->start();
    return timer;
}

} // namespace lv
