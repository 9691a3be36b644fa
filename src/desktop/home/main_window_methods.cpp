/*
 * Answers the method calls that other windows send to the main window. The installed handler
 * passes each call to handleMainWindowMethod(), which looks the name up in a static table and
 * awaits the matching coroutine. The handlers check the JSON argument with the small helpers at
 * the top, then mostly hand the work to the window manager. A refused argument leaves as
 * std::invalid_argument, while an unknown method name is answered with a null value.
 */
#include "desktop/home/main_window_methods.h"

#include "context/json_fields.h"
#include "context/window_context.h"
#include "context/window_identity.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "models/accounts/user_model.h"
#include "models/common/common.h"
#include "models/common/log_redaction.h"
#include "models/session/ffi.h"
#include "models/windows/connect.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/platform_channel.h"
#include "models/windows/window_position.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <stdexcept>

namespace lv {

Q_LOGGING_CATEGORY(lcMainWindow, "lumivane.main")

namespace {

// Joins the method and the reason, so a show call without its id fails with "show: id". Being
// [[noreturn]], it lets the helpers use a value right after their check.
[[noreturn]] void badArgument(const QString &method, const char *what)
{
    throw std::invalid_argument(
        QStringLiteral("%1: %2").arg(method, QLatin1String(what)).toStdString());
}

QJsonObject requireMap(const QString &method, const QJsonValue &argument)
{
    if (!argument.isObject())
        badArgument(method, "the argument is not a map");
    return argument.toObject();
}

// A missing key reads as an undefined value and is refused like one of another type; the error
// text names the key.
int requireInt(const QString &method, const QJsonObject &map, const char *key)
{
    const std::optional<int> value = exactInteger<int>(map.value(QLatin1String(key)));
    if (!value)
        badArgument(method, key);
    return *value;
}

bool requireBool(const QString &method, const QJsonObject &map, const char *key)
{
    const std::optional<bool> value = boolField(map, key);
    if (!value)
        badArgument(method, key);
    return *value;
}

// Tells three cases apart: a missing or null key gives nullopt, a text is returned even when
// empty, and another type is an error.
std::optional<QString> optionalText(const QString &method, const QJsonObject &map, const char *key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        badArgument(method, key);
    return value.toString();
}

// Tries the indexes from 0 up to and including Unknown, so the name of Unknown is matched too. A
// type numbered above Unknown would not be found.
std::optional<WindowType> windowTypeByName(const QString &name)
{
    for (int i = 0; i <= int(WindowType::Unknown); ++i) {
        const WindowType type = windowTypeFromIndex(i);
        if (windowTypeName(type) == name)
            return type;
    }
    return std::nullopt;
}

// The argument is one comma-separated text: window id, two texts passed on unchanged, and the
// window type's name. A bad id or type is logged and answered with null instead of an exception.
QCoro::Task<QJsonValue> moveTabToNewWindow(WindowContext &context, QString argument)
{
    // The parts are read with value(), which gives an empty text for a missing field. An argument
    // of "3" therefore yields id 3 and an empty type name instead of an out-of-range access.
    const QStringList fields = argument.split(QLatin1Char(','));
    bool idOk = false;
    const int windowId = fields.value(0).toInt(&idOk);
    if (!idOk) {
        qCDebug(lcMainWindow).noquote()
            << "Failed to parse window id '" + argument + "': not an integer";
    }
    const std::optional<WindowType> type = windowTypeByName(fields.value(3));
    if (!type) {
        qCDebug(lcMainWindow).noquote()
            << "Failed to parse window type '" + argument + "': no such window type";
    }
    if (idOk && type)
        co_await context.lumiVaneWinManager().moveTabToNewWindow(windowId, fields.value(1),
                                                                 fields.value(2), *type);
    co_return QJsonValue();
}

// Here the argument is a text that holds a JSON map, not the map itself, so it is decoded first.
// The fields are all read before the manager is called, except the optional screen rectangle,
// which is parsed in the call itself.
QCoro::Task<QJsonValue> openMonitorSession(WindowContext &context, QString method,
                                           QJsonValue argument)
{
    if (!argument.isString())
        badArgument(method, "the argument is not a text");
    const std::optional<QJsonObject> decoded = objectFromText(argument.toString());
    if (!decoded)
        badArgument(method, "the argument is not a JSON map");
    const QJsonObject &map = *decoded;
    const int windowId = requireInt(method, map, "window_id");
    const std::optional<QString> peerId = textField(map, "peer_id");
    if (!peerId)
        badArgument(method, "peer_id");
    const int display = requireInt(method, map, "display");
    const int displayCount = requireInt(method, map, "display_count");
    const int windowType = requireInt(method, map, "window_type");
    co_await context.lumiVaneWinManager().openMonitorSession(
        windowId, *peerId, display, displayCount, parseParamScreenRect(map), windowType);
    co_return QJsonValue();
}

// ---- the methods, one handler each ----
// A handler gets the method's name (for its errors) and its argument.

using MainWindowMethod = QCoro::Task<QJsonValue> (*)(WindowContext &context, QString method,
                                                     QJsonValue argument);

// Handlers are coroutines, so they take the method and argument by value: a reference could dangle
// once the coroutine is suspended. The context is a reference and has to outlive the call.
QCoro::Task<QJsonValue> mainWindowOnTop(WindowContext &context, QString, QJsonValue)
{
    co_await context.lumiVaneWinManager().windowOnTop();
    co_return QJsonValue();
}

QCoro::Task<QJsonValue> refreshCurrentUser(WindowContext &context, QString, QJsonValue)
{
    // Spawned rather than awaited: the calling window gets its answer without waiting for the
    // refresh to finish.
    reactive::spawn(context.globalFFI().userModel->refreshCurrentUser(), "refresh current user");
    co_return QJsonValue();
}

QCoro::Task<QJsonValue> getWindowInfo(WindowContext &context, QString, QJsonValue)
{
    QWidget *window = context.window();
    QScreen *screen = window ? window->screen() : nullptr;
    // Without a window or a screen the answer is an empty text, not null, so the caller receives a
    // text in either case.
    if (!screen)
        co_return QString();
    const ScreenInfo info{screen->geometry(), screen->availableGeometry(),
                          screen->devicePixelRatio()};
    co_return jsonValueText(screenJson(info));
}

QCoro::Task<QJsonValue> getScreenList(WindowContext &, QString, QJsonValue)
{
    // Returns the JSON value itself, whereas getWindowInfo() returns its JSON as text.
    co_return screenListJson(platformScreens());
}

QCoro::Task<QJsonValue> rebuild(WindowContext &context, QString, QJsonValue)
{
    reloadCurrentWindow(context);
    co_return QJsonValue();
}

// The id inside the argument names the window to register, which need not be the window that made
// the call.
QCoro::Task<QJsonValue> showWindow(WindowContext &context, QString method, QJsonValue argument)
{
    co_await context.lumiVaneWinManager().registerActiveWindow(
        requireInt(method, requireMap(method, argument), "id"));
    co_return QJsonValue();
}

QCoro::Task<QJsonValue> hideWindow(WindowContext &context, QString method, QJsonValue argument)
{
    co_await context.lumiVaneWinManager().unregisterActiveWindow(
        requireInt(method, requireMap(method, argument), "id"));
    co_return QJsonValue();
}

// The five session flags must be present, even when false. The password and the token may be
// missing or null.
QCoro::Task<QJsonValue> connectToPeer(WindowContext &context, QString method, QJsonValue argument)
{
    const QJsonObject map = requireMap(method, argument);
    const std::optional<QString> id = textField(map, "id");
    if (!id)
        badArgument(method, "id");
    ConnectOptions options;
    options.isFileTransfer = requireBool(method, map, "isFileTransfer");
    options.isViewCamera = requireBool(method, map, "isViewCamera");
    options.isTerminal = requireBool(method, map, "isTerminal");
    options.isTcpTunneling = requireBool(method, map, "isTcpTunneling");
    options.isRDP = requireBool(method, map, "isRDP");
    options.password = optionalText(method, map, "password");
    options.connToken = optionalText(method, map, "connToken");
    // A missing or null forceRelay counts as false. Another type than a boolean is refused here,
    // because toBool(false) would quietly turn it into false.
    const QJsonValue forceRelay = map.value(QLatin1String("forceRelay"));
    if (!forceRelay.isBool() && !forceRelay.isNull() && !forceRelay.isUndefined())
        badArgument(method, "forceRelay");
    co_await connectMainDesktop(context, *id, forceRelay.toBool(false), options);
    co_return QJsonValue();
}

QCoro::Task<QJsonValue> bumpMouse(WindowContext &, QString method, QJsonValue argument)
{
    const QJsonObject map = requireMap(method, argument);
    const int dx = requireInt(method, map, "dx");
    const int dy = requireInt(method, map, "dy");
    co_return co_await LvPlatformChannel::bumpMouse(dx, dy);
}

QCoro::Task<QJsonValue> moveTab(WindowContext &context, QString method, QJsonValue argument)
{
    if (!argument.isString())
        badArgument(method, "the argument is not a text");
    co_return co_await moveTabToNewWindow(context, argument.toString());
}

QCoro::Task<QJsonValue> remoteWindowCoords(WindowContext &context, QString, QJsonValue argument)
{
    // The id has to come as text: "5" is accepted, while the number 5 makes toString() empty and
    // fails. A bad id is answered with null, not with an exception.
    bool ok = false;
    const int id = argument.toString().toInt(&ok);
    if (!argument.isString() || !ok)
        co_return QJsonValue();
    const QStringList coords = co_await context.lumiVaneWinManager().getOtherRemoteWindowCoords(id);
    QJsonArray list;
    for (const QString &text : coords)
        list.append(text);
    co_return jsonValueText(list);
}

// The table is built at the first call and kept. The keys are the names that callers send, so
// renaming one breaks its callers; a new method needs a handler of the same signature and an entry
// here.
const QHash<QString, MainWindowMethod> &mainWindowMethods()
{
    static const QHash<QString, MainWindowMethod> methods{
        {QStringLiteral("main_window_on_top"), mainWindowOnTop},
        {QStringLiteral("refresh_current_user"), refreshCurrentUser},
        {QStringLiteral("get_window_info"), getWindowInfo},
        {QStringLiteral("get_screen_list"), getScreenList},
        {QStringLiteral("rebuild"), rebuild},
        {QStringLiteral("show"), showWindow},
        {QStringLiteral("hide"), hideWindow},
        {QStringLiteral("connect"), connectToPeer},
        {QStringLiteral("bump_mouse"), bumpMouse},
        {QStringLiteral("move_tab_to_new_window"), moveTab},
        {QStringLiteral("open_monitor_session"), openMonitorSession},
        {QStringLiteral("remote_window_coords"), remoteWindowCoords},
    };
    return methods;
}

} // namespace

void installMainWindowMethodHandler(WindowContext &context)
{
    // The multi-window facility keeps this handler, so it holds a QPointer that turns null when
    // the context is destroyed, not a plain reference.
    QPointer<WindowContext> guard = &context;
    context.multiWindow().setMethodHandler(
        0, [guard](QString method, QJsonValue argument, int from) -> QCoro::Task<QJsonValue> {
            // The lambda is an ordinary function that returns the handler's task, not a coroutine
            // itself. Its captured guard is read before that task is created, so the task does not
            // depend on the lambda staying alive.
            if (!guard)
                throw std::logic_error("the main window has gone");
            return handleMainWindowMethod(*guard, std::move(method), std::move(argument), from);
        });
}

QCoro::Task<QJsonValue> handleMainWindowMethod(WindowContext &context, QString method,
                                               QJsonValue argument, int fromWindowId)
{
    // The pointer's relative moves come many times a second.
    if (method != QLatin1String("bump_mouse")) {
        // Arguments go through redactedJson() because some carry secrets, such as the password and
        // connToken of a connect call.
        qCDebug(lcMainWindow).noquote() << "[Main] call " + method + " with args " +
                                               redactedJson(argument) + " from window " +
                                               QString::number(fromWindowId);
    }
    // For an unknown name, value() gives a null function pointer, and the caller gets a null
    // answer.
    const MainWindowMethod handler = mainWindowMethods().value(method);
    if (!handler)
        co_return QJsonValue();
    co_return co_await handler(context, std::move(method), std::move(argument));
}

} // namespace lv
