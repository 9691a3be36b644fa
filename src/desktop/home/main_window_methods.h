#pragma once

// The methods other windows call on the main window (bringing it on top, the shown windows,
// connect requests, tab moves, monitor sessions, screens). Installed once by the home page; it
// stays installed for the window's life.

#include "reactive/coro_task.h"

#include <QJsonValue>
#include <QLoggingCategory>
#include <QString>

namespace lv {

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

class WindowContext;

// Installs the handler of the main window's methods on the window's multi-window facility.
void installMainWindowMethodHandler(WindowContext &context);

// Answers one method call from window fromWindowId. Throws std::invalid_argument when the
// argument of a handled method lacks a required key or has another type; the caller gets the
// error and nothing changes.
QCoro::Task<QJsonValue> handleMainWindowMethod(WindowContext &context, QString method,
                                               QJsonValue argument, int fromWindowId);

} // namespace lv
