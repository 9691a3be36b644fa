/*
 * Shows the speed editor and, when Close is pressed, stores a changed speed before the dialogs are
 * dismissed. The editor and the button's handler share one value through a shared pointer, so the
 * handler reads the latest edit without asking the widget.
 */
#include "ui/dialogs/trackpad_speed_dialog.h"
#include "ui/dialogs/session_dialogs.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "reactive/tasks.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/dialogs/msg_box.h"
#include "ui/dialogs/trackpad_speed_widget.h"
#include "ui/overlays/overlay_dialog_manager.h"

#include <memory>

namespace lv {

namespace {

// The core is written first and the input model updated afterwards, so a failed write throws
// before the model is touched. The session may end during the write, hence the second check.
QCoro::Task<void> storeSpeed(QPointer<FFI> ffi, QUuid sessionId, int value)
{
    if (!ffi)
        co_return;
    co_await ffi->context().platformFFI().ffiBind().sessionSetTrackpadSpeed(sessionId, value);
    if (ffi)
        co_await ffi->inputModel->updateTrackpadSpeed();
}

QCoro::Task<void> storeAndClose(QPointer<FFI> ffi, QUuid sessionId, int initial,
                                std::shared_ptr<SimpleWrapper<int>> speed)
{
    if (!ffi)
        co_return;
    const int value = speed->value;
    // Only a real change within the widget's range is written: starting from 100, a move to 150
    // and back to 100 sends nothing.
    if (value >= TrackpadSpeedWidget::kMin && value <= TrackpadSpeedWidget::kMax &&
        value != initial) {
        // A speed the core does not take, or not soon, is not kept, and the dialog closes all
        // the same.
        try {
            co_await reactive::closingStep(storeSpeed(ffi, sessionId, value),
                                           "store the trackpad speed");
        } catch (const std::exception &e) {
            qCWarning(lcDialogs).noquote() << "Cannot store the trackpad speed:" << e.what();
        }
        if (!ffi)
            co_return;
    }
    // Reached after a failed store too, because the exception is caught above.
    sessionDialogManager(*ffi).dismissAll();
}

} // namespace

QCoro::Task<void> trackpadSpeedDialog(QUuid sessionId, FFI &ffiIn)
{
    const QPointer<FFI> ffi(&ffiIn);
    WindowContext &context = ffiIn.context();
    const int initial = ffiIn.inputModel->trackpadSpeed();
    auto speed = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{initial});
    auto *widget = new TrackpadSpeedWidget(speed);
    auto *close = dialogButton(context, QStringLiteral("Close"), [ffi, sessionId, initial, speed] {
        reactive::spawn(storeAndClose(ffi, sessionId, initial, speed), "store trackpad speed");
    });
    msgBoxCommon(sessionDialogManager(ffiIn), QStringLiteral("Trackpad speed"), widget, {close});
    // Nothing is awaited, so the task is done once the dialog has been set up, not when the user
    // closes it.
    co_return;
}

} // namespace lv
