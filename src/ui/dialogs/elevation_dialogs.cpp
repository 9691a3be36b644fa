/*
 * Builds the dialogs that take a session through elevation and hands each one to the overlay
 * dialog manager as a builder lambda. The usual path runs from showOnBlockDialog to
 * showRequestElevationDialog, whose submit starts the core call and then opens showWaitUacDialog;
 * Retry in showElevationError leads back to the request. Tags made from the session id tie these
 * steps together, because showOnBlockDialog looks two of them up to stay out of the way. The last
 * two dialogs stand apart: one can close the session's tab while the peer has yet to accept, the
 * other sends the chosen Windows session to the core.
 */
#include "ui/dialogs/peer_dialogs.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/tab_closer.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/text_editing_controller.h"
#include "reactive/rx.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/dialogs/dialog_text_field.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/password_widget.h"
#include "ui/dialogs/session_dialog_parts.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/language_follower.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

// Elevation on the peer (asking its user, or sending an administrator's account), the boxes shown
// while the peer waits for its user, and the choice among the peer's Windows sessions.

namespace lv {

namespace {

// Joins the id and the word with a dash, so dialogs of two sessions never share a tag: an id
// beginning 1b4e28ba and the word "wait-uac" give "1b4e28ba...-wait-uac". showOnBlockDialog finds
// dialogs by these exact strings, so a word changed at one place must change at the other too.
QString sessionTag(const QUuid &sessionId, const QString &word)
{
    return sessionId.toString(QUuid::WithoutBraces) + QLatin1Char('-') + word;
}

// A label whose click selects its radio button, like a click on the button itself.
QLabel *radioLabel(const QString &text, QRadioButton *radio)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setCursor(Qt::PointingHandCursor);
    struct Click : QObject
    {
        // A plain pointer is enough while the label and its radio button sit in the same dialog
        // content and go together.
        QRadioButton *radio;
        explicit Click(QLabel *label, QRadioButton *r)
            : QObject(label)
            , radio(r)
        {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            // click() takes the button's normal path, so its toggled handlers run as for a real
            // click. A button that is already checked stays checked, since it belongs to an
            // exclusive group.
            if (event->type() == QEvent::MouseButtonRelease)
                radio->click();
            // False lets the label go on handling the event itself; the filter only listens.
            return false;
        }
    };
    // The filter is a child of the label and is deleted with it.
    label->installEventFilter(new Click(label, radio));
    return label;
}

// What the user has chosen and typed in the request dialog. It is made outside the builder and
// shared with its handlers, so it outlives the widgets each time the dialog is built again.
struct ElevationState
{
    // Empty means asking the remote user; "logon" means sending an account. The radio buttons
    // write it, while submit and the account part read it.
    reactive::Rx<QString> method;
    // The keys of the errors shown under the fields ("" when none).
    reactive::Rx<QString> usernameError;
    reactive::Rx<QString> passwordError;
    std::shared_ptr<TextEditingController> username = std::make_shared<TextEditingController>();
    std::shared_ptr<TextEditingController> password = std::make_shared<TextEditingController>();
};

} // namespace

// Shows the choice between the two ways to elevate. The builder reads all it shows from the shared
// state, so switching the method can rebuild the dialog without losing the typed account.
void showRequestElevationDialog(QUuid sessionId, OverlayDialogManager &dialogManager)
{
    WindowContext &context = dialogManager.context();
    // The handlers run long after this function has returned, when the manager may be gone, so
    // they hold a guarded pointer and test it before use.
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    auto state = std::make_shared<ElevationState>();
    dialogManager.dismissAll();

    const DialogBuilder<bool> builder = [&context, manager, sessionId,
                                         state](const DialogSetState &setState,
                                                const DialogClose<bool> &close,
                                                QWidget *) -> QWidget * {
        // Sends the request the chosen method calls for, then replaces this dialog with the
        // waiting one. A missing field returns before close(), which keeps the dialog open with
        // its error.
        const auto submit = [&context, manager, sessionId, state, close] {
            auto &bridge = context.platformFFI().ffiBind();
            if (state->method.value() == QLatin1String("logon")) {
                // Sent as typed: an account name or password may begin or end with spaces.
                const QString username = state->username->text();
                const QString password = state->password->text();
                // Only a text of length zero is refused: a single space counts as a name and is
                // sent. The user name is checked first, so with both fields empty just its error
                // is set by this press.
                if (username.isEmpty()) {
                    state->usernameError.set(QStringLiteral("Empty Username"));
                    return;
                }
                if (password.isEmpty()) {
                    state->passwordError.set(QStringLiteral("Empty Password"));
                    return;
                }
                // The call's outcome is not awaited here. The waiting dialog opens at once,
                // whatever the core answers later.
                detachCoreCall(bridge.sessionElevateWithLogon(sessionId, username, password),
                               "elevate with logon");
            } else {
                detachCoreCall(bridge.sessionElevateDirect(sessionId), "elevate directly");
            }
            // This dialog closes before the next one opens, and the next one is skipped when the
            // manager no longer exists.
            close();
            if (manager)
                showWaitUacDialog(sessionId, *manager, QStringLiteral("wait-uac"));
        };
        const auto cancel = [close] {
            close();
        };

        auto *content = new QWidget;
        content->setMinimumWidth(420);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);

        auto *askRadio = new QRadioButton;
        askRadio->setObjectName(QStringLiteral("askRemoteUser"));
        auto *logonRadio = new QRadioButton;
        logonRadio->setObjectName(QStringLiteral("transmitAccount"));
        // The buttons take their state from method before their handlers are connected, so a
        // rebuild shows the earlier choice without writing it back.
        askRadio->setChecked(state->method.value().isEmpty());
        logonRadio->setChecked(state->method.value() == QLatin1String("logon"));
        // A switch makes one button report false and the other true. Acting on true alone gives
        // one write to method per switch.
        QObject::connect(askRadio, &QRadioButton::toggled, askRadio, [state](bool on) {
            if (on)
                state->method.set(QString());
        });
        QObject::connect(logonRadio, &QRadioButton::toggled, logonRadio, [state](bool on) {
            if (on)
                state->method.set(QStringLiteral("logon"));
        });
        auto *askRow = new QHBoxLayout;
        askRow->addWidget(askRadio);
        askRow->addWidget(
            setTranslatedText(radioLabel(QString(), askRadio), context,
                              QStringLiteral("Ask the remote user for authentication")),
            1);
        // Adding the row to the column makes its widgets children of content. Both radio buttons
        // then share a parent, which is what makes Qt treat them as one exclusive group; wrapping
        // a row in a widget of its own would break that.
        column->addLayout(askRow);
        auto *askNote =
            setTranslatedText(new QLabel, context,
                              QStringLiteral("Choose this if the remote account is administrator"));
        askNote->setTextFormat(Qt::PlainText);
        askNote->setWordWrap(true);
        QFont small = askNote->font();
        small.setPixelSize(13);
        askNote->setFont(small);
        // The left margin sets the note in from the radio button, so it reads as belonging to the
        // choice above it.
        askNote->setContentsMargins(28, 0, 0, 0);
        column->addWidget(askNote);
        auto *logonRow = new QHBoxLayout;
        logonRow->addWidget(logonRadio);
        logonRow->addWidget(
            setTranslatedText(
                radioLabel(QString(), logonRadio), context,
                QStringLiteral("Transmit the username and password of administrator")),
            1);
        column->addLayout(logonRow);

        auto *logonPart = new QWidget;
        logonPart->setObjectName(QStringLiteral("logonPart"));
        auto *logon = new QVBoxLayout(logonPart);
        logon->setContentsMargins(0, 4, 0, 0);
        auto *tip = new QFrame;
        tip->setObjectName(QStringLiteral("uacTip"));
        // The selector names the frame because QLabel derives from QFrame: a bare QFrame rule
        // would also draw the border and background around the icon and the text inside.
        tip->setStyleSheet(QStringLiteral("QFrame#uacTip { background: rgba(128, 128, 128, 40);"
                                          " border: 1px solid rgba(128, 128, 128, 90);"
                                          " border-radius: 8px; }"));
        auto *tipRow = new QHBoxLayout(tip);
        tipRow->setContentsMargins(10, 8, 10, 8);
        auto *tipIcon = new QLabel;
        tipIcon->setPixmap(
            dialogIcon(DialogIconKind::info, QColor(0x80, 0x80, 0x80), 20).pixmap(20, 20));
        tipRow->addWidget(tipIcon, 0, Qt::AlignTop);
        auto *tipText =
            setTranslatedText(new QLabel, context, QStringLiteral("still_click_uac_tip"));
        tipText->setTextFormat(Qt::PlainText);
        tipText->setWordWrap(true);
        tipRow->addWidget(tipText, 1);
        logon->addWidget(tip);
        DialogTextField::Options userOptions;
        userOptions.prefixIcon =
            dialogIcon(DialogIconKind::account, MyTheme::lightTheme().hintColor);
        // The error callbacks can run after the builder has returned, so the window is held by a
        // guarded pointer; once it is gone, no error is shown.
        const QPointer<WindowContext> window(&context);
        // The error under a field, from the key its state holds, in the window's language.
        auto errorOf = [window](const reactive::Rx<QString> &key) -> std::optional<QString> {
            if (key.value().isEmpty() || !window)
                return std::nullopt;
            return translate(*window, key.value());
        };
        // The field edits the controller held in the state, so a rebuilt field starts with the
        // text typed into the earlier one.
        auto *user = new DialogTextField(QString(), state->username, std::nullopt, userOptions);
        followTranslatedField(user, context, QStringLiteral("Username"),
                              QStringLiteral("elevation_username_tip"));
        // Turns the stored key into words each time it runs. Because the state keeps the key and
        // not the translated text, the same function serves both a new error and a change of
        // language.
        const auto showUserError = [user, state, errorOf] {
            user->setErrorText(errorOf(state->usernameError));
        };
        // Registered twice on purpose of those two causes: here for the language, and below for
        // the key. Dropping either one would leave an outdated line under the field.
        followLanguage(user, showUserError, QStringLiteral("error"));
        state->usernameError.subscribe(user, showUserError);
        logon->addWidget(user);
        auto *password = new PasswordWidget(context, state->password, false);
        // Works for the password as showUserError does for the user name, with its own key.
        const auto showPasswordError = [password, state, errorOf] {
            password->setErrorText(errorOf(state->passwordError));
        };
        followLanguage(password, showPasswordError, QStringLiteral("error"));
        state->passwordError.subscribe(password, showPasswordError);
        logon->addWidget(password);
        // Set anew on each build: choosing "logon" changes method, the subscription below rebuilds
        // the dialog, and this line then finds the part visible.
        logonPart->setVisible(state->method.value() == QLatin1String("logon"));
        // Showing or hiding the account part changes the dialog's height: build it again.
        state->method.subscribe(logonPart, [setState] { setState({}); });
        column->addWidget(logonPart);

        return new CustomAlertDialog({
            .title =
                [&] {
                    // This lambda is called on the spot, so it may capture by reference. submit
                    // and cancel are kept by the dialog after the builder returns and therefore
                    // hold copies of what they need.
                    auto *title =
                        setTranslatedText(new QLabel, context, QStringLiteral("Request Elevation"));
                    title->setTextFormat(Qt::PlainText);
                    QFont font = title->font();
                    font.setPixelSize(21);
                    title->setFont(font);
                    return title;
                }(),
            .content = content,
            .actions = {cancelButton(context, cancel), okButton(context, submit)},
            .onSubmit = submit,
            .onCancel = cancel,
        });
    };
    // showOnBlockDialog looks for this tag to learn that the user is already busy with the
    // request.
    warnIfNotShown(
        dialogManager.show<bool>(
            builder, {.tag = sessionTag(sessionId, QStringLiteral("request-elevation"))}),
        "[showRequestElevationDialog]");
}

// Shows the notice to wait for the peer's user, with an OK button that only closes it. The type
// shapes the message box content but not the tag.
void showWaitUacDialog(QUuid sessionId, OverlayDialogManager &dialogManager, QString type)
{
    // Takes down what the manager still shows, so the notice does not stack on an earlier dialog.
    dialogManager.dismissAll();
    WindowContext &context = dialogManager.context();
    const DialogBuilder<bool> builder = [&context, type](const DialogSetState &,
                                                         const DialogClose<bool> &close,
                                                         QWidget *) -> QWidget * {
        return new CustomAlertDialog({
            .content = msgboxContent(context, type, QStringLiteral("Wait"),
                                     QStringLiteral("wait_accept_uac_tip")),
            .actions = {okButton(context, [close] { close(); })},
        });
    };
    // The tag's word is fixed and does not follow type, so showOnBlockDialog finds this notice
    // whatever type the caller passed.
    warnIfNotShown(dialogManager.show<bool>(
                       builder, {.tag = sessionTag(sessionId, QStringLiteral("wait-uac"))}),
                   "[showWaitUacDialog]");
}

// Tells the user that the peer is blocked and offers to wait or to request elevation. Unlike the
// request and waiting dialogs, it does not dismiss the others first.
void showOnBlockDialog(QUuid sessionId, QString type, QString title, QString text,
                       OverlayDialogManager &dialogManager)
{
    // While the user is filling in the request or waiting for its outcome, a further block message
    // is dropped, since showing it would interrupt a step already under way.
    if (dialogManager.existing(sessionTag(sessionId, QStringLiteral("wait-uac"))) ||
        dialogManager.existing(sessionTag(sessionId, QStringLiteral("request-elevation"))))
        return;
    WindowContext &context = dialogManager.context();
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    // The peer's text and the hint after it, each in the window's language.
    const auto message = [text, type](WindowContext &window) {
        // The hint follows on the next line when the type contains "uac" in lower case, and after
        // a blank line otherwise: "wait-uac" gives one line break, a type without those letters
        // gives two. The texts are translated when this runs, not when the dialog is requested.
        return translate(window, text) +
               (type.contains(QLatin1String("uac")) ? QStringLiteral("\n")
                                                    : QStringLiteral("\n\n")) +
               translate(window, QStringLiteral("request_elevation_tip"));
    };
    const DialogBuilder<bool> builder =
        [&context, manager, sessionId, type, title,
         message](const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        // Waiting sends nothing to the peer; it just closes the box.
        const auto wait = [close] {
            close();
        };
        // Closes this box first, then opens the request if the manager is still there.
        const auto request = [manager, sessionId, close] {
            close();
            if (manager)
                showRequestElevationDialog(sessionId, *manager);
        };
        return new CustomAlertDialog({
            .content = msgboxContent(context, type, title, message),
            .actions = {dialogButton(context, QStringLiteral("Wait"), wait, {.isOutline = true}),
                        dialogButton(context, QStringLiteral("Request Elevation"), request)},
            .onSubmit = request,
            .onCancel = wait,
        });
    };
    warnIfNotShown(dialogManager.show<bool>(builder, {.tag = sessionTag(sessionId, type)}),
                   "[showOnBlockDialog]");
}

// Reports a failed elevation and offers another attempt. It leaves other dialogs in place and tags
// itself with the caller's type.
void showElevationError(QUuid sessionId, QString type, QString title, QString text,
                        OverlayDialogManager &dialogManager)
{
    WindowContext &context = dialogManager.context();
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    const DialogBuilder<bool> builder =
        [&context, manager, sessionId, type, title,
         text](const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        const auto cancel = [close] {
            close();
        };
        // Opens a new request dialog with a new state, so the method is back at its default and an
        // account typed before has to be entered again.
        const auto retry = [manager, sessionId, close] {
            close();
            if (manager)
                showRequestElevationDialog(sessionId, *manager);
        };
        QList<QWidget *> actions{
            dialogButton(context, QStringLiteral("Cancel"), cancel, {.isOutline = true})};
        // Compares the text as received, before translation and with exact case, so the test does
        // not depend on the window's language. For this one text the Retry button is left out.
        if (text != QLatin1String("No permission"))
            actions << dialogButton(context, QStringLiteral("Retry"), retry);
        return new CustomAlertDialog({
            .content = msgboxContent(context, type, title, text),
            .actions = actions,
            .onSubmit = retry,
            .onCancel = cancel,
        });
    };
    warnIfNotShown(dialogManager.show<bool>(builder, {.tag = sessionTag(sessionId, type)}),
                   "[showElevationError]");
}

// Shows that the peer has yet to accept. Its single button gives up the session, not just the
// dialog.
void showWaitAcceptDialog(QString type, QString title, QString text,
                          OverlayDialogManager &dialogManager)
{
    dialogManager.dismissAll();
    WindowContext &context = dialogManager.context();
    // Read now and copied into the handler, so cancelling does not have to go back to the manager
    // for it.
    const QString peerId = sessionPeerOf(dialogManager);
    const DialogBuilder<bool> builder =
        [&context, type, title, text,
         peerId](const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        // Closes the dialog and then the peer's tab.
        const auto cancel = [&context, close, peerId] {
            close();
            closeSessionTab(context, peerId);
        };
        return new CustomAlertDialog({
            .content = msgboxContent(context, type, title, text),
            .actions = {dialogButton(context, QStringLiteral("Cancel"), cancel,
                                     {.isOutline = true})},
            .onCancel = cancel,
        });
    };
    warnIfNotShown(dialogManager.show<bool>(builder), "[showWaitAcceptDialog]");
}

// Lets the user pick one of the sessions listed in a JSON array of objects with "sid" and "name"
// texts. The input is checked in full before any dialog is dismissed, so unusable input leaves the
// screen as it was.
void showWindowsSessionsDialog(QString title, QString text, OverlayDialogManager &dialogManager,
                               QUuid sessionId, QString sessionsJson)
{
    QString why;
    // A failed decode is only logged here. The empty array used in its place skips the loop, and
    // the check for empty ids then ends the function.
    const std::optional<QJsonArray> list = arrayFromText(sessionsJson, &why);
    if (!list)
        qCDebug(lcDialogs) << "[showWindowsSessionsDialog] Failed to decode the sessions:" << why;
    QStringList ids;
    QStringList names;
    for (const QJsonValue &entry : list.value_or(QJsonArray())) {
        const std::optional<QString> sid = textField(entry.toObject(), "sid");
        const std::optional<QString> name = textField(entry.toObject(), "name");
        // One bad entry gives up the whole list; no shortened choice is shown.
        if (!sid || !name) {
            qCDebug(lcDialogs) << "[showWindowsSessionsDialog] An entry without a sid or name text";
            return;
        }
        // Both lists grow together, so the same index names one session. Entries with sid "1" and
        // "2" named "A" and "B" give ids 1, 2 and names A, B.
        ids << *sid;
        names << *name;
    }
    if (ids.isEmpty())
        return;
    // Starts at the first id, so Connect has a valid choice even when the user never touches the
    // box. It is shared because the box writes it and the button reads it later.
    auto selected = std::make_shared<QString>(ids.first());
    dialogManager.dismissAll();
    WindowContext &context = dialogManager.context();
    const DialogBuilder<bool> builder =
        [&context, sessionId, title, text, ids, names,
         selected](const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(msgboxContent(context, QString(), title, text));
        auto *combo = new ComboBox(ids, names, *selected);
        QObject::connect(combo, &ComboBox::keyChosen, content,
                         [selected](const QString &key) { *selected = key; });
        combo->setObjectName(QStringLiteral("windowsSessions"));
        column->addWidget(combo);
        // Reads the choice at the moment of the click, sends it without waiting for the outcome,
        // and closes the dialog.
        const auto connect = [&context, sessionId, selected, close] {
            detachCoreCall(
                context.platformFFI().ffiBind().sessionSendSelectedSessionId(sessionId, *selected),
                "send selected session");
            close();
        };
        return new CustomAlertDialog({
            .content = content,
            .actions = {dialogButton(context, QStringLiteral("Connect"), connect)},
        });
    };
    warnIfNotShown(dialogManager.show<bool>(builder), "[showWindowsSessionsDialog]");
}

} // namespace lv
