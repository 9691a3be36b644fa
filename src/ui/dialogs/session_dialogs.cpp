/*
 * Presents a session's prompts by translating each request into a dialog, toast or loading box in
 * one overlay manager that belongs to the session. The presenter is created on first use and
 * stored in the FFI object, which keeps it alive; the manager is its child, and that parent link
 * is also how a manager is traced back to its peer. Prompts that need several steps are spawned as
 * coroutines, while the simple boxes are built here from a builder callback. Only the relay hint
 * and the connection note hand an answer back to the caller.
 */
#include "ui/dialogs/session_dialogs.h"

#include "context/tab_closer.h"
#include "context/window_context.h"
#include "models/common/common.h"
#include "models/session/ffi.h"
#include "reactive/tasks.h"
#include "ui/dialogs/conn_end_audit_dialog.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/peer_dialogs.h"
#include "ui/dialogs/session_capture_target.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/overlays/toast.h"

namespace lv {

// The manager gets this object as its parent, which both frees it with the presenter and lets
// sessionPeerOf find the session from the manager alone.
SessionDialogs::SessionDialogs(FFI &ffi)
    : m_ffi(&ffi)
    , m_manager(new OverlayDialogManager(ffi.context(), this))
{}

// Repeated calls give the same presenter as long as it stays installed. The returned reference is
// good only while ffi holds it, so callers should ask again and not store it.
SessionDialogs &SessionDialogs::of(FFI &ffi)
{
    // The cast gives null both when nothing is installed and when the prompts are of another
    // class; in either case a new presenter takes the place.
    if (auto *installed = dynamic_cast<SessionDialogs *>(ffi.installedPrompts()))
        return *installed;
    // Made here, not with make_shared: the constructor is private.
    std::shared_ptr<SessionDialogs> dialogs(new SessionDialogs(ffi));
    ffi.setPrompts(dialogs);
    // Installed together with the prompts, so that capture events reach the same manager: the
    // target calls sessionDialogManager, which finds the presenter set one line above.
    ffi.eventTargets.capture = std::make_shared<SessionCaptureTarget>(&ffi);
    return *dialogs;
}

OverlayDialogManager &sessionDialogManager(FFI &ffi)
{
    return SessionDialogs::of(ffi).manager();
}

QString sessionPeerOf(const OverlayDialogManager &manager)
{
    // A manager with another parent, or with none, makes the cast null and the result an empty
    // string.
    const auto *dialogs = qobject_cast<const SessionDialogs *>(manager.parent());
    return dialogs && dialogs->m_ffi ? dialogs->m_ffi->id : QString();
}

void SessionDialogs::messageBox(const MessageBoxPrompt &box)
{
    MsgBoxOptions options{.hasCancel = box.hasCancel};
    if (box.reconnect) {
        // msgBox hands its callback the manager, the session ID and the relay flag, while the
        // prompt's callback wants only the flag. It is copied into the lambda because box is a
        // reference that may not outlive this call. Without a callback both reconnect options keep
        // their defaults.
        options.reconnect = [reconnect = box.reconnect](OverlayDialogManager &, const QUuid &,
                                                        bool forceRelay) {
            reconnect(forceRelay);
        };
        options.reconnectTimeout = box.reconnectTimeout;
    }
    msgBox(box.sessionId, box.type, box.title, box.text, box.link, *m_manager, options);
}

void SessionDialogs::toast(const ToastPrompt &toast)
{
    ToastOptions options;
    options.durationMs = toast.durationMs;
    options.loading = toast.loading;
    options.error = toast.error;
    options.closeOnClick = toast.closeOnClick;
    options.single = toast.single;
    // A toast that names no alignment gets kToastAlignment.
    showToast(m_manager->context(), toast.text, options, toast.alignment.value_or(kToastAlignment));
}

void SessionDialogs::loading(const QString &text, std::function<void()> onCancel)
{
    m_manager->showLoading(text, std::move(onCancel));
}

void SessionDialogs::dismissAll()
{
    m_manager->dismissAll();
}

void SessionDialogs::dismiss(const QString &tag)
{
    m_manager->dismissByTag(tag);
}

void SessionDialogs::askPassword(const QUuid &sessionId)
{
    // The dialog is a coroutine and this method returns at once; the answer is dealt with inside
    // the dialog, not by the caller.
    reactive::spawn(enterPasswordDialog(sessionId, *m_manager), "password dialog");
}

void SessionDialogs::askSecondFactor(const QUuid &sessionId)
{
    reactive::spawn(enter2FaDialog(sessionId, *m_manager), "second factor dialog");
}

void SessionDialogs::askOsAccount(const QUuid &sessionId, const QString &tip, bool canRemember,
                                  bool withPassword)
{
    // Both variants take the same tip and the same choice to remember; they differ in whether a
    // password is asked for along with the user name.
    if (withPassword)
        reactive::spawn(enterUserLoginAndPasswordDialog(sessionId, *m_manager, tip, canRemember),
                        "login dialog");
    else
        reactive::spawn(enterUserLoginDialog(sessionId, *m_manager, tip, canRemember),
                        "login dialog");
}

void SessionDialogs::wrongPassword(const QUuid &sessionId, const QString &type,
                                   const QString &title, const QString &text)
{
    wrongPasswordDialog(sessionId, *m_manager, type, title, text);
}

void SessionDialogs::waitForAccept(const QString &type, const QString &title, const QString &text)
{
    showWaitAcceptDialog(type, title, text, *m_manager);
}

void SessionDialogs::blockedByElevation(const QUuid &sessionId, const QString &type,
                                        const QString &title, const QString &text)
{
    showOnBlockDialog(sessionId, type, title, text, *m_manager);
}

void SessionDialogs::waitForUac(const QUuid &sessionId, const QString &type)
{
    showWaitUacDialog(sessionId, *m_manager, type);
}

void SessionDialogs::elevationError(const QUuid &sessionId, const QString &type,
                                    const QString &title, const QString &text)
{
    showElevationError(sessionId, type, title, text, *m_manager);
}

void SessionDialogs::chooseWindowsSession(const QUuid &sessionId, const QString &title,
                                          const QString &text, const QString &sessionsJson)
{
    showWindowsSessionsDialog(title, text, *m_manager, sessionId, sessionsJson);
}

void SessionDialogs::waitingForImage(const QString &tag, const QString &type, const QString &title,
                                     const QString &text, std::function<void()> onCancel)
{
    const QPointer<WindowContext> context(&m_manager->context());
    const DialogBuilder<bool> builder =
        [context, type, title, text, onCancel = std::move(onCancel)](
            const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        // The box is closed before the callback runs, so the callback finds it already on its way
        // out. The callback may be empty, and then cancelling just closes the box.
        const auto cancel = [close, onCancel] {
            close();
            if (onCancel)
                onCancel();
        };
        // The button and the dialog's own cancel share one handler, so onCancel runs whichever way
        // the user backs out.
        return new CustomAlertDialog({
            .content = msgboxContent(*context, type, title, text),
            .actions = {dialogButton(*context, QStringLiteral("Cancel"), cancel,
                                     {.isOutline = true})},
            .onCancel = cancel,
        });
    };
    // The caller's tag is what lets dismiss(tag) take this box down later without touching the
    // others.
    const auto shown = m_manager->show<bool>(builder, {.tag = tag});
    if (shown.hasError())
        qCWarning(lcDialogs) << "no overlay for the waiting-for-image box";
}

reactive::Future<std::optional<RelayHintAnswer>> SessionDialogs::relayHint(const QString &tag,
                                                                           const QString &type,
                                                                           const QString &title,
                                                                           const QString &message)
{
    const QPointer<WindowContext> context(&m_manager->context());
    // The type decides where the relay button stands. "relay-hint2" gives Close, Retry, Connect
    // via relay, the last one in green; any other type gives Close, Connect via relay, Retry, with
    // the relay button outlined.
    const bool hint2 = type == QLatin1String("relay-hint2");
    const DialogBuilder<RelayHintAnswer> builder =
        [context, type, title, message, hint2](const DialogSetState &,
                                               const DialogClose<RelayHintAnswer> &close,
                                               QWidget *) -> QWidget * {
        WindowContext &ctx = *context;
        // Makes a click handler and does not close anything itself: answer(RelayHintAnswer::retry)
        // returns a function that, once pressed, closes the dialog with retry as its result.
        const auto answer = [close](RelayHintAnswer chosen) {
            return [close, chosen] {
                close(chosen);
            };
        };
        QList<QWidget *> actions;
        actions << dialogButton(ctx, QStringLiteral("Close"), answer(RelayHintAnswer::close),
                                {.isOutline = true});
        if (!hint2)
            actions << dialogButton(ctx, QStringLiteral("Connect via relay"),
                                    answer(RelayHintAnswer::viaRelay), {.isOutline = true});
        actions << dialogButton(ctx, QStringLiteral("Retry"), answer(RelayHintAnswer::retry));
        if (hint2)
            actions << dialogButton(ctx, QStringLiteral("Connect via relay"),
                                    answer(RelayHintAnswer::viaRelay),
                                    {.buttonStyle = QStringLiteral("background-color: #388E3C;")});
        // Backing out of the dialog counts as Close, so the caller gets the same answer as from
        // that button.
        return new CustomAlertDialog({
            .content = msgboxContent(ctx, type, title, message),
            .actions = actions,
            .onCancel = answer(RelayHintAnswer::close),
        });
    };
    auto shown = m_manager->show<RelayHintAnswer>(builder, {.tag = tag});
    // A dialog that could not be shown is turned into a finished future with no value. The caller
    // then awaits an empty answer and not an error.
    if (shown.hasError()) {
        qCWarning(lcDialogs) << "no overlay for the relay hint";
        return reactive::Future<std::optional<RelayHintAnswer>>::ready(std::nullopt);
    }
    return shown;
}

// The texts are taken by value because the coroutine may be suspended long after the caller's
// strings are gone. With the session gone there is nobody to ask about, and the result is false.
QCoro::Task<bool> SessionDialogs::askConnectionNote(QString type, QString title, QString text)
{
    if (!m_ffi)
        co_return false;
    co_return co_await showConnEndAuditDialogCloseCanceled(*m_ffi, type, title, text);
}

} // namespace lv
