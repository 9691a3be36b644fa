#include "platform/single_instance.h"

#include <QCoro/QCoroLocalSocket>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace lv::platform {

Q_LOGGING_CATEGORY(lcSingleInstance, "lumivane.singleinstance")

namespace {

constexpr char kAck[] = "ok\n";
constexpr char kEnding[] = "ending\n";
constexpr char kStartFailed[] = "failed\n";
constexpr char kRefusedWord[] = "refused ";
// A client that has not sent its line by then is dropped, so that it cannot hold the server.
constexpr int kClientTimeoutMs = 10000;

} // namespace

SingleInstance::SingleInstance(QString directory, QString name, QObject *parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_name(std::move(name))
    , m_allowedUid(geteuid())
{}

SingleInstance::~SingleInstance()
{
    if (m_keepClaim) {
        // The lock's descriptor stays open; the kernel frees the claim as the process ends.
        delete m_server;
        m_server = nullptr;
        return;
    }
    release();
}

void SingleInstance::release()
{
    // The socket goes first (closing the server removes its file): once the claim is free, a
    // later start puts its own socket there, which this one must not then remove.
    delete m_server;
    m_server = nullptr;
    if (m_claimFd >= 0)
        ::close(std::exchange(m_claimFd, -1));
}

QString SingleInstance::defaultDirectory()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir(QString::fromLocal8Bit(runtime)).filePath(QStringLiteral("lumivane"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("lumivane-%1").arg(geteuid()));
}

bool SingleInstance::ensurePrivateDirectory(const QString &directory)
{
    const QByteArray path = QFile::encodeName(directory);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcSingleInstance) << "Cannot create" << directory << strerror(errno);
        return false;
    }
    struct stat info
    {};
    // lstat: a symbolic link planted in a shared folder must not redirect the socket.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        qCWarning(lcSingleInstance) << directory << "is not a directory";
        return false;
    }
    if (info.st_uid != geteuid()) {
        qCWarning(lcSingleInstance) << directory << "belongs to another user";
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        qCWarning(lcSingleInstance) << "Cannot make" << directory << "private";
        return false;
    }
    return true;
}

std::optional<uid_t> SingleInstance::peerUid(qintptr socketDescriptor)
{
    struct ucred credentials
    {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials))
        return std::nullopt;
    return credentials.uid;
}

QString SingleInstance::argumentsMessage(const QStringList &args)
{
    // A JSON array: it starts with '[', which no link does, and keeps every argument on the one
    // line whatever it holds.
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact));
}

std::optional<QStringList> SingleInstance::argumentsOf(const QString &message)
{
    if (!message.startsWith(QLatin1Char('[')))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList args;
    for (const QJsonValue &value : document.array()) {
        if (!value.isString())
            return std::nullopt;
        args << value.toString();
    }
    return args;
}

QString SingleInstance::socketPath() const
{
    return QDir(m_directory).filePath(m_name);
}

SingleInstance::Claim SingleInstance::claim()
{
    if (m_claimFd >= 0)
        return Claim::Won;
    if (!ensurePrivateDirectory(m_directory))
        return Claim::Unavailable;
    // Close-on-exec: a process this one starts must not inherit the lock and hold it after
    // this one has ended.
    const QByteArray lockPath = QFile::encodeName(socketPath() + QStringLiteral(".lock"));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qCWarning(lcSingleInstance) << "Cannot open" << lockPath << strerror(errno);
        return Claim::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Claim::HeldByAnother;
        qCWarning(lcSingleInstance) << "Cannot lock" << lockPath << strerror(error);
        return Claim::Unavailable;
    }
    m_claimFd = fd;
    // With the claim held, a socket file there is one a gone instance left.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        qCWarning(lcSingleInstance)
            << "Cannot listen on" << socketPath() << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return Claim::Won;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return Claim::Won;
}

void SingleInstance::setEnding()
{
    m_state = State::Ending;
}

void SingleInstance::setFailed()
{
    if (m_state == State::Serving)
        m_state = State::StartFailed;
}

void SingleInstance::refuseMessage(const QString &why)
{
    QString line;
    for (QChar c : why) {
        if (c.category() != QChar::Other_Control)
            line += c;
    }
    line = line.trimmed();
    // At most three bytes of UTF-8 for each character: the answer stays within kMaxAnswerSize.
    if (line.size() > kMaxRefusalLength)
        line.truncate(line.at(kMaxRefusalLength - 1).isHighSurrogate() ? kMaxRefusalLength - 1
                                                                       : kMaxRefusalLength);
    m_refusal = line.isEmpty() ? QStringLiteral("no reason given") : line;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        const std::optional<uid_t> uid = peerUid(socket->socketDescriptor());
        if (!uid || *uid != m_allowedUid) {
            refuse(socket, uid ? QStringLiteral("connection of uid %1").arg(*uid)
                               : QStringLiteral("connection without credentials"));
            continue;
        }
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket,
                [this, socket] { refuse(socket, QStringLiteral("no message in time")); });
        timer->start(kClientTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void SingleInstance::onReadyRead(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxMessageSize)
            refuse(socket, QStringLiteral("message too long"));
        return;
    }
    const QByteArray line = socket->readLine(kMaxMessageSize + 1);
    if (!line.endsWith('\n')) {
        refuse(socket, QStringLiteral("message too long"));
        return;
    }
    socket->disconnect(this);
    for (QTimer *timer : socket->findChildren<QTimer *>())
        timer->stop();
    QByteArray answer = kAck;
    bool wantedWhileFailed = false;
    if (m_state == State::Ending) {
        answer = kEnding;
    } else if (m_state == State::StartFailed) {
        answer = kStartFailed;
        wantedWhileFailed = true;
    } else {
        // The receivers handle it now, and may refuse it: the answer says what they did.
        m_refusal.reset();
        emit messageReceived(QString::fromUtf8(line.chopped(1)));
        if (const std::optional<QString> refusal = std::exchange(m_refusal, std::nullopt))
            answer = kRefusedWord + refusal->toUtf8() + '\n';
    }
    socket->write(answer);
    socket->flush();
    socket->disconnectFromServer();
    // After the answer: a receiver that shows a window must not hold the start waiting for it.
    if (wantedWhileFailed)
        emit startWantedWhileFailed();
}

void SingleInstance::refuse(QLocalSocket *socket, const QString &reason)
{
    qCWarning(lcSingleInstance).noquote() << "Refused" << reason;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emit connectionRefused(reason);
}

QCoro::Task<SingleInstance::Handover> SingleInstance::forward(QString socketPath, QString message,
                                                              std::chrono::milliseconds timeout)
{
    using Outcome = Handover::Outcome;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // No socket, or nobody listening on it, fails at once; waiting for a connection that can no
    // longer come would hold up every first start for the whole timeout.
    if (socket.state() == QLocalSocket::UnconnectedState)
        co_return Handover{Outcome::NobodyListens, {}};
    // From here on an instance listens: whatever goes wrong, this start is not the first.
    if (!co_await qCoro(socket).waitForConnected(timeout))
        co_return Handover{Outcome::NotTaken, QStringLiteral("the running program did not answer")};
    QByteArray line = message.toUtf8();
    if (line.contains('\n')) {
        socket.abort();
        co_return Handover{Outcome::NotTaken, QStringLiteral("the message holds a line break")};
    }
    if (line.size() >= kMaxMessageSize) {
        socket.abort();
        co_return Handover{Outcome::NotTaken,
                           QStringLiteral("the arguments are too long (%1 bytes; the running "
                                          "program takes at most %2)")
                               .arg(line.size())
                               .arg(kMaxMessageSize - 1)};
    }
    line.append('\n');
    socket.write(line);
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() <= kMaxAnswerSize) {
        if (socket.bytesAvailable() == 0) {
            // A refused client is dropped without an answer.
            if (socket.state() != QLocalSocket::ConnectedState)
                break;
            if (!co_await qCoro(socket).waitForReadyRead(timeout))
                break;
        }
        if (!socket.isOpen())
            break;
        reply += socket.readAll();
    }
    if (reply.isEmpty()) {
        Handover handover{
            Outcome::NotTaken,
            QStringLiteral("the running program did not confirm taking the arguments")};
        handover.dropped = socket.state() != QLocalSocket::ConnectedState;
        co_return handover;
    }
    co_return answerOf(reply);
}

SingleInstance::Handover SingleInstance::answerOf(const QByteArray &answer)
{
    using Outcome = Handover::Outcome;
    if (answer == kAck)
        return {Outcome::Taken, {}};
    if (answer == kEnding)
        return {Outcome::Ending, QStringLiteral("the running program is ending")};
    if (answer == kStartFailed)
        return {Outcome::StartFailed, QStringLiteral("the program could not start")};
    const Handover unreadable{Outcome::NotTaken,
                              QStringLiteral("the running program gave an answer this start "
                                             "cannot read")};
    if (answer.size() > kMaxAnswerSize || !answer.endsWith('\n') ||
        answer.indexOf('\n') != answer.size() - 1 || !answer.startsWith(kRefusedWord))
        return unreadable;
    const QByteArray bytes = answer.mid(qsizetype(sizeof(kRefusedWord)) - 1).chopped(1);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString reason = decoder.decode(bytes);
    if (decoder.hasError() || reason.trimmed().isEmpty())
        return unreadable;
    for (QChar c : reason) {
        if (c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter)
            return unreadable;
    }
    return {Outcome::Refused, reason};
}

} // namespace lv::platform
