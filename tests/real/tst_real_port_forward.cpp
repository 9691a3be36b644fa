// The port-forward window as a user meets it, with the real program on a virtual X server and
// real X events: a start with --port-forward opens the window for the peer; a port outside 0 to
// 65535 typed into a port field is refused with a message; an add the core fails shows the
// core's reason and keeps the fields; the next add forwards a loopback port through the stand-in
// core, whose simulated service answers a TCP client of the test; the row's remove button ends
// the forward. A later start with --rdp opens the RDP variant as a second tab, whose "New RDP"
// starts a client through a tunnel that carries bytes too. The program then ends cleanly.

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace lvtest;

namespace {

constexpr int kForwardStartWait = 90000;
constexpr int kForwardWait = 30000;
const QString kForwardPeer = QStringLiteral("700100600");
const QString kRdpPeer = QStringLiteral("700100700");
constexpr quint32 kPfReturnKeysym = 0xff0d;
constexpr quint32 kPfTabKeysym = 0xff09;
constexpr quint32 kPfSpaceKeysym = 0x0020;
// The page's colours: the listening band and the message band.
const QColor kListeningColour(0x00, 0x7f, 0x00);
const QColor kMessageColour(0xc6, 0x28, 0x28);
// The local port field of an empty list: below the tab bar (28) and the window border (1), the
// page's frame (20), the table's border (2) and header (25), in the middle of the add row (60).
constexpr int kLocalFieldTop = 1 + 28 + 20 + 2 + 25 + 30;
constexpr int kLocalFieldLeft = 1 + 20 + 2 + 8 + 20;

int freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

// Sends payload through the loopback port and answers all that came back: the simulated
// service's greeting line and the echo; empty when the connection failed.
QByteArray throughForward(int port, const QByteArray &payload)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(kForwardWait))
        return {};
    socket.write(payload);
    QByteArray received;
    const bool answered = QTest::qWaitFor(
        [&] {
            socket.waitForReadyRead(100);
            received += socket.readAll();
            return received.endsWith(payload);
        },
        kForwardWait);
    return answered ? received : QByteArray();
}

bool connectionRefused(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return !socket.waitForConnected(kForwardWait);
}

// The first line of the core's input file of that kind, or an empty object.
QJsonObject logLine(const QList<QJsonObject> &log, const QString &kind)
{
    for (const QJsonObject &line : log)
        if (line.value(QStringLiteral("kind")).toString() == kind)
            return line;
    return {};
}

} // namespace

class TestRealPortForward : public QObject
{
    Q_OBJECT

    VirtualX m_x;
    ProgramHome m_home;

    int areaOf(const QColor &colour, const QRect &window) const
    {
        return pixelsOfColour(m_x.capture(), window, colour, 4);
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_home.isValid());
        // The first add fails in the core, as a peer that refuses it would.
        QVERIFY(m_home.setScenario(
            q("{'frames': {'quality_interval_ms': 0}, 'failures': {'session_add_port_forward': "
              "1}}")));
    }

    void forwardAPortThenOpenRdp()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        QString error = program.start({QStringLiteral("--port-forward"), kForwardPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        VirtualX::Window window;
        QVERIFY2(QTest::qWaitFor(
                     [&] { return (window = windowShowingPeer(m_x, program, kForwardPeer)).id; },
                     kForwardStartWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return showsContent(m_x.capture(), window.geometry) &&
                                logLine(m_home.inputLog(), "session_open").value("type").toInt() ==
                                    3;
                     },
                     kForwardWait),
                 "no port-forward session in the core");
        m_x.saveShot(QStringLiteral("real_port_forward_empty.png"));
        // Nothing forwarded yet: no listening band, no message.
        QCOMPARE(areaOf(kListeningColour, window.geometry), 0);
        QCOMPARE(areaOf(kMessageColour, window.geometry), 0);

        // A port past 65535 empties the field at its last digit, with a message.
        m_x.click(window.geometry.topLeft() + QPoint(kLocalFieldLeft, kLocalFieldTop));
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kForwardWait);
        QVERIFY(m_x.typeText(QStringLiteral("70000")));
        QTRY_VERIFY_WITH_TIMEOUT(areaOf(kMessageColour, window.geometry) > 500, kForwardWait);
        QTRY_VERIFY_WITH_TIMEOUT(
            program.outputTail().contains("[Port Forward] Invalid port: 70000 (0-65535)"),
            kForwardWait);
        m_x.saveShot(QStringLiteral("real_port_forward_bad_port.png"));

        // The same field, now empty: local port, a host with blanks around it, remote port.
        const int port = freeLoopbackPort();
        QVERIFY(port > 0);
        QVERIFY(m_x.typeText(QString::number(port)));
        QVERIFY(m_x.tapKey(kPfTabKeysym));
        QVERIFY(m_x.typeText(QStringLiteral("  svc.lan ")));
        QVERIFY(m_x.tapKey(kPfTabKeysym));
        QVERIFY(m_x.typeText(QStringLiteral("8080")));
        QVERIFY(m_x.tapKey(kPfReturnKeysym));
        // The core refuses this first one: its reason shows, nothing is forwarded.
        QTRY_VERIFY_WITH_TIMEOUT(program.outputTail().contains(
                                     "Failed to add the port forward: The peer refused the port "
                                     "forward"),
                                 kForwardWait);
        QVERIFY(areaOf(kMessageColour, window.geometry) > 500);
        QCOMPARE(areaOf(kListeningColour, window.geometry), 0);
        m_x.saveShot(QStringLiteral("real_port_forward_core_failure.png"));

        // The fields kept what was typed: Return again adds it.
        QVERIFY(m_x.tapKey(kPfReturnKeysym));
        QJsonObject added;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         added = logLine(m_home.inputLog(), QStringLiteral("port_forward_add"));
                         return !added.isEmpty();
                     },
                     kForwardWait),
                 "the core was not asked to forward the port");
        QCOMPARE(added.value("local_port").toInt(), port);
        QCOMPARE(added.value("remote_host").toString(), QStringLiteral("svc.lan"));
        QCOMPARE(added.value("remote_port").toInt(), 8080);
        QTRY_VERIFY_WITH_TIMEOUT(areaOf(kListeningColour, window.geometry) > 1000, kForwardWait);
        QTRY_COMPARE_WITH_TIMEOUT(areaOf(kMessageColour, window.geometry), 0, kForwardWait);
        m_x.saveShot(QStringLiteral("real_port_forward_listening.png"));

        // A TCP client of this test reaches the peer's service through the forward.
        QCOMPARE(throughForward(port, "hello\r\n"), QByteArray("svc.lan:8080\nhello\r\n"));

        // The row's remove button: after the Add button in the keyboard's order.
        QVERIFY(m_x.tapKey(kPfTabKeysym));
        QVERIFY(m_x.tapKey(kPfTabKeysym));
        QVERIFY(m_x.tapKey(kPfSpaceKeysym));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return !logLine(m_home.inputLog(), QStringLiteral("port_forward_remove"))
                                     .isEmpty();
                     },
                     kForwardWait),
                 "the core was not asked to remove the forward");
        QTRY_COMPARE_WITH_TIMEOUT(areaOf(kListeningColour, window.geometry), 0, kForwardWait);
        QVERIFY(connectionRefused(port));

        // A later start asks for the RDP variant toward another peer: a second tab.
        ProgramRun later(m_home, m_x.display(), QStringLiteral("later"));
        error = later.start({QStringLiteral("--rdp"), kRdpPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(later.waitForExit(kForwardStartWait));
        QVERIFY2(
            QTest::qWaitFor([&] { return (window = windowShowingPeer(m_x, program, kRdpPeer)).id; },
                            kForwardWait),
            qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        // The RDP page always shows the listening band; its "New RDP" has the keyboard.
        QTRY_VERIFY_WITH_TIMEOUT(areaOf(kListeningColour, window.geometry) > 1000, kForwardWait);
        m_x.saveShot(QStringLiteral("real_port_forward_rdp.png"));
        QVERIFY(m_x.tapKey(kPfSpaceKeysym));
        QJsonObject client;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         client = logLine(m_home.inputLog(), QStringLiteral("rdp_client"));
                         return !client.isEmpty();
                     },
                     kForwardWait),
                 "no RDP client was started");
        QCOMPARE(client.value("peer").toString(), kRdpPeer);
        QCOMPARE(throughForward(client.value("port").toInt(), "rdp"),
                 QByteArray("localhost:3389\nrdp"));

        const QString ending = closeWindowsUntilExit(m_x, program, kForwardWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }
};

LV_TEST_MAIN(TestRealPortForward)
#include "tst_real_port_forward.moc"
