#pragma once

// The session toolbar's small dialogs for the peer's operating-system account: the OS password
// (with automatic log-on), the OS account of a peer without a screen of its own, and the
// confirmation before the two sides swap roles. What they collect is stored by the core as
// options of the session's peer. A dialog whose stored values could not be read says so and
// stores only the values the user changed.

#include "reactive/coro_task.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace lv {

class OverlayDialogManager;

// login: also pass a non-empty password to the peer's log-on screen. closeCallback runs once the
// dialog has ended, however it ends: at once on OK and on Cancel, and also when it is dismissed
// with the session's other dialogs or could not be shown.
QCoro::Task<void> showSetOSPassword(QUuid sessionId, bool login,
                                    OverlayDialogManager &dialogManager,
                                    std::optional<QString> osPassword,
                                    std::function<void()> closeCallback);
QCoro::Task<void> showSetOSAccount(QUuid sessionId, OverlayDialogManager &dialogManager);
QCoro::Task<void> showConfirmSwitchSidesDialog(QUuid sessionId, QString peerId,
                                               OverlayDialogManager &dialogManager);

} // namespace lv
