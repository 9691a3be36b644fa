// Starts of the real program that meet, on one data folder: two starts at once or a few
// milliseconds apart (a double click on a launcher, a link opened while the program starts at
// login) leave one program, which carries out both starts' requests; a start while the program
// ends says so, waits for the end and becomes the program itself, or ends saying why, and is never
// told its request was taken only for it to be lost with the ending program.

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QTest>
#include <QThread>

using namespace lvtest;

namespace {

// Starting under the sanitizers on a busy machine takes long; these only bound a hang.
constexpr int kStartWait = 90000;
constexpr int kWait = 60000;
const QString kPeer = QStringLiteral("700100500");

QString shownBy(const VirtualX &x, const ProgramRun &a, const ProgramRun &b)
{
    return QStringLiteral("%1: %2\n%3: %4")
        .arg(a.pid())
        .arg(describeWindows(x.windowsOf(a.pid())))
        .arg(b.pid())
        .arg(describeWindows(x.windowsOf(b.pid())));
}

} // namespace

class TestRealStartRace : public QObject
{
    Q_OBJECT

    VirtualX m_x;

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // A plain start and one with --connect, at once or a few milliseconds apart: one of them
    // hands its request over and ends at once (exit code 0) without a window of its own; the
    // other is the one program, showing its main window and the session.
    void twoStartsMakeOneProgram_data()
    {
        QTest::addColumn<int>("apartMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("10 ms apart") << 10;
        QTest::newRow("40 ms apart") << 40;
    }

    void twoStartsMakeOneProgram()
    {
        QFETCH(int, apartMs);
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(q("{'frames': {'quality_interval_ms': 0}}")));
        ProgramRun plain(home, m_x.display(), QStringLiteral("plain"));
        ProgramRun connect(home, m_x.display(), QStringLiteral("connect"));
        QString error = plain.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The moment between the two starts is what this row is about.
        QThread::msleep(static_cast<unsigned long>(apartMs));
        error = connect.start({QStringLiteral("--connect"), kPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));

        bool plainShowed = false;
        bool connectShowed = false;
        const bool oneEnded = QTest::qWaitFor(
            [&] {
                plainShowed = plainShowed || !m_x.windowsOf(plain.pid()).isEmpty();
                connectShowed = connectShowed || !m_x.windowsOf(connect.pid()).isEmpty();
                return !plain.isRunning() || !connect.isRunning();
            },
            kWait);
        QVERIFY2(oneEnded,
                 qPrintable("both starts run on as programs:\n" + shownBy(m_x, plain, connect)));
        const bool plainWon = plain.isRunning();
        ProgramRun &program = plainWon ? plain : connect;
        ProgramRun &handedOver = plainWon ? connect : plain;
        QVERIFY2(handedOver.ending() == QLatin1String("exit code 0"),
                 qPrintable(handedOver.ending() + '\n' + handedOver.outputTail(40)));
        QVERIFY2(!(plainWon ? connectShowed : plainShowed),
                 "the start that handed its request over showed a window");

        // The program opens the session (its own request or the other start's) and shows its
        // main window (the plain start's), once each.
        QTRY_VERIFY_WITH_TIMEOUT(!openedSession(home.inputLog(), kPeer).isEmpty(), kStartWait);
        QTRY_VERIFY2_WITH_TIMEOUT(windowShowingPeer(m_x, program, kPeer).id != 0 &&
                                      m_x.windowsOf(program.pid()).size() == 2,
                                  qPrintable(describeWindows(m_x.windowsOf(program.pid()))), kWait);
        bool mainShown = false;
        for (const VirtualX::Window &window : m_x.windowsOf(program.pid()))
            mainShown = mainShown || window.title == QLatin1String("Lumivane");
        QVERIFY2(mainShown, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        for (const VirtualX::Window &window : m_x.windows())
            QVERIFY2(window.tooltip || window.pid == program.pid(),
                     qPrintable(describeWindows(m_x.windows())));
        QCOMPARE(openedSessions(home.inputLog()).size(), 1);
        QVERIFY(program.isRunning());

        const QString ended = closeWindowsUntilExit(m_x, program, kWait);
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
        m_x.movePointer(QPoint(m_x.screenSize().width() - 1, m_x.screenSize().height() - 1));
    }

    // The main window closed as a window manager closes it, while the core never answers the
    // writes of the close: the program's end lasts some seconds. A start during it is not taken
    // by the ending program; it says on its error output that it waits for the end, then runs as
    // the program, its main window shown, one program at any moment (or, where it cannot wait,
    // ends non-zero saying why).
    void aStartDuringTheEndIsNotLost()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        home.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                            QStringLiteral("lumivane.winmanager.debug=true"));
        QVERIFY(home.setScenario(q("{'frames': {'quality_interval_ms': 0}, 'fail_operations': "
                                   "{'set_local_vellum_option': 'never_answer', "
                                   "'main_on_main_window_close': 'never_answer'}}")));
        ProgramRun first(home, m_x.display(), QStringLiteral("first"));
        const QString error = first.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window mainWindow = waitForFirstWindow(m_x, first, kStartWait);
        QVERIFY2(mainWindow.id, qPrintable(describeWindows(m_x.windowsOf(first.pid()))));

        QVERIFY(m_x.closeWindow(mainWindow.id));
        // The end has begun once no window is shown any more in the program's reckoning.
        QTRY_VERIFY_WITH_TIMEOUT(
            first.outputTail().contains(QLatin1String("active window changed: []")), kWait);
        QVERIFY2(first.isRunning(), "the end was over before a later start could come");

        ProgramRun later(home, m_x.display(), QStringLiteral("later"));
        QVERIFY(later.start({}).isEmpty());
        bool together = false;
        const bool settled = QTest::qWaitFor(
            [&] {
                const bool laterShows = !m_x.windowsOf(later.pid()).isEmpty();
                together = together || (laterShows && first.isRunning());
                return !later.isRunning() || (laterShows && !first.isRunning());
            },
            kWait);
        QVERIFY2(settled, qPrintable(shownBy(m_x, first, later) + '\n' + later.outputTail(40)));
        QVERIFY2(!together, "the later start showed its window while the ending program ran");
        QVERIFY(first.waitForExit(kWait));
        QCOMPARE(first.ending(), QStringLiteral("exit code 0"));
        // Nothing shows for some seconds: the later start said why, once, as it began to wait.
        const QString waiting =
            QStringLiteral("lumivane: the running program is ending; this start runs once it has "
                           "ended");
        QVERIFY2(later.outputTail(1000000).count(waiting) == 1, qPrintable(later.outputTail(40)));
        if (!later.isRunning()) {
            // It could not wait: it says why and ends with an error, never as if taken.
            QVERIFY2(later.ending() != QLatin1String("exit code 0"),
                     qPrintable(later.outputTail(40)));
            QVERIFY2(later.outputTail(40).contains(QLatin1String("lumivane: ")),
                     qPrintable(later.outputTail(40)));
            qInfo("the later start could not wait for the end: %s", qPrintable(later.ending()));
            return;
        }
        const VirtualX::Window again = waitForFirstWindow(m_x, later, kStartWait);
        QVERIFY2(again.id, qPrintable(describeWindows(m_x.windowsOf(later.pid()))));
        QCOMPARE(again.title, QStringLiteral("Lumivane"));
        qInfo("the later start runs as the program after the end");
        const QString ended = closeWindowsUntilExit(m_x, later, kWait);
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
    }
};

LV_TEST_MAIN(TestRealStartRace)
#include "tst_real_start_race.moc"
