// The single-instance socket: the claim of the program's place, links forwarded by a later start,
// the answers of a program that is ending, whose start failed or that refuses what it was handed,
// the private directory, and connections that are refused.

#include "platform/single_instance.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <utility>

using namespace lv::platform;

namespace {

using Outcome = SingleInstance::Handover::Outcome;
using Claim = SingleInstance::Claim;

SingleInstance::Handover run(QCoro::Task<SingleInstance::Handover> task)
{
    std::optional<SingleInstance::Handover> out;
    auto waiter = [&]() -> QCoro::Task<void> {
        out = co_await std::move(task);
    };
    auto w = waiter();
    if (!QTest::qWaitFor([&] { return out.has_value(); }, 20000))
        throw std::runtime_error("the task did not finish");
    return *out;
}

mode_t modeOf(const QString &path)
{
    struct stat info
    {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void linkReachesTheRunningInstance()
    {
        QTemporaryDir base;
        const QString dir = base.filePath("sock");
        SingleInstance server(dir, "links");
        QSignalSpy received(&server, &SingleInstance::messageReceived);
        // Nobody listens yet: the first start must run itself.
        QCOMPARE(run(SingleInstance::forward(server.socketPath(), "lumivane://connect/1")).outcome,
                 Outcome::NobodyListens);
        QVERIFY(server.listen());
        QCOMPARE(modeOf(dir), mode_t(0700));

        const QString link = QStringLiteral("lumivane://connect/1?key=\u0436");
        QCOMPARE(run(SingleInstance::forward(server.socketPath(), link)).outcome, Outcome::Taken);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toString(), link);
        QCOMPARE(run(SingleInstance::forward(server.socketPath(), "second")).outcome,
                 Outcome::Taken);
        QTRY_COMPARE(received.size(), 2);
    }

    // The first start of a session finds nobody: it learns so at once, not after the timeout
    // (here far longer than the test waits for an answer).
    void nobodyListeningAnswersAtOnce_data()
    {
        QTest::addColumn<bool>("staleFile");
        QTest::newRow("no socket") << false;
        QTest::newRow("a file nobody listens on") << true;
    }
    void nobodyListeningAnswersAtOnce()
    {
        QFETCH(bool, staleFile);
        QTemporaryDir base;
        const QString dir = base.filePath("sock");
        QVERIFY(SingleInstance::ensurePrivateDirectory(dir));
        if (staleFile) {
            QFile leftover(QDir(dir).filePath("links"));
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        QCOMPARE(
            run(SingleInstance::forward(QDir(dir).filePath("links"), "x", std::chrono::minutes(10)))
                .outcome,
            Outcome::NobodyListens);
    }

    // What a gone instance left where the socket goes is replaced by the one that wins the claim:
    // whether a socket is stale is told by its lock, never by whether something answers on it.
    void staleSocketIsReplaced_data()
    {
        QTest::addColumn<QString>("leftover");
        QTest::newRow("a plain file") << "file";
        QTest::newRow("a socket nobody listens on") << "socket";
        QTest::newRow("a socket listened on without the claim") << "listening";
    }
    void staleSocketIsReplaced()
    {
        QFETCH(QString, leftover);
        QTemporaryDir base;
        const QString dir = base.filePath("sock");
        QVERIFY(SingleInstance::ensurePrivateDirectory(dir));
        const QByteArray path = QFile::encodeName(QDir(dir).filePath("links"));
        int leftSocket = -1;
        const auto closeLeftSocket = qScopeGuard([&] {
            if (leftSocket >= 0)
                ::close(leftSocket);
        });
        if (leftover == QLatin1String("file")) {
            QFile stale(QString::fromLocal8Bit(path));
            QVERIFY(stale.open(QIODevice::WriteOnly));
        } else {
            leftSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(leftSocket >= 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            QCOMPARE(
                ::bind(leftSocket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)),
                0);
            if (leftover == QLatin1String("listening"))
                QCOMPARE(::listen(leftSocket, 4), 0);
            else
                ::close(std::exchange(leftSocket, -1));
        }
        SingleInstance server(dir, "links");
        QCOMPARE(server.claim(), Claim::Won);
        QVERIFY(server.isListening());
        QSignalSpy received(&server, &SingleInstance::messageReceived);
        QCOMPARE(run(SingleInstance::forward(server.socketPath(), "x")).outcome, Outcome::Taken);
        QTRY_COMPARE(received.size(), 1);
    }

    // The place is one instance's at a time: a second one on the same directory does not win
    // it while the first holds it, and does once the first has gone or given it up (its socket
    // with it).
    void theClaimIsExclusive_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("the first destroyed") << true;
        QTest::newRow("the first gives it up") << false;
    }
    void theClaimIsExclusive()
    {
        QFETCH(bool, destroyed);
        QTemporaryDir base;
        const QString dir = base.filePath("sock");
        auto first = std::make_unique<SingleInstance>(dir, "links");
        QCOMPARE(first->claim(), Claim::Won);
        QVERIFY(first->isListening());
        QCOMPARE(modeOf(first->socketPath() + ".lock"), mode_t(0600));
        SingleInstance second(dir, "links");
        QCOMPARE(second.claim(), Claim::HeldByAnother);
        QVERIFY(!second.isListening());
        QCOMPARE(second.claim(), Claim::HeldByAnother);
        QSignalSpy toFirst(first.get(), &SingleInstance::messageReceived);
        QCOMPARE(run(SingleInstance::forward(first->socketPath(), "first")).outcome,
                 Outcome::Taken);
        QTRY_COMPARE(toFirst.size(), 1);

        if (destroyed) {
            first.reset();
        } else {
            first->release();
            QVERIFY(!first->isListening());
        }
        QVERIFY(!QFile::exists(second.socketPath()));
        QCOMPARE(second.claim(), Claim::Won);
        QVERIFY(second.isListening());
        QSignalSpy toSecond(&second, &SingleInstance::messageReceived);
        QCOMPARE(run(SingleInstance::forward(second.socketPath(), "second")).outcome,
                 Outcome::Taken);
        QTRY_COMPARE(toSecond.size(), 1);
        QCOMPARE(toSecond.at(0).at(0).toString(), QStringLiteral("second"));
    }

    // Once its program has begun to end, the instance takes nothing more: a later start learns
    // so (rather than being told its request was taken, then losing it with the program).
    void anEndingInstanceTakesNothing()
    {
        QTemporaryDir base;
        SingleInstance server(base.filePath("sock"), "links");
        QVERIFY(server.listen());
        QSignalSpy received(&server, &SingleInstance::messageReceived);
        QCOMPARE(run(SingleInstance::forward(server.socketPath(), "before")).outcome,
                 Outcome::Taken);
        QTRY_COMPARE(received.size(), 1);
        server.setEnding();
        const SingleInstance::Handover handover =
            run(SingleInstance::forward(server.socketPath(), "during the end"));
        QCOMPARE(handover.outcome, Outcome::Ending);
        QVERIFY(!handover.reason.isEmpty());
        // Still one instance: the claim holds until it goes.
        SingleInstance later(base.filePath("sock"), "links");
        QCOMPARE(later.claim(), Claim::HeldByAnother);
        QCOMPARE(received.size(), 1);
    }

    // While its program's failed start shows why, the instance keeps the claim (its core may
    // still run on the data folder) and takes nothing: a later start learns so and ends, rather
    // than running beside it, and its program is told that a start wanted it (its box comes
    // forward). Its end, once the box is closed, is answered as any end, and brings nothing
    // forward.
    void aFailedStartKeepsItsPlaceAndTakesNothing()
    {
        QTemporaryDir base;
        SingleInstance server(base.filePath("sock"), "links");
        QVERIFY(server.listen());
        QSignalSpy received(&server, &SingleInstance::messageReceived);
        QSignalSpy wanted(&server, &SingleInstance::startWantedWhileFailed);
        QCOMPARE(run(SingleInstance::forward(server.socketPath(), "before the failure")).outcome,
                 Outcome::Taken);
        QCOMPARE(wanted.size(), 0);
        server.setFailed();
        const SingleInstance::Handover handover =
            run(SingleInstance::forward(server.socketPath(), "while the box shows"));
        QCOMPARE(handover.outcome, Outcome::StartFailed);
        QVERIFY(!handover.reason.isEmpty());
        QCOMPARE(wanted.size(), 1);
        SingleInstance later(base.filePath("sock"), "links");
        QCOMPARE(later.claim(), Claim::HeldByAnother);
        server.setEnding();
        QCOMPARE(run(SingleInstance::forward(server.socketPath(), "during the end")).outcome,
                 Outcome::Ending);
        // An end is never taken back for a failure.
        server.setFailed();
        QCOMPARE(run(SingleInstance::forward(server.socketPath(), "still ending")).outcome,
                 Outcome::Ending);
        QCOMPARE(received.size(), 1);
        QCOMPARE(wanted.size(), 1);
    }

    // The program reads a message as it arrives and may refuse it: the later start that sent it
    // gets the refusal in its answer, one readable line whatever the program's text holds.
    void theProgramsRefusalReachesTheStart_data()
    {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("reason"); // what the start reads
        QTest::newRow("a peer ID") << "a peer ID of this start: it holds a \"..\" path segment"
                                   << "a peer ID of this start: it holds a \"..\" path segment";
        QTest::newRow("non-Latin text") << "\u0436\u0436 refused"
                                        << "\u0436\u0436 refused";
        QTest::newRow("line breaks and escapes dropped") << "one\ntwo\x1b[2J\r"
                                                         << "onetwo[2J";
        QTest::newRow("nothing to say") << " \n "
                                        << "no reason given";
        QTest::newRow("long text in three-byte characters")
            << QString(10000, QChar(0x0436))
            << QString(SingleInstance::kMaxRefusalLength, QChar(0x0436));
        // A cut between the two halves of a character would leave a byte sequence that is not
        // UTF-8.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("long text cut before a character of two halves")
            << QString(SingleInstance::kMaxRefusalLength - 1, 'x') + emoji + emoji
            << QString(SingleInstance::kMaxRefusalLength - 1, 'x');
    }
    void theProgramsRefusalReachesTheStart()
    {
        QFETCH(QString, why);
        QFETCH(QString, reason);
        QTemporaryDir base;
        SingleInstance server(base.filePath("sock"), "links");
        QVERIFY(server.listen());
        QStringList received;
        connect(&server, &SingleInstance::messageReceived, this, [&](const QString &message) {
            received << message;
            if (message == QLatin1String("refuse me"))
                server.refuseMessage(why);
        });
        const SingleInstance::Handover handover =
            run(SingleInstance::forward(server.socketPath(), "refuse me"));
        QCOMPARE(handover.outcome, Outcome::Refused);
        QCOMPARE(handover.reason, reason);
        // The refusal was of that message alone.
        QCOMPARE(run(SingleInstance::forward(server.socketPath(), "take me")).outcome,
                 Outcome::Taken);
        QCOMPARE(received, (QStringList{"refuse me", "take me"}));
    }

    // The answer a later start reads. One it cannot read is an error (the start ends saying so),
    // never taken for an accepted hand-over: a program that answered so may have dropped it.
    void answersOfTheRunningProgram_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("reason"); // a part of it; for Refused, all of it
        const QString unreadable = QStringLiteral("cannot read");
        QTest::newRow("taken") << QByteArray("ok\n") << Outcome::Taken << QString();
        QTest::newRow("ending") << QByteArray("ending\n") << Outcome::Ending << "ending";
        QTest::newRow("start failed")
            << QByteArray("failed\n") << Outcome::StartFailed << "could not start";
        QTest::newRow("refused") << QByteArray("refused the link: no\n") << Outcome::Refused
                                 << "the link: no";
        QTest::newRow("refused, UTF-8")
            << QByteArray("refused \xd0\xb6\n") << Outcome::Refused << QString(QChar(0x0436));
        QTest::newRow("refused at the longest")
            << "refused " + QByteArray(SingleInstance::kMaxAnswerSize - 9, 'x') + '\n'
            << Outcome::Refused << QString(SingleInstance::kMaxAnswerSize - 9, 'x');
        QTest::newRow("refused, one byte too long")
            << "refused " + QByteArray(SingleInstance::kMaxAnswerSize - 8, 'x') + '\n'
            << Outcome::NotTaken << unreadable;
        QTest::newRow("refused without a reason")
            << QByteArray("refused \n") << Outcome::NotTaken << unreadable;
        QTest::newRow("refused without its space")
            << QByteArray("refused\n") << Outcome::NotTaken << unreadable;
        QTest::newRow("refused, only spaces")
            << QByteArray("refused   \n") << Outcome::NotTaken << unreadable;
        QTest::newRow("refused with an escape")
            << QByteArray("refused a\x1b[2J\n") << Outcome::NotTaken << unreadable;
        QTest::newRow("refused with a NUL byte")
            << QByteArray("refused a\0b\n", 12) << Outcome::NotTaken << unreadable;
        QTest::newRow("refused, not UTF-8")
            << QByteArray("refused \xff\xfe\n") << Outcome::NotTaken << unreadable;
        QTest::newRow("refused, cut inside a character")
            << QByteArray("refused \xd0\n") << Outcome::NotTaken << unreadable;
        QTest::newRow("two lines") << QByteArray("ok\nok\n") << Outcome::NotTaken << unreadable;
        QTest::newRow("no line break") << QByteArray("ok") << Outcome::NotTaken << unreadable;
        QTest::newRow("another case") << QByteArray("OK\n") << Outcome::NotTaken << unreadable;
        QTest::newRow("an unknown word")
            << QByteArray("later\n") << Outcome::NotTaken << unreadable;
        QTest::newRow("a line break alone") << QByteArray("\n") << Outcome::NotTaken << unreadable;
    }
    void answersOfTheRunningProgram()
    {
        QFETCH(QByteArray, answer);
        QFETCH(Outcome, outcome);
        QFETCH(QString, reason);
        const SingleInstance::Handover handover = SingleInstance::answerOf(answer);
        QCOMPARE(handover.outcome, outcome);
        if (outcome == Outcome::Refused)
            QCOMPARE(handover.reason, reason);
        else
            QVERIFY2(handover.reason.contains(reason), qPrintable(handover.reason));
        QVERIFY(!handover.dropped);
    }

    // A second start that could not reach the running instance (it refused the message, or was
    // busy) must not take its socket away: the running instance keeps receiving links.
    void aLiveSocketIsNeverRemoved()
    {
        QTemporaryDir base;
        const QString dir = base.filePath("sock");
        SingleInstance running(dir, "links");
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstance::messageReceived);
        SingleInstance second(dir, "links");
        QVERIFY(!second.listen());
        QVERIFY(!second.isListening());
        QVERIFY(QFile::exists(running.socketPath()));
        QCOMPARE(run(SingleInstance::forward(running.socketPath(), "after")).outcome,
                 Outcome::Taken);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("after"));
    }

    void argumentsMessages_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("plain start") << QStringList{};
        QTest::newRow("connect") << QStringList{"--connect", "123 456"};
        QTest::newRow("line breaks, quotes and non-Latin text")
            << QStringList{"--password", "a\nb\"c]\u0436", "["};
    }
    void argumentsMessages()
    {
        QFETCH(QStringList, args);
        const QString message = SingleInstance::argumentsMessage(args);
        QVERIFY(!message.contains('\n')); // one line on the socket
        QCOMPARE(SingleInstance::argumentsOf(message), std::optional<QStringList>(args));
    }

    void otherMessagesAreNotArguments_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("a link") << "lumivane://connect/1";
        QTest::newRow("empty") << "";
        QTest::newRow("malformed") << "[\"--connect\"";
        QTest::newRow("not texts") << "[\"--connect\", 1]";
        QTest::newRow("an object") << "{\"a\": 1}";
    }
    void otherMessagesAreNotArguments()
    {
        QFETCH(QString, message);
        QCOMPARE(SingleInstance::argumentsOf(message), std::nullopt);
    }

    void otherUsersAreRefused()
    {
        QTemporaryDir base;
        SingleInstance server(base.filePath("sock"), "links");
        server.setAllowedUid(geteuid() + 1);
        QVERIFY(server.listen());
        QSignalSpy received(&server, &SingleInstance::messageReceived);
        QSignalSpy refused(&server, &SingleInstance::connectionRefused);
        // Refused, but someone runs: the start must not become a second program.
        const SingleInstance::Handover handover =
            run(SingleInstance::forward(server.socketPath(), "lumivane://connect/1"));
        QCOMPARE(handover.outcome, Outcome::NotTaken);
        QVERIFY(!handover.reason.isEmpty());
        QVERIFY(handover.dropped);
        QCOMPARE(refused.size(), 1);
        QVERIFY(refused.at(0).at(0).toString().startsWith("connection of uid"));
        QCOMPARE(received.size(), 0);
    }

    // A message the running instance would refuse is never sent, and the start learns that an
    // instance runs (so that it ends rather than becoming a second program) and why.
    void messagesTheServerWouldRefuse_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("reason");
        // The limit holds the line break that ends the message.
        QTest::newRow("at the limit")
            << QString(SingleInstance::kMaxMessageSize - 1, 'x') << Outcome::Taken << QString();
        QTest::newRow("one byte over the limit")
            << QString(SingleInstance::kMaxMessageSize, 'x') << Outcome::NotTaken << "too long";
        QTest::newRow("arguments of 100 kB")
            << SingleInstance::argumentsMessage({"--connect", QString(100 * 1024, '9')})
            << Outcome::NotTaken << "too long";
        QTest::newRow("over the limit only in UTF-8")
            << QString(SingleInstance::kMaxMessageSize / 2 + 1, QChar(0x0436)) << Outcome::NotTaken
            << "too long";
        QTest::newRow("two lines") << "a\nb" << Outcome::NotTaken << "line break";
    }
    void messagesTheServerWouldRefuse()
    {
        QFETCH(QString, message);
        QFETCH(Outcome, outcome);
        QFETCH(QString, reason);
        QTemporaryDir base;
        SingleInstance server(base.filePath("sock"), "links");
        QVERIFY(server.listen());
        QSignalSpy received(&server, &SingleInstance::messageReceived);
        QSignalSpy refused(&server, &SingleInstance::connectionRefused);
        const SingleInstance::Handover handover =
            run(SingleInstance::forward(server.socketPath(), message));
        QCOMPARE(handover.outcome, outcome);
        QVERIFY2(handover.reason.contains(reason), qPrintable(handover.reason));
        // Never sent, so not dropped: the start ends at once.
        QVERIFY(!handover.dropped);
        if (outcome == Outcome::Taken) {
            QTRY_COMPARE(received.size(), 1);
            QCOMPARE(received.at(0).at(0).toString(), message);
        }
        // The server still serves others, and nothing else reached it.
        QCOMPARE(run(SingleInstance::forward(server.socketPath(), "ok")).outcome, Outcome::Taken);
        QTRY_COMPARE(received.size(), outcome == Outcome::Taken ? 2 : 1);
        QCOMPARE(received.last().at(0).toString(), QStringLiteral("ok"));
        QCOMPARE(refused.size(), 0);
    }

    void oversizedRawMessagesAreRefused()
    {
        QTemporaryDir base;
        SingleInstance server(base.filePath("sock"), "links");
        QVERIFY(server.listen());
        QSignalSpy received(&server, &SingleInstance::messageReceived);
        QSignalSpy refused(&server, &SingleInstance::connectionRefused);
        // A raw client that never ends its line is dropped once it passes the limit.
        QLocalSocket raw;
        raw.connectToServer(server.socketPath());
        QVERIFY(raw.waitForConnected(5000));
        raw.write(QByteArray(SingleInstance::kMaxMessageSize + 10, 'x'));
        raw.flush();
        QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 10000);
        QCOMPARE(received.size(), 0);
        // The server still serves others.
        QCOMPARE(run(SingleInstance::forward(server.socketPath(), "ok")).outcome, Outcome::Taken);
    }

    void unsafeDirectories()
    {
        QTemporaryDir base;
        const QString open = base.filePath("open");
        QVERIFY(QDir().mkdir(open));
        ::chmod(QFile::encodeName(open).constData(), 0777);
        QVERIFY(SingleInstance::ensurePrivateDirectory(open));
        QCOMPARE(modeOf(open), mode_t(0700));

        const QString link = base.filePath("link");
        QVERIFY(QFile::link(open, link));
        QVERIFY(!SingleInstance::ensurePrivateDirectory(link));
        SingleInstance server(link, "links");
        QCOMPARE(server.claim(), Claim::Unavailable);
        QVERIFY(!server.listen());

        const QString file = base.filePath("file");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(!SingleInstance::ensurePrivateDirectory(file));
    }

    void peerCredentials()
    {
        QVERIFY(!SingleInstance::peerUid(-1));
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        QCOMPARE(SingleInstance::peerUid(fds[0]), std::optional<uid_t>(geteuid()));
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

LV_TEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
