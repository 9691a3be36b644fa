#pragma once

#include "reactive/coro_task.h"

#include <QString>
#include <QUuid>

namespace lv {

class OverlayDialogManager;
class PeerInfo;

// pi is read only before the dialog shows.
// Asks before restarting the peer's machine, naming its user, host and ID; OK asks the core to
// restart it.
QCoro::Task<void> showRestartRemoteDevice(const PeerInfo &pi, QString peerId, QUuid sessionId,
                                          OverlayDialogManager &dialogManager);

} // namespace lv
