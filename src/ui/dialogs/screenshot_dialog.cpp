/*
 * Turns a "screenshot" event into either a message box or a three-way dialog, and sends the choice
 * to the core as an action string: "0:" plus a path saves, "1" copies and "2" drops the picture.
 * Save and copy take the dialogs down first and then run as detached coroutines, so the work
 * outlives the dialog that began it. Those coroutines hold guarded pointers to the manager and the
 * window, since either may go while the file picker or the core is busy. A non-empty answer to a
 * save or copy is an error text and ends in the error box.
 */
#include "ui/dialogs/screenshot_dialog.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "platform/file_picker.h"
#include "reactive/tasks.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/session_dialog_parts.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/widgets/language_follower.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>

namespace lv {

namespace {

const QString kType = QStringLiteral("custom-nook-nocancel-hasclose");
const QString kTitle = QStringLiteral("Take screenshot");

// Nobody reads the core's answer here, so this suits the drop, which has nothing to tell the user;
// save and copy await their calls themselves.
void sendAction(WindowContext &context, const QUuid &sessionId, const QString &action)
{
    reactive::spawn(reactive::awaitCall(
                        context.platformFFI().ffiBind().sessionHandleScreenshot(sessionId, action)),
                    "screenshot action");
}

// The picker opens where the user keeps pictures: a bare name would open it in whatever folder
// the program was started from. Without a pictures folder, the home folder.
QString screenshotFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Qt can name a pictures folder that was never created, so the path is checked on disk and not
    // just for being empty.
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

// Told in the dialog's error box, as a save the core refused.
void showScreenshotError(OverlayDialogManager &manager, const QUuid &sessionId, const QString &text)
{
    msgBox(sessionId, QStringLiteral("custom-nook-nocancel-hasclose-error"), kTitle, text,
           QString(), manager);
}

// The pointer and the ID are taken by value: the coroutine goes on after the button's handler has
// returned, and references would dangle at the first suspension.
QCoro::Task<void> copyToClipboard(QPointer<OverlayDialogManager> manager, QUuid sessionId)
{
    if (!manager)
        co_return;
    const QPointer<WindowContext> context(&manager->context());
    QString answer;
    try {
        answer = co_await context->platformFFI().ffiBind().sessionHandleScreenshot(
            sessionId, QStringLiteral("1"));
    } catch (const std::exception &e) {
        // The clipboard does not hold the picture: the user is told in the program's words, the
        // core's are logged.
        qCWarning(lcDialogs).noquote()
            << "[handleScreenshot] Copying the screenshot failed:" << e.what();
        answer = QStringLiteral("Failed to copy the screenshot");
    }
    // A core that could not copy says why ("No screenshot"), as it does for a save.
    if (!answer.isEmpty() && manager)
        showScreenshotError(*manager, sessionId, answer);
}

// Asks for a path first, then sends exactly one action: "2" when the picker was cancelled, so that
// the core does not go on holding the picture, or "0:" with the chosen path.
QCoro::Task<void> saveAs(QPointer<OverlayDialogManager> manager, QUuid sessionId)
{
    if (!manager)
        co_return;
    const QPointer<WindowContext> context(&manager->context());
    // The name is made unique by the clock: at 1700000000 seconds the picker proposes
    // "screenshot_1700000000.png" in the folder found above.
    const QString fileName =
        QDir(screenshotFolder())
            .filePath(QStringLiteral("screenshot_%1.png").arg(QDateTime::currentSecsSinceEpoch()));
    const QStringList extensions{QStringLiteral("png")};
    const std::optional<QString> path = co_await platform::FilePicker::saveFile(
        context->window(), translate(*context, kTitle), fileName, extensions);
    // The picker can stay open for any length of time and the window may close meanwhile. The
    // bridge is reached through the window's context, so the check comes before the reference is
    // taken.
    if (!context)
        co_return;
    auto &bridge = context->platformFFI().ffiBind();
    if (!path) {
        co_await bridge.sessionHandleScreenshot(sessionId, QStringLiteral("2"));
        co_return;
    }
    QString answer;
    try {
        // For the path "/home/u/a.png" the action reads "0:/home/u/a.png".
        answer = co_await bridge.sessionHandleScreenshot(sessionId, QStringLiteral("0:") + *path);
    } catch (const std::exception &e) {
        // The picture was not saved: the user is told as for a save the core refused, in the
        // program's words; the core's are logged.
        qCWarning(lcDialogs).noquote()
            << "[handleScreenshot] Saving the screenshot failed:" << e.what();
        answer = QStringLiteral("Failed to save the screenshot");
    }
    // The manager is tested again because it may have gone during the awaits; without it there is
    // nowhere to show the error.
    if (!answer.isEmpty() && manager)
        showScreenshotError(*manager, sessionId, answer);
}

} // namespace

void handleScreenshot(const QJsonObject &event, QUuid sessionId,
                      OverlayDialogManager &dialogManager)
{
    // A missing "msg", or one that is not a string, reads as empty and so leads to the choice
    // dialog.
    const QString message = event.value(QLatin1String("msg")).toString();
    if (!message.isEmpty()) {
        msgBox(sessionId, kType, kTitle, message, QString(), dialogManager);
        return;
    }
    // This has to come before show below: called afterwards, it would take down the new dialog as
    // well.
    dialogManager.dismissAll();
    WindowContext &context = dialogManager.context();
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    const DialogBuilder<bool> builder = [&context, manager, sessionId](const DialogSetState &,
                                                                       const DialogClose<bool> &,
                                                                       QWidget *) -> QWidget * {
        // The dialogs go before the picker opens. The handler copies the guarded pointer and the
        // ID, so it depends on nothing local to the builder.
        const auto save = [manager, sessionId] {
            if (manager)
                manager->dismissAll();
            reactive::spawn(saveAs(manager, sessionId), "save screenshot");
        };
        const auto copy = [manager, sessionId] {
            if (manager)
                manager->dismissAll();
            reactive::spawn(copyToClipboard(manager, sessionId), "copy screenshot");
        };
        const auto drop = [&context, manager, sessionId] {
            sendAction(context, sessionId, QStringLiteral("2"));
            if (manager)
                manager->dismissAll();
        };
        QPushButton *saveButton = dialogButton(context, QStringLiteral("Save as"), save);
        const QPointer<WindowContext> window(&context);
        // The dots are added to the translation and not to the key, so the lookup is still for
        // "Save as". The label is built anew on a language change, which would otherwise lose the
        // dots.
        followLanguage(
            saveButton,
            [saveButton, window] {
                if (window)
                    saveButton->setText(translate(*window, QStringLiteral("Save as")) +
                                        QStringLiteral("..."));
            },
            kTextSlot);
        return new CustomAlertDialog({
            .content =
                msgboxContent(context, kType, kTitle, QStringLiteral("screenshot-action-tip")),
            .actions = {saveButton,
                        dialogButton(context, QStringLiteral("Copy to clipboard"), copy),
                        dialogButton(context, QStringLiteral("Cancel"), drop)},
        });
    };
    // The tag comes out as "custom-nook-nocancel-hasclose-Take screenshot-Take screenshot". It
    // holds no session ID, so it is the same for each screenshot shown in this manager.
    const auto shown = dialogManager.show<bool>(
        builder, {.tag = kType + QLatin1Char('-') + kTitle + QLatin1Char('-') + kTitle});
    if (shown.hasError())
        qCWarning(lcDialogs) << "[handleScreenshot] No overlay to show the dialog on";
}

} // namespace lv
