#pragma once

// What a session asks or tells its user. The models decide what to ask and what each answer does;
// the view that shows the session installs a presenter (FFI::setPrompts) that draws the prompts.
// Until one is installed, a prompt is dropped with a log line.

#include "reactive/coro_task.h"
#include "reactive/future.h"

#include <QPointF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace lv {

// A box for one of the core's message types; the type decides its buttons, icon and colour.
struct MessageBoxPrompt
{
    QUuid sessionId;
    QString type;
    QString title;
    QString text;
    QString link;
    // When absent the type decides: no Cancel for errors, "nocancel" types and "restarting".
    std::optional<bool> hasCancel{};
    // When set, the box offers Reconnect, which calls it (never with forceRelay today).
    std::function<void(bool forceRelay)> reconnect{};
    // Whole seconds the Reconnect button counts down from.
    std::optional<int> reconnectTimeout{};
};

// A short message over the window's content that goes by itself.
struct ToastPrompt
{
    QString text;
    int durationMs = 3000;
    // A spinner instead of the text.
    bool loading = false;
    bool error = false;
    bool closeOnClick = false;
    // Replaces the window's earlier single toast.
    bool single = false;
    // Where over the window (-1 the left or top edge, 1 the right or bottom one); low in the
    // middle when absent.
    std::optional<QPointF> alignment{};
};

// The buttons of the relay hint.
enum class RelayHintAnswer { close, retry, viaRelay };

class SessionPrompts
{
public:
    virtual ~SessionPrompts();

    // Replaces every open prompt of the session with the box.
    virtual void messageBox(const MessageBoxPrompt &box) = 0;
    virtual void toast(const ToastPrompt &toast) = 0;
    // A waiting box; its Cancel (and Esc) dismisses every prompt, then calls onCancel. The box
    // shows the translation of text, in the window's language.
    virtual void loading(const QString &text, std::function<void()> onCancel) = 0;
    // Closes every open prompt of the session, unanswered.
    virtual void dismissAll() = 0;
    // Closes the prompt shown under tag, unanswered.
    virtual void dismiss(const QString &tag) = 0;

    // Signing in to the peer: each prompt sends its answer to the core itself.
    virtual void askPassword(const QUuid &sessionId) = 0;
    virtual void askSecondFactor(const QUuid &sessionId) = 0;
    // The OS account of the peer, with its password when withPassword.
    virtual void askOsAccount(const QUuid &sessionId, const QString &tip, bool canRemember,
                              bool withPassword) = 0;
    virtual void wrongPassword(const QUuid &sessionId, const QString &type, const QString &title,
                               const QString &text) = 0;

    // Elevation, waiting and the choice of a Windows session.
    virtual void waitForAccept(const QString &type, const QString &title, const QString &text) = 0;
    virtual void blockedByElevation(const QUuid &sessionId, const QString &type,
                                    const QString &title, const QString &text) = 0;
    virtual void waitForUac(const QUuid &sessionId, const QString &type) = 0;
    virtual void elevationError(const QUuid &sessionId, const QString &type, const QString &title,
                                const QString &text) = 0;
    // title and text are translated by the box, in the window's language.
    virtual void chooseWindowsSession(const QUuid &sessionId, const QString &title,
                                      const QString &text, const QString &sessionsJson) = 0;

    // The box shown until the first frame, under tag; its Cancel closes it, then calls onCancel.
    virtual void waitingForImage(const QString &tag, const QString &type, const QString &title,
                                 const QString &text, std::function<void()> onCancel) = 0;
    // The relay hint under tag ("relay-hint2" offers the relay first and no forced-relay retry);
    // answers with the button pressed, or nothing when the box went unanswered.
    virtual reactive::Future<std::optional<RelayHintAnswer>> relayHint(const QString &tag,
                                                                       const QString &type,
                                                                       const QString &title,
                                                                       const QString &message) = 0;
    // Asks for the note kept with the connection's audit record, when that is allowed. Answers
    // whether the user cancelled the close (or chose to reconnect).
    virtual QCoro::Task<bool> askConnectionNote(QString type, QString title, QString text) = 0;
};

} // namespace lv
