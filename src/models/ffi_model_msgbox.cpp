// What the core tells the user of a session: message boxes routed by their type, the automatic
// reconnect with its growing delay, the offline retry run, the privacy-mode and relay-hint boxes,
// toasts and the choice among several Windows sessions.

#include "common/common.h"
#include "common/json_fields.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_button.h"
#include "common/widgets/msg_box.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/peer_dialogs.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "reactive/tasks.h"

#include <algorithm>
#include <climits>

namespace lv {

namespace {

// Compared with the untranslated title the core sends, so it must match that text exactly.
const QString kConnectionError = QStringLiteral("Connection Error");
const QString kWaitingForImage = QStringLiteral("Connected, waiting for image...");

// Lenient counterpart of requiredEventText(): a missing or non-text field gives an empty string
// instead of an exception.
QString text(const QJsonObject &evt, const char *key)
{
    return evt.value(QLatin1String(key)).toString();
}

} // namespace

// Types are tested first, then the text, then the title. A "relay-hint" box titled "Privacy mode"
// therefore still goes to relayHint, and adding a type above the last checks takes its boxes away
// from them.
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
    // From here on the type no longer matters: a box of some other type with the waiting text goes
    // to waitingForImage, even if its title is "Privacy mode".
    if (text == kWaitingForImage)
        return MsgBoxRoute::waitingForImage;
    if (title == QLatin1String("Privacy mode"))
        return MsgBoxRoute::privacyFailed;
    return MsgBoxRoute::general;
}

// Reads the event, leaves relative mouse mode on failures and hands the box to the dialog of its
// route. Dialogs that are coroutines are spawned, so this returns without waiting for the user's
// answer.
void FfiModel::handleMsgBox(const QJsonObject &evt, QUuid sessionIdArg)
{
    if (!m_parent)
        return;
    OverlayDialogManager &dm = m_parent->dialogManager();
    // Spawned coroutines can outlive the dialog manager, so those that use it after a suspension
    // get this guarded pointer and test it first.
    const QPointer<OverlayDialogManager> dmRef(&dm);
    const QString type = text(evt, "type");
    const QString title = text(evt, "title");
    const QString body = text(evt, "text");
    const QString link = text(evt, "link");
    // The flag travels as the text "true"; a missing field or a JSON boolean counts as no retry.
    const bool hasRetry =
        evt.value(QLatin1String("hasRetry")) == QJsonValue(QStringLiteral("true"));

    // The type is matched by substring, so "elevation-error" counts as well as plain "error". The
    // title alone is enough too, whatever the type.
    if (title == kConnectionError || type == QLatin1String("restarting") ||
        type.contains(QLatin1String("error"))) {
        if (const auto input = m_parent->eventTargets.input)
            input->setRelativeMouseMode(false);
    }

    switch (routeMsgBox(type, title, body)) {
    case MsgBoxRoute::wrongPassword:
        wrongPasswordDialog(sessionIdArg, dm, type, title, body);
        break;
    // This dialog and the password one get only the session and the manager; the event's title,
    // text and link are not passed on.
    case MsgBoxRoute::input2Fa:
        reactive::spawn(enter2FaDialog(sessionIdArg, dm), "second factor dialog");
        break;
    case MsgBoxRoute::inputPassword:
        reactive::spawn(enterPasswordDialog(sessionIdArg, dm), "password dialog");
        break;
    // The four login routes share two dialogs, one with and one without a password. They differ in
    // the tip key and in the last argument, which is true for session logins and false for
    // terminal-admin logins.
    case MsgBoxRoute::sessionLogin:
        reactive::spawn(
            enterUserLoginDialog(sessionIdArg, dm, QStringLiteral("login_linux_tip"), true),
            "login dialog");
        break;
    case MsgBoxRoute::sessionLoginPassword:
        reactive::spawn(enterUserLoginAndPasswordDialog(sessionIdArg, dm,
                                                        QStringLiteral("login_linux_tip"), true),
                        "login dialog");
        break;
    case MsgBoxRoute::terminalAdminLogin:
        reactive::spawn(enterUserLoginDialog(sessionIdArg, dm,
                                             QStringLiteral("terminal-admin-login-tip"), false),
                        "login dialog");
        break;
    case MsgBoxRoute::terminalAdminLoginPassword:
        reactive::spawn(enterUserLoginAndPasswordDialog(
                            sessionIdArg, dm, QStringLiteral("terminal-admin-login-tip"), false),
                        "login dialog");
        break;
    // Never retries by itself: passing false for hasRetry makes showMsgBox() drop a pending
    // reconnect timer and reset the delay. The last false sets hasCancel.
    case MsgBoxRoute::restarting:
        reactive::spawn(showMsgBox(sessionIdArg, type, title, body, link, false, dmRef, false),
                        "message box");
        break;
    case MsgBoxRoute::waitRemoteAccept:
        showWaitAcceptDialog(type, title, body, dm);
        break;
    case MsgBoxRoute::onBlock:
        showOnBlockDialog(sessionIdArg, type, title, body, dm);
        break;
    case MsgBoxRoute::waitUac:
        showWaitUacDialog(sessionIdArg, dm, type);
        break;
    case MsgBoxRoute::elevationError:
        showElevationError(sessionIdArg, type, title, body, dm);
        break;
    case MsgBoxRoute::relayHint:
        reactive::spawn(showRelayHintDialog(sessionIdArg, type, title, body, dmRef), "relay hint");
        break;
    case MsgBoxRoute::waitingForImage:
        showConnectedWaitingForImage(dm, sessionIdArg, type, title, body);
        break;
    // Only the event's own retry flag counts here; the offline check is left to the general route.
    case MsgBoxRoute::privacyFailed:
        reactive::spawn(
            showPrivacyFailedDialog(sessionIdArg, type, title, body, link, hasRetry, dmRef),
            "privacy mode box");
        break;
    case MsgBoxRoute::general:
        // The offline check runs only when the event did not ask for a retry itself, so an
        // explicit retry does not start the offline window.
        reactive::spawn(showMsgBox(sessionIdArg, type, title, body, link,
                                   hasRetry || shouldAutoRetryOnOffline(type, title, body), dmRef),
                        "message box");
        break;
    }
}

// Shows the box, or the closing note dialog in its place, and then settles the reconnect timer:
// each box replaces a pending retry, and one without retry ends the run. Arguments are taken by
// value because the coroutine may suspend while the caller's strings are gone.
QCoro::Task<void> FfiModel::showMsgBox(QUuid sessionIdArg, QString type, QString title,
                                       QString text, QString link, bool hasRetry,
                                       QPointer<OverlayDialogManager> dialogManager,
                                       std::optional<bool> hasCancel)
{
    QPointer<FfiModel> self(this);
    QPointer<FFI> parent = m_parent;
    if (!dialogManager)
        co_return;
    // Reached only for a failure that will not be retried, since the connection is closed
    // afterwards and a retry would have nothing to return to.
    if (parent && (title == kConnectionError || type == QLatin1String("restarting")) && !hasRetry &&
        allowAskForNoteAtEndOfConnection(parent, false)) {
        // Kept apart from parent, which may be destroyed while the note dialog is open although
        // the window still exists.
        const QPointer<WindowContext> context(&parent->context());
        co_await showConnEndAuditDialogCloseCanceled(*parent, type, title, text);
        // The dialog's result is ignored: the connection is closed whatever the user answers,
        // unlike in showRelayHintDialog().
        if (context)
            closeConnection(*context);
        // The model may have gone during the wait or through the close; the timer code below
        // touches members.
        if (!self)
            co_return;
    } else {
        MsgBoxOptions options{.hasCancel = hasCancel};
        if (hasRetry) {
            // The box may stay open longer than the model lives, so the callback holds a guarded
            // pointer rather than this.
            options.reconnect = [self](OverlayDialogManager &dm, const QUuid &id, bool forceRelay) {
                if (self)
                    self->reconnect(dm, id, forceRelay);
            };
            // Read before the delay is doubled below, so the box gets the same number of seconds
            // as the timer started for it.
            options.reconnectTimeout = reconnectDelay;
        }
        msgBox(sessionIdArg, type, title, text, link, *dialogManager, options);
    }

    // Without this, a second box arriving before the first timer fires would leave two reconnects
    // pending.
    if (reconnectTimer) {
        reconnectTimer->stop();
        reconnectTimer->deleteLater();
        reconnectTimer = nullptr;
    }
    if (hasRetry) {
        // Owned by the model and connected with it as context, so no timeout can reach a destroyed
        // model.
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(reconnectDelay * msPerSecond);
        connect(timer, &QTimer::timeout, this, [this, timer, dialogManager, sessionIdArg] {
            // reconnectTimer is a QPointer and becomes null by itself once this timer is deleted.
            timer->deleteLater();
            if (dialogManager)
                reconnect(*dialogManager, sessionIdArg, false);
        });
        reconnectTimer = timer;
        timer->start();
        // Takes effect for the next box. Starting from 1, successive retries wait 1, 2, 4 and so
        // on up to 2048 seconds; the next doubling, 4096, is cut to 3600.
        reconnectDelay = std::min(reconnectDelay * 2, kMaxReconnectDelay);
    } else {
        // A box without retry ends the run, so the next failure starts again at one second and
        // with a fresh offline window.
        reconnectDelay = 1;
        offlineRetryStart.reset();
    }
}

// Decides whether an offline error is retried although the event did not ask for it. Type, title
// and text must match exactly, and the peer's information must have arrived before, so a first
// attempt at an offline peer is not repeated. The call has a side effect: the first match starts
// the window.
bool FfiModel::shouldAutoRetryOnOffline(const QString &type, const QString &title,
                                        const QString &text)
{
    if (type != QLatin1String("error") || title != kConnectionError ||
        text != QLatin1String("Remote desktop is offline") || !m_pi->isSet.value())
        return false;
    const QDateTime current = now();
    if (!offlineRetryStart) {
        offlineRetryStart = current;
        return true;
    }
    // With the first error at second 0, one at second 29 still retries and one at second 30 does
    // not. That refusal leads showMsgBox() to clear the start time, so a later offline error opens
    // a new window.
    return offlineRetryStart->secsTo(current) < 30;
}

QCoro::Task<void> FfiModel::showPrivacyFailedDialog(QUuid sessionIdArg, QString type, QString title,
                                                    QString text, QString link, bool hasRetry,
                                                    QPointer<OverlayDialogManager> dialogManager)
{
    QPointer<FfiModel> self(this);
    // The box, and with it any retry timer, starts only after three seconds. The model may be gone
    // by then, hence the check; showMsgBox() checks the dialog manager itself.
    co_await reactive::delay(std::chrono::milliseconds(3 * msPerSecond));
    if (!self)
        co_return;
    co_await showMsgBox(sessionIdArg, type, title, text, link, hasRetry, dialogManager);
}

QString FfiModel::relayHintMessage(const QString &text) const
{
    // Translation needs the session's window, so without it the text is returned as it came.
    if (!m_parent)
        return text;
    WindowContext &context = m_parent->context();
    QString message = translate(context, text);
    // Searches the untranslated text for the reset codes of Windows (10054) and Linux (104), so a
    // translation cannot hide them. A text ending in "os error 104" gets no hint, while one about
    // a timeout gets the hint after a blank line.
    if (!text.contains(QLatin1String("10054")) && !text.contains(QLatin1String("104")))
        message += QStringLiteral("\n\n") + translate(context, QStringLiteral("relay_hint_tip"));
    return message;
}

// Offers to retry or to connect through a relay. If a closing note may be asked for and the peer's
// information had arrived, the note dialog takes the place of the hint.
QCoro::Task<void> FfiModel::showRelayHintDialog(QUuid sessionIdArg, QString type, QString title,
                                                QString text,
                                                QPointer<OverlayDialogManager> dialogManager)
{
    QPointer<FfiModel> self(this);
    QPointer<FFI> parent = m_parent;
    if (!dialogManager)
        co_return;
    const QString message = relayHintMessage(text);
    WindowContext &context = dialogManager->context();
    const QPointer<WindowContext> contextRef(&context);

    if (parent && m_pi->isSet.value() && allowAskForNoteAtEndOfConnection(parent, false)) {
        const bool cancelled =
            co_await showConnEndAuditDialogCloseCanceled(*parent, type, title, message);
        // Cancelling the note keeps the connection's tab open. Either way the hint box is not
        // shown afterwards.
        if (!cancelled && contextRef)
            closeConnection(*contextRef);
        co_return;
    }

    const bool hint2 = type == QLatin1String("relay-hint2");
    // The buttons are pressed after this coroutine has ended, so everything they need is captured
    // as a copy or a guarded pointer, never by reference.
    const DialogBuilder<bool> builder =
        [self, contextRef, dialogManager, sessionIdArg, type, title, message,
         hint2](const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        WindowContext &ctx = *contextRef;
        // Serves both the Close button and cancelling the box, so dismissing the hint also closes
        // the connection.
        const auto closeTab = [contextRef, close] {
            if (contextRef)
                closeConnection(*contextRef);
            close();
        };
        // Builds the click handler for one choice of forceRelay: true for "Connect via relay",
        // false for "Retry". The handler does nothing once the model or the dialog manager is
        // gone.
        const auto reconnectWith = [self, dialogManager, sessionIdArg](bool forceRelay) {
            return [self, dialogManager, sessionIdArg, forceRelay] {
                if (self && dialogManager)
                    self->reconnect(*dialogManager, sessionIdArg, forceRelay);
            };
        };
        QList<QWidget *> actions;
        actions << dialogButton(ctx, QStringLiteral("Close"), closeTab, {.isOutline = true});
        // The order of the buttons depends on the type: "relay-hint" puts an outlined relay button
        // before Retry, "relay-hint2" puts a filled one after it.
        if (!hint2)
            actions << dialogButton(ctx, QStringLiteral("Connect via relay"), reconnectWith(true),
                                    {.isOutline = true});
        actions << dialogButton(ctx, QStringLiteral("Retry"), reconnectWith(false));
        if (hint2)
            actions << dialogButton(ctx, QStringLiteral("Connect via relay"), reconnectWith(true),
                                    {.buttonStyle = QStringLiteral("background-color: #388E3C;")});
        return new CustomAlertDialog({
            .content = msgboxContent(ctx, type, title, message),
            .actions = actions,
            .onCancel = closeTab,
        });
    };
    // The tag joins session and type, so hints of different sessions in one window stay distinct,
    // as do "relay-hint" and "relay-hint2" of the same session.
    const auto shown = dialogManager->show<bool>(
        builder, {.tag = sessionIdArg.toString(QUuid::WithoutBraces) + QLatin1Char('-') + type});
    if (shown.hasError())
        qCWarning(lcSession) << "no overlay for the relay hint";
}

void FfiModel::handleToast(const QJsonObject &evt)
{
    if (!m_parent)
        return;
    const QJsonValue duration = evt.value(QLatin1String("dur_msec"));
    // Checked before anything is shown, so a malformed duration rejects the whole event. A missing
    // one is allowed and becomes 2000 ms below.
    if (!duration.isUndefined() && !exactInteger<qint64>(duration))
        throw SessionEventError("\"dur_msec\" is not an integer");
    const QString type = evt.value(QLatin1String("type")).toString(QStringLiteral("info"));
    const QString body = evt.value(QLatin1String("text")).toString();
    WindowContext &context = m_parent->context();
    ToastOptions options;
    // Clamped before narrowing to int: -5 becomes 0 and 3000000000 becomes 2147483647 instead of
    // overflowing.
    options.durationMs =
        duration.isUndefined() ? 2000 : int(std::clamp<qint64>(duration.toInteger(), 0, INT_MAX));
    options.closeOnClick = true;
    // An empty text means a loading indicator. It keeps the duration and closes on click, but
    // returns before the error and single settings are made.
    if (body.isEmpty()) {
        options.loading = true;
        showToast(context, QString(), options);
        return;
    }
    options.error = type.contains(QLatin1String("error"));
    options.single = true;
    showToast(context, translate(context, body), options);
}

// The session list is passed on as the raw text of the event; nothing here parses it, and a
// missing field arrives as an empty string.
void FfiModel::handleMultipleWindowsSession(const QJsonObject &evt, QUuid sessionIdArg)
{
    if (!m_parent)
        return;
    WindowContext &context = m_parent->context();
    showWindowsSessionsDialog(
        translate(context, QStringLiteral("Multiple Windows sessions found")),
        translate(context, QStringLiteral("Please select the session you want to connect to")),
        m_parent->dialogManager(), sessionIdArg, text(evt, "windows_sessions"));
}

} // namespace lv
