/*
 * Turns each kind of session request into a single msgBox call, where the type string and the
 * texts tell the requests apart. The coroutine forms finish as soon as msgBox returns, so awaiting
 * one does not wait for the user's answer. The two functions about a note at the end of a
 * connection show nothing and answer false.
 */
#include "common/widgets/peer_dialogs.h"

#include "common/widgets/msg_box.h"

// Until each dialog has its own form, a request shows the plain box of its type.

namespace lv {

// The task carries no result: what the user enters does not come back to the caller through it.
QCoro::Task<void> enterPasswordDialog(QUuid sessionId, OverlayDialogManager &dialogManager)
{
    msgBox(sessionId, QStringLiteral("input-password"), QStringLiteral("Password Required"),
           QString(), QString(), dialogManager);
    co_return;
}

// The unnamed text and flag are not read, so the box looks the same whatever the caller passes for
// them.
QCoro::Task<void> enterUserLoginDialog(QUuid sessionId, OverlayDialogManager &dialogManager,
                                       QString, bool)
{
    msgBox(sessionId, QStringLiteral("session-login"), QStringLiteral("Login"), QString(),
           QString(), dialogManager);
    co_return;
}

// Shares the title of the plain login request; only the type string marks that a password is
// wanted as well.
QCoro::Task<void> enterUserLoginAndPasswordDialog(QUuid sessionId,
                                                  OverlayDialogManager &dialogManager, QString,
                                                  bool)
{
    msgBox(sessionId, QStringLiteral("session-login-password"), QStringLiteral("Login"),
           QString(), QString(), dialogManager);
    co_return;
}

// Type, title and text go through unchanged, so the caller decides which kind of box appears.
void wrongPasswordDialog(QUuid sessionId, OverlayDialogManager &dialogManager, QString type,
                         QString title, QString text)
{
    msgBox(sessionId, type, title, text, QString(), dialogManager);
}

QCoro::Task<void> enter2FaDialog(QUuid sessionId, OverlayDialogManager &dialogManager)
{
    msgBox(sessionId, QStringLiteral("input-2fa"), QStringLiteral("2FA code"), QString(),
           QString(), dialogManager);
    co_return;
}

void showRequestElevationDialog(QUuid sessionId, OverlayDialogManager &dialogManager)
{
    msgBox(sessionId, QStringLiteral("elevation"), QStringLiteral("Request Elevation"),
           QString(), QString(), dialogManager);
}

// Only the type comes from the caller; title and text are fixed.
void showWaitUacDialog(QUuid sessionId, OverlayDialogManager &dialogManager, QString type)
{
    msgBox(sessionId, type, QStringLiteral("Wait"), QStringLiteral("wait_accept_uac_tip"),
           QString(), dialogManager);
}

void showOnBlockDialog(QUuid sessionId, QString type, QString title, QString text,
                       OverlayDialogManager &dialogManager)
{
    msgBox(sessionId, type, title, text, QString(), dialogManager);
}

void showElevationError(QUuid sessionId, QString type, QString title, QString text,
                        OverlayDialogManager &dialogManager)
{
    msgBox(sessionId, type, title, text, QString(), dialogManager);
}

// There is no session parameter here, so the box is requested with a null session id.
void showWaitAcceptDialog(QString type, QString title, QString text,
                          OverlayDialogManager &dialogManager)
{
    msgBox(QUuid(), type, title, text, QString(), dialogManager);
}

// The type is fixed to "info" and the last argument is ignored: only the title and the text reach
// the box.
void showWindowsSessionsDialog(QString title, QString text, OverlayDialogManager &dialogManager,
                               QUuid sessionId, QString)
{
    msgBox(sessionId, QStringLiteral("info"), title, text, QString(), dialogManager);
}

// Neither argument is read, so a null FFI gets the same answer.
bool allowAskForNoteAtEndOfConnection(FFI *, bool)
{
    return false;
}

QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(FFI &, std::optional<QString>,
                                                      std::optional<QString>,
                                                      std::optional<QString>)
{
    co_return false;
}

} // namespace lv
