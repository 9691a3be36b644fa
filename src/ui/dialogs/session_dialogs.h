#pragma once

// The presenter of a session's prompts: message boxes, toasts, sign-in and elevation dialogs, all
// shown in the session's own overlay dialog manager. The page that shows the session installs it;
// it also takes the session's screenshot and print-job events, which end in dialogs.

#include "models/session/session_prompts.h"

#include <QObject>
#include <QPointer>

namespace lv {

class FFI;
class OverlayDialogManager;

class SessionDialogs : public QObject, public SessionPrompts
{
    Q_OBJECT
public:
    // The presenter installed in ffi, installing one first when ffi has none (or another kind).
    static SessionDialogs &of(FFI &ffi);

    OverlayDialogManager &manager() const { return *m_manager; }

    void messageBox(const MessageBoxPrompt &box) override;
    void toast(const ToastPrompt &toast) override;
    void loading(const QString &text, std::function<void()> onCancel) override;
    void dismissAll() override;
    void dismiss(const QString &tag) override;
    void askPassword(const QUuid &sessionId) override;
    void askSecondFactor(const QUuid &sessionId) override;
    void askOsAccount(const QUuid &sessionId, const QString &tip, bool canRemember,
                      bool withPassword) override;
    void wrongPassword(const QUuid &sessionId, const QString &type, const QString &title,
                       const QString &text) override;
    void waitForAccept(const QString &type, const QString &title, const QString &text) override;
    void blockedByElevation(const QUuid &sessionId, const QString &type, const QString &title,
                            const QString &text) override;
    void waitForUac(const QUuid &sessionId, const QString &type) override;
    void elevationError(const QUuid &sessionId, const QString &type, const QString &title,
                        const QString &text) override;
    void chooseWindowsSession(const QUuid &sessionId, const QString &title, const QString &text,
                              const QString &sessionsJson) override;
    void waitingForImage(const QString &tag, const QString &type, const QString &title,
                         const QString &text, std::function<void()> onCancel) override;
    reactive::Future<std::optional<RelayHintAnswer>> relayHint(const QString &tag,
                                                               const QString &type,
                                                               const QString &title,
                                                               const QString &message) override;
    QCoro::Task<bool> askConnectionNote(QString type, QString title, QString text) override;

private:
    friend QString sessionPeerOf(const OverlayDialogManager &manager);
    explicit SessionDialogs(FFI &ffi);

    QPointer<FFI> m_ffi;
    OverlayDialogManager *m_manager;
};

// The session's dialog manager (installing the presenter when none is).
OverlayDialogManager &sessionDialogManager(FFI &ffi);

// The peer of the session whose dialogs manager shows; empty for dialogs of no session (the
// window's own), or once the session has gone. A dialog's close of its session's tab names it
// (closeSessionTab): the dialog may be answered while another tab is selected.
QString sessionPeerOf(const OverlayDialogManager &manager);

} // namespace lv
