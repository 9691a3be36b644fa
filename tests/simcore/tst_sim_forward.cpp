// Port forwarding of the stand-in core through the real bridge: a forward listens on loopback,
// carries a TCP client's bytes to the peer's simulated service and back, is kept in the peer
// record, and ends when removed or when its session closes; the RDP tunnel; the failures.

#include "support/session_harness.h"
#include "support/test_registry.h"

#include "bridge/core_call_exception.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace lvtest;

namespace {

// A port nothing listens on now, picked by the system.
int freeLoopbackPort()
{
    // Listening without a port number lets the system choose one. The probe closes when this
    // returns, so the port is only known to be free at that moment and callers use it straight
    // away; 0 means no port could be had.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

// Connects to the loopback port, reads the service's greeting line, sends payload and reads it
// back; answers what came back in all, or an empty text when the connection failed.
QByteArray exchange(int port, const QByteArray &payload)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return {};
    QByteArray received;
    // Blocks until at least size bytes have arrived in total, counting those already in received,
    // so it returns at once when an earlier read brought enough. Five silent seconds end it with
    // false.
    auto readUntil = [&](int size) {
        while (received.size() < size) {
            if (!socket.waitForReadyRead(5000))
                return false;
            received += socket.readAll();
        }
        return true;
    };
    // The greeting may arrive in pieces: the first byte is waited for on the socket, then the rest
    // is polled until the newline is in.
    if (!readUntil(1) || !QTest::qWaitFor(
                             [&] {
                                 received += socket.readAll();
                                 return received.contains('\n');
                             },
                             5000))
        return {};
    // Length of the greeting with its newline. For "db.lan:5432\n" the newline is at index 11, so
    // greeting is 12, and a payload of 6 bytes makes the read below wait for 18.
    const int greeting = int(received.indexOf('\n')) + 1;
    socket.write(payload);
    if (!socket.waitForBytesWritten(5000) || !readUntil(greeting + int(payload.size())))
        return {};
    return received;
}

// Whether a connection to the loopback port is refused: nothing listens there.
bool refused(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    // Both halves are needed: a connection attempt that merely times out also fails to connect,
    // but does not show that the port is closed.
    return !socket.waitForConnected(5000) &&
           socket.error() == QAbstractSocket::ConnectionRefusedError;
}

} // namespace

// Every case shares one bridge and one set of stores. init() resets the core and moves on to a new
// peer, so a case, or a single data row, starts without stored forwards. Checks look at a forward
// from three sides: a real TCP exchange, the core's list of open forwards and the peer's stored
// record.
class TestSimForward : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimBridge> m_window;
    // Built from m_window's library, so it is declared after m_window and destroyed before it.
    std::unique_ptr<SessionHooks> m_hooks;
    QTemporaryDir m_data;
    char *(*m_forwards)() = nullptr;
    // The peer of the current case: the core keeps peer records across cases.
    QString m_peer;
    // Counts init() calls, which happen once per data row as well as per plain case.
    int m_case = 0;

    // A connected port-forward session (RDP variant when rdp) toward the peer.
    QUuid connect(std::unique_ptr<StreamRecorder> &recorder, bool rdp, QString peer = {})
    {
        if (peer.isEmpty())
            peer = m_peer;
        // The recorder goes to the caller, who keeps it for the rest of the case. A null id comes
        // back when no connection_ready event is seen within ten seconds.
        const QUuid id = QUuid::createUuid();
        (*m_window)->sessionAddSync(id, peer, false, false, true, rdp, false, QString(), false,
                                    QString(), false, std::nullopt);
        recorder = std::make_unique<StreamRecorder>(*m_window, *m_hooks, id);
        recorder->listen((*m_window)->sessionStart(id, peer));
        const bool connected = QTest::qWaitFor(
            [&] { return recorder->order.contains(QStringLiteral("connection_ready")); }, 10000);
        return connected ? id : QUuid();
    }

    // Takes no session id, so it is not narrowed to the session under test; it shows what is open
    // now, whereas storedForwards() shows what the peer record keeps.
    QJsonArray openForwards() const { return m_hooks->takeJson(m_forwards()).toArray(); }

    // Reads the record of m_peer only. A missing port_forwards field gives an empty array too, so
    // comparing with an empty list does not tell the two apart.
    QJsonArray storedForwards() const
    {
        return QJsonDocument::fromJson((*m_window)->mainGetPeerSync(m_peer).toUtf8())
            .object()
            .value(QStringLiteral("port_forwards"))
            .toArray();
    }

    // Turns the outcome of a call into text that can be compared: the core's message when it
    // fails, an empty text when it succeeds. Other exception types pass through.
    static QString failureOf(const lv::reactive::Future<void> &call)
    {
        try {
            await(call);
        } catch (const lv::bridge::CoreCallException &e) {
            return e.message();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        m_window = std::make_unique<SimBridge>();
        m_hooks = std::make_unique<SessionHooks>(m_window->lib);
        m_forwards = reinterpret_cast<char *(*)()>(m_window->lib.lookup("lvsim_port_forwards"));
        QVERIFY(m_forwards);
        QVERIFY(m_data.isValid());
        // Points the core's stores at the temporary directory before any session writes a peer
        // record.
        m_hooks->useFreshStores(m_data.path());
    }
    void init()
    {
        m_window->sim.reset();
        QCOMPARE(m_hooks->configure(q("{'frames': {'quality_interval_ms': 0}}").constData()), 0);
        // Padded to two digits: the first case gets 600100201, the second 600100202.
        m_peer = QStringLiteral("6001002%1").arg(++m_case, 2, 10, QLatin1Char('0'));
    }
    void cleanup() { m_window->sim.reset(); }

    void forwardCarriesBytesUntilRemoved()
    {
        std::unique_ptr<StreamRecorder> rec;
        const QUuid id = connect(rec, false);
        QVERIFY(!id.isNull());
        const int port = freeLoopbackPort();
        QVERIFY(port > 0);
        await((*m_window)->sessionAddPortForward(id, port, QStringLiteral("db.lan"), 5432));

        // The bytes 0x01 and 0xff show that the tunnel carries raw data, not just text.
        QCOMPARE(exchange(port, "ping\x01\xff"), QByteArray("db.lan:5432\nping\x01\xff"));
        QCOMPARE(storedForwards(), QJsonArray({QJsonArray{port, "db.lan", 5432}}));
        const QJsonObject open = openForwards().first().toObject();
        QCOMPARE(open.value("local_port").toInt(), port);
        QCOMPARE(open.value("rdp").toBool(), false);

        await((*m_window)->sessionRemovePortForward(id, port));
        QVERIFY(refused(port));
        QCOMPARE(storedForwards(), QJsonArray());
        QVERIFY(openForwards().isEmpty());
    }

    void addingTheSamePortAgainReplacesTheTarget()
    {
        std::unique_ptr<StreamRecorder> rec;
        const QUuid id = connect(rec, false);
        const int port = freeLoopbackPort();
        await((*m_window)->sessionAddPortForward(id, port, QStringLiteral("a.lan"), 80));
        // Must succeed although the port is already being listened on, since await would throw on
        // a failure; the greeting below then names the new target.
        await((*m_window)->sessionAddPortForward(id, port, QStringLiteral("b.lan"), 81));
        QCOMPARE(exchange(port, "x"), QByteArray("b.lan:81\nx"));
        QCOMPARE(storedForwards(), QJsonArray({QJsonArray{port, "b.lan", 81}}));
    }

    void closingTheSessionEndsItsForwardsButKeepsTheRecord()
    {
        std::unique_ptr<StreamRecorder> rec;
        const QUuid id = connect(rec, false);
        const int port = freeLoopbackPort();
        await((*m_window)->sessionAddPortForward(id, port, QStringLiteral("localhost"), 22));
        await((*m_window)->sessionClose(id));
        QVERIFY(refused(port));
        QVERIFY(openForwards().isEmpty());
        // Listed again in a later connection.
        QCOMPARE(storedForwards().size(), 1);
    }

    void addFailures_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("localPort");
        QTest::addColumn<int>("remotePort");
        QTest::addColumn<QString>("reason");
        // In localPort, -1 stands for a free port and -2 for one the test itself occupies; both
        // are replaced when the row runs. Other values, such as 0, go to the core unchanged.
        QTest::newRow("failure on demand") << q("{'failures': {'session_add_port_forward': 1}}")
                                           << -1 << 80 << "The peer refused the port forward";
        QTest::newRow("local port 0") << QByteArray() << 0 << 80 << "Invalid local port 0";
        QTest::newRow("remote port past 65535")
            << QByteArray() << -1 << 65536 << "Invalid remote port 65536";
        QTest::newRow("local port in use")
            << QByteArray() << -2 << 80 << "Failed to listen on port";
    }
    void addFailures()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(int, localPort);
        QFETCH(int, remotePort);
        QFETCH(QString, reason);
        if (!scenario.isEmpty())
            QCOMPARE(m_hooks->configure(scenario.constData()), 0);
        std::unique_ptr<StreamRecorder> rec;
        const QUuid id = connect(rec, false);
        // Declared outside the branch so that it holds its port until the add has been tried.
        QTcpServer taken;
        if (localPort == -2) {
            QVERIFY(taken.listen(QHostAddress::LocalHost));
            localPort = taken.serverPort();
        } else if (localPort == -1) {
            localPort = freeLoopbackPort();
        }
        const QString failure = failureOf(
            (*m_window)->sessionAddPortForward(id, localPort, QStringLiteral("h"), remotePort));
        // Only the start is compared, so a message may go on with details. An add that wrongly
        // succeeds gives an empty text and fails here.
        QVERIFY2(failure.startsWith(reason), qPrintable(failure));
        QCOMPARE(storedForwards(), QJsonArray());
        QVERIFY(openForwards().isEmpty());
    }

    void otherSessionsCannotForward()
    {
        const QUuid desktop = addSession(*m_window, m_peer);
        QCOMPARE(failureOf((*m_window)->sessionAddPortForward(desktop, freeLoopbackPort(),
                                                              QStringLiteral("h"), 80)),
                 QStringLiteral("Not a port-forward session"));
        std::unique_ptr<StreamRecorder> rec;
        // The appended 9 makes this a different peer from the desktop session's. It is a
        // port-forward session without the RDP flag.
        const QUuid plain = connect(rec, false, m_peer + QStringLiteral("9"));
        QCOMPARE(failureOf((*m_window)->sessionNewRdp(plain)),
                 QStringLiteral("Not an RDP session"));
    }

    void rdpTunnelOpensOnceAndCarriesBytes()
    {
        // Each count makes that many calls fail: the first sessionNewRdp fails and the next one
        // goes through.
        QCOMPARE(m_hooks->configure(
                     q("{'failures': {'session_new_rdp': 1, 'session_remove_port_forward': 1}}")
                         .constData()),
                 0);
        std::unique_ptr<StreamRecorder> rec;
        const QUuid id = connect(rec, true);
        QCOMPARE(failureOf((*m_window)->sessionNewRdp(id)),
                 QStringLiteral("The RDP client could not be started"));
        QVERIFY(openForwards().isEmpty());
        await((*m_window)->sessionNewRdp(id));
        // Asking again while the tunnel is open succeeds without opening a second one, hence the
        // single entry below.
        await((*m_window)->sessionNewRdp(id));
        const QJsonArray open = openForwards();
        QCOMPARE(open.size(), 1);
        const QJsonObject tunnel = open.first().toObject();
        QCOMPARE(tunnel.value("rdp").toBool(), true);
        QCOMPARE(tunnel.value("remote_port").toInt(), 3389);
        // The test never chose the tunnel's local port, so it is taken from the list of open
        // forwards.
        QCOMPARE(exchange(tunnel.value("local_port").toInt(), "rdp"),
                 QByteArray("localhost:3389\nrdp"));
        // A failing remove is reported, the other failures count down independently.
        QCOMPARE(failureOf((*m_window)->sessionRemovePortForward(id, 1)),
                 QStringLiteral("The port forward could not be removed"));
    }
};

LV_TEST_MAIN(TestSimForward)
#include "tst_sim_forward.moc"
