#pragma once

// The dialogs a session opens when the core asks the user something: signing in to the peer
// (password, OS account, second factor), elevation and waiting states, the choice of a Windows
// session, and the note asked for when a session ends. The session's message-box router and
// state handlers open them; each takes the session's dialog manager.

#include "reactive/coro_task.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace lv {

class FFI;
class OverlayDialogManager;

// Signing in to the peer.
QCoro::Task<void> enterPasswordDialog(QUuid sessionId, OverlayDialogManager &dialogManager);
QCoro::Task<void> enterUserLoginDialog(QUuid sessionId, OverlayDialogManager &dialogManager,
                                       QString osAccountDescTip, bool canRememberAccount);
QCoro::Task<void> enterUserLoginAndPasswordDialog(QUuid sessionId,
                                                  OverlayDialogManager &dialogManager,
                                                  QString osAccountDescTip,
                                                  bool canRememberAccount);
void wrongPasswordDialog(QUuid sessionId, OverlayDialogManager &dialogManager, QString type,
                         QString title, QString text);
QCoro::Task<void> enter2FaDialog(QUuid sessionId, OverlayDialogManager &dialogManager);

// Elevation, waiting and Windows sessions.
void showRequestElevationDialog(QUuid sessionId, OverlayDialogManager &dialogManager);
void showWaitUacDialog(QUuid sessionId, OverlayDialogManager &dialogManager, QString type);
void showOnBlockDialog(QUuid sessionId, QString type, QString title, QString text,
                       OverlayDialogManager &dialogManager);
void showElevationError(QUuid sessionId, QString type, QString title, QString text,
                        OverlayDialogManager &dialogManager);
void showWaitAcceptDialog(QString type, QString title, QString text,
                          OverlayDialogManager &dialogManager);
void showWindowsSessionsDialog(QString title, QString text, OverlayDialogManager &dialogManager,
                               QUuid sessionId, QString sessionsJson);

// The note asked for at the end of a session (allowAskForNoteAtEndOfConnection decides when).
// True when the user cancelled the close (or chose to reconnect); false to go on closing, also
// when no dialog was allowed.
QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(FFI &ffi,
                                                      std::optional<QString> type = std::nullopt,
                                                      std::optional<QString> title = std::nullopt,
                                                      std::optional<QString> text = std::nullopt);

} // namespace lv
