// What the core tells the user of a session: message boxes routed by their type, the automatic
// reconnect with its growing delay, the offline retry run, the privacy-mode and relay-hint boxes,
// toasts and the choice among several Windows sessions.

#include "context/json_fields.h"
#include "context/tab_closer.h"
#include "context/window_context.h"
#include "models/common/common.h"
#include "models/session/audit_guid_query.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/session_prompts.h"
#include "reactive/clock.h"
#include "reactive/tasks.h"

#include <algorithm>
#include <climits>

namespace lv {

namespace {

// Turns message events from the core into prompts for the user and decides when a lost session
// reconnects by itself. An event is matched to a route, and the route either calls a prompt
// directly or spawns a coroutine that may wait for an answer. Boxes that can retry end up in
// showMsgBox, which owns the pending timer, the growing delay and the start of the offline run;
// these carry over from one message to the next. Since a session can be closed while a coroutine
// is suspended, the coroutines hold guarded pointers and test them before touching members again.
const QString kConnectionError = QStringLiteral("Connection Error");
const QString kWaitingForImage = QStringLiteral("Connected, waiting for image...");

// A missing key or a value that is not a string reads as an empty string, so an event without a
// type falls through to the tests on text and title.
QString text(const QJsonObject &evt, const char *key)
{
    return evt.value(QLatin1String(key)).toString();
}

} // namespace

// The first match wins, so the order matters: types come before text, and text before title. An
// "input-password" event titled "Privacy mode" still asks for the password, while an "error" with
// that title goes to privacyFailed.
FfiModel::MsgBoxRoute FfiModel::routeMsgBox(const QString &type, const QString &title,
                                            const QString &text)
{
    if (type == QLatin1String("re-input-password"))
        return MsgBoxRoute::wrongPassword;
    if (type == QLatin1String("input-2fa"))
        return MsgBoxRoute::input2Fa;
    if (type == QLatin1String("input-password"))
        return MsgBoxRoute::inputPassword;
    if (type == QLatin1String("session-login") || type == QLatin1String("session-re-login"))
        return MsgBoxRoute::sessionLogin;
    if (type == QLatin1String("session-login-password"))
        return MsgBoxRoute::sessionLoginPassword;
    if (type == QLatin1String("terminal-admin-login"))
        return MsgBoxRoute::terminalAdminLogin;
    if (type == QLatin1String("terminal-admin-login-password"))
        return MsgBoxRoute::terminalAdminLoginPassword;
    if (type == QLatin1String("restarting"))
        return MsgBoxRoute::restarting;
    if (type == QLatin1String("wait-remote-accept-nook"))
        return MsgBoxRoute::waitRemoteAccept;
    if (type == QLatin1String("on-uac") || type == QLatin1String("on-foreground-elevated"))
        return MsgBoxRoute::onBlock;
    if (type == QLatin1String("wait-uac"))
        return MsgBoxRoute::waitUac;
    if (type == QLatin1String("elevation-error"))
        return MsgBoxRoute::elevationError;
    if (type == QLatin1String("relay-hint") || type == QLatin1String("relay-hint2"))
        return MsgBoxRoute::relayHint;
    if (text == kWaitingForImage)
        return MsgBoxRoute::waitingForImage;
    if (title == QLatin1String("Privacy mode"))
        return MsgBoxRoute::privacyFailed;
    return MsgBoxRoute::general;
}

void FfiModel::handleMsgBox(const QJsonObject &evt, QUuid sessionId)
{
    if (!m_parent)
        return;
    SessionPrompts &prompts = m_parent->prompts();
    const QString type = text(evt, "type");
    const QString title = text(evt, "title");
    const QString body = text(evt, "text");
    const QString link = text(evt, "link");
    // The flag is expected as the text "true"; a JSON boolean true compares unequal and counts as
    // no retry.
    const bool hasRetry =
        evt.value(QLatin1String("hasRetry")) == QJsonValue(QStringLiteral("true"));

    // This runs ahead of the routing, whichever box follows. The substring test also takes in
    // types such as "elevation-error".
    if (title == kConnectionError || type == QLatin1String("restarting") ||
        type.contains(QLatin1String("error"))) {
        if (const auto input = m_parent->eventTargets.input)
            input->setRelativeMouseMode(false);
    }

    // Both tips go to the same askOsAccount prompt. Its third argument tells session logins from
    // terminal ones, and its fourth is true for the types ending in "-password".
    const QString linuxTip = QStringLiteral("login_linux_tip");
    const QString terminalTip = QStringLiteral("terminal-admin-login-tip");
    switch (routeMsgBox(type, title, body)) {
    case MsgBoxRoute::wrongPassword:
        prompts.wrongPassword(sessionId, type, title, body);
        break;
    case MsgBoxRoute::input2Fa:
        prompts.askSecondFactor(sessionId);
        break;
    case MsgBoxRoute::inputPassword:
        prompts.askPassword(sessionId);
        break;
    case MsgBoxRoute::sessionLogin:
        prompts.askOsAccount(sessionId, linuxTip, true, false);
        break;
    case MsgBoxRoute::sessionLoginPassword:
        prompts.askOsAccount(sessionId, linuxTip, true, true);
        break;
    case MsgBoxRoute::terminalAdminLogin:
        prompts.askOsAccount(sessionId, terminalTip, false, false);
        break;
    case MsgBoxRoute::terminalAdminLoginPassword:
        prompts.askOsAccount(sessionId, terminalTip, false, true);
        break;
    case MsgBoxRoute::restarting:
        // Passing no retry means a restart notice also cancels a pending reconnect and sets the
        // delay back to 1.
        reactive::spawn(showMsgBox(sessionId, type, title, body, link, false, false),
                        "message box");
        break;
    case MsgBoxRoute::waitRemoteAccept:
        prompts.waitForAccept(type, title, body);
        break;
    case MsgBoxRoute::onBlock:
        prompts.blockedByElevation(sessionId, type, title, body);
        break;
    case MsgBoxRoute::waitUac:
        prompts.waitForUac(sessionId, type);
        break;
    case MsgBoxRoute::elevationError:
        prompts.elevationError(sessionId, type, title, body);
        break;
    case MsgBoxRoute::relayHint:
        reactive::spawn(showRelayHintDialog(sessionId, type, title, body), "relay hint");
        break;
    case MsgBoxRoute::waitingForImage:
        showConnectedWaitingForImage(sessionId, type, title, body);
        break;
    case MsgBoxRoute::privacyFailed:
        reactive::spawn(showPrivacyFailedDialog(sessionId, type, title, body, link, hasRetry),
                        "privacy mode box");
        break;
    case MsgBoxRoute::general:
        // The offline check runs only if the event did not ask for a retry itself, so such an
        // event does not start the 30-second run.
        reactive::spawn(showMsgBox(sessionId, type, title, body, link,
                                   hasRetry || shouldAutoRetryOnOffline(type, title, body)),
                        "message box");
        break;
    }
}

// Strings are taken by value because the coroutine can outlive the caller's event. Either the note
// or the box is shown, and then both paths reach the timer code below.
QCoro::Task<void> FfiModel::showMsgBox(QUuid sessionId, QString type, QString title, QString text,
                                       QString link, bool hasRetry, std::optional<bool> hasCancel)
{
    QPointer<FfiModel> self(this);
    QPointer<FFI> parent = m_parent;
    if (!parent)
        co_return;
    // The note belongs to the end of a connection, so it is offered only when no retry will
    // follow.
    if ((title == kConnectionError || type == QLatin1String("restarting")) && !hasRetry &&
        allowAskForNoteAtEndOfConnection(parent, false)) {
        const QPointer<WindowContext> context(&parent->context());
        // Read now: the note may end with the session's page, whichever tab is selected then.
        const QString peerId = parent->id;
        co_await parent->prompts().askConnectionNote(type, title, text);
        if (context)
            closeSessionTab(*context, peerId);
        // Tested after the tab is closed, so the tab goes even if this model died while the note
        // was open; the code below needs the model.
        if (!self)
            co_return;
    } else {
        MessageBoxPrompt box{.sessionId = sessionId,
                             .type = type,
                             .title = title,
                             .text = text,
                             .link = link,
                             .hasCancel = hasCancel};
        if (hasRetry) {
            // The box may still be open when the model is gone; the guarded pointer then turns its
            // reconnect into a no-op.
            box.reconnect = [self, sessionId](bool forceRelay) {
                if (self)
                    self->reconnect(sessionId, forceRelay);
            };
            // Read before the delay is doubled below, so the box and the timer use the same value.
            box.reconnectTimeout = m_reconnectDelay;
        }
        parent->prompts().messageBox(box);
    }

    // At most one automatic reconnect is pending: without this, the earlier timer would still fire
    // beside the new one.
    dropReconnectTimer();
    if (hasRetry) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        // The delay counts the clock's seconds: with 1000 ms to a second, a delay of 4 gives 4000
        // ms.
        timer->setInterval(m_reconnectDelay * Clock::current().secondMs());
        connect(timer, &QTimer::timeout, this, [this, timer, sessionId] {
            // Deletion is deferred because the timer is still emitting its own signal here.
            timer->deleteLater();
            reconnect(sessionId, false);
        });
        m_reconnectTimer = timer;
        timer->start();
        // From 1 the delays run 1, 2, 4, 8 and so on up to kMaxReconnectDelay, which also keeps
        // the doubling from overflowing.
        m_reconnectDelay = std::min(m_reconnectDelay * 2, kMaxReconnectDelay);
    } else {
        // A message without retry ends the run, so the next failure starts at the shortest delay
        // with a fresh offline period.
        m_reconnectDelay = 1;
        m_offlineRetryStart.reset();
    }
}

// Answers true only for this exact offline error, and only once the peer's information has been
// received, so a first attempt at an offline peer is not retried on this ground.
bool FfiModel::shouldAutoRetryOnOffline(const QString &type, const QString &title,
                                        const QString &text)
{
    if (type != QLatin1String("error") || title != kConnectionError ||
        text != QLatin1String("Remote desktop is offline") || !m_pi->isSet.value())
        return false;
    const QDateTime current = Clock::current().now();
    if (!m_offlineRetryStart) {
        m_offlineRetryStart = current;
        return true;
    }
    // Counted from the first offline error and not extended by later ones: with a start at
    // 12:00:00, an error at 12:00:29 is retried and one at 12:00:30 is not. That refusal makes
    // showMsgBox clear the start.
    return m_offlineRetryStart->secsTo(current) < 30;
}

QCoro::Task<void> FfiModel::showPrivacyFailedDialog(QUuid sessionId, QString type, QString title,
                                                    QString text, QString link, bool hasRetry)
{
    QPointer<FfiModel> self(this);
    // A reconnect already pending stays armed during this wait, as only showMsgBox drops it.
    co_await reactive::delay(std::chrono::milliseconds(3 * Clock::current().secondMs()), this);
    if (!self)
        co_return;
    co_await showMsgBox(sessionId, type, title, text, link, hasRetry);
}

QString FfiModel::relayHintMessage(const QString &text) const
{
    if (!m_parent)
        return text;
    WindowContext &context = m_parent->context();
    QString message = translate(context, text);
    // The test reads the untranslated text, so it works in any language. Both numbers are needed,
    // since "10054" does not contain "104".
    if (!text.contains(QLatin1String("10054")) && !text.contains(QLatin1String("104")))
        message += QStringLiteral("\n\n") + translate(context, QStringLiteral("relay_hint_tip"));
    return message;
}

QCoro::Task<void> FfiModel::showRelayHintDialog(QUuid sessionId, QString type, QString title,
                                                QString text)
{
    QPointer<FfiModel> self(this);
    QPointer<FFI> parent = m_parent;
    if (!parent)
        co_return;
    // The message, context and peer id are taken before the first wait, after which the parent may
    // no longer exist.
    const QString message = relayHintMessage(text);
    const QPointer<WindowContext> context(&parent->context());
    const QString peerId = parent->id;

    if (m_pi->isSet.value() && allowAskForNoteAtEndOfConnection(parent, false)) {
        const bool cancelled = co_await parent->prompts().askConnectionNote(type, title, message);
        // Cancelling the note keeps the tab open; neither outcome reconnects.
        if (!cancelled && context)
            closeSessionTab(*context, peerId);
        co_return;
    }

    // The first argument joins session id and type, so "relay-hint" and "relay-hint2" differ
    // within one session.
    const std::optional<RelayHintAnswer> answer = co_await parent->prompts().relayHint(
        sessionId.toString(QUuid::WithoutBraces) + QLatin1Char('-') + type, type, title, message);
    // Without an answer nothing happens, and the tab stays.
    if (!answer || !self)
        co_return;
    switch (*answer) {
    case RelayHintAnswer::close:
        if (context)
            closeSessionTab(*context, peerId);
        break;
    case RelayHintAnswer::retry:
        reconnect(sessionId, false);
        break;
    case RelayHintAnswer::viaRelay:
        reconnect(sessionId, true);
        break;
    }
}

// Feeds a made-up event through the usual path. Its type matches no special route, so it gets the
// general box, and the "true" text arms the timed reconnect.
void FfiModel::showConnectionFailure(QUuid sessionId)
{
    // What went wrong in the core is in the log; the user reads the program's own words.
    handleMsgBox(QJsonObject{{QStringLiteral("type"), QStringLiteral("error")},
                             {QStringLiteral("title"), kConnectionError},
                             {QStringLiteral("text"), QStringLiteral("Failed to connect")},
                             {QStringLiteral("hasRetry"), QStringLiteral("true")}},
                 sessionId);
}

void FfiModel::handleToast(const QJsonObject &evt)
{
    if (!m_parent)
        return;
    const QJsonValue duration = evt.value(QLatin1String("dur_msec"));
    // Checked before anything is shown: an absent duration is fine, but a present one that is no
    // integer rejects the whole event.
    if (!duration.isUndefined() && !exactInteger<qint64>(duration))
        throw SessionEventError("\"dur_msec\" is not an integer");
    const QString type = evt.value(QLatin1String("type")).toString(QStringLiteral("info"));
    const QString body = evt.value(QLatin1String("text")).toString();
    ToastPrompt toast;
    // Clamping first keeps the cast to int in range: -5 becomes 0 and 3000000000 becomes
    // 2147483647.
    toast.durationMs =
        duration.isUndefined() ? 2000 : int(std::clamp<qint64>(duration.toInteger(), 0, INT_MAX));
    toast.closeOnClick = true;
    // An empty text stands for a loading toast, which leaves with the error and single fields
    // untouched.
    if (body.isEmpty()) {
        toast.loading = true;
        m_parent->prompts().toast(toast);
        return;
    }
    toast.text = translate(m_parent->context(), body);
    toast.error = type.contains(QLatin1String("error"));
    toast.single = true;
    m_parent->prompts().toast(toast);
}

void FfiModel::handleMultipleWindowsSession(const QJsonObject &evt, QUuid sessionId)
{
    if (!m_parent)
        return;
    // The session list is passed on as the text it arrived as, without being parsed here; if
    // absent, it is an empty string.
    m_parent->prompts().chooseWindowsSession(
        sessionId, QStringLiteral("Multiple Windows sessions found"),
        QStringLiteral("Please select the session you want to connect to"),
        text(evt, "windows_sessions"));
}

} // namespace lv
