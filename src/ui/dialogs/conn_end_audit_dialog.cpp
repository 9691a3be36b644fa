#include "ui/dialogs/conn_end_audit_dialog.h"

#include "context/native_model.h"
#include "context/tab_closer.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/http_service.h"
#include "models/common/log_redaction.h"
#include "models/common/option_helpers.h"
#include "models/common/text_editing_controller.h"
#include "models/session/audit_guid_query.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "reactive/tasks.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/peer_dialogs.h"
#include "ui/dialogs/session_dialog_parts.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/widgets/language_follower.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <memory>

namespace lv {

namespace {

const QString kCloseText = QStringLiteral("Are you sure to close the connection?");
constexpr int kContentWidth = 350;
constexpr int kNoteHeight = 120;
constexpr int kInSessionNoteWidth = 250;

std::chrono::milliseconds g_noteWait = std::chrono::seconds(6);

// The note's own tag, so that whether it asks can be told from the session's other dialogs.
QString noteTag(const QUuid &sessionId)
{
    return sessionId.toString(QUuid::WithoutBraces) + QStringLiteral("-conn-end-note");
}

// What one showing of the note dialog keeps; the widgets it changes live in the dialog.
struct NoteState
{
    bool closedLocally = false;
    TextEditingController note;
    bool askAgain = false;
    bool optionFixed = false;
    // Set once the user confirmed: the dialog goes at once, and a second confirmation does
    // nothing.
    bool submitting = false;
};

// How the note dialog ended: the close goes on (ok), or it stops, possibly reconnecting.
enum class NoteOutcome { ok, cancel, retry, relay };

// The check box's choice, stored within the note's wait. A core that refuses the option, or never
// answers, only loses the choice.
QCoro::Task<void> storeAskAgain(QPointer<WindowContext> context, bool askAgain)
{
    if (!context)
        co_return;
    try {
        co_await reactive::withTimeout(
            reactive::toFuture(mainSetLocalBoolOption(*context, kAllowAskForNoteOption, askAgain)),
            g_noteWait);
    } catch (const std::exception &e) {
        qCWarning(lcSession).noquote()
            << QStringLiteral("Cannot store %1:").arg(kAllowAskForNoteOption) << e.what();
    }
}

// What the save step hands the core and the account server once the dialog has gone: the check
// box's choice, asked of the core at once, and the note, within the note's wait. The choice does
// not wait for the note: a close of another tab while the account server is slow must find the
// user's answer already in force (not show the note again, nor have its own answer overwritten
// later). A core that never answers holds nothing on screen; the program's end waits for this
// only within its closing wait.
QCoro::Task<void> sendNoteAndStoreChoice(QPointer<WindowContext> context,
                                         std::optional<QString> guid, QString note,
                                         std::optional<bool> askAgain)
{
    // Started before anything here waits: the core has the choice as the user answers.
    std::optional<reactive::Future<void>> stored;
    if (askAgain && context)
        stored = reactive::toFuture(storeAskAgain(context, *askAgain));
    if (guid && context) {
        try {
            co_await reactive::withTimeout(
                reactive::toFuture(updateAuditNoteByGuid(*context, *guid, note)), g_noteWait);
        } catch (const reactive::TimeoutException &) {
            qCDebug(lcSession) << "updateAuditNoteByGuid timeout after 6s";
        }
    }
    if (stored)
        co_await *stored;
}

void saveNote(QPointer<WindowContext> context, QUuid sessionId, std::shared_ptr<NoteState> state,
              DialogClose<int> close, NoteOutcome outcome)
{
    if (state->submitting || !context)
        return;
    state->submitting = true;
    // The GUID is read now: once the session has closed the core no longer knows it.
    const QString note = state->note.text();
    std::optional<QString> guid;
    if (!note.isEmpty()) {
        try {
            guid = context->platformFFI().ffiBind().sessionGetAuditGuid(sessionId);
        } catch (const std::exception &e) {
            // Not sent: the note stays in the log, where a sent one is written too.
            qCDebug(lcSession).noquote()
                << QStringLiteral("Cannot read the audit GUID (%1), note not sent:")
                       .arg(QString::fromUtf8(e.what()))
                << note;
        }
    }
    std::optional<bool> askAgain;
    if (!state->optionFixed)
        askAgain = state->askAgain;
    // The user has answered: the dialog, and the close it came with, go on at once.
    reactive::spawnClosing(sendNoteAndStoreChoice(context, guid, note, askAgain),
                           "save audit note");
    close(int(outcome));
}

QWidget *buildNoteDialog(WindowContext &context, QUuid sessionId,
                         const std::shared_ptr<NoteState> &state, const QString &type,
                         const QString &title, const QString &text, const DialogClose<int> &close)
{
    const QPointer<WindowContext> window(&context);
    const auto save = [window, sessionId, state, close](NoteOutcome outcome) {
        saveNote(window, sessionId, state, close, outcome);
    };
    const auto cancel = [close] {
        close(int(NoteOutcome::cancel));
    };

    auto *content = new QWidget;
    content->setFixedWidth(kContentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QWidget *message = state->closedLocally ? msgboxContent(context, QStringLiteral("info"),
                                                            QStringLiteral("Close"), kCloseText)
                                            : msgboxContent(context, type, title, text);
    for (QLabel *label : message->findChildren<QLabel *>())
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message);
    column->addSpacing(16);
    auto *field = buildNoteTextField(context, state->note);
    QObject::connect(field, &NoteTextField::escapePressed, content, cancel);
    field->setFixedHeight(kNoteHeight);
    column->addWidget(field);
    if (!state->optionFixed) {
        column->addSpacing(8);
        auto *box =
            setTranslatedText(new QCheckBox, context, QStringLiteral("note-at-conn-end-tip"));
        box->setObjectName(QStringLiteral("askAgain"));
        QFont font = box->font();
        font.setPointSize(13);
        box->setFont(font);
        box->setChecked(state->askAgain);
        QObject::connect(box, &QCheckBox::toggled, box, [state](bool on) { state->askAgain = on; });
        column->addWidget(box);
    }
    QList<QWidget *> actions;
    auto *ok = dialogButton(context, QStringLiteral("OK"), [save] { save(NoteOutcome::ok); });
    actions << ok;
    if (type == QLatin1String("relay-hint") || type == QLatin1String("relay-hint2"))
        actions << dialogButton(context, QStringLiteral("Retry"),
                                [save] { save(NoteOutcome::retry); });
    if (type == QLatin1String("relay-hint2"))
        actions << dialogButton(context, QStringLiteral("Connect via relay"),
                                [save] { save(NoteOutcome::relay); });
    if (state->closedLocally) {
        auto *cancelButton =
            dialogButton(context, QStringLiteral("Cancel"), cancel, {.isOutline = true});
        actions << cancelButton;
    }
    return new CustomAlertDialog({
        .content = content,
        .actions = actions,
        .contentConstraints = BoxConstraints::maxWidthOf(kContentWidth),
        .onSubmit = [save] { save(NoteOutcome::ok); },
        .onCancel = cancel,
    });
}

} // namespace

NoteTextField::NoteTextField(WindowContext &context, TextEditingController &controller,
                             QWidget *parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("noteField"));
    setTranslatedPlaceholder(this, context, QStringLiteral("input note here"));
    setTabChangesFocus(true);
    setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid palette(mid);"
                                 " border-radius: 8px; padding: 12px; }"));
    const int lineHeight = fontMetrics().lineSpacing();
    setMinimumHeight(kMinLines * lineHeight + 2 * 12 + 2);
    // What the field holds is what gets sent: a longer starting note is cut for both.
    if (controller.text().size() > kMaxLength)
        controller.setText(controller.text().left(kMaxLength));
    setPlainText(controller.text());
    const QPointer<TextEditingController> source(&controller);
    connect(this, &QPlainTextEdit::textChanged, this, [this, source] {
        followEdit();
        if (source)
            source->setText(toPlainText());
    });
    connect(&controller, &TextEditingController::textChanged, this, [this](const QString &text) {
        if (text != toPlainText())
            setPlainText(text.left(kMaxLength));
    });
}

void NoteTextField::followEdit()
{
    if (m_syncing)
        return;
    const QString text = toPlainText();
    if (text.size() <= kMaxLength)
        return;
    // Cut what went past the limit, keeping the caret where the edit left it.
    m_syncing = true;
    QTextCursor cursor = textCursor();
    const int position = qMin(cursor.position(), kMaxLength);
    setPlainText(text.left(kMaxLength));
    cursor = textCursor();
    cursor.setPosition(position);
    setTextCursor(cursor);
    m_syncing = false;
}

bool NoteTextField::ownKey(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        return true;
    return event->key() == Qt::Key_Return ||
           (event->key() == Qt::Key_Enter && !(event->modifiers() & Qt::KeypadModifier));
}

bool NoteTextField::event(QEvent *event)
{
    // Claim Enter and Escape before any shortcut or the dialog can take them.
    if (event->type() == QEvent::ShortcutOverride && ownKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QPlainTextEdit::event(event);
}

void NoteTextField::keyPressEvent(QKeyEvent *event)
{
    if (!ownKey(event)) {
        if (event->key() == Qt::Key_Enter) {
            // The keypad's Enter is left to the dialog.
            event->ignore();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        return;
    }
    // Replace the selection with the line break, at the selection's start.
    QTextCursor cursor = textCursor();
    cursor.insertText(QStringLiteral("\n"));
    setTextCursor(cursor);
}

void NoteTextField::keyReleaseEvent(QKeyEvent *event)
{
    if (ownKey(event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyReleaseEvent(event);
}

void NoteTextField::showEvent(QShowEvent *event)
{
    QPlainTextEdit::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

NoteTextField *buildNoteTextField(WindowContext &context, TextEditingController &controller)
{
    return new NoteTextField(context, controller);
}

void setAuditNoteWaitForTesting(std::chrono::milliseconds wait)
{
    g_noteWait = wait;
}

QCoro::Task<void> updateAuditNoteByGuid(WindowContext &contextIn, QString guid, QString note)
{
    const QPointer<WindowContext> context(&contextIn);
    qCDebug(lcSession).noquote() << "Updating audit note for GUID:"
                                 << peerTextForLog(guid) + ", note:" << note;
    try {
        const QString api = co_await context->platformFFI().ffiBind().mainGetApiServer();
        if (!context)
            co_return;
        if (api.isEmpty()) {
            qCDebug(lcSession) << "API server is empty, cannot update audit note";
            co_return;
        }
        HttpHeaders headers = getHttpHeaders(*context);
        headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        // "guid" sorts before "note", so the object keeps the order the server expects.
        const QString body =
            QString::fromUtf8(QJsonDocument(QJsonObject{{"guid", guid}, {"note", note}})
                                  .toJson(QJsonDocument::Compact));
        const HttpResponse response =
            co_await httpPut(*context, QUrl(api + QStringLiteral("/api/audit")), body, headers);
        if (response.statusCode == 200)
            qCDebug(lcSession).noquote()
                << "Successfully updated audit note for GUID:" << peerTextForLog(guid);
        else
            qCDebug(lcSession).noquote()
                << "Failed to update audit note. Status:"
                << QString::number(response.statusCode) + ","
                << "Body:" << peerTextForLog(redactedText(decodeHttpResponse(response)));
    } catch (const std::exception &e) {
        qCDebug(lcSession).noquote() << "Error updating audit note:" << peerTextForLog(e.what());
    }
}

QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(FFI &ffiIn, std::optional<QString> type,
                                                      std::optional<QString> title,
                                                      std::optional<QString> text)
{
    const bool closedLocally = !type.has_value();
    if (!allowAskForNoteAtEndOfConnection(&ffiIn, closedLocally))
        co_return false;
    const QPointer<FFI> ffi(&ffiIn);
    WindowContext &context = ffiIn.context();
    const QUuid sessionId = ffiIn.sessionId;
    OverlayDialogManager &manager = sessionDialogManager(ffiIn);
    manager.dismissAll();

    auto state = std::make_shared<NoteState>();
    state->closedLocally = closedLocally;
    state->askAgain = mainGetLocalBoolOptionSync(context, kAllowAskForNoteOption);
    state->optionFixed = isOptionFixed(context, kAllowAskForNoteOption);
    const QString boxType = type.value_or(QString());
    const QString boxTitle = title.value_or(QString());
    const QString boxText = text.value_or(QString());
    const DialogBuilder<int> builder = [&context, sessionId, state, boxType, boxTitle,
                                        boxText](const DialogSetState &,
                                                 const DialogClose<int> &close, QWidget *) {
        return buildNoteDialog(context, sessionId, state, boxType, boxTitle, boxText, close);
    };
    const auto shown = manager.show<int>(builder, {.tag = noteTag(sessionId)});
    if (shown.hasError()) {
        qCWarning(lcDialogs) << "[showConnEndAuditDialogCloseCanceled] No overlay to show it on";
        co_return false;
    }
    const std::optional<int> outcome = co_await shown;
    if (!outcome || NoteOutcome(*outcome) == NoteOutcome::ok)
        co_return false;
    const auto chosen = NoteOutcome(*outcome);
    if ((chosen == NoteOutcome::retry || chosen == NoteOutcome::relay) && ffi)
        ffi->ffiModel->reconnect(sessionId, chosen == NoteOutcome::relay);
    co_return true;
}

bool connectionNoteAsks(FFI &ffi)
{
    // Answered, the note leaves its manager at once, while the close that asked resumes a moment
    // later: a close that comes then is a close of its own.
    return sessionDialogManager(ffi).existing(noteTag(ffi.sessionId));
}

QCoro::Task<void> showAuditDialog(FFI &ffi)
{
    WindowContext &context = ffi.context();
    const QPointer<WindowContext> window(&context);
    const QUuid sessionId = ffi.sessionId;
    auto note = std::make_shared<TextEditingController>();
    // A last note the core cannot give leaves the field empty; the dialog says so and sends the
    // note only once the user has written one, so that the empty field never replaces the note
    // kept for the session.
    bool readFailed = false;
    try {
        note->setText(context.platformFFI().ffiBind().sessionGetLastAuditNote(sessionId));
    } catch (const std::exception &e) {
        logFailedCoreRead(lcDialogs(), "session_get_last_audit_note", e);
        readFailed = true;
    }
    const DialogBuilder<bool> builder = [&context, window, sessionId, note, readFailed](
                                            const DialogSetState &, const DialogClose<bool> &close,
                                            QWidget *) -> QWidget * {
        const auto cancel = [close] {
            close();
        };
        const auto submit = [window, sessionId, note, close, readFailed] {
            if (window && !(readFailed && note->text().isEmpty()))
                detachCoreCall(
                    window->platformFFI().ffiBind().sessionSendNote(sessionId, note->text()),
                    "send note");
            close();
        };
        auto *title = setTranslatedText(new QLabel, context, QStringLiteral("Note"));
        title->setTextFormat(Qt::PlainText);
        // The size of the other dialogs' titles.
        QFont titleFont = title->font();
        titleFont.setPixelSize(21);
        title->setFont(titleFont);
        auto *field = buildNoteTextField(context, *note);
        field->setFixedSize(kInSessionNoteWidth, kNoteHeight);
        QObject::connect(field, &NoteTextField::escapePressed, field, cancel);
        QWidget *content = field;
        if (readFailed) {
            content = new QWidget;
            auto *column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(
                unreadValueLabel(context, QStringLiteral("The last note could not be read")));
            column->addWidget(field);
        }
        // No Enter action: in the field Enter breaks the line, and only OK sends the note.
        return new CustomAlertDialog({
            .title = title,
            .content = content,
            .actions = {dialogButton(context, QStringLiteral("Cancel"), cancel,
                                     {.isOutline = true}),
                        dialogButton(context, QStringLiteral("OK"), submit)},
            .onCancel = cancel,
        });
    };
    warnIfNotShown(sessionDialogManager(ffi).show<bool>(builder), "[showAuditDialog]");
    co_return;
}

QCoro::Task<void> clientClose(QUuid sessionId, FFI &ffiIn)
{
    const QPointer<FFI> ffi(&ffiIn);
    // Its answer closes the tab: asking again would drop what the user typed.
    if (connectionNoteAsks(ffiIn))
        co_return;
    if (allowAskForNoteAtEndOfConnection(&ffiIn, true)) {
        const QString peerId = ffiIn.id;
        const bool cancelled = co_await showConnEndAuditDialogCloseCanceled(ffiIn);
        if (!cancelled && ffi)
            closeSessionTab(ffi->context(), peerId);
        co_return;
    }
    msgBox(sessionId, QStringLiteral("info"), QStringLiteral("Close"), kCloseText, QString(),
           sessionDialogManager(ffiIn));
}

QCoro::Task<bool>
desktopTryShowTabAuditDialogCloseCancelled(QString peerId,
                                           std::function<FFI *(const QString &key)> sessionOfTab)
{
    try {
        FFI *ffi = sessionOfTab ? sessionOfTab(peerId) : nullptr;
        if (!ffi)
            throw std::runtime_error("no tab with a session for " + peerId.toStdString());
        co_return co_await showConnEndAuditDialogCloseCanceled(*ffi);
    } catch (const std::exception &e) {
        qCDebug(lcSession) << "Failed to show audit dialog:" << e.what();
    }
    co_return false;
}

} // namespace lv
