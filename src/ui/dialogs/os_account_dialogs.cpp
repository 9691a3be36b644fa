/*
 * Shows the session dialogs for the remote system's password, for its account, and for confirming
 * a switch of sides. The first two read their stored options from the core, check after each wait
 * that the dialog manager still exists, and show a dialog seeded with the results; OK writes the
 * fields back through storeFields. A failed read does not stop them, but it is remembered and
 * limits what OK writes. Switching sides instead starts a separate coroutine from the OK button,
 * which ends in a closed connection or an error box.
 */
#include "ui/dialogs/os_account_dialogs.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/text_editing_controller.h"
#include "reactive/tasks.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/dialogs/dialog_text_field.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/password_widget.h"
#include "ui/dialogs/session_dialog_parts.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace lv {

namespace {

const QString kOsUsername = QStringLiteral("os-username");
// Shared by the password and the account dialog, so what one stores is what the other shows next
// time.
const QString kOsPassword = QStringLiteral("os-password");
const QString kAutoLogin = QStringLiteral("auto-login");

// Does not wait for the core, so the dialog closes without learning whether the write succeeded.
void storePeerOption(WindowContext &context, const QUuid &sessionId, const QString &key,
                     const QString &value)
{
    detachCoreCall(context.platformFFI().ffiBind().sessionPeerOption(sessionId, key, value),
                   "store peer option");
}

// An option the dialog starts from: its stored text (none when nothing is stored), or nothing at
// all when the core could not give it; the dialog still opens.
QCoro::Task<std::optional<std::optional<QString>>> readOption(WindowContext &context,
                                                              QUuid sessionId, QString key)
{
    // The id and key are taken by value, so they stay valid in the coroutine's frame while it
    // waits for the core.
    co_return co_await readStoredValue(
        "session_get_option", context.platformFFI().ffiBind().sessionGetOption(sessionId, key));
}

// What a dialog's OK writes. After a failed read the fields start from defaults the user did not
// choose: then only a value the user changed from what the dialog showed is written.
struct StoredField
{
    // The option's name in the core, the same one it was read under.
    QString key;
    // What the dialog started with, in the form it would be stored in: trimmed for text, "Y" or
    // empty for the check box. Otherwise an untouched field could look changed.
    QString shown;
    // What the dialog holds when OK is pressed, in the same form as shown.
    QString chosen;
};
// After good reads every field is written, changed or not. After a failed one, a user who types a
// password but leaves Auto Login alone writes only "os-password", and the unread setting in the
// core is kept.
void storeFields(WindowContext &context, const QUuid &sessionId, bool readFailed,
                 const QList<StoredField> &fields)
{
    for (const StoredField &field : fields) {
        if (readFailed && field.chosen == field.shown)
            continue;
        storePeerOption(context, sessionId, field.key, field.chosen);
    }
}

// Lays the line that says a stored value could not be read above the dialog's fields.
void addUnreadLine(QVBoxLayout *column, WindowContext &context, bool readFailed)
{
    if (readFailed)
        column->addWidget(
            unreadValueLabel(context, QStringLiteral("The stored value could not be read")));
}

// Takes guarded pointers and copies because the window, the manager and the dialog that started it
// can all go away while the core answers.
QCoro::Task<void> switchSides(QPointer<WindowContext> context,
                              QPointer<OverlayDialogManager> manager, QUuid sessionId,
                              QString peerId)
{
    if (!context)
        co_return;
    bool switched = true;
    try {
        co_await context->platformFFI().ffiBind().sessionSwitchSides(sessionId);
    } catch (const std::exception &e) {
        // The session goes on as it was: the user is told, the core's words are logged.
        qCWarning(lcDialogs).noquote()
            << "[showConfirmSwitchSidesDialog] Switching sides failed:" << e.what();
        switched = false;
    }
    if (!switched) {
        // The type gives an error icon and a Close button alone: "nook" and "nocancel" drop the
        // other two. Close only dismisses, so the session stays open. msgBox also clears the
        // confirmation dialog, which is still showing.
        if (manager)
            msgBox(sessionId, QStringLiteral("custom-nook-nocancel-hasclose-error"),
                   QStringLiteral("Switch Sides"), QStringLiteral("Failed to switch sides"),
                   QString(), *manager);
        co_return;
    }
    // Checked again, as the window may have closed during the wait.
    if (context)
        closeConnection(*context, peerId);
}

} // namespace

// Finishes once the dialog is shown, not when it is closed; closeCallbackIn is how a caller learns
// of the end. With login set, OK also sends the password to the session. A password passed in
// saves reading the stored one, but Auto Login is read in either case.
QCoro::Task<void> showSetOSPassword(QUuid sessionId, bool login,
                                    OverlayDialogManager &dialogManager,
                                    std::optional<QString> osPasswordIn,
                                    std::function<void()> closeCallbackIn)
{
    // Locals, not parameters, for the lambdas below (GCC 12 and coroutine parameters).
    // The callback runs once, however the dialog ends: OK, Cancel, dismissed with the session's
    // other dialogs, or never shown at all.
    const auto pendingCallback = std::make_shared<std::function<void()>>(closeCallbackIn);
    // Copies of this lambda share one holder, so Cancel and the finish handler can both call it.
    const std::function<void()> closeCallback = [pendingCallback] {
        // The holder is emptied before the callback runs, so a second call finds nothing, even one
        // made from inside the callback.
        if (const std::function<void()> callback = std::exchange(*pendingCallback, {}))
            callback();
    };
    std::optional<QString> osPassword = osPasswordIn;
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    WindowContext &context = dialogManager.context();
    bool readFailed = false;
    if (!osPassword) {
        const std::optional<std::optional<QString>> stored =
            co_await readOption(context, sessionId, kOsPassword);
        readFailed = !stored;
        // Flattens both levels: a failed read and a missing value each give an empty field, and
        // only readFailed still tells them apart.
        osPassword = stored.value_or(std::nullopt).value_or(QString());
    }
    // The manager may have been destroyed during the wait. Leaving early must still run the
    // callback, or the caller would go on waiting for it.
    if (!manager) {
        closeCallback();
        co_return;
    }
    const std::optional<std::optional<QString>> autoLogin =
        co_await readOption(context, sessionId, kAutoLogin);
    if (!manager) {
        closeCallback();
        co_return;
    }
    // Either failure counts for the whole dialog, so one unread value makes OK write changed
    // fields only.
    readFailed = readFailed || !autoLogin;
    // Ticked unless exactly "" is stored; also when it could not be read.
    const bool autoLoginShown = autoLogin.value_or(std::nullopt) != QString();
    // Shared with the check box and the submit handler, so the tick is kept if the dialog is built
    // again.
    auto autoLoginOn = std::make_shared<bool>(autoLoginShown);
    auto controller = std::make_shared<TextEditingController>();
    controller->setText(*osPassword);
    // Trimmed because submit trims what it compares with this; stored spaces at the ends would
    // otherwise pass for a change by the user.
    const QString passwordShown = osPassword->trimmed();

    const DialogBuilder<bool> builder =
        [&context, sessionId, login, controller, autoLoginOn, closeCallback, readFailed,
         passwordShown, autoLoginShown](const DialogSetState &, const DialogClose<bool> &close,
                                        QWidget *) -> QWidget * {
        // Closes first, then reports. Submit ends here as well, so both buttons leave by the same
        // path.
        const auto cancel = [close, closeCallback] {
            close();
            if (closeCallback)
                closeCallback();
        };
        const auto submit = [&context, sessionId, login, controller, autoLoginOn, cancel,
                             readFailed, passwordShown, autoLoginShown] {
            const QString password = controller->text().trimmed();
            // Off is stored as empty text, the one value that shows the box unticked the next
            // time.
            const auto autoLoginText = [](bool on) {
                return on ? QStringLiteral("Y") : QString();
            };
            storeFields(context, sessionId, readFailed,
                        {{kOsPassword, passwordShown, password},
                         {kAutoLogin, autoLoginText(autoLoginShown), autoLoginText(*autoLoginOn)}});
            // An empty password is stored, which clears the old one, but it is not sent to the
            // session.
            if (!password.isEmpty() && login)
                detachCoreCall(
                    context.platformFFI().ffiBind().sessionInputOsPassword(sessionId, password),
                    "input OS password");
            cancel();
        };
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        addUnreadLine(column, context, readFailed);
        column->addWidget(new PasswordWidget(context, controller, true));
        column->addWidget(denseCheckBox(context, QStringLiteral("Auto Login"), *autoLoginOn,
                                        [autoLoginOn](bool on) { *autoLoginOn = on; }));
        return new CustomAlertDialog({
            .title = dialogTitleRow(context, DialogIconKind::password, kDialogGold,
                                    QStringLiteral("OS Password")),
            .content = content,
            .actions = {cancelButton(context, cancel), okButton(context, submit)},
            .onSubmit = submit,
            .onCancel = cancel,
        });
    };
    const reactive::Future<std::optional<bool>> shown = manager->show<bool>(builder);
    warnIfNotShown(shown, "[showSetOSPassword]");
    // Covers the endings that pass neither button, such as dismissal along with other dialogs.
    // After OK or Cancel the holder is already empty and this does nothing.
    shown.onFinished(
        [closeCallback](const reactive::Future<std::optional<bool>> &) { closeCallback(); });
}

// Both values are read one after the other before anything is shown. If the manager goes away
// during either wait, the coroutine ends without a dialog, and there is no callback to run.
QCoro::Task<void> showSetOSAccount(QUuid sessionId, OverlayDialogManager &dialogManager)
{
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    WindowContext &context = dialogManager.context();
    const std::optional<std::optional<QString>> storedUser =
        co_await readOption(context, sessionId, kOsUsername);
    if (!manager)
        co_return;
    const std::optional<std::optional<QString>> storedPassword =
        co_await readOption(context, sessionId, kOsPassword);
    if (!manager)
        co_return;
    // One flag for both fields: if only the user name could not be read, an unchanged password is
    // not written either.
    const bool readFailed = !storedUser || !storedPassword;
    const QString username = storedUser.value_or(std::nullopt).value_or(QString());
    const QString password = storedPassword.value_or(std::nullopt).value_or(QString());
    // Held by shared pointers that the builder captures, so text already typed survives a rebuild
    // and submit reads the same controllers the fields edit.
    auto user = std::make_shared<TextEditingController>();
    user->setText(username);
    auto secret = std::make_shared<TextEditingController>();
    secret->setText(password);

    const DialogBuilder<bool> builder =
        [&context, sessionId, user, secret, readFailed, username,
         password](const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        const auto cancel = [close] {
            close();
        };
        const auto submit = [&context, sessionId, user, secret, close, readFailed, username,
                             password] {
            // Both sides are trimmed, so a difference only in outer spaces does not count as a
            // change after a failed read.
            storeFields(context, sessionId, readFailed,
                        {{kOsUsername, username.trimmed(), user->text().trimmed()},
                         {kOsPassword, password.trimmed(), secret->text().trimmed()}});
            close();
        };
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(dialogTipLabel(context, QStringLiteral("os_account_desk_tip")));
        column->addSpacing(6);
        addUnreadLine(column, context, readFailed);
        DialogTextFieldOptions userOptions;
        userOptions.prefixIcon =
            dialogIcon(DialogIconKind::account, MyTheme::lightTheme().hintColor);
        // Created without a label; the next call supplies the translated one.
        auto *userField = new DialogTextField(QString(), user, std::nullopt, userOptions);
        followTranslatedField(userField, context, QStringLiteral("Username"));
        column->addWidget(userField);
        column->addWidget(new PasswordWidget(context, secret, true));
        return new CustomAlertDialog({
            .title = dialogTitleRow(context, DialogIconKind::password, kDialogGold,
                                    QStringLiteral("OS Account")),
            .content = content,
            .actions = {cancelButton(context, cancel), okButton(context, submit)},
            .onSubmit = submit,
            .onCancel = cancel,
        });
    };
    warnIfNotShown(manager->show<bool>(builder), "[showSetOSAccount]");
}

QCoro::Task<void> showConfirmSwitchSidesDialog(QUuid sessionId, QString peerIdIn,
                                               OverlayDialogManager &dialogManager)
{
    // A local copy for the lambdas below to capture, as in showSetOSPassword.
    const QString peerId = peerIdIn;
    WindowContext &context = dialogManager.context();
    const QPointer<WindowContext> window(&context);
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    const DialogBuilder<bool> builder =
        [&context, window, manager, sessionId,
         peerId](const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        const auto cancel = [close] {
            close();
        };
        // Closing the peer's tab also removes this dialog; a refusal replaces it with its box.
        const auto submit = [window, manager, sessionId, peerId] {
            // Does not close the dialog, which stays up until the core has answered. The button
            // handler cannot wait itself, so the work goes to a coroutine that owns copies of all
            // it needs.
            reactive::spawn(switchSides(window, manager, sessionId, peerId), "switch sides");
        };
        // The "info" type here only picks icon and colour through msgboxContent; the buttons are
        // listed by hand, so the rules of msgBoxButtons do not apply.
        return new CustomAlertDialog({
            .content =
                msgboxContent(context, QStringLiteral("info"), QStringLiteral("Switch Sides"),
                              QStringLiteral("Please confirm if you want to share your desktop?")),
            .actions = {dialogButton(context, QStringLiteral("Cancel"), cancel,
                                     {.isOutline = true}),
                        dialogButton(context, QStringLiteral("OK"), submit)},
            .onSubmit = submit,
            .onCancel = cancel,
        });
    };
    warnIfNotShown(dialogManager.show<bool>(builder), "[showConfirmSwitchSidesDialog]");
    // Nothing is awaited above; this statement is what makes the function a coroutine and lets it
    // return a Task.
    co_return;
}

} // namespace lv
