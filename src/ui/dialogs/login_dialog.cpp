/*
 * Runs the account sign-in as coroutines over two dialogs: a password form with a row per identity
 * provider, and a second dialog for a verification code. The coroutines hold a dialog's state by
 * shared pointer, while widget callbacks hold it weakly and do nothing once it has gone. Password
 * and provider replies meet in one handler, which by reply type stores a token, opens the code
 * dialog or sets an error under the password field. One shared string names the sign-in in
 * progress, empty for none, and the rows and the login button follow it. A window or row may
 * vanish during a wait, so it is tested again before further use.
 */
#include "ui/dialogs/login_dialog.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/accounts/kavs.h"
#include "models/accounts/user_model.h"
#include "models/common/common.h"
#include "models/common/log_redaction.h"
#include "models/common/text_editing_controller.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "platform/url_launcher.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_2fa_field.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/dialogs/dialog_email_code_field.h"
#include "ui/dialogs/dialog_icons.h"
#include "ui/dialogs/dialog_text_field.h"
#include "ui/dialogs/dialog_verification_code_field.h"
#include "ui/dialogs/password_widget.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"
#include "ui/widgets/app_images.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv {

Q_LOGGING_CATEGORY(lcLogin, "lumivane.login")

namespace {

const QString kBadResponse = QStringLiteral("Failed, bad response from server");
const QString kBadTfaType = QStringLiteral("Failed, bad tfa type from server");

// Text for failures that are not a RequestException. A closed window, for example, gives "Unknown
// Error: The window closed".
QString unknownError(const std::exception &e)
{
    return QStringLiteral("Unknown Error: ") + QString::fromUtf8(e.what());
}

// The parameters are taken by value because the coroutine may suspend after the caller's own
// strings have gone. If the window has gone, the write is skipped without an error.
QCoro::Task<void> storeLocalOption(QPointer<WindowContext> window, QString key, QString value)
{
    if (window)
        co_await window->platformFFI().ffiBind().mainSetLocalOption(key, value);
}

QProgressBar *busyBar(QWidget *parent = nullptr)
{
    auto *bar = new QProgressBar(parent);
    // An equal minimum and maximum of 0 puts a QProgressBar in its busy state: it moves without
    // showing a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(4);
    return bar;
}

// Thrown inside a sign-in whose window hid: it stops where it is.
struct SignInEnded
{};

// The state of one sign-in dialog, for the dialog's life.
struct LoginState
{
    // Turns null when the window is destroyed, which is what the tests after each wait rely on.
    QPointer<WindowContext> window;
    std::shared_ptr<TextEditingController> userNameText = std::make_shared<TextEditingController>();
    std::shared_ptr<TextEditingController> passwordText = std::make_shared<TextEditingController>();
    // An empty optional means no error; apply() passes it on as it is, so resetting it also
    // removes the text from the field.
    std::optional<QString> userNameError;
    std::optional<QString> passwordError;
    bool signingIn = false;
    // kPasswordOp while the form signs in, a provider's name while its row does, empty when
    // nothing runs. The rows share this object, so a change made by one reaches the others and the
    // login button.
    std::shared_ptr<reactive::Rx<QString>> runningOp = std::make_shared<reactive::Rx<QString>>();
    QList<QJsonObject> identityProviders;
    // Set by the dialog builder before the widgets are built, so a button can count on it.
    DialogClose<bool> close;

    // The widgets belong to the dialog. These pointers turn null with them, so apply() may still
    // be called by a coroutine that finishes after the dialog has closed.
    QPointer<DialogTextField> userField;
    QPointer<PasswordWidget> passwordField;
    QPointer<QProgressBar> progress;
    QPointer<QPushButton> loginButton;
    QPointer<QWidget> providers;
    // Counts the window's hidings: its dialogs go then, and a sign-in that was running (the
    // count moved since it started) ends with them.
    int hidings = 0;
    QMetaObject::Connection windowHidden;

    // The connection hangs on the window's controller, which can outlive the dialog; without this,
    // each dialog shown would leave a dead handler behind on it.
    ~LoginState() { QObject::disconnect(windowHidden); }
    // Whether a sign-in started at the count since may go on after a wait.
    bool goesOn(int since) const { return window && hidings == since; }

    // Shows the state in the widgets.
    void apply()
    {
        if (userField)
            userField->setErrorText(userNameError);
        if (passwordField)
            passwordField->setErrorText(passwordError);
        if (progress)
            progress->setVisible(signingIn);
        if (loginButton) {
            // A provider's sign-in blocks the form: with "github" running the button is disabled,
            // with an empty value or kPasswordOp it stays enabled.
            const QString op = runningOp->value();
            loginButton->setEnabled(op.isEmpty() || op == kPasswordOp);
        }
    }
};

// Declared ahead because the provider callback in fillProviders() starts it.
QCoro::Task<void> handleLoginResponse(std::shared_ptr<LoginState> state, LoginResponse reply,
                                      bool storeToken, std::optional<DialogClose<bool>> close);

QWidget *thirdAuthWidget(std::shared_ptr<LoginState> state);

// Rebuilds the provider block from identityProviders. It runs when the block is built and again
// when loadProviders() has its answer, and either may come first: an early answer waits in the
// list until the block exists.
void fillProviders(const std::shared_ptr<LoginState> &state)
{
    QWidget *block = state->providers;
    if (!block || !state->window)
        return;
    // The cast holds because thirdAuthWidget() gives the block a QVBoxLayout; another layout type
    // there would break it.
    auto *layout = static_cast<QVBoxLayout *>(block->layout());
    // takeAt() gives up the item but does not delete its widget, so both are deleted here.
    // Otherwise a second fill would leave the old rows in the block.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    block->setVisible(!state->identityProviders.isEmpty());
    if (state->identityProviders.isEmpty())
        return;
    WindowContext &context = *state->window;
    auto *orLabel = new QLabel(translate(context, QStringLiteral("or")));
    orLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(orLabel);

    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("identityProviders"));
    rows->setFixedWidth(200);
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    // The rows keep this callback for their whole life; a strong pointer in it would hold the
    // state, and its connection to the window, just as long.
    std::weak_ptr<LoginState> weak = state;
    const auto onResult = [weak](QJsonObject body) {
        const std::shared_ptr<LoginState> s = weak.lock();
        if (!s || !s->window)
            return;
        // Stays empty when the body cannot be parsed, and then no reply is handled below.
        std::optional<LoginResponse> reply;
        try {
            reply = s->window->globalFFI().userModel->getLoginResponseFromAuthBody(body);
        } catch (const std::exception &e) {
            // The body carries the token: only the reason is written.
            qCDebug(lcLogin).noquote()
                << "Failed to parse oidc login body: " + peerTextForLog(e.what());
        }
        // The login dialog closes before the reply is handled, so a code dialog opened by the
        // reply does not sit on top of it.
        const DialogClose<bool> close = s->close;
        close(true);
        // The coroutine gets its own shared pointer, which keeps the state until a code dialog has
        // been answered. It is told not to store the token and gets no closer, since the dialog is
        // already closed.
        if (reply)
            reactive::spawn(handleLoginResponse(s, *reply, false, std::nullopt),
                            "identity provider sign-in");
    };
    for (qsizetype i = 0; i < state->identityProviders.size(); ++i) {
        const QJsonObject &provider = state->identityProviders.at(i);
        // A missing icon, or one that is not a string, becomes an empty optional, and the row then
        // takes a bundled picture chosen by name.
        const QJsonValue icon = provider.value(QLatin1String("icon"));
        column->addWidget(
            new WidgetOP(context, provider.value(QLatin1String("name")).toString(),
                         icon.isString() ? std::optional<QString>(icon.toString()) : std::nullopt,
                         state->runningOp, onResult));
        // Dividers stand between rows and not after the last: three providers get two.
        if (i + 1 < state->identityProviders.size()) {
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            column->addWidget(divider);
        }
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(rows);
    // A longer list scrolls instead of stretching the dialog. The rows are 200 wide and the area
    // 212, which leaves the vertical bar room beside them.
    scroll->setMaximumHeight(320);
    scroll->setFixedWidth(200 + 12);
    layout->addWidget(scroll, 0, Qt::AlignHCenter);
}

// The block is created even while no provider is known, and hidden, so that a later answer has a
// place to go. state->providers must be set before fillProviders(), which returns at once on a
// null block.
QWidget *thirdAuthWidget(std::shared_ptr<LoginState> state)
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("thirdAuth"));
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    state->providers = block;
    fillProviders(state);
    return block;
}

// Runs beside the open dialog, so the form is usable while the server is asked. Nothing is tested
// after the wait because fillProviders() itself checks that the block and the window still exist.
QCoro::Task<void> loadProviders(std::shared_ptr<LoginState> state)
{
    if (!state->window)
        co_return;
    const QList<QJsonObject> providers = co_await UserModel::queryOidcLoginOptions(*state->window);
    state->identityProviders = providers;
    fillProviders(state);
}

// Acts on a reply from either way of signing in. The password path passes storeToken and the
// dialog's closer; the provider path passes neither. Errors land in passwordError, whichever path
// the reply came from.
QCoro::Task<void> handleLoginResponse(std::shared_ptr<LoginState> state, LoginResponse reply,
                                      bool storeToken, std::optional<DialogClose<bool>> close)
{
    if (reply.type == QLatin1String("access_token")) {
        if (!reply.accessToken)
            co_return;
        if (storeToken) {
            // Token and user details are written before the dialog closes, because closing lets
            // loginDialog() go on to update the other models.
            co_await storeLocalOption(state->window, kAccessTokenOption, *reply.accessToken);
            // Without a user in the reply, an empty JSON object is stored, so the option still
            // holds valid JSON and not the details of an earlier user.
            QString userInfo = QStringLiteral("{}");
            if (reply.user)
                userInfo = reply.user->toJsonText();
            co_await storeLocalOption(state->window, kUserInfoOption, userInfo);
        }
        if (close)
            (*close)(true);
    } else if (reply.type == QLatin1String("email_check")) {
        bool isEmailCode = true;
        // "tfa_check" asks for an authenticator code; "email_check" or no type at all asks for an
        // emailed one. Any other value, say "sms", ends in kBadTfaType without opening a dialog.
        if (reply.tfaType == QLatin1String("tfa_check")) {
            isEmailCode = false;
        } else if (reply.tfaType && *reply.tfaType != QLatin1String("email_check")) {
            state->passwordError = kBadTfaType;
            state->apply();
            co_return;
        }
        // The bar stops while the user looks for the code. On the password path onLogin() is still
        // waiting on this call, so runningOp keeps its value and the provider rows stay disabled
        // until the code dialog ends.
        state->signingIn = false;
        state->apply();
        if (!state->window)
            co_return;
        const std::optional<bool> verified =
            co_await verificationCodeDialog(*state->window, reply.user, reply.secret, isEmailCode);
        // An empty result or false means the code dialog was left without success; the login
        // dialog then stays open for another try. On success the token has already been stored by
        // onVerify().
        if (verified == true && close)
            (*close)(true);
    } else {
        state->passwordError = kBadResponse;
        state->apply();
    }
}

// Signs in with the name and password of the form. Missing input returns early with an error under
// its field; beyond that point, success and caught failures run through the same reset at the end.
QCoro::Task<void> onLogin(std::shared_ptr<LoginState> state)
{
    if (!state->window)
        co_return;
    // The name is checked first and returns, so one attempt reports one missing field. The error
    // disappears when the user types.
    if (state->userNameText->text().isEmpty()) {
        state->userNameError = translate(*state->window, QStringLiteral("Username missed"));
        state->apply();
        co_return;
    }
    if (state->passwordText->text().isEmpty()) {
        state->passwordError = translate(*state->window, QStringLiteral("Password missed"));
        state->apply();
        co_return;
    }
    // Remembers the count of hidings at the start. If it is 2 now and the window hides during a
    // wait, it becomes 3 and goesOn(2) is false, even if the window is shown again by then.
    const int hidings = state->hidings;
    // Notifies the subscribers, so the provider rows grey out before the first wait.
    state->runningOp->set(kPasswordOp);
    state->signingIn = true;
    state->apply();
    try {
        LoginRequest request;
        request.username = state->userNameText->text();
        request.password = state->passwordText->text();
        request.id = co_await state->window->platformFFI().ffiBind().mainGetMyId();
        // The window can be destroyed during each of these waits, and the next call goes through
        // it. The throw leads to the common reset at the end.
        if (!state->window)
            throw std::runtime_error("The window closed");
        request.uuid = co_await state->window->platformFFI().ffiBind().mainGetUuid();
        if (!state->window)
            throw std::runtime_error("The window closed");
        request.type = QStringLiteral("account");
        // Tested before the password is sent, so a sign-in whose window has hidden makes no login
        // request.
        if (!state->goesOn(hidings))
            throw SignInEnded();
        const LoginResponse reply =
            co_await state->window->globalFFI().userModel->login(std::move(request));
        // Tested again because the window may have hidden while the server answered; the reply is
        // then dropped before its token is stored or a code dialog opens.
        if (!state->goesOn(hidings))
            throw SignInEnded();
        co_await handleLoginResponse(state, reply, true, state->close);
    } catch (const SignInEnded &) {
        // No error is set here: the dialog that would show it went with the window's hiding.
        qCDebug(lcLogin) << "[LoginDialog] the sign-in ended with its window's hiding";
    } catch (const RequestException &e) {
        // Translating needs the window; without it there is no field left to show the error in
        // either.
        if (state->window)
            state->passwordError = translate(*state->window, e.error());
    } catch (const std::exception &e) {
        state->passwordError = unknownError(e);
    }
    // If this stayed set, the provider rows would remain disabled. After a successful close the
    // widgets are gone, and apply() then passes over its null pointers.
    state->runningOp->set(QString());
    state->signingIn = false;
    state->apply();
}

QWidget *loginTitle(WindowContext &context, const std::function<void()> &onClose)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(translate(context, QStringLiteral("Login")));
    title->setObjectName(QStringLiteral("loginTitle"));
    layout->addWidget(title, 1);
    auto *closeIcon = new QToolButton;
    closeIcon->setObjectName(QStringLiteral("closeIcon"));
    closeIcon->setFixedSize(25, 25);
    closeIcon->setAutoRaise(true);
    // Keeps the icon out of the focus order, so that neither a click on it nor Tab takes the keys
    // away from the fields.
    closeIcon->setFocusPolicy(Qt::NoFocus);
    const QColor titleColour = MyTheme::lightTheme().hintColor;
    closeIcon->setIcon(dialogIcon(DialogIconKind::close, titleColour, 25));
    // White on red under the mouse, else the title colour at 55 %.
    closeIcon->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 4px; background: transparent; }"
                       "QToolButton:hover { background: #e53935; }"));
    QObject::connect(closeIcon, &QToolButton::clicked, closeIcon, onClose);
    layout->addWidget(closeIcon);
    return row;
}

// Builds the form and files its widgets in the state, where apply() finds them. The callbacks
// capture the state weakly; they do not keep it alive after the dialog ends.
QWidget *buildLoginDialog(const std::shared_ptr<LoginState> &state, WindowContext &context)
{
    std::weak_ptr<LoginState> weak = state;
    // Shared by the login button and the dialog's own submit action, so both run the same checks
    // in onLogin().
    const auto submit = [weak] {
        if (const auto s = weak.lock())
            reactive::spawn(onLogin(s), "sign in");
    };
    const auto cancel = [weak] {
        if (const auto s = weak.lock()) {
            s->signingIn = false;
            const DialogClose<bool> close = s->close;
            close(false);
        }
    };

    auto *content = new QWidget;
    content->setMinimumWidth(400);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);

    DialogTextFieldOptions userOptions;
    userOptions.prefixIcon = dialogIcon(DialogIconKind::account, MyTheme::lightTheme().hintColor);
    auto *userField = new DialogTextField(translate(context, QStringLiteral("Username")),
                                          state->userNameText, state->userNameError, userOptions);
    userField->setObjectName(QStringLiteral("userNameField"));
    state->userField = userField;
    column->addWidget(userField);

    PasswordWidgetOptions passwordOptions;
    passwordOptions.errorText = state->passwordError;
    auto *passwordField = new PasswordWidget(context, state->passwordText, false, passwordOptions);
    passwordField->setObjectName(QStringLiteral("passwordField"));
    state->passwordField = passwordField;
    column->addWidget(passwordField);

    // Typing clears the error shown under the field.
    QObject::connect(state->userNameText.get(), &TextEditingController::textChanged, userField,
                     [weak] {
                         // Typing without a pending error needs no redraw. Each field clears its
                         // own error: editing the name leaves a password error standing.
                         if (const auto s = weak.lock(); s && s->userNameError) {
                             s->userNameError.reset();
                             s->apply();
                         }
                     });
    QObject::connect(state->passwordText.get(), &TextEditingController::textChanged, passwordField,
                     [weak] {
                         if (const auto s = weak.lock(); s && s->passwordError) {
                             s->passwordError.reset();
                             s->apply();
                         }
                     });

    auto *progress = busyBar();
    progress->setObjectName(QStringLiteral("signInProgress"));
    state->progress = progress;
    column->addWidget(progress);
    column->addSpacing(12);

    ThemeTextStyle buttonText;
    buttonText.pixelSize = 16;
    auto *login = dialogButton(context, QStringLiteral("Login"), submit, {.style = buttonText});
    login->setObjectName(QStringLiteral("loginButton"));
    login->setFixedSize(200, 38);
    state->loginButton = login;
    column->addWidget(login, 0, Qt::AlignHCenter);

    column->addWidget(thirdAuthWidget(state));

    // A provider row changes runningOp by itself; this is how the login button learns of it.
    state->runningOp->subscribe(content, [weak] {
        if (const auto s = weak.lock())
            s->apply();
    });
    // Brings the new widgets in line with the state. Among other things it hides the progress bar,
    // as no sign-in is running yet.
    state->apply();

    // The user name takes the keys at once, and again once the dialog has settled, unless the
    // user went on meanwhile: a fast typist's password must not land in the name field.
    QPointer<QLineEdit> edit = userField->lineEdit();
    QPointer<QWidget> dialogContent = content;
    // Leaves the focus alone if it is on another widget inside the form. Should the user reach the
    // password field after 60 ms, the call at 100 ms finds it there and returns; with no focus, or
    // focus outside the form, the name field takes it.
    const auto focus = [edit, dialogContent] {
        const QWidget *focused = QApplication::focusWidget();
        if (focused && focused != edit && dialogContent && dialogContent->isAncestorOf(focused))
            return;
        if (edit)
            edit->setFocus(Qt::OtherFocusReason);
    };
    // The zero delay waits for the event loop, by which time the widgets are placed in the dialog.
    // The line edit is the timers' context, so they lapse if it is destroyed first.
    QTimer::singleShot(0, edit, focus);
    QTimer::singleShot(100, edit, focus);

    return new CustomAlertDialog({
        .title = loginTitle(context, cancel),
        .content = content,
        .contentConstraints = {400, CustomAlertDialog::kDefaultContentMaxWidth, 0, QWIDGETSIZE_MAX},
        .onSubmit = submit,
        .onCancel = cancel,
    });
}

// The state of one code dialog.
struct CodeState
{
    QPointer<WindowContext> window;
    // May be absent from the reply; then the request carries no user name and the dialog shows no
    // email field.
    std::optional<UserPayload> user;
    // Comes with the login reply and goes back unchanged with the code.
    std::optional<QString> secret;
    // Chooses the input field and decides whether the code is also sent as tfaCode.
    bool isEmailCode = true;
    bool verifying = false;
    std::optional<QString> codeError;
    std::shared_ptr<TextEditingController> code = std::make_shared<TextEditingController>();
    DialogClose<bool> close;

    QPointer<ValidationField> field;
    QPointer<QProgressBar> progress;
    QPointer<QPushButton> verifyButton;

    // Finds the inner input of whichever field was built. Before the build or after the dialog is
    // gone, field is null, qobject_cast yields null for both types, and callers get nullptr.
    DialogVerificationCodeField *codeField() const
    {
        if (auto *email = qobject_cast<DialogEmailCodeField *>(field.data()))
            return email->codeField();
        if (auto *tfa = qobject_cast<Dialog2FaField *>(field.data()))
            return tfa->codeField();
        return nullptr;
    }

    bool ready() const { return field && field->isReady(); }

    void apply()
    {
        if (auto *f = codeField())
            f->setErrorText(codeError);
        if (progress)
            progress->setVisible(verifying);
        // Follows the completeness of the code and not verifying; a press during a running check
        // is turned away by onVerify().
        if (verifyButton)
            verifyButton->setEnabled(ready());
    }
};

// Sends the code as a second login request and, on success, stores the token and closes the dialog
// with true. Failures become codeError and leave the dialog open.
QCoro::Task<void> onVerify(std::shared_ptr<CodeState> state)
{
    // A complete code, the button and the dialog's submit action can each start a check. The flag
    // is set before the first wait, so a second start returns here instead of sending the code
    // twice.
    if (state->verifying || !state->window)
        co_return;
    state->verifying = true;
    state->apply();
    try {
        LoginRequest request;
        if (state->user)
            request.username = state->user->name;
        request.id = co_await state->window->platformFFI().ffiBind().mainGetMyId();
        if (!state->window)
            throw std::runtime_error("The window closed");
        request.uuid = co_await state->window->platformFFI().ffiBind().mainGetUuid();
        if (!state->window)
            throw std::runtime_error("The window closed");
        request.type = QStringLiteral("email_code");
        request.verificationCode = state->code->text();
        // The code goes into verificationCode in both cases. An authenticator code such as 123456
        // is sent in tfaCode as well; an emailed one is not.
        if (!state->isEmailCode)
            request.tfaCode = state->code->text();
        request.secret = state->secret;
        const LoginResponse reply =
            co_await state->window->globalFFI().userModel->login(std::move(request));
        if (reply.type == QLatin1String("access_token")) {
            if (reply.accessToken) {
                co_await storeLocalOption(state->window, kAccessTokenOption, *reply.accessToken);
                // Reset here because the return below skips the common end. The token is stored
                // before the close, since the close wakes handleLoginResponse(), which then closes
                // the login dialog.
                state->verifying = false;
                const DialogClose<bool> close = state->close;
                close(true);
                co_return;
            }
        } else {
            // A further demand such as "email_check" is not followed up from here; any type but
            // "access_token" counts as a bad response.
            state->codeError = kBadResponse;
        }
    } catch (const RequestException &e) {
        if (state->window)
            state->codeError = translate(*state->window, e.error());
    } catch (const std::exception &e) {
        state->codeError = unknownError(e);
    }
    state->verifying = false;
    state->apply();
}

// Builds the code dialog in one of two forms: an emailed code with the user's address above it, or
// an authenticator code alone.
QWidget *buildCodeDialog(const std::shared_ptr<CodeState> &state, WindowContext &context)
{
    std::weak_ptr<CodeState> weak = state;
    const auto verify = [weak] {
        // The dialog's submit action can fire with a half-typed code, which the disabled button
        // alone would not stop.
        if (const auto s = weak.lock(); s && s->ready())
            reactive::spawn(onVerify(s), "verify code");
    };
    const auto cancel = [weak] {
        if (const auto s = weak.lock()) {
            const DialogClose<bool> close = s->close;
            // Closes without passing true, so handleLoginResponse() does not close the login
            // dialog behind it.
            close();
        }
    };

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    if (state->isEmailCode && state->user) {
        // A controller of its own for a read-only display; it plays no part in the request.
        auto email = std::make_shared<TextEditingController>();
        email->setText(state->user->email);
        DialogTextFieldOptions options;
        options.prefixIcon = dialogIcon(DialogIconKind::account, MyTheme::lightTheme().hintColor);
        auto *emailField =
            new DialogTextField(QStringLiteral("Email"), email, std::nullopt, options);
        emailField->setObjectName(QStringLiteral("emailField"));
        emailField->lineEdit()->setReadOnly(true);
        column->addWidget(emailField);
    }
    if (state->isEmailCode)
        column->addSpacing(8);
    ValidationField *field = nullptr;
    if (state->isEmailCode)
        field = new DialogEmailCodeField(context, state->code, {.errorText = state->codeError});
    else
        field = new Dialog2FaField(context, state->code, {.errorText = state->codeError});
    field->setObjectName(QStringLiteral("codeField"));
    state->field = field;
    column->addWidget(field);
    // An edit makes the last error stale, so it is cleared as soon as the code changes.
    QObject::connect(field, &ValidationField::codeChanged, field, [weak] {
        if (const auto s = weak.lock()) {
            s->codeError.reset();
            s->apply();
        }
    });
    // A completed code is checked at once, without a press on the button.
    QObject::connect(field, &ValidationField::codeCompleted, field, verify);
    QObject::connect(state->code.get(), &TextEditingController::textChanged, field, [weak] {
        if (const auto s = weak.lock())
            s->apply();
    });
    auto *progress = busyBar();
    progress->setObjectName(QStringLiteral("verifyProgress"));
    state->progress = progress;
    column->addWidget(progress);

    auto *cancelButton =
        dialogButton(context, QStringLiteral("Cancel"), cancel, {.isOutline = true});
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto *verifyButton = dialogButton(context, QStringLiteral("Verify"), verify);
    verifyButton->setObjectName(QStringLiteral("verifyButton"));
    state->verifyButton = verifyButton;
    // Called once the button and bar are in the state: it hides the bar and disables the button
    // until the field reports a ready code.
    state->apply();

    auto *title = new QLabel(translate(context, QStringLiteral("Verification code")));
    title->setObjectName(QStringLiteral("codeTitle"));
    return new CustomAlertDialog({
        .title = title,
        .content = content,
        .actions = {cancelButton, verifyButton},
        .contentConstraints = BoxConstraints::maxWidthOf(300),
        .onSubmit = verify,
        .onCancel = cancel,
    });
}

OverlayDialogManager &accountDialogs(WindowContext &context)
{
    return sessionDialogManager(context.globalFFI());
}

} // namespace

// Two names have fixed spellings, whatever their case: "GITHUB" gives "GitHub". Otherwise the
// first letter alone is raised and the rest kept, so "google" gives "Google" and "myLogin" gives
// "MyLogin". An empty name stays empty.
QString providerDisplayName(const QString &name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("github"))
        return QStringLiteral("GitHub");
    if (lower == QLatin1String("gitlab"))
        return QStringLiteral("GitLab");
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1);
}

// Only listed names become part of the path: "Okta" gives "assets/auth-okta.svg", while an
// unlisted "example" gives "assets/auth-default.svg".
QString providerIconAsset(const QString &name)
{
    static const QStringList kKnown{QStringLiteral("github"), QStringLiteral("gitlab"),
                                    QStringLiteral("google"), QStringLiteral("apple"),
                                    QStringLiteral("okta"),   QStringLiteral("facebook"),
                                    QStringLiteral("azure"),  QStringLiteral("auth0")};
    const QString lower = name.toLower();
    const QString key = kKnown.contains(lower) ? lower : QStringLiteral("default");
    return QStringLiteral("assets/auth-") + key + QStringLiteral(".svg");
}

// Shows the login dialog and waits for it to end. The result is true after a sign-in, false when
// cancelled, and empty if the dialog ends without a value. This frame holds the state strongly
// while the dialog is open.
QCoro::Task<std::optional<bool>> loginDialog(WindowContext &context)
{
    QPointer<WindowContext> window(&context);
    auto state = std::make_shared<LoginState>();
    state->window = window;
    // Fills in the name from locally kept user details, leaving the password to be typed.
    if (const std::optional<QJsonObject> info = UserModel::getLocalUserInfo(context)) {
        const QJsonValue name = info->value(QLatin1String("name"));
        if (name.isString())
            state->userNameText->setText(name.toString());
    }
    std::weak_ptr<LoginState> weak = state;
    // A hidden window waits for a later session: its dialogs go when it hides, and what their
    // sign-in would still bring (the token, the code dialog) is not for that session. A
    // minimised window stays visible to the toolkit and keeps its sign-in.
    if (platform::WindowController *controller =
            context.multiWindow().controller(context.windowId())) {
        const QPointer<platform::WindowController> watched(controller);
        state->windowHidden = QObject::connect(controller, &platform::WindowController::hidden,
                                               controller, [weak, watched] {
                                                   const auto s = weak.lock();
                                                   // Visibility is read again when the signal is
                                                   // handled, so a window that is already showing does
                                                   // not end its sign-in.
                                                   if (s && watched && !watched->isVisible())
                                                       ++s->hidings;
                                               });
    }
    const DialogBuilder<bool> builder =
        [weak](const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        // The builder must return a widget in any case, so a lost state or window yields a blank
        // one.
        const auto s = weak.lock();
        if (!s || !s->window)
            return new QWidget;
        s->close = close;
        return buildLoginDialog(s, *s->window);
    };
    // The dialog is started first and awaited only after the provider query has been spawned, so a
    // slow server does not delay the form.
    auto shown = accountDialogs(context).show<bool>(builder);
    reactive::spawn(loadProviders(state), "identity providers");
    const std::optional<bool> result = co_await shown;
    // Tests for the presence of a value, not for true: a dialog closed with false also updates the
    // other models, and an empty result does not.
    if (result && window)
        co_await UserModel::updateOtherModels(*window);
    co_return result;
}

// Asks for a verification code. User and secret come by value and are moved into the state, so
// nothing refers to the caller's reply while the dialog is open.
QCoro::Task<std::optional<bool>> verificationCodeDialog(WindowContext &context,
                                                        std::optional<UserPayload> user,
                                                        std::optional<QString> secret,
                                                        bool isEmailCode)
{
    auto state = std::make_shared<CodeState>();
    state->window = &context;
    state->user = std::move(user);
    state->secret = std::move(secret);
    state->isEmailCode = isEmailCode;
    std::weak_ptr<CodeState> weak = state;
    const DialogBuilder<bool> builder =
        [weak](const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        const auto s = weak.lock();
        if (!s || !s->window)
            return new QWidget;
        s->close = close;
        return buildCodeDialog(s, *s->window);
    };
    // Awaiting here, rather than handing on the task, keeps this frame and its strong pointer to
    // the state until the dialog ends; the builder's weak pointer depends on it.
    co_return co_await accountDialogs(context).show<bool>(builder);
}

// Folds the three outcomes into two: only true counts as signed in, while false and an empty
// result both give false.
QCoro::Task<bool> signInForNote(WindowContext &context)
{
    const std::optional<bool> result = co_await loginDialog(context);
    co_return result == true;
}

// ---- WidgetOP ----

WidgetOP::WidgetOP(WindowContext &context, QString name, std::optional<QString> icon,
                   std::shared_ptr<reactive::Rx<QString>> runningOp,
                   std::function<void(QJsonObject authBody)> onResult, QWidget *parent)
    : QWidget(parent)
    , m_context(&context)
    , m_name(std::move(name))
    , m_runningOp(std::move(runningOp))
    , m_onResult(std::move(onResult))
{
    setObjectName(QStringLiteral("provider:") + m_name);
    // Only sets the interval; start() sets the timer going once the authentication request has
    // returned.
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this,
            [this] { reactive::spawn(updateState(), "identity provider poll"); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The provider's name is the account server's.
    m_button = new QPushButton(
        plainButtonText(translate(context, QStringLiteral("Continue with {") +
                                               providerDisplayName(m_name) + QStringLiteral("}"))));
    m_button->setObjectName(QStringLiteral("providerButton"));
    m_button->setFixedSize(200, 36);
    QPixmap picture;
    if (icon) {
        // The icon is the SVG source itself, not a path. Unreadable data gives a null picture, and
        // the button then goes without an icon.
        const QImage image = QImage::fromData(icon->toUtf8(), "SVG");
        picture = QPixmap::fromImage(image);
    } else {
        // Drops the seven characters of "assets/", so "assets/auth-github.svg" reaches assetPath()
        // as "auth-github.svg".
        picture = QIcon(assetPath(providerIconAsset(m_name).mid(7))).pixmap(20, 20);
    }
    if (!picture.isNull())
        m_button->setIcon(QIcon(picture));
    m_button->setIconSize(QSize(20, 20));
    connect(m_button, &QPushButton::clicked, this,
            [this] { reactive::spawn(start(), "identity provider sign-in"); });
    column->addWidget(m_button);

    auto *statusRow = new QWidget;
    auto *statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("providerStatus"));
    // Status and failure texts arrive from outside the widget; as plain text, any markup in them
    // is shown and not interpreted.
    m_status->setTextFormat(Qt::PlainText);
    QFont small = m_status->font();
    small.setPixelSize(12);
    m_status->setFont(small);
    m_failure = new QLabel;
    m_failure->setObjectName(QStringLiteral("providerFailure"));
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setWordWrap(true);
    QFont failureFont = m_failure->font();
    failureFont.setPixelSize(14);
    m_failure->setFont(failureFont);
    m_failure->setStyleSheet(QStringLiteral("color: red;"));
    statusLayout->addWidget(m_status);
    statusLayout->addWidget(m_failure, 1);
    column->addWidget(statusRow);

    m_gap = new QWidget;
    m_gap->setFixedHeight(5);
    column->addWidget(m_gap);

    m_cancel = new QPushButton(translate(context, QStringLiteral("Cancel")));
    m_cancel->setObjectName(QStringLiteral("providerCancel"));
    m_cancel->setFlat(true);
    m_cancel->setMaximumHeight(20);
    QFont cancelFont = m_cancel->font();
    cancelFont.setPixelSize(15);
    m_cancel->setFont(cancelFont);
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    column->addWidget(m_cancel);

    // Each row follows the shared value, so starting one disables the others without the rows
    // knowing each other.
    m_runningOp->subscribe(this, [this] { applyState(); });
    applyState();
}

WidgetOP::~WidgetOP()
{
    m_poll.stop();
}

// Clearing the address matters as much as the texts: updateState() opens the browser only while it
// is empty, so a new attempt can open it again.
void WidgetOP::resetState()
{
    m_stateMsg.clear();
    m_failedMsg.clear();
    m_url.clear();
}

// Draws the row from the shared value. With "github" running, that row shows its status and
// Cancel, and a "gitlab" row is greyed and loses its old failure text. With nothing running, both
// are enabled.
void WidgetOP::applyState()
{
    const QString op = m_runningOp->value();
    const bool running = op == m_name;
    const bool otherRuns = !op.isEmpty() && !running;
    if (otherRuns)
        m_failedMsg.clear();
    m_button->setEnabled(!otherRuns);
    if (otherRuns) {
        m_button->setStyleSheet(QStringLiteral("QPushButton { background: #9e9e9e; }"));
    } else {
        const QColor colour = str2color(m_name, 127);
        m_button->setStyleSheet(QStringLiteral("QPushButton { background: rgba(%1, %2, %3, %4);"
                                               " border: none; border-radius: 4px; }")
                                    .arg(colour.red())
                                    .arg(colour.green())
                                    .arg(colour.blue())
                                    .arg(colour.alpha()));
    }
    // A failure clears runningOp, so the message itself has to keep the status row visible
    // afterwards.
    const bool showStatus = running || !m_failedMsg.isEmpty();
    m_status->setText(m_stateMsg + QStringLiteral("  "));
    m_failure->setText(m_failedMsg);
    m_status->parentWidget()->setVisible(showStatus);
    m_gap->setVisible(running);
    m_cancel->setVisible(running);
}

// Claims the shared value before the request goes out, so the other rows are disabled during the
// wait, and begins polling after it.
QCoro::Task<void> WidgetOP::start()
{
    QPointer<WidgetOP> self(this);
    if (!m_context)
        co_return;
    resetState();
    m_runningOp->set(m_name);
    applyState();
    co_await m_context->platformFFI().ffiBind().mainAccountAuth(m_name, true);
    // The row is tested first, since reading m_runningOp needs it alive. A changed value means the
    // attempt was cancelled or replaced during the wait, and polling must not begin.
    if (!self || m_runningOp->value() != m_name)
        co_return;
    m_poll.start();
}

// Resets the row at once and sends the cancel request without waiting for it, so the user can
// start another sign-in immediately.
void WidgetOP::cancel()
{
    m_runningOp->set(QString());
    m_poll.stop();
    resetState();
    applyState();
    if (m_context)
        reactive::spawn(
            reactive::awaitCall(m_context->platformFFI().ffiBind().mainAccountAuthCancel()),
            "cancel identity provider sign-in");
}

// One poll. It reads the state of the authentication as JSON, opens the provider's page when an
// address first appears, and ends the run on a failure or a login body.
QCoro::Task<void> WidgetOP::updateState()
{
    QPointer<WidgetOP> self(this);
    if (!m_context)
        co_return;
    const QString text = co_await m_context->platformFFI().ffiBind().mainAccountAuthResult();
    // An empty answer, like one that is not a JSON object further down, changes nothing; the timer
    // asks again at its next tick.
    if (!self || text.isEmpty())
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        co_return;
    const QJsonObject result = document.object();
    const QString stateMsg = result.value(QLatin1String("state_msg")).toString();
    const QString failedMsg = result.value(QLatin1String("failed_msg")).toString();
    const QJsonValue url = result.value(QLatin1String("url"));
    const bool urlLaunched = result.value(QLatin1String("url_launched")).toBool(false);
    const QJsonValue authBody = result.value(QLatin1String("auth_body"));
    const bool unchanged = stateMsg == m_stateMsg && failedMsg == m_failedMsg;

    // A finished sign-in is taken even when its status texts repeat the last ones: it comes once.
    const auto finish = [this]() {
        m_poll.stop();
        m_runningOp->set(QString());
    };
    // Handing over the result may close the dialog, and this row with it.
    const std::function<void(QJsonObject)> onResult = m_onResult;
    if (unchanged) {
        if (authBody.isObject()) {
            // finish() uses this row's members, so it has to come before the handover, which may
            // destroy the row.
            finish();
            onResult(authBody.toObject());
        }
        co_return;
    }
    // The first address of an attempt is remembered, so later polls do not open it again.
    // url_launched says that it has been opened already, and then it is only remembered.
    if (m_url.isEmpty() && url.isString() && !url.toString().isEmpty()) {
        // Only web addresses reach the browser; anything else is remembered and dropped.
        if (!urlLaunched)
            platform::UrlLauncher::launch(url.toString());
        m_url = url.toString();
    }
    const bool finished = authBody.isObject();
    if (finished)
        finish();
    m_stateMsg = stateMsg;
    m_failedMsg = failedMsg;
    // A failure ends the attempt and frees the other rows. The text is stored above first, so a
    // redraw set off by this change already shows it.
    if (!failedMsg.isEmpty()) {
        m_runningOp->set(QString());
        m_poll.stop();
    }
    applyState();
    // Comes last, and through the local copy of the callback, because the row may no longer exist
    // when it returns.
    if (finished)
        onResult(authBody.toObject());
}

} // namespace lv
