/*
 * Asks the user to confirm restarting the remote device and, on OK, tells the core to do it for
 * the given session. The question text is put together first, then a dialog is shown whose submit
 * and cancel handlers close it with true or false, and the coroutine waits for that answer. The
 * restart call is made only after a true answer and while the window still exists.
 */
#include "ui/dialogs/restart_remote_device_dialog.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/session/session_records.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/session_dialog_parts.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/widgets/language_follower.h"

#include <QLabel>
#include <QPushButton>

namespace lv {

QCoro::Task<void> showRestartRemoteDevice(const PeerInfo &piIn, QString peerIdIn, QUuid sessionId,
                                          OverlayDialogManager &dialogManager)
{
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    WindowContext &context = dialogManager.context();
    const QPointer<WindowContext> window(&context);
    // Read before the first suspension: the peer information may go while the box is open. The
    // names come from the peer and are shown as plain text.
    const QString peer = piIn.username + QLatin1Char('@') + piIn.hostname + QLatin1Char('(') +
                         peerIdIn + QStringLiteral(") ?");
    // Captures the finished string instead of the peer record. For user ann on host desk with id
    // 42 it reads "ann@desk(42) ?".
    const DialogBuilder<bool> builder = [&context, window, peer](const DialogSetState &,
                                                                 const DialogClose<bool> &close,
                                                                 QWidget *) -> QWidget * {
        const auto cancel = [close] {
            close(false);
        };
        const auto submit = [close] {
            close(true);
        };
        auto *label = new QLabel;
        // Only the question passes through translate; the peer text is appended afterwards and
        // stays the same in every language.
        followLanguage(label, [label, window, peer] {
            if (window)
                label->setText(
                    translate(*window, QStringLiteral("Are you sure you want to restart")) +
                    QStringLiteral(" \n") + peer);
        });
        label->setObjectName(QStringLiteral("restartText"));
        // Plain text also keeps the "\n" before the peer as a line break, which rich text would
        // fold into a space.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        return new CustomAlertDialog({
            .title = dialogTitleRow(context, DialogIconKind::warning,
                                    QColor::fromRgba(kMsgBoxErrorColor),
                                    QStringLiteral("Restart remote device")),
            .content = label,
            .actions = {cancelButton(context, cancel), okButton(context, submit)},
            .onSubmit = submit,
            .onCancel = cancel,
        });
    };
    const auto shown = dialogManager.show<bool>(builder);
    // Without an overlay there is no dialog to answer, so the function ends here and no restart is
    // requested.
    if (shown.hasError()) {
        qCWarning(lcDialogs) << "[showRestartRemoteDevice] No overlay to show the dialog on";
        co_return;
    }
    const std::optional<bool> answer = co_await shown;
    // A dialog that closes without giving an answer counts as a refusal. The window is tested
    // again because it can go while the question is open.
    if (answer.value_or(false) && window)
        co_await window->platformFFI().ffiBind().sessionRestartRemoteDevice(sessionId);
}

} // namespace lv
