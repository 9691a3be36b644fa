/*
 * Shows a session's trackpad speed dialog and stores the chosen speed when Close is clicked. The
 * widget and the button share one holder: the widget writes each change into it, and the button's
 * coroutine reads it once, at the click. Nothing is sent to the core before that.
 */
#include "common/widgets/trackpad_speed_dialog.h"
#include "common/widgets/session_dialogs.h"

#include "common/common.h"
#include "common/widgets/dialog_button.h"
#include "common/widgets/msg_box.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/trackpad_speed_widget.h"
#include "common/window_context.h"
#include "generated_bridge.h"
#include "models/ffi.h"
#include "models/input_model.h"
#include "models/native_model.h"
#include "reactive/tasks.h"

#include <memory>

namespace lv {

namespace {

// Takes its arguments by value because they are used after the click handler has returned. ffi is
// tested again after each wait, as the session's model may be gone by then.
QCoro::Task<void> storeAndClose(QPointer<FFI> ffi, QUuid sessionId, int initial,
                                std::shared_ptr<SimpleWrapper<int>> speed)
{
    if (!ffi)
        co_return;
    const int value = speed->value;
    // The core is called only for a changed value within 10..1000: a dialog opened and closed at
    // 100 just goes away.
    if (value >= TrackpadSpeedWidget::kMin && value <= TrackpadSpeedWidget::kMax &&
        value != initial) {
        co_await ffi->context().platformFFI().ffiBind().sessionSetTrackpadSpeed(sessionId, value);
        if (!ffi)
            co_return;
        co_await ffi->inputModel->updateTrackpadSpeed();
        if (!ffi)
            co_return;
    }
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
    co_return;
}

} // namespace lv
