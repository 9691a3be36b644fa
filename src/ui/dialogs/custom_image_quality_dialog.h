#pragma once

#include "reactive/coro_task.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace lv {

class FFI;
class OverlayDialogManager;

// "Custom Image Quality": the quality and frame-rate sliders for the session, starting at what the
// core holds (50 % and 30 fps when that is missing or out of range). Slider values reach the core
// a second after the slider stops; Close also sends the starting values that were never sent,
// unless a stored value could not be read: the dialog then says so and Close sends only what the
// user moved.
// Shown in the session's dialog manager.
QCoro::Task<void> customImageQualityDialog(QUuid sessionId, QString peerId, FFI &ffi,
                                           OverlayDialogManager &dialogManager);

} // namespace lv
