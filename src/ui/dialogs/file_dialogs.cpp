/*
 * Asks a file transfer's questions and turns what the user does into futures the caller can wait
 * for. Each question shows a builder's dialog through the session's manager, then passes the
 * resulting future to a small coroutine that folds a choice, a closed dialog or an exception into
 * one answer. The tick box and the name field write to shared objects, which the coroutine reads
 * after the dialog has closed. If the manager no longer exists, the question is answered at once
 * without a dialog.
 */
#include "ui/dialogs/file_dialogs.h"

#include "models/common/common.h"
#include "models/common/text_editing_controller.h"
#include "models/files/file_model.h"
#include "models/session/ffi.h"
#include "reactive/tasks.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/dialogs/dialog_text_field.h"
#include "ui/dialogs/session_dialog_parts.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lv {

namespace {

constexpr int kQuestionWidth = 400;
constexpr int kQuestionMinHeight = 100;
// fromRgba takes the top byte as alpha, so FF makes the colour fully opaque.
const QColor kWarningRed = QColor::fromRgba(0xFFF44336);

// The question's head line: a warning icon and the title, as plain text (it may hold a peer's
// file name).
QWidget *questionTitle(const QString &title)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *icon = new QLabel;
    icon->setPixmap(dialogIcon(DialogIconKind::warning, kWarningRed, 24).pixmap(24, 24));
    layout->addWidget(icon);
    auto *text = new QLabel(title);
    text->setObjectName(QStringLiteral("titleText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QFont font = text->font();
    font.setPixelSize(21);
    text->setFont(font);
    // The stretch gives the title all the width the icon leaves, which is the space its words wrap
    // in.
    layout->addWidget(text, 1);
    return row;
}

// Makes one wrapped line of a question's body. Plain text is forced because QLabel otherwise
// guesses the format, and a file name that looks like markup would be rendered and not shown as it
// is.
QLabel *plainLine(const QString &text, bool bold = false, std::optional<QColor> colour = {})
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (bold) {
        // font() gives a read-only reference, so the change is made on a copy and set back.
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    if (colour) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, *colour);
        label->setPalette(pal);
    }
    return label;
}

// The same number as least and greatest width pins the question at 400 pixels, while its height
// may grow from 100 up to Qt's own limit.
BoxConstraints questionBox()
{
    return {kQuestionWidth, kQuestionWidth, kQuestionMinHeight, QWIDGETSIZE_MAX};
}

// An unscoped enum, so its values convert to the int the dialog closes with and compare directly
// with the optional int that comes back.
enum OverwriteChoice { overwriteCancel, overwriteSkip, overwriteOk };

// Turns the choice into an answer: overwrite sets true, cancel sets false, and skip leaves the
// answer as it was constructed. The parameters are taken by value because the coroutine is
// suspended while the dialog is open, and references could dangle by then.
QCoro::Task<FileConfirmAnswer> awaitOverwrite(reactive::Future<std::optional<int>> shown,
                                              std::shared_ptr<bool> remember)
{
    FileConfirmAnswer answer;
    std::optional<int> choice;
    // An exception is logged and leaves choice empty, so the caller gets the same answer as for a
    // dialog closed without a choice.
    try {
        choice = co_await shown;
    } catch (const std::exception &e) {
        qCWarning(lcDialogs).noquote() << "[FileDialogs] overwrite question not shown:" << e.what();
    }
    // Closed without a choice (the session's dialogs went): the file is skipped.
    if (choice == overwriteOk)
        answer.answer = true;
    else if (choice == overwriteCancel)
        answer.answer = false;
    // The tick counts only together with a choice. Ticking the box and then losing the dialog
    // gives false, so no later file is settled by an answer nobody gave.
    answer.remember = choice.has_value() && *remember;
    co_return answer;
}

// Turns the outcome into an answer in which a dialog closed without a choice means no.
QCoro::Task<RemoveAnswer> awaitRemove(reactive::Future<std::optional<bool>> shown,
                                      std::shared_ptr<bool> remember)
{
    RemoveAnswer answer;
    try {
        const std::optional<bool> ok = co_await shown;
        answer.ok = ok.value_or(false);
    } catch (const std::exception &e) {
        qCWarning(lcDialogs).noquote() << "[FileDialogs] delete question not shown:" << e.what();
    }
    // Passed back whatever the choice was, unlike in awaitOverwrite: a box ticked before Cancel
    // still comes back as true.
    answer.remember = *remember;
    co_return answer;
}

// Gives the new name, or nothing when the dialog was cancelled, closed or not shown.
QCoro::Task<std::optional<QString>> awaitRename(reactive::Future<std::optional<bool>> shown,
                                                std::shared_ptr<TextEditingController> text)
{
    std::optional<bool> taken;
    try {
        taken = co_await shown;
    } catch (const std::exception &e) {
        qCWarning(lcDialogs).noquote() << "[FileDialogs] rename dialog not shown:" << e.what();
    }
    // The comparison holds for an empty optional as well as for false, so only an explicit true
    // goes on to read the text.
    if (taken != true)
        co_return std::nullopt;
    co_return text->text();
}

} // namespace

// The guarded pointer empties itself when the manager is destroyed; the three questions test it
// before they use it.
FileDialogs::FileDialogs(OverlayDialogManager &manager)
    : m_manager(&manager)
{}

std::shared_ptr<FileDialogs> FileDialogs::install(FFI &ffi)
{
    // Made here, not with make_shared: the constructor is private.
    std::shared_ptr<FileDialogs> dialogs(new FileDialogs(sessionDialogManager(ffi)));
    ffi.fileModel->setPrompts(dialogs);
    return dialogs;
}

reactive::Future<FileConfirmAnswer> FileDialogs::confirmOverwrite(QString title, QString content,
                                                                  bool isIdentical)
{
    // Shared between the tick box, which writes it, and awaitOverwrite, which reads it once the
    // dialog is gone.
    auto remember = std::make_shared<bool>(false);
    if (!m_manager)
        return reactive::Future<FileConfirmAnswer>::ready(FileConfirmAnswer{});
    WindowContext &context = m_manager->context();
    const DialogBuilder<int> builder =
        [&context, title, content, isIdentical,
         remember](const DialogSetState &, const DialogClose<int> &close, QWidget *) -> QWidget * {
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(plainLine(
            translate(context, QStringLiteral("This file exists, skip or overwrite this file?")),
            true));
        column->addWidget(plainLine(content));
        if (isIdentical) {
            column->addSpacing(12);
            column->addWidget(plainLine(translate(context, QStringLiteral("identical_file_tip"))));
        }
        auto *box = denseCheckBox(context, QStringLiteral("Do this for all conflicts"), false,
                                  [remember](bool on) { *remember = on; });
        box->setObjectName(QStringLiteral("rememberBox"));
        column->addWidget(box);
        // Cancel and skip close with different values because the caller must tell them apart:
        // cancel answers false, skip gives neither yes nor no.
        const auto cancel = [close] {
            close(overwriteCancel);
        };
        const auto skip = [close] {
            close(overwriteSkip);
        };
        const auto ok = [close] {
            close(overwriteOk);
        };
        return new CustomAlertDialog({
            .title = questionTitle(title),
            .content = body,
            .actions = {cancelButton(context, cancel),
                        dialogButton(context, QStringLiteral("Skip"), skip, {.isOutline = true}),
                        okButton(context, ok)},
            .contentConstraints = questionBox(),
            .onSubmit = ok,
            .onCancel = cancel,
        });
    };
    // The dialog is shown before the coroutine starts; the coroutine receives only the future and
    // the shared tick.
    return reactive::toFuture(awaitOverwrite(m_manager->show<int>(builder), remember));
}

reactive::Future<RemoveAnswer> FileDialogs::confirmRemove(QString title, QString content,
                                                          bool showCheckbox, bool remember)
{
    // Begins with the caller's value. When showCheckbox is false nothing changes it, so a remember
    // of true comes back as true.
    auto state = std::make_shared<bool>(remember);
    if (!m_manager)
        return reactive::Future<RemoveAnswer>::ready(RemoveAnswer{false, remember});
    WindowContext &context = m_manager->context();
    const DialogBuilder<bool> builder =
        [&context, title, content, showCheckbox,
         state](const DialogSetState &, const DialogClose<bool> &close, QWidget *) -> QWidget * {
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(plainLine(content));
        column->addWidget(plainLine(translate(context, QStringLiteral("This is irreversible!")),
                                    true, MyTheme::lightTheme().error));
        if (showCheckbox) {
            auto *box = denseCheckBox(context, QStringLiteral("Do this for all conflicts"), *state,
                                      [state](bool on) { *state = on; });
            box->setObjectName(QStringLiteral("rememberBox"));
            column->addWidget(box);
        }
        const auto cancel = [close] {
            close(false);
        };
        const auto ok = [close] {
            close(true);
        };
        return new CustomAlertDialog({
            .title = questionTitle(title),
            .content = body,
            .actions = {cancelButton(context, cancel), okButton(context, ok)},
            .contentConstraints = questionBox(),
            .onSubmit = ok,
            .onCancel = cancel,
        });
    };
    return reactive::toFuture(awaitRemove(m_manager->show<bool>(builder), state));
}

// Asks for a new name, starting from the current one, and keeps the dialog open until check
// accepts the text or the user cancels.
reactive::Future<std::optional<QString>> FileDialogs::rename(QString title, QString name,
                                                             NameCheck check)
{
    if (!m_manager)
        return reactive::Future<std::optional<QString>>::ready(std::nullopt);
    WindowContext &context = m_manager->context();
    // The controller is shared with awaitRename, which reads the name from it after the field has
    // been destroyed.
    auto text = std::make_shared<TextEditingController>();
    text->setText(name);
    // The dialog answers whether a name was taken; the name stays in the field's text.
    const DialogBuilder<bool> builder =
        [&context, title, text, check](const DialogSetState &, const DialogClose<bool> &close,
                                       QWidget *) -> QWidget * {
        auto *field = new DialogTextField(title, text, std::nullopt);
        field->setObjectName(QStringLiteral("renameField"));
        // The handlers below can be called when the field is already gone, so they reach it
        // through this guard.
        QPointer<DialogTextField> guard(field);
        // An error is about the name as it was when submitted: typing makes it stale.
        QObject::connect(text.get(), &TextEditingController::textChanged, field, [guard] {
            if (guard && guard->errorText())
                guard->setErrorText(std::nullopt);
        });
        // An empty result from check means the name is accepted, and without a check any name is.
        // Otherwise the returned text appears under the field and the dialog stays open for
        // another try.
        const auto submit = [close, text, check, guard] {
            const QString error = check ? check(text->text()) : QString();
            if (error.isEmpty()) {
                close(true);
                return;
            }
            if (guard)
                guard->setErrorText(error);
        };
        const auto cancel = [close] {
            close(false);
        };
        return new CustomAlertDialog({
            .content = field,
            .actions = {cancelButton(context, cancel), okButton(context, submit)},
            .onSubmit = submit,
            .onCancel = cancel,
        });
    };
    return reactive::toFuture(awaitRename(m_manager->show<bool>(builder), text));
}

} // namespace lv
