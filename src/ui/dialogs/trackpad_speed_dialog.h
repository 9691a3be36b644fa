#pragma once

// The trackpad speed dialog of the session's keyboard menu: edits the speed the session's input
// model uses and stores a changed speed in the core.

#include "reactive/coro_task.h"

#include <QUuid>

namespace lv {

class FFI;

QCoro::Task<void> trackpadSpeedDialog(QUuid sessionId, FFI &ffi);

} // namespace lv
