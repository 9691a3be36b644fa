// Opening sessions: the session-window arguments, asking windows whether they already show a
// peer, tabs, the reuse of hidden windows, new windows, tab moves and monitor requests.

#include "models/windows/multi_window_manager.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/option_helpers.h"
#include "models/display/image_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "models/windows/window_position.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <nlohmann/json.hpp>

namespace lv {

namespace {

using ordered_json = nlohmann::ordered_json;

// Looked up only for remote desktop windows. The other kinds that pass through the longer
// newSession count as opening in tabs whatever this option says.
constexpr char kOpenInTabsOption[] = "enable-open-new-connections-in-tabs";
// Both queries are answered with a boolean. This one carries the bare peer id, the next one a JSON
// text with the peer id and the display.
constexpr char kActiveSession[] = "active_session";
constexpr char kActiveDisplaySession[] = "active_display_session";
// Serves twice: as the method invoked in a window that takes the session, and as the value
// newSession compares against to decide whether it must show a reused window itself.
constexpr char kNewRemoteDesktop[] = "new_remote_desktop";
constexpr char kNewViewCamera[] = "new_view_camera";
constexpr char kNewTerminal[] = "new_terminal";

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Keeps the key in the arguments with a JSON null when the value is absent, unlike the keys
// newSession adds only when they are set.
template <typename T> ordered_json orNull(const std::optional<T> &value)
{
    if (!value)
        return nullptr;
    // Decided at compile time, because a QString has to become UTF-8 text first while a bool can
    // go into the JSON as it is.
    if constexpr (std::is_same_v<T, QString>)
        return utf8(*value);
    else
        return *value;
}

QString dump(const ordered_json &json)
{
    return QString::fromStdString(json.dump());
}

// The arguments' "screen_rect", in the form the windows read it back.
ordered_json screenRectJson(const QRectF &rect)
{
    // Qt's JSON object is written out as text and parsed again, so that the rectangle ends up as a
    // nested object in the arguments and not as a quoted string.
    const QByteArray text = QJsonDocument(rectEdgesJson(rect)).toJson(QJsonDocument::Compact);
    return ordered_json::parse(text.constData());
}

} // namespace

// The only opener that passes a switch uuid. Note the order: the password comes before the shared
// flag here, but after it in newSession.
QCoro::Task<MultiWindowCallResult> LumiVaneMultiWindowManager::newRemoteDesktop(
    QString id, std::optional<bool> forceRelay, std::optional<QString> password,
    std::optional<bool> isSharedPassword, std::optional<QString> switchUuid)
{
    co_return co_await newSession(WindowType::RemoteDesktop, QLatin1String(kNewRemoteDesktop),
                                  std::move(id), forceRelay, isSharedPassword, std::move(password),
                                  std::move(switchUuid));
}

// The two empty optionals hold the places of the switch uuid and the RDP flag, so neither key
// appears in the arguments.
QCoro::Task<MultiWindowCallResult> LumiVaneMultiWindowManager::newFileTransfer(
    QString id, std::optional<bool> forceRelay, std::optional<QString> password,
    std::optional<bool> isSharedPassword, std::optional<QString> connToken)
{
    co_return co_await newSession(WindowType::FileTransfer, QStringLiteral("new_file_transfer"),
                                  std::move(id), forceRelay, isSharedPassword, std::move(password),
                                  std::nullopt, std::nullopt, std::move(connToken));
}

QCoro::Task<MultiWindowCallResult> LumiVaneMultiWindowManager::newViewCamera(
    QString id, std::optional<bool> forceRelay, std::optional<QString> password,
    std::optional<bool> isSharedPassword, std::optional<QString> connToken)
{
    co_return co_await newSession(WindowType::ViewCamera, QLatin1String(kNewViewCamera),
                                  std::move(id), forceRelay, isSharedPassword, std::move(password),
                                  std::nullopt, std::nullopt, std::move(connToken));
}

// The RDP flag is a plain bool here, so the "isRDP" key is present even when it is false; the
// other kinds leave the key out.
QCoro::Task<MultiWindowCallResult> LumiVaneMultiWindowManager::newPortForward(
    QString id, bool isRDP, std::optional<bool> forceRelay, std::optional<QString> password,
    std::optional<bool> isSharedPassword, std::optional<QString> connToken)
{
    co_return co_await newSession(WindowType::PortForward, QStringLiteral("new_port_forward"),
                                  std::move(id), forceRelay, isSharedPassword, std::move(password),
                                  std::nullopt, isRDP, std::move(connToken));
}

// Sets the administrator flag, asks the terminal windows whether one already shows the peer, and
// otherwise goes straight to the shorter newSession with tabs turned off. That skips the tab
// option and the second round of questions the longer newSession would make.
QCoro::Task<MultiWindowCallResult> LumiVaneMultiWindowManager::newTerminal(
    QString id, std::optional<bool> forceRelay, std::optional<QString> password,
    std::optional<bool> isSharedPassword, std::optional<QString> connToken, bool isAdmin)
{
    // The context can be destroyed while the coroutine is suspended. The pointer then reads null,
    // and that has to be checked after a wait before any member is used again; the other
    // coroutines here follow the same rule.
    QPointer<WindowContext> guard = &m_context;
    try {
        // Written for both kinds of request, and before any window is asked or opened, so that an
        // ordinary terminal does not inherit what an earlier administrator request left in the
        // environment.
        m_context.platformFFI().ffiBind().mainSetEnv(QStringLiteral("IS_TERMINAL_ADMIN"),
                                                     isAdmin ? QStringLiteral("Y") : QString());
    } catch (const std::exception &e) {
        // Without a cleared flag the terminal could run with rights nobody asked for.
        qCWarning(lcWinManager) << "Failed to set the terminal's administrator flag:" << e.what();
        co_return MultiWindowCallResult{};
    }

    // New windows are appended to the list, so reversing a copy asks the latest first: 3, 5, 8 is
    // asked as 8, 5, 3. The copy also keeps the member's own order, which closeWindowsOfType
    // depends on to find the last window.
    QList<int> newestFirst = m_terminalWindows;
    std::reverse(newestFirst.begin(), newestFirst.end());
    const bool shown = co_await askActiveSession(newestFirst, id);
    if (!guard || shown)
        co_return MultiWindowCallResult{};

    const ordered_json arguments = {{"type", int(WindowType::Terminal)},
                                    {"id", utf8(id)},
                                    {"password", orNull(password)},
                                    {"forceRelay", orNull(forceRelay)},
                                    {"isSharedPassword", orNull(isSharedPassword)},
                                    {"connToken", orNull(connToken)}};
    // A closed terminal window is hidden with its tabs gone: it is taken again, as the other
    // kinds' are, or every terminal would leave one more hidden window behind.
    co_return co_await newSession(false, WindowType::Terminal, QLatin1String(kNewTerminal),
                                  std::move(id), dump(arguments));
}

// Builds the argument text once, decides between tab and window, and asks the existing windows
// about the peer where that matters. The shorter newSession then does the opening.
QCoro::Task<MultiWindowCallResult> LumiVaneMultiWindowManager::newSession(
    WindowType type, QString method, QString id, std::optional<bool> forceRelay,
    std::optional<bool> isSharedPassword, std::optional<QString> password,
    std::optional<QString> switchUuid, std::optional<bool> isRDP, std::optional<QString> connToken)
{
    QPointer<WindowContext> guard = &m_context;
    ordered_json arguments = {{"type", int(type)},
                              {"id", utf8(id)},
                              {"password", orNull(password)},
                              {"forceRelay", orNull(forceRelay)}};
    // From here on a key is added only when its value was given, while "password" and "forceRelay"
    // above are present as null when absent.
    if (switchUuid)
        arguments["switch_uuid"] = utf8(*switchUuid);
    if (isRDP)
        arguments["isRDP"] = *isRDP;
    if (isSharedPassword)
        arguments["isSharedPassword"] = *isSharedPassword;
    if (connToken)
        arguments["connToken"] = utf8(*connToken);
    const QString argumentText = dump(arguments);

    // False only for a remote desktop session with the option off.
    const bool openInTabs = type != WindowType::RemoteDesktop ||
                            mainGetLocalBoolOptionSync(m_context, QLatin1String(kOpenInTabsOption));
    const QList<int> windows = workingWindowsByType(type);
    // With tabs and at most one window there is nothing to choose: that window gets the session,
    // or a first one is created. With several windows, or without tabs, the peer may already be
    // shown in one of them, and a yes ends the request. With no windows the question loop simply
    // answers no.
    if (windows.size() > 1 || !openInTabs) {
        const bool shown = co_await askActiveSession(windows, id);
        if (!guard || shown)
            co_return MultiWindowCallResult{};
    }
    co_return co_await newSession(openInTabs, type, std::move(method), std::move(id), argumentText);
}

// Asks the windows one after another in the given order and stops at the first yes. The list and
// the id are taken by value, so they live in the coroutine and stay valid across its waits.
QCoro::Task<bool> LumiVaneMultiWindowManager::askActiveSession(QList<int> windowIds, QString peerId)
{
    QPointer<WindowContext> guard = &m_context;
    platform::MultiWindow &facility = m_context.multiWindow();
    const int self = m_context.windowId();
    for (int windowId : windowIds) {
        try {
            const QJsonValue reply = co_await facility.invokeMethod(
                self, windowId, QLatin1String(kActiveSession), QJsonValue(peerId));
            // False here means only that the context is gone, not that no window shows the peer,
            // so callers must test their own guard as well as the result.
            if (!guard)
                co_return false;
            // A reply that is not a boolean, such as null, converts to false and counts as a no.
            if (reply.toBool())
                co_return true;
        } catch (const std::exception &e) {
            // A window that went away meanwhile does not show the peer; ask the next one.
            if (!guard)
                co_return false;
            qCDebug(lcWinManager) << "active_session in window" << windowId
                                  << "failed:" << e.what();
        }
    }
    co_return false;
}

// Places a session in one of three ways: as a tab through call, in a hidden window of the same
// kind, or in a new window. It does not ask whether the peer is already shown; callers that care
// do so beforehand.
QCoro::Task<MultiWindowCallResult>
LumiVaneMultiWindowManager::newSession(bool openInTabs, WindowType type, QString method,
                                       QString peerId, QString argumentText,
                                       std::optional<QRectF> screenRect)
{
    QPointer<WindowContext> guard = &m_context;
    // A window that could not be built takes no session: a working one does, or a new one.
    const QList<int> windows = workingWindowsByType(type);
    if (openInTabs) {
        if (!windows.isEmpty())
            co_return co_await call(type, std::move(method), QJsonValue(argumentText));
        // The tab branch ignores the screen rectangle. The caller that passes one,
        // openMonitorSession, turns tabs off.
        newSessionWindow(type, peerId, argumentText, false);
        co_return MultiWindowCallResult{};
    }

    // A window qualifies only if it is both working and inactive, and the order of the working
    // list decides. With working windows 2, 5, 7 and inactive windows 7, 5, window 5 is taken.
    if (!m_inactiveWindows.isEmpty()) {
        for (int windowId : windows) {
            if (!m_inactiveWindows.contains(windowId))
                continue;
            // The saved frame is restored before the session is handed over. With a screen
            // rectangle this is skipped, since the place is already given in the arguments.
            if (!screenRect) {
                co_await WindowFrames::of(m_context).restoreWindowPosition(type, windowId, peerId);
                if (!guard)
                    co_return MultiWindowCallResult{};
            }
            // Exceptions are not caught here: if the window cannot be reached, the failure goes to
            // the caller and the window is neither shown nor registered as active.
            co_await m_context.multiWindow().invokeMethod(m_context.windowId(), windowId, method,
                                                          QJsonValue(argumentText));
            if (!guard)
                co_return MultiWindowCallResult{};
            // A remote-desktop window shows itself once the session has its frame.
            if (method != QLatin1String(kNewRemoteDesktop)) {
                // The controller is looked up again after the wait, because the window may have
                // gone in the meantime.
                if (auto *controller = m_context.multiWindow().controller(windowId))
                    controller->show();
            }
            // Not awaited, so the caller gets its result without waiting for the registration to
            // finish.
            reactive::spawn(registerActiveWindow(windowId), "registerActiveWindow");
            co_return MultiWindowCallResult{};
        }
    }
    newSessionWindow(type, peerId, argumentText, screenRect.has_value());
    co_return MultiWindowCallResult{};
}

// Creates the window, sets it up, registers it as active and adds it to the list of its kind. The
// session goes in with the creation arguments, so no method call follows as it does for a reused
// window.
int LumiVaneMultiWindowManager::newSessionWindow(WindowType type, const QString &peerId,
                                                 const QString &argumentText, bool withScreenRect)
{
    platform::MultiWindow &facility = m_context.multiWindow();
    const int windowId = facility.createWindow(argumentText);
    // The window's widget may be made later; the controller keeps all this until it is.
    if (auto *controller = facility.controller(windowId)) {
        controller->setBackgroundColor(Qt::black);
        // A window meant for a given screen rectangle gets no default frame here.
        if (!withScreenRect) {
            // Each window a little larger than the one before, so that they do not cover each
            // other exactly.
            controller->setFrame(QRect(0, 0, 1280 + 20 * windowId, 720 + 20 * windowId));
            // Comes after the size is set, because centring depends on it. Window 3, for example,
            // is 1340 by 780 when it is centred.
            controller->center();
        }
        controller->setTitle(getWindowNameWithId(peerId, type));
    }
    reactive::spawn(registerActiveWindow(windowId), "registerActiveWindow");
    // A kind without a list yields null, and the window is then not recorded. The entry matters:
    // closeWindowsOfType closes only windows it finds in these lists, and the reuse of hidden
    // windows looks for them by kind too.
    if (QList<int> *list = windowListOf(type)) {
        list->append(windowId);
        emit changed();
    }
    return windowId;
}

// Works for remote desktop and camera windows only; a request for any other kind returns without
// doing anything.
QCoro::Task<void> LumiVaneMultiWindowManager::moveTabToNewWindow(int sourceWindowId, QString peerId,
                                                                 QString sessionId, WindowType type)
{
    QString method;
    if (type == WindowType::RemoteDesktop)
        method = QLatin1String(kNewRemoteDesktop);
    else if (type == WindowType::ViewCamera)
        method = QLatin1String(kNewViewCamera);
    else
        co_return;
    // No password or relay choice is sent: the existing session is named by its id, together with
    // the window its tab comes from.
    const ordered_json arguments = {{"type", int(type)},
                                    {"id", utf8(peerId)},
                                    {"tab_window_id", sourceWindowId},
                                    {"session_id", utf8(sessionId)}};
    // Goes past askActiveSession on purpose, since a yes from the window the tab is leaving would
    // end the move. With tabs off, the tab lands in a hidden window of this kind or in a new one,
    // not in a visible window.
    co_await newSession(false, type, method, peerId, dump(arguments));
}

// Opens one display, or all of them, in a separate window, unless one of several windows reports
// that it already shows that display of the peer.
QCoro::Task<void> LumiVaneMultiWindowManager::openMonitorSession(int sourceWindowId, QString peerId,
                                                                 int display, int displayCount,
                                                                 std::optional<QRectF> screenRect,
                                                                 int windowTypeIndex)
{
    QPointer<WindowContext> guard = &m_context;
    // Any index other than the camera one is treated as remote desktop.
    const WindowType type = windowTypeIndex == int(WindowType::ViewCamera)
                                ? WindowType::ViewCamera
                                : WindowType::RemoteDesktop;
    const QList<int> windows = findWindowsByType(type);
    // A single window is not asked; the display then goes directly to a hidden or new window.
    if (windows.size() > 1) {
        QJsonObject query{{QStringLiteral("id"), peerId}, {QStringLiteral("display"), display}};
        const QString queryText =
            QString::fromUtf8(QJsonDocument(query).toJson(QJsonDocument::Compact));
        for (int windowId : windows) {
            try {
                const QJsonValue reply = co_await m_context.multiWindow().invokeMethod(
                    m_context.windowId(), windowId, QLatin1String(kActiveDisplaySession),
                    QJsonValue(queryText));
                if (!guard)
                    co_return;
                // A yes ends the whole request, and nothing is opened.
                if (reply.toBool())
                    co_return;
            } catch (const std::exception &e) {
                if (!guard)
                    co_return;
                qCDebug(lcWinManager)
                    << "active_display_session in window" << windowId << "failed:" << e.what();
            }
        }
    }

    ordered_json displays = ordered_json::array();
    // A display of -1 stands for all of them: with a count of 3 the list is 0, 1, 2, while display
    // 2 alone gives a list holding just 2. The "display" key below still carries the -1.
    if (display == -1) {
        for (int i = 0; i < displayCount; ++i)
            displays.push_back(i);
    } else {
        displays.push_back(display);
    }
    ordered_json arguments = {{"type", windowTypeIndex},
                              {"id", utf8(peerId)},
                              {"tab_window_id", sourceWindowId},
                              {"display", display},
                              {"displays", displays}};
    // The rectangle travels twice: in the arguments for the window itself, and as a parameter that
    // makes newSession skip the saved or default frame.
    if (screenRect)
        arguments["screen_rect"] = screenRectJson(*screenRect);
    const QString method = type == WindowType::ViewCamera ? QLatin1String(kNewViewCamera)
                                                          : QLatin1String(kNewRemoteDesktop);
    // The kind decided above, not the raw index: an index of another kind would open a window
    // that no list keeps.
    co_await newSession(false, type, method, peerId, dump(arguments), screenRect);
}

// Collects the answers of the active remote desktop windows, apart from the one to skip. Windows
// that fail or answer with something other than text are left out, so the result can be shorter
// than the number of windows asked.
QCoro::Task<QStringList> LumiVaneMultiWindowManager::getOtherRemoteWindowCoords(int skipWindowId)
{
    QPointer<WindowContext> guard = &m_context;
    QStringList coords;
    // A copy, because the member can change during the waits. The active list is read afresh on
    // each turn, so a window hidden meanwhile is passed over.
    const QList<int> windows = m_remoteDesktopWindows;
    for (int windowId : windows) {
        if (windowId == skipWindowId || !m_activeWindows.contains(windowId))
            continue;
        try {
            const QJsonValue reply = co_await m_context.multiWindow().invokeMethod(
                m_context.windowId(), windowId, QStringLiteral("remote_window_coords"),
                QJsonValue(QString()));
            if (!guard)
                co_return {};
            if (reply.isString())
                coords << reply.toString();
        } catch (const std::exception &e) {
            if (!guard)
                co_return {};
            qCDebug(lcWinManager) << "remote_window_coords in window" << windowId
                                  << "failed:" << e.what();
        }
    }
    co_return coords;
}

// Asks window 0 for the coordinates instead of asking the other windows directly. After the wait
// only the reply is used and no member, which is why there is no guard.
QCoro::Task<QList<QJsonObject>> LumiVaneMultiWindowManager::getOtherRemoteWindowCoordsFromMain()
{
    const int self = m_context.currentWindowId.value_or(m_context.windowId());
    const QJsonValue reply = co_await m_context.multiWindow().invokeMethod(
        m_context.windowId(), 0, QStringLiteral("remote_window_coords"),
        QJsonValue(QString::number(self)));
    QList<QJsonObject> coords;
    // The reply is decoded in two layers: a text holding an array, whose elements are themselves
    // texts holding objects. An unreadable array gives an empty list, and an unreadable element is
    // dropped.
    const QJsonArray list = arrayFromText(reply.toString()).value_or(QJsonArray());
    for (const QJsonValue &element : list) {
        if (const std::optional<QJsonObject> one = objectFromText(element.toString()))
            coords << *one;
    }
    co_return coords;
}

// The sending side of a monitor request: the fields carry what openMonitorSession takes as
// parameters, and window 0 receives them.
void LumiVaneMultiWindowManager::openMonitorInNewTabOrWindow(int display, const QString &peerId,
                                                             int displayCount,
                                                             std::optional<QRectF> screenRect)
{
    // A window with no recorded kind sends its request as remote desktop.
    const WindowType senderType = m_context.currentWindowType.value_or(WindowType::RemoteDesktop);
    ordered_json request = {{"window_id", m_context.stateGlobal().windowId},
                            {"peer_id", utf8(peerId)},
                            {"display", display},
                            {"display_count", displayCount},
                            {"window_type", int(senderType)}};
    if (screenRect)
        request["screen_rect"] = screenRectJson(*screenRect);
    // Not awaited: the main window decides on its own where the display opens.
    m_context.multiWindow().invokeMethod(
        m_context.windowId(), 0, QStringLiteral("open_monitor_session"), QJsonValue(dump(request)));
}

// Switches the display inside the current tab, without involving the window manager's lists or
// another window.
void LumiVaneMultiWindowManager::openMonitorInTheSameTab(int display, FFI &ffi, const PeerInfo &pi,
                                                         bool updateCursorPos)
{
    QList<qint32> displays;
    if (display == -1) {
        for (int i = 0; i < pi.displays.size(); ++i)
            displays << i;
    } else {
        displays << display;
    }
    // Applies only when going from all displays to a single one: from -1 to 1 the picture is
    // dropped, from 0 to 1 it is kept.
    if (pi.currentDisplay == -1 && display != -1)
        reactive::spawn(ffi.imageModel->update(std::nullopt), "forget the picture");
    // The session follows at once, without waiting for the core's answer: what the peer then
    // sends about the chosen display (its record, its resolutions) belongs to the current one.
    reactive::spawn(reactive::awaitCall(ffi.context().platformFFI().ffiBind().sessionSwitchDisplay(
                        true, ffi.sessionId, displays)),
                    "switch display");
    ffi.ffiModel->switchToNewDisplay(display, ffi.sessionId, ffi.id, updateCursorPos);
}

} // namespace lv
