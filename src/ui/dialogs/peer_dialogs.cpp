/*
 * Builds the prompts that collect credentials for a session and passes them on. The three entry
 * points for password and OS account only fill a ConnectParts; connectDialog then decides from the
 * controllers that are set what to ask the core, draw, check and send. The wrong-password and
 * second-factor dialogs have builders of their own. Values shared by the callbacks of a dialog sit
 * behind shared pointers, and the dialog manager is held in a QPointer where it is needed later.
 * Cancelling closes both the dialog and the session's tab.
 */
#include "ui/dialogs/peer_dialogs.h"

#include "context/native_model.h"
#include "context/tab_closer.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/text_editing_controller.h"
#include "models/session/ffi.h"
#include "reactive/rx.h"
#include "reactive/tasks.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_2fa_field.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/dialogs/dialog_text_field.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/password_widget.h"
#include "ui/dialogs/session_dialog_parts.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"
#include "ui/widgets/language_follower.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Signing in to the peer: the connection password, the OS account, both together, and the second
// factor. Each dialog hands what it collected to the core in one call and then shows
// "Logging in..." until the core's next box or the first frame.

namespace lv {

namespace {

// Describes which inputs a dialog has: a null controller means that part is not asked for, not
// drawn and sent as an empty string. The entry points set osUsername and osPassword together.
struct ConnectParts
{
    std::shared_ptr<TextEditingController> osUsername;
    std::shared_ptr<TextEditingController> osPassword;
    std::shared_ptr<TextEditingController> password;
    std::optional<QString> osAccountDescTip;
    // When false, the tick box is left out and rememberAccount keeps its initial false, so
    // submitting stores no account.
    bool canRememberAccount = true;
};

// The choices and the error of one open dialog. The tick boxes write the flags and submit reads
// them, so it lives behind a shared pointer that their callbacks hold.
struct ConnectState
{
    // The key of the error under the user name ("" when none).
    reactive::Rx<QString> usernameError;
    bool rememberPassword = false;
    bool rememberAccount = false;
};

// Signing in goes through the window's global session object whatever session the dialog is
// for: it uses nothing of itself but the window and reaches the session by its ID.
void login(WindowContext &context, QString osUsername, QString osPassword, QUuid sessionId,
           QString password, bool remember)
{
    // Started without waiting: the caller gets no result here and goes on to close its dialog
    // whether or not the login will succeed.
    reactive::spawn(
        context.globalFFI().login(osUsername, osPassword, sessionId, password, remember),
        "session login");
}

void send2FA(WindowContext &context, QUuid sessionId, QString code, bool trust)
{
    reactive::spawn(context.globalFFI().send2FA(sessionId, code, trust), "second factor");
}

void showLoggingIn(OverlayDialogManager &dialogManager)
{
    WindowContext &context = dialogManager.context();
    // The peer ID is looked up now and kept by value, so the callback does not need the dialog
    // manager when it runs later.
    dialogManager.showLoading(
        QStringLiteral("Logging in..."),
        [&context, peerId = sessionPeerOf(dialogManager)] { closeSessionTab(context, peerId); });
}

// Looks at the future right after show() and does not wait for the user: an error already present
// means the dialog never opened, which is logged under the caller's tag.
void showOrWarn(const reactive::Future<std::optional<bool>> &shown, const char *what)
{
    if (shown.hasError())
        qCWarning(lcDialogs) << what << "No overlay to show the dialog on";
}

// GCC 12 mishandles lambdas that capture a coroutine's class-type parameters, so the parts come
// in behind a pointer and the lambdas capture a local copy of it.
QCoro::Task<void> connectDialog(QUuid sessionId, OverlayDialogManager &dialogManager,
                                std::shared_ptr<const ConnectParts> partsIn)
{
    const std::shared_ptr<const ConnectParts> partsPtr = partsIn;
    // This reference is only good inside the coroutine. The callbacks outlive it, so they capture
    // partsPtr and dereference it again themselves.
    const ConnectParts &parts = *partsPtr;
    // The manager can be destroyed while the coroutine waits for the core, so it is tested after
    // the waits before it is used again.
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    WindowContext &context = dialogManager.context();
    const QString peerId = sessionPeerOf(dialogManager);
    const bool hasOsAccount = parts.osUsername && parts.osPassword;
    auto state = std::make_shared<ConnectState>();
    // A choice the core cannot give starts unticked: the prompt still opens, never
    // "Connecting..." for good.
    if (parts.password) {
        const std::optional<bool> remember =
            co_await coreAwaitOr(lcDialogs(), std::optional<bool>(), "session_get_remember",
                                 context.platformFFI().ffiBind().sessionGetRemember(sessionId));
        state->rememberPassword = remember.value_or(false);
        if (!manager)
            co_return;
    }
    // The account's tick box starts from the same core value as the password's. It is asked for
    // only when the box will be drawn; otherwise the flag stays false.
    if (parts.canRememberAccount && parts.osUsername) {
        const std::optional<bool> remember =
            co_await coreAwaitOr(lcDialogs(), std::optional<bool>(), "session_get_remember",
                                 context.platformFFI().ffiBind().sessionGetRemember(sessionId));
        state->rememberAccount = remember.value_or(false);
    }
    if (!manager)
        co_return;
    if (parts.osUsername) {
        // Typing clears the error under the user name. The controller's connection holds the state
        // weakly, so it does not keep it alive, and set() is skipped while there is no error to
        // clear.
        QObject::connect(parts.osUsername.get(), &TextEditingController::textChanged,
                         &state->usernameError, [weak = std::weak_ptr(state)] {
                             if (auto s = weak.lock(); s && !s->usernameError.value().isEmpty())
                                 s->usernameError.set(QString());
                         });
    }

    // Comes after the waits, so whatever is on screen stays until this prompt is ready to replace
    // it. It also removes the wrong-password dialog when its Retry led here.
    manager->dismissAll();
    // Checks first, then stores, signs in, closes and shows the loading box. Both checks return
    // before anything is sent, leaving the dialog open for correction. All texts are trimmed at
    // both ends: "admin " is sent as "admin", while "a b " keeps its inner space and becomes "a
    // b".
    const auto submit = [&context, manager, sessionId, partsPtr,
                         state](const DialogClose<bool> &close) {
        const ConnectParts &parts = *partsPtr;
        if (parts.osUsername && parts.osUsername->text().trimmed().isEmpty()) {
            // A key rather than finished text: the label translates it when it shows it. A user
            // name of spaces only counts as empty.
            state->usernameError.set(QStringLiteral("Empty Username"));
            return;
        }
        const QString osUsername =
            parts.osUsername ? parts.osUsername->text().trimmed() : QString();
        const QString osPassword =
            parts.osPassword ? parts.osPassword->text().trimmed() : QString();
        const QString password = parts.password ? parts.password->text().trimmed() : QString();
        // An empty connection password keeps the dialog open without a message. An empty OS
        // password is let through.
        if (parts.password && password.isEmpty())
            return;
        auto &bridge = context.platformFFI().ffiBind();
        if (state->rememberAccount) {
            // Stored before signing in, so the account stays remembered when the login fails.
            detachCoreCall(
                bridge.sessionPeerOption(sessionId, QStringLiteral("os-username"), osUsername),
                "remember OS user name");
            detachCoreCall(
                bridge.sessionPeerOption(sessionId, QStringLiteral("os-password"), osPassword),
                "remember OS password");
        }
        // Parts not asked for go out empty: from enterPasswordDialog both OS values are empty
        // strings, and from enterUserLoginDialog the connection password is empty and the remember
        // flag false.
        login(context, osUsername, osPassword, sessionId, password, state->rememberPassword);
        close();
        if (manager)
            showLoggingIn(*manager);
    };
    const auto cancel = [&context, peerId](const DialogClose<bool> &close) {
        close();
        closeSessionTab(context, peerId);
    };

    // Runs when the manager builds the dialog. Inputs and ticks take their start values from the
    // shared controllers and state, not from locals of the builder, so what the user enters is
    // where submit reads it.
    const DialogBuilder<bool> builder =
        [&context, partsPtr, state, hasOsAccount, submit,
         cancel](const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        const ConnectParts &parts = *partsPtr;
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (hasOsAccount) {
            if (parts.osAccountDescTip)
                column->addWidget(dialogTipLabel(context, *parts.osAccountDescTip));
            DialogTextField::Options userOptions;
            userOptions.prefixIcon =
                dialogIcon(DialogIconKind::account, MyTheme::lightTheme().hintColor);
            auto *user =
                new DialogTextField(QString(), parts.osUsername, std::nullopt, userOptions);
            followTranslatedField(user, context, QStringLiteral("Username"));
            column->addWidget(user);
            auto *error = new QLabel;
            error->setObjectName(QStringLiteral("usernameError"));
            error->setTextFormat(Qt::PlainText);
            QFont font = error->font();
            font.setPixelSize(12);
            error->setFont(font);
            QPalette palette = error->palette();
            palette.setColor(QPalette::WindowText, MyTheme::lightTheme().error);
            error->setPalette(palette);
            const QPointer<WindowContext> window(&context);
            // Translates the stored key on each run, so the same function serves both a change of
            // the error and a change of the language. Without a key the label is hidden and takes
            // no room.
            const auto showError = [error, state, window] {
                const QString key = state->usernameError.value();
                error->setText(key.isEmpty() || !window ? QString() : translate(*window, key));
                error->setVisible(!key.isEmpty());
            };
            // Put into the layout before showError can make it visible: a label without a parent
            // would open as a window of its own.
            column->addWidget(error);
            followLanguage(error, showError);
            state->usernameError.subscribe(error, showError);
            // Does not ask for the focus, since the user name above it has to be filled in first.
            auto *osPassword = new PasswordWidget(context, parts.osPassword, false);
            osPassword->setObjectName(QStringLiteral("osPassword"));
            column->addWidget(osPassword);
            if (parts.canRememberAccount) {
                column->addWidget(denseCheckBox(context, QStringLiteral("remember_account_tip"),
                                                state->rememberAccount,
                                                [state](bool on) { state->rememberAccount = on; }));
            }
        }
        // The gap separates the two groups, so it is added only when both are present.
        if (hasOsAccount && parts.password)
            column->addSpacing(12);
        if (parts.password) {
            column->addWidget(
                dialogTipLabel(context, QStringLiteral("verify_lumivane_password_tip")));
            // Takes the focus only when it is the sole input group; below an OS account it would
            // draw the user past the user name.
            auto *password = new PasswordWidget(context, parts.password, !hasOsAccount);
            password->setObjectName(QStringLiteral("peerPassword"));
            column->addWidget(password);
            column->addWidget(denseCheckBox(context, QStringLiteral("Remember password"),
                                            state->rememberPassword,
                                            [state](bool on) { state->rememberPassword = on; }));
        }
        // The buttons and the dialog's own submit and cancel handlers share the same two
        // functions, so the keyboard path runs the same checks as a click.
        return new CustomAlertDialog({
            .title = dialogTitleRow(context, DialogIconKind::password, kDialogGold,
                                    QStringLiteral("Password Required")),
            .content = content,
            .actions = {cancelButton(context, [cancel, close] { cancel(close); }),
                        okButton(context, [submit, close] { submit(close); })},
            .onSubmit = [submit, close] { submit(close); },
            .onCancel = [cancel, close] { cancel(close); },
        });
    };
    // The coroutine ends once the dialog has been handed to the manager. Awaiting one of the entry
    // points therefore does not mean that the user has answered.
    showOrWarn(manager->show<bool>(builder), "[connectDialog]");
}

} // namespace

// Asks for the connection password alone: with no OS controllers set, the account group is skipped
// and the password input takes the focus.
QCoro::Task<void> enterPasswordDialog(QUuid sessionId, OverlayDialogManager &dialogManager)
{
    auto parts = std::make_shared<ConnectParts>();
    parts->password = std::make_shared<TextEditingController>();
    co_await connectDialog(sessionId, dialogManager, parts);
}

QCoro::Task<void> enterUserLoginDialog(QUuid sessionId, OverlayDialogManager &dialogManager,
                                       QString osAccountDescTip, bool canRememberAccount)
{
    auto parts = std::make_shared<ConnectParts>();
    parts->osUsername = std::make_shared<TextEditingController>();
    parts->osPassword = std::make_shared<TextEditingController>();
    // Assigning makes the optional hold a value even when the string is empty, so the tip label is
    // added in either case.
    parts->osAccountDescTip = osAccountDescTip;
    parts->canRememberAccount = canRememberAccount;
    co_await connectDialog(sessionId, dialogManager, parts);
}

// Sets all three controllers, so one submit needs both a user name and a connection password and
// sends everything in a single login call.
QCoro::Task<void> enterUserLoginAndPasswordDialog(QUuid sessionId,
                                                  OverlayDialogManager &dialogManager,
                                                  QString osAccountDescTip, bool canRememberAccount)
{
    auto parts = std::make_shared<ConnectParts>();
    parts->osUsername = std::make_shared<TextEditingController>();
    parts->osPassword = std::make_shared<TextEditingController>();
    parts->password = std::make_shared<TextEditingController>();
    parts->osAccountDescTip = osAccountDescTip;
    parts->canRememberAccount = canRememberAccount;
    co_await connectDialog(sessionId, dialogManager, parts);
}

// Shows the core's message with Cancel and Retry. Unlike the prompts it has nothing to wait for,
// so it is a plain function and dismisses the open dialogs at once.
void wrongPasswordDialog(QUuid sessionId, OverlayDialogManager &dialogManager, QString type,
                         QString title, QString text)
{
    dialogManager.dismissAll();
    WindowContext &context = dialogManager.context();
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    const QString peerId = sessionPeerOf(dialogManager);
    const DialogBuilder<bool> builder =
        [&context, manager, sessionId, type, title, text,
         peerId](const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        const auto cancel = [&context, close, peerId] {
            close();
            closeSessionTab(context, peerId);
        };
        // Does not close this dialog itself: enterPasswordDialog dismisses all dialogs once the
        // core has answered, so the message stays up until the new prompt replaces it. The manager
        // is tested because the dialog's callbacks may outlast it.
        const auto retry = [manager, sessionId] {
            if (manager)
                reactive::spawn(enterPasswordDialog(sessionId, *manager), "password dialog");
        };
        return new CustomAlertDialog({
            .content = msgboxContent(context, type, title, text),
            .actions = {dialogButton(context, QStringLiteral("Cancel"), cancel,
                                     {.isOutline = true}),
                        dialogButton(context, QStringLiteral("Retry"), retry)},
            .onSubmit = retry,
            .onCancel = cancel,
        });
    };
    showOrWarn(dialogManager.show<bool>(builder), "[wrongPasswordDialog]");
}

// Asks for the verification code. The controller and both flags are created outside the builder
// and shared with its callbacks; submitReady drives the OK button and trustDevice goes out with
// the code.
QCoro::Task<void> enter2FaDialog(QUuid sessionId, OverlayDialogManager &dialogManager)
{
    WindowContext &context = dialogManager.context();
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    auto controller = std::make_shared<TextEditingController>();
    auto submitReady = std::make_shared<reactive::Rx<bool>>(false);
    auto trustDevice = std::make_shared<reactive::Rx<bool>>(false);
    const QString peerId = sessionPeerOf(dialogManager);
    dialogManager.dismissAll();

    const DialogBuilder<bool> builder =
        [&context, manager, sessionId, controller, submitReady, trustDevice,
         peerId](const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        // Sends the trimmed code with the trust choice, then swaps the dialog for the loading box.
        // It does not look at submitReady, which only governs the OK button.
        const auto submit = [&context, manager, sessionId, controller, trustDevice, close] {
            send2FA(context, sessionId, controller->text().trimmed(), trustDevice->value());
            close();
            if (manager)
                showLoggingIn(*manager);
        };
        const auto cancel = [&context, close, peerId] {
            close();
            closeSessionTab(context, peerId);
        };
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        auto *field =
            new Dialog2FaField(context, controller, {.title = QStringLiteral("Verification code")});
        // The field reads its own text, so the flag is set once the rule has seen the change.
        QObject::connect(controller.get(), &TextEditingController::textChanged, field,
                         [field, submitReady] { submitReady->set(field->isReady()); });
        column->addWidget(field);
        // Stays false when the core call throws. The tick box is then left out and the code is
        // sent with trustDevice at its initial false, so the sign-in itself is not held up.
        bool trusted = false;
        try {
            trusted = context.platformFFI().ffiBind().sessionGetEnableTrustedDevices(sessionId);
        } catch (const std::exception &e) {
            qCWarning(lcDialogs) << "[enter2FaDialog] trusted devices unknown:" << e.what();
        }
        if (trusted) {
            column->addWidget(denseCheckBox(context, QStringLiteral("Trust this device"),
                                            trustDevice->value(),
                                            [trustDevice](bool on) { trustDevice->set(on); }));
        }
        QPushButton *ok = dialogButton(context, QStringLiteral("OK"), submit);
        // Sets the state at build time; the subscription below handles later changes. With no code
        // typed yet submitReady is false and the button starts disabled.
        ok->setEnabled(submitReady->value());
        // The subscription is bound to the button, the very object its callback uses.
        submitReady->subscribe(ok, [ok](bool ready) { ok->setEnabled(ready); });
        return new CustomAlertDialog({
            .title =
                [&] {
                    auto *title =
                        setTranslatedText(new QLabel, context, QStringLiteral("enter-2fa-title"));
                    title->setTextFormat(Qt::PlainText);
                    QFont font = title->font();
                    font.setPixelSize(21);
                    title->setFont(font);
                    return title;
                }(),
            .content = content,
            .actions = {dialogButton(context, QStringLiteral("Cancel"), cancel,
                                     {.isOutline = true}),
                        ok},
            // Enter sends what has been typed, complete or not.
            .onSubmit = submit,
            .onCancel = cancel,
        });
    };
    showOrWarn(dialogManager.show<bool>(builder), "[enter2FaDialog]");
    // Nothing is awaited here, so this statement is what makes the function a coroutine and lets
    // it return a task.
    co_return;
}

} // namespace lv
