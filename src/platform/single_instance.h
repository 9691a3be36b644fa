#pragma once

#include "reactive/coro_task.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace lv::platform {

// One running program per user: the first start claims the program's place (an exclusive lock
// on a file beside the socket) and listens on a local socket at once; later starts hand their
// link to it and end. The lock is the one decision between starts at the same moment, and what
// tells a socket file a crashed instance left (nobody holds its lock) from a running one's. The
// socket lives in a directory only the user can enter, and the server talks only to peers of the
// same user (checked with the socket's peer credentials), so no other account can inject links.
//
// A message is one UTF-8 line; the server answers with one line: "ok\n" once its program has taken
// it, "refused <why>\n" when its program read it and refuses it (a link or peer ID it will not
// open; only the running program knows the product's scheme), "ending\n" once its program has
// begun to end, or "failed\n" while its program's start has failed and shows why (it takes
// nothing then). A later start sends its link, or
// else its command-line arguments (argumentsMessage), so that a plain start brings the running
// program to the front and "--connect ID" opens the session there. Only a start that holds the
// claim runs as the program itself: one whose message the running program did not take (too
// long, refused, no answer) must end, or the user's data folder would have two programs.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // The longest line the server takes, its line break included.
    static constexpr qsizetype kMaxMessageSize = 64 * 1024;
    // The longest answer a later start reads, its line break included, and the longest reason a
    // refusal carries (in characters; a longer one is cut).
    static constexpr qsizetype kMaxAnswerSize = 1024;
    static constexpr qsizetype kMaxRefusalLength = 300;

    // directory: where the socket lives (see defaultDirectory); name: the socket's file name.
    SingleInstance(QString directory, QString name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // "$XDG_RUNTIME_DIR/lumivane", or a per-user directory under the temporary folder.
    static QString defaultDirectory();
    // Creates the directory with mode 0700 when missing; false when it exists but is not a
    // directory of this user that no one else may enter (a mode it owns is tightened).
    static bool ensurePrivateDirectory(const QString &directory);
    // The uid of the process at the other end of a connected local socket.
    static std::optional<uid_t> peerUid(qintptr socketDescriptor);

    QString socketPath() const;

    enum class Claim {
        Won,           // this object holds the place (and listens, unless listening failed)
        HeldByAnother, // another instance holds it: this start hands its message over
        Unavailable,   // the directory is unsafe or the lock cannot be had
    };
    // Claims the place of the running instance and, once won, listens at once. The claim lasts
    // as long as this object (see keepClaimUntilExit). Whatever socket file is there when the
    // claim is won is a gone instance's and is replaced; one of an instance that still holds its
    // claim is never touched. A won claim is kept even when listening fails: later starts then
    // cannot hand anything over, but nor do they run as a second program.
    Claim claim();
    // Claims, and answers whether this object now listens as the running instance.
    bool listen() { return claim() == Claim::Won && isListening(); }
    bool isListening() const;

    // Gives the place up: stops listening and frees the claim for a later start to win.
    void release();
    // The program has begun to end: from now on later starts are answered "ending" and their
    // messages are not taken, so that they wait for the claim rather than being lost.
    void setEnding();
    // The program's start failed and it shows why until its user closes it: it keeps the claim
    // (its core may still run on the data folder), and later starts are answered "failed" and
    // end rather than wait for it or run beside it. Its end, once it comes, is answered "ending".
    void setFailed();
    // Called from a receiver of messageReceived while it handles the message: the program refuses
    // it, and the later start that sent it is told why (one line, control characters dropped).
    void refuseMessage(const QString &why);
    // The claim outlives this object and ends with the process: what the process still does
    // after it (its core's last writes) is over before a later start takes the data folder.
    void keepClaimUntilExit() { m_keepClaim = true; }

    // What became of a message handed to the running instance.
    struct Handover
    {
        enum class Outcome {
            Taken,         // the running instance confirmed taking it
            NobodyListens, // no instance runs: the caller is the first
            NotTaken,      // an instance runs but did not take it; reason says why
            Ending,        // the running instance is ending: it took nothing, its claim ends soon
            Refused,       // the running program read it and refuses it; reason is its own words
            StartFailed,   // the running program's start failed: it takes nothing and serves no one
        };
        Outcome outcome = Outcome::NobodyListens;
        QString reason;
        // Not taken because the connection closed without an answer: the instance refused the
        // message, or it closed its socket as it ended.
        bool dropped = false;
    };
    // Hands message to the running instance. A message it would refuse (a line longer than
    // kMaxMessageSize, or more than one line) is never sent.
    static QCoro::Task<Handover>
    forward(QString socketPath, QString message,
            std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // What a whole answer line (its line break included) says. One that cannot be read (an
    // unknown word, a second line, a refusal without a reason or with control characters or bytes
    // that are not UTF-8, more than kMaxAnswerSize bytes) is NotTaken with a reason that says so:
    // the start ends with an error rather than guess that its request was taken.
    static Handover answerOf(const QByteArray &answer);

    // The message carrying a start's command-line arguments, and the arguments back from such a
    // message (none for any other message, a link for instance).
    static QString argumentsMessage(const QStringList &args);
    static std::optional<QStringList> argumentsOf(const QString &message);

    // The uid whose connections are accepted; the process's own unless changed (tests).
    void setAllowedUid(uid_t uid) { m_allowedUid = uid; }

signals:
    void messageReceived(const QString &message);
    // A connection was dropped: another user's, an oversized message, or too slow.
    void connectionRefused(const QString &reason);
    // A later start came while the program's failed start shows why (setFailed): it was answered
    // so and took nothing, and its user, who wants the program, should be shown that box.
    void startWantedWhileFailed();

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);
    void refuse(QLocalSocket *socket, const QString &reason);

    QString m_directory;
    QString m_name;
    QLocalServer *m_server = nullptr;
    int m_claimFd = -1;
    bool m_keepClaim = false;
    enum class State { Serving, Ending, StartFailed };
    State m_state = State::Serving;
    // The refusal of the message being handled, set through refuseMessage.
    std::optional<QString> m_refusal;
    uid_t m_allowedUid;
};

} // namespace lv::platform
