// Every kind of window closed as a window manager closes it (Alt+F4, the taskbar, the title
// bar: WM_DELETE_WINDOW sent to the window), with the real program on a virtual X server that
// has no window manager of its own. A window that is the program's last one ends the program
// (exit code 0) once what it had open is closed in the core: the sessions of a session window,
// the connections of the connection manager, also when those closes fail or are never answered
// (the stand-in core's "fail_operations"). The main window beside a session window only hides;
// a session window of several tabs asks first.

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lvtest;

namespace {

// Starting under the sanitizers takes long; these only bound a program that hangs.
constexpr int kCloseStartWait = 90000;
constexpr int kCloseWait = 30000;
const QString kClosePeer = QStringLiteral("700101100");
const QString kCloseSecondPeer = QStringLiteral("700101101");
const QString kCmFirst = QStringLiteral("700101201");
const QString kCmSecond = QStringLiteral("700101202");

QByteArray peersScenario()
{
    return q("{'frames': {'quality_interval_ms': 0}, 'peers': {'" + kClosePeer.toUtf8() +
             "': {'username': 'ann', 'hostname': 'box', 'displays': [{'width': 800, "
             "'height': 450}]}, '" +
             kCloseSecondPeer.toUtf8() + "': {'displays': [{'width': 800, 'height': 450}]}}}");
}

QByteArray cmScenario(const QByteArray &extra)
{
    return q("{" + extra + "'cm': {'clients': [{'name': 'First', 'peer_id': '" + kCmFirst.toUtf8() +
             "', 'authorized': true}, {'name': 'Second', 'peer_id': '" + kCmSecond.toUtf8() +
             "', 'authorized': true}]}}");
}

// The peers whose incoming connection the core was told to close.
QStringList cmClosedPeers(const QList<QJsonObject> &log)
{
    QStringList peers;
    for (const QJsonObject &line : log) {
        if (line.value(QLatin1String("kind")).toString() == QLatin1String("cm_close_connection"))
            peers << line.value(QLatin1String("peer")).toString();
    }
    return peers;
}

// The scenario with every named operation never answered, as by a core that hangs.
QByteArray neverAnswering(const QByteArray &scenario, const QStringList &operations)
{
    QByteArray out = scenario;
    out.chop(1);
    QStringList entries;
    for (const QString &operation : operations)
        entries << QStringLiteral("'%1': 'never_answer'").arg(operation);
    return out + q(", 'fail_operations': {" + entries.join(QLatin1String(", ")).toUtf8() + "}}");
}

// What a session window's close writes, and the session's close.
const QStringList kSessionCloseWrites = {
    QStringLiteral("session_close"), QStringLiteral("session_set_vellum_option"),
    QStringLiteral("set_local_vellum_option"), QStringLiteral("main_set_local_option")};

// The sessions the core opened and was never told to close.
QStringList sessionsLeftOpen(const QList<QJsonObject> &log)
{
    QStringList open;
    for (const QString &session : openedSessions(log)) {
        if (!closedSession(log, session))
            open << session;
    }
    return open;
}

} // namespace

class TestRealWindowClose : public QObject
{
    Q_OBJECT

    VirtualX m_x;

    // The program's one shown window once it shows what it is for: the peer's picture when
    // picture is valid, else anything painted.
    VirtualX::Window waitForOnlyWindow(const ProgramRun &program, const QColor &picture) const
    {
        VirtualX::Window window;
        const bool shown = QTest::qWaitFor(
            [&] {
                const QList<VirtualX::Window> shown = m_x.windowsOf(program.pid());
                window = shown.size() == 1 ? shown.first() : VirtualX::Window();
                if (!window.id)
                    return false;
                const QImage shot = m_x.capture();
                if (picture.isValid())
                    return pixelsOfColour(shot, window.geometry, picture) > 1000;
                return showsContent(shot, window.geometry);
            },
            kCloseStartWait);
        return shown ? window : VirtualX::Window();
    }

    // Ends the test's program by its way out, and checks that it ended well.
    static QString endedCleanly(ProgramRun &program)
    {
        if (!program.waitForExit(kCloseWait))
            return QStringLiteral("the program did not end");
        const QStringList leaks = program.leakReports();
        if (!leaks.isEmpty())
            return leaks.join(QLatin1String("\n\n"));
        if (program.ending() != QLatin1String("exit code 0"))
            return QStringLiteral("the program ended with ") + program.ending();
        return {};
    }

    // Starts the program in home, waits for its one window and closes it as a window manager
    // does; the program must then end cleanly, the window gone.
    void closeTheOnlyWindow(ProgramHome &home, const QStringList &arguments,
                            const QByteArray &scenario, const QColor &picture, bool opensSession)
    {
        const auto check = [](bool ok, const QString &what) {
            if (!ok)
                QTest::qFail(qPrintable(what), __FILE__, __LINE__);
            return ok;
        };
        if (!check(home.isValid() && home.setScenario(scenario), QStringLiteral("no home")))
            return;
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start(arguments);
        if (!check(error.isEmpty(), error))
            return;
        const VirtualX::Window window = waitForOnlyWindow(program, picture);
        if (!check(window.id != 0, describeWindows(m_x.windowsOf(program.pid()))))
            return;
        if (opensSession &&
            !check(QTest::qWaitFor([&] { return !openedSessions(home.inputLog()).isEmpty(); },
                                   kCloseWait),
                   QStringLiteral("no session opened")))
            return;
        if (!check(m_x.closeWindow(window.id), QStringLiteral("the close was not sent")))
            return;
        const QString ending = endedCleanly(program);
        check(ending.isEmpty(), ending + QLatin1Char('\n') + program.outputTail(60));
        for (const VirtualX::Window &shown : m_x.windows())
            check(shown.id != window.id, QStringLiteral("the window is still shown"));
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void lastWindowEndsTheProgram_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("scenario");
        // The colour the window shows once its session streams pictures (none: it only paints).
        QTest::addColumn<QColor>("picture");
        QTest::addColumn<bool>("opensSession");
        // How many incoming connections the core is told to close.
        QTest::addColumn<int>("cmClosed");

        const QColor none;
        QTest::newRow("main window") << QStringList() << peersScenario() << none << false << 0;
        QTest::newRow("remote desktop") << QStringList{QStringLiteral("--connect"), kClosePeer}
                                        << peersScenario() << kSimPictureColour << true << 0;
        QTest::newRow("camera view") << QStringList{QStringLiteral("--view-camera"), kClosePeer}
                                     << peersScenario() << kSimPictureColour << true << 0;
        QTest::newRow("file transfer") << QStringList{QStringLiteral("--file-transfer"), kClosePeer}
                                       << peersScenario() << none << true << 0;
        QTest::newRow("terminal") << QStringList{QStringLiteral("--terminal"), kClosePeer}
                                  << peersScenario() << none << true << 0;
        QTest::newRow("port forward") << QStringList{QStringLiteral("--port-forward"), kClosePeer}
                                      << peersScenario() << none << true << 0;
        QTest::newRow("connection manager")
            << QStringList{QStringLiteral("--cm")} << cmScenario({}) << none << false << 2;
        // The core fails the first close it is asked for: the other connection still ends, and
        // so does the program.
        QTest::newRow("connection manager, a close fails")
            << QStringList{QStringLiteral("--cm")}
            << cmScenario("'failures': {'cm_close_connection': 1}, ") << none << false << 1;
        QTest::newRow("install page")
            << QStringList{QStringLiteral("--install")}
            << q("{'install': {'path': '/opt/quillmark'}}") << none << false << 0;
    }

    void lastWindowEndsTheProgram()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, scenario);
        QFETCH(QColor, picture);
        QFETCH(bool, opensSession);
        QFETCH(int, cmClosed);

        ProgramHome home;
        closeTheOnlyWindow(home, arguments, scenario, picture, opensSession);
        if (QTest::currentTestFailed())
            return;

        const QList<QJsonObject> log = home.inputLog();
        QVERIFY2(sessionsLeftOpen(log).isEmpty(), qPrintable(sessionsLeftOpen(log).join(", ")));
        const QStringList closed = cmClosedPeers(log);
        QCOMPARE(closed.size(), cmClosed);
        for (const QString &peer : closed)
            QVERIFY2(peer == kCmFirst || peer == kCmSecond, qPrintable(peer));
    }

    // The same closes while the core fails what the close asks of it (the session's close, the
    // canvas and window places it writes, a terminal's or a connection's close): the window
    // goes and the program still ends well. A core that never answers holds the end only so
    // long.
    void lastWindowEndsWhileTheCoreFailsItsCloses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QColor>("picture");
        QTest::addColumn<bool>("opensSession");

        const auto failing = [](const QByteArray &scenario, const QByteArray &failures) {
            QByteArray out = scenario;
            out.chop(1);
            return out + q(", 'fail_operations': {" + failures + "}}");
        };
        const QByteArray sessionCloses = "'session_close': 'error', "
                                         "'session_set_vellum_option': 'closed', "
                                         "'set_local_vellum_option': 'error'";
        const QColor none;
        QTest::newRow("main window")
            << QStringList() << failing(peersScenario(), "'set_local_vellum_option': 'error'")
            << none << false;
        QTest::newRow("remote desktop")
            << QStringList{QStringLiteral("--connect"), kClosePeer}
            << failing(peersScenario(), sessionCloses) << kSimPictureColour << true;
        QTest::newRow("camera view")
            << QStringList{QStringLiteral("--view-camera"), kClosePeer}
            << failing(peersScenario(), sessionCloses) << kSimPictureColour << true;
        QTest::newRow("file transfer")
            << QStringList{QStringLiteral("--file-transfer"), kClosePeer}
            << failing(peersScenario(), sessionCloses + ", 'session_peer_option': 'unsupported'")
            << none << true;
        QTest::newRow("terminal") << QStringList{QStringLiteral("--terminal"), kClosePeer}
                                  << failing(peersScenario(),
                                             sessionCloses +
                                                 ", 'session_close_terminal': 'wrong_kind'")
                                  << none << true;
        QTest::newRow("port forward") << QStringList{QStringLiteral("--port-forward"), kClosePeer}
                                      << failing(peersScenario(), sessionCloses) << none << true;
        QTest::newRow("connection manager, closes refused")
            << QStringList{QStringLiteral("--cm")}
            << cmScenario("'fail_operations': {'cm_close_connection': 'error', "
                          "'session_close': 'closed'}, ")
            << none << false;
        QTest::newRow("connection manager, closes never answered")
            << QStringList{QStringLiteral("--cm")}
            << cmScenario("'fail_operations': {'cm_close_connection': 'never_answer', "
                          "'session_close': 'never_answer'}, ")
            << none << false;
    }

    void lastWindowEndsWhileTheCoreFailsItsCloses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, scenario);
        QFETCH(QColor, picture);
        QFETCH(bool, opensSession);

        ProgramHome home;
        closeTheOnlyWindow(home, arguments, scenario, picture, opensSession);
    }

    // The same closes while the core never answers what the close asks of it (the frame, the
    // canvas, the panes' folders, the preference, a terminal's, the session's or a connection's
    // close): every wait of the close has its bound, so the window goes and the program ends,
    // and each session the window had open was still told to close.
    void lastWindowEndsWhileTheCoreNeverAnswers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QColor>("picture");
        QTest::addColumn<bool>("opensSession");

        const QColor none;
        const QStringList writes = kSessionCloseWrites;
        QTest::newRow("main window")
            << QStringList()
            << neverAnswering(peersScenario(), {QStringLiteral("set_local_vellum_option"),
                                                QStringLiteral("main_on_main_window_close")})
            << none << false;
        QTest::newRow("remote desktop")
            << QStringList{QStringLiteral("--connect"), kClosePeer}
            << neverAnswering(peersScenario(), writes) << kSimPictureColour << true;
        QTest::newRow("camera view")
            << QStringList{QStringLiteral("--view-camera"), kClosePeer}
            << neverAnswering(peersScenario(), writes) << kSimPictureColour << true;
        QTest::newRow("file transfer")
            << QStringList{QStringLiteral("--file-transfer"), kClosePeer}
            << neverAnswering(peersScenario(), writes + QStringList{"session_peer_option"}) << none
            << true;
        QTest::newRow("terminal") << QStringList{QStringLiteral("--terminal"), kClosePeer}
                                  << neverAnswering(peersScenario(),
                                                    writes + QStringList{"session_close_terminal"})
                                  << none << true;
        QTest::newRow("port forward") << QStringList{QStringLiteral("--port-forward"), kClosePeer}
                                      << neverAnswering(peersScenario(), writes) << none << true;
        QTest::newRow("install page")
            << QStringList{QStringLiteral("--install")}
            << neverAnswering(
                   q("{'install': {'path': '/opt/quillmark'}}"),
                   {QStringLiteral("session_close"), QStringLiteral("set_local_vellum_option")})
            << none << false;
        QTest::newRow("connection manager")
            << QStringList{QStringLiteral("--cm")}
            << neverAnswering(cmScenario({}), {QStringLiteral("cm_close_connection"),
                                               QStringLiteral("session_close"),
                                               QStringLiteral("set_local_vellum_option")})
            << none << false;
    }

    void lastWindowEndsWhileTheCoreNeverAnswers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, scenario);
        QFETCH(QColor, picture);
        QFETCH(bool, opensSession);

        ProgramHome home;
        closeTheOnlyWindow(home, arguments, scenario, picture, opensSession);
        if (QTest::currentTestFailed())
            return;
        const QList<QJsonObject> log = home.inputLog();
        QVERIFY2(sessionsLeftOpen(log).isEmpty(), qPrintable(sessionsLeftOpen(log).join(", ")));
    }

    // The connection manager's own close button, with two clients: the user confirms, and the
    // window and the program end although the core never stores the preference, and both
    // connections are closed.
    void cmCloseButtonWhileTheCoreNeverAnswers()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(
            neverAnswering(cmScenario({}), {QStringLiteral("main_set_local_option")})));
        QVERIFY(home.setLocalOptions(
            {{QLatin1String("enable-confirm-closing-tabs"), QLatin1String("Y")}}));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--cm")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window window = waitForOnlyWindow(program, QColor());
        QVERIFY2(window.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));

        // The close button is the tab bar's last 27 (the bar is 28 high).
        const QPoint close(window.geometry.right() - 13, window.geometry.top() + 14);
        m_x.movePointer(close);
        m_x.click(close);
        // The question's OK is the only accent in the window's middle: the permission buttons
        // behind the question are shaded.
        const QRect middle(window.geometry.center() - QPoint(140, 200), QSize(280, 400));
        QRect ok;
        LV_VERIFY_CAPTURE(m_x,
                          (ok = areaOfColour(shot, middle, kAccentColour, 4)).width() >= 30 &&
                              ok.width() < 120 && ok.height() < 60,
                          kCloseWait);
        m_x.saveShot(QStringLiteral("real_window_close_cm_asks.png"));
        m_x.click(ok.center());
        const QString ending = endedCleanly(program);
        QVERIFY2(ending.isEmpty(), qPrintable(ending + QLatin1Char('\n') + program.outputTail(60)));
        QCOMPARE(cmClosedPeers(home.inputLog()).size(), 2);
    }

    // Beside a session window the main window only hides: the program and the session go on
    // until the session window closes too.
    void mainWindowBesideASessionOnlyHides()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(peersScenario()));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window mainWindow = waitForFirstWindow(m_x, program, kCloseStartWait);
        QVERIFY2(mainWindow.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));

        // A later start asks the running program for a session.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.linkSocket()), kCloseWait);
        {
            ProgramRun later(home, m_x.display(), QStringLiteral("later"));
            error = later.start({QStringLiteral("--connect"), kClosePeer});
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY2(later.waitForExit(kCloseWait), qPrintable(later.outputTail(40)));
        }
        VirtualX::Window session;
        QTRY_VERIFY_WITH_TIMEOUT((session = windowShowingPeer(m_x, program, kClosePeer)).id,
                                 kCloseStartWait);
        QTRY_VERIFY_WITH_TIMEOUT(!openedSessions(home.inputLog()).isEmpty(), kCloseWait);

        QVERIFY(m_x.closeWindow(mainWindow.id));
        QTRY_COMPARE_WITH_TIMEOUT(m_x.windowsOf(program.pid()).size(), 1, kCloseWait);
        QCOMPARE(m_x.windowsOf(program.pid()).first().id, session.id);
        QVERIFY(program.isRunning());
        QVERIFY(sessionsLeftOpen(home.inputLog()) == openedSessions(home.inputLog()));

        QVERIFY(m_x.closeWindow(session.id));
        const QString ending = endedCleanly(program);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
        QVERIFY2(sessionsLeftOpen(home.inputLog()).isEmpty(),
                 qPrintable(sessionsLeftOpen(home.inputLog()).join(", ")));
    }

    // A session window of two tabs asks before it closes both, as the user wants it to; OK closes
    // both also when the core never answers the preference, the frames, the canvases or the
    // sessions' closes.
    void severalTabsAskFirst_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::newRow("the core answers") << peersScenario();
        QTest::newRow("the core never answers")
            << neverAnswering(peersScenario(), kSessionCloseWrites);
    }
    void severalTabsAskFirst()
    {
        QFETCH(QByteArray, scenario);
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(scenario));
        QVERIFY(home.setLocalOptions(
            {{QLatin1String("enable-confirm-closing-tabs"), QLatin1String("Y")}}));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        QString error = program.start({QStringLiteral("--connect"), kClosePeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        VirtualX::Window window = waitForOnlyWindow(program, kSimPictureColour);
        QVERIFY2(window.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));

        // A later start connects to a second peer: a tab of the same window.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.linkSocket()), kCloseWait);
        {
            ProgramRun later(home, m_x.display(), QStringLiteral("later"));
            error = later.start({QStringLiteral("--connect"), kCloseSecondPeer});
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY2(later.waitForExit(kCloseWait), qPrintable(later.outputTail(40)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(openedSessions(home.inputLog()).size(), 2, kCloseWait);
        QCOMPARE(m_x.windowsOf(program.pid()).size(), 1);
        window = waitForOnlyWindow(program, kSimPictureColour);

        // The question shows in the middle of the window, its OK button filled with the accent;
        // nothing is closed while it is asked.
        QVERIFY(m_x.closeWindow(window.id));
        const QRect middle(window.geometry.center() - QPoint(300, 200), QSize(600, 400));
        QRect ok;
        LV_VERIFY_CAPTURE(m_x, (ok = areaOfColour(shot, middle, kAccentColour, 4)).width() >= 30,
                          kCloseWait);
        m_x.saveShot(QStringLiteral("real_window_close_asks.png"));
        QCOMPARE(m_x.windowsOf(program.pid()).size(), 1);
        QVERIFY(program.isRunning());
        QCOMPARE(sessionsLeftOpen(home.inputLog()).size(), 2);

        // OK closes both sessions, the window, and with it the program.
        m_x.click(ok.center());
        const QString ending = endedCleanly(program);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
        QVERIFY2(sessionsLeftOpen(home.inputLog()).isEmpty(),
                 qPrintable(sessionsLeftOpen(home.inputLog()).join(", ")));
    }
};

LV_TEST_MAIN(TestRealWindowClose)
#include "tst_real_window_close.moc"
