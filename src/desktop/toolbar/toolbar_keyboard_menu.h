#pragma once

// The keyboard menu of the session toolbar: keyboard modes, the local keyboard's layout type,
// input sources, view mode and this side's pointer, the mouse and keyboard switches, the
// trackpad speed and the Android keys.

#include "desktop/menus/popup_menu.h"
#include "reactive/coro_task.h"

#include <QPointer>
#include <QString>

class QWidget;

namespace lv {

class FFI;
class WindowContext;

// The entries of the keyboard menu.
QCoro::Task<QList<PopupMenuItem>> keyboardMenuChildren(QString peerId, QPointer<FFI> ffi);

// The row's button; none without the keyboard permission.
QWidget *keyboardMenuButton(WindowContext &context, const QString &peerId, FFI &ffi,
                            QWidget *parent);

} // namespace lv
