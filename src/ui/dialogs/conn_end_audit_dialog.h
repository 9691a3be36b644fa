#pragma once

// The note the user may attach to the account server's audit record of a connection when it
// ends, the in-session note dialog, the note input field they share, and the session toolbar's
// close action that offers the end-of-connection note. allowAskForNoteAtEndOfConnection and
// showConnEndAuditDialogCloseCanceled are declared with the other session dialogs.

#include "reactive/coro_task.h"

#include <QPlainTextEdit>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>

namespace lv {

class FFI;
class TextEditingController;
class WindowContext;

// The multi-line note input: Enter inserts a line break at the caret instead of confirming the
// dialog, Escape is reported (escapePressed); both are consumed on press and release. The keypad's
// Enter and every other key pass on. At most kMaxLength characters.
class NoteTextField : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int kMaxLength = 256;
    static constexpr int kMinLines = 5;

    NoteTextField(WindowContext &context, TextEditingController &controller,
                  QWidget *parent = nullptr);

signals:
    void escapePressed();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Answers whether the key is one the field keeps to itself.
    static bool ownKey(const QKeyEvent *event);
    void followEdit();

    bool m_syncing = false;
};

NoteTextField *buildNoteTextField(WindowContext &context, TextEditingController &controller);

// PUT {"guid", "note"} to the account server's "/api/audit". Failures are only logged.
QCoro::Task<void> updateAuditNoteByGuid(WindowContext &context, QString guid, QString note);

// How long sending a confirmed note waits for the account server (out of sight) before giving up.
void setAuditNoteWaitForTesting(std::chrono::milliseconds wait);

// The session's note dialog: starts with the note the core last sent for the connection; OK hands
// the core the note as the field holds it (untrimmed, also when empty), Cancel and Escape send
// nothing. When the last note cannot be read the dialog opens empty, says so, and OK sends only a
// note the user wrote. Shown in the session's dialog manager beside any dialog already open.
QCoro::Task<void> showAuditDialog(FFI &ffi);

// Whether the session's closing note (showConnEndAuditDialogCloseCanceled) asks now: on the screen,
// unanswered. A later close of the session, of its tab or of its window brings it forward and
// leaves the close to its answer: asking again would drop what the user typed.
bool connectionNoteAsks(FFI &ffi);

// The session toolbar's close: the note when it may be asked for, else the plain confirmation.
QCoro::Task<void> clientClose(QUuid sessionId, FFI &ffi);

// The note for the session of the tab keyed peerId before that tab closes; true stops the close.
// sessionOfTab gives the session object of the tab with a key (null without such a tab or
// session). Every failure answers false.
QCoro::Task<bool>
desktopTryShowTabAuditDialogCloseCancelled(QString peerId,
                                           std::function<FFI *(const QString &key)> sessionOfTab);

} // namespace lv
