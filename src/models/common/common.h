#pragma once

// The small helpers every part of the interface uses: translation through the core, texts made
// from sizes, durations and connection kinds, values asked of the core, toasts, a few timer and
// refresh helpers, and the flags of the build.

#include "reactive/coro_task.h"
#include "reactive/future.h"

#include <QLoggingCategory>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <utility>

class QObject;
class QTimer;

namespace lv {

Q_DECLARE_LOGGING_CATEGORY(lcCommon)

class WindowContext;

// The flags of this desktop build. Code branches on them; only the true branches need to exist.
inline constexpr bool isDesktop = true;
inline constexpr bool isWindows = true;
inline constexpr bool isMobile = false;
inline constexpr bool isAndroid = false;
inline constexpr bool isIOS = false;
inline constexpr bool isLinux = false;
inline constexpr bool isMacOS = false;
inline constexpr bool isWeb = false;
inline constexpr bool isWebDesktop = false;

// The locales every window offers, in the order they are listed.
const QStringList &supportedLocales();

// A mutable holder of one value, shared by a component with its callbacks.
template <typename T> struct SimpleWrapper
{
    T value;
};

// Logs a failed read of the core that the interface does without (see coreReadOr), through the
// category of the area that asked (the common one when none is given).
void logFailedCoreRead(const char *what, const std::exception &e);
void logFailedCoreRead(const QLoggingCategory &category, const char *what, const std::exception &e);

// A synchronous read of the core that the interface can do without (a build trait, an option, a
// system setting): read's answer, or fallback, the product's default, when the call failed. The
// failure is logged; the window is built, and the event handled, all the same.
template <typename T, typename Read>
T coreReadOr(const QLoggingCategory &category, T fallback, const char *what, Read &&read)
{
    try {
        return read();
    } catch (const std::exception &e) {
        logFailedCoreRead(category, what, e);
        return fallback;
    }
}
template <typename T, typename Read> T coreReadOr(T fallback, const char *what, Read &&read)
{
    return coreReadOr(lcCommon(), std::move(fallback), what, std::forward<Read>(read));
}

// The asynchronous counterpart of coreReadOr: read's answer, or fallback when the call failed
// (logged). What asked goes on with the product's default: a dialog opens, a step runs.
template <typename T>
QCoro::Task<T> coreAwaitOr(const QLoggingCategory &category, T fallback, const char *what,
                           reactive::Future<T> read)
{
    try {
        co_return co_await std::move(read);
    } catch (const std::exception &e) {
        logFailedCoreRead(category, what, e);
    }
    co_return fallback;
}

// The build's traits as the core gives them; a trait the core cannot give is off, so the full
// interface shows.
bool isIncomingOnly(WindowContext &context);
bool isOutgoingOnly(WindowContext &context);
bool isDisableSettings(WindowContext &context);

// The text in the user's language. An error text "Failed to ...: ...: ..." is translated part by
// part, so that the translated parts still read as one message.
QString translate(WindowContext &context, const QString &text);

// A tooltip that shows text exactly as written ("R&D <draft>.txt"), never as markup: names and
// labels come from peers and servers. Empty for an empty text (no tooltip).
QString plainToolTip(const QString &text);
// A name from outside (a folder, device, peer or plug-in's text) as the text of a button, menu
// entry, tab or check box, which would take each "&" for a shortcut marker: "R&D" shows whole and
// gives no Alt+D. Read a chosen entry's value from its data, never back from this text.
QString plainButtonText(const QString &text);

// "1023.00 B", "1.00 KB", "1.00 MB", "1.00 GB": two decimals, a point as separator.
QString readableFileSize(double size);
// "25:01:01": whole hours (not wrapped at a day), minutes and seconds, each at least two digits.
QString formatDurationToTime(std::chrono::seconds duration);
// The translated kind of the connection, with its stream type (a relay shows as TCP).
QString getConnectionText(WindowContext &context, bool secure, bool direct,
                          const QString &streamType);
QString toCapitalized(const QString &text);
// Negative, zero or positive as version a is older than, the same as or newer than b.
qint64 versionCmp(WindowContext &context, const QString &a, const QString &b);
// Edges included.
bool isPointInRect(const QPointF &point, const QRectF &rect);

// The application's name as the core gives it; kept for the window once it is not empty.
QString appName(WindowContext &context);
// The machine's printers, without the printer that bears the product's own name.
QStringList getPrinterNames(WindowContext &context);
// Whether this interface handles keys itself (the window's input source is "Input source 2").
bool isInputSourceVellum(WindowContext &context);
// The compatible interface mode, for Windows 7.
bool kUseCompatibleUiMode(WindowContext &context);
bool isWin10(WindowContext &context);

// Asks the core to refresh the session's video: every display when currentDisplay is -1, else the
// current one; each request finishes before the next is made.
QCoro::Task<void> sessionRefreshVideo(WindowContext &context, QUuid sessionId, int currentDisplay,
                                      int displayCount);

using AsyncCallback = std::function<QCoro::Task<void>()>;
// Runs callback once as soon as the event loop is free, then on every period. The timer belongs
// to owner; stopping or deleting it ends the ticks.
QTimer *periodicImmediate(QObject *owner, std::chrono::milliseconds period, AsyncCallback callback);

} // namespace lv
