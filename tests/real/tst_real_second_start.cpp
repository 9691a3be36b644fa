// Later starts of the real program while it runs, as a user's launcher, command line and browser
// make them: a plain start, and one whose arguments ask for no session, brings the running
// program's main window to the front, a start with --connect and one with a link of the product's
// scheme open their session in the running program, and each later start ends at once with exit
// code 0. The running program's link socket stays and keeps working. What a first start takes for
// a link: only one of the product's scheme. And a running program whose core names no link prefix
// refuses the links of later starts, which say so and end with exit code 2.

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>

using namespace lvtest;

namespace {

constexpr int kLaterStartWait = 90000;
constexpr int kLaterWait = 30000;
const QString kConnectPeer = QStringLiteral("700100200");
const QString kLinkPeer = QStringLiteral("700100300");
const QString kFurtherPeer = QStringLiteral("700100400");
const QString kPasswordPeer = QStringLiteral("123456789");
// A password that holds "://", as a link would.
const QString kLinkLikePassword = QStringLiteral("x://secretpw");
const QString kInsidePassword = QStringLiteral("secretpw");

bool isSocket(const QString &path)
{
    struct stat info
    {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The stacking place of a window among the shown ones (higher is nearer the front), or -1.
int stackingPlace(const QList<VirtualX::Window> &windows, quint32 id)
{
    for (int i = 0; i < windows.size(); ++i) {
        if (windows[i].id == id)
            return i;
    }
    return -1;
}

} // namespace

class TestRealSecondStart : public QObject
{
    Q_OBJECT

    VirtualX m_x;
    ProgramHome m_home;
    // The home later starts run in: the running program's.
    const ProgramHome *m_laterHome = &m_home;

    // Starts the program again with these arguments; answers how that start went wrong, or an
    // empty text when it ended as expected (exit code 0: it handed its request over), never
    // having shown a window of its own and, when given, having said `says` on its output.
    QString startAgain(const QString &name, const QStringList &arguments,
                       const QString &expected = QStringLiteral("exit code 0"),
                       const QString &says = QString())
    {
        ProgramRun later(*m_laterHome, m_x.display(), name);
        const QString error = later.start(arguments);
        if (!error.isEmpty())
            return error;
        bool showedWindow = false;
        const bool ended = QTest::qWaitFor(
            [&] {
                showedWindow = showedWindow || !m_x.windowsOf(later.pid()).isEmpty();
                return !later.isRunning();
            },
            kLaterWait);
        const bool said = says.isEmpty() || later.outputTail(40).contains(says);
        if (!ended || later.ending() != expected || showedWindow || !said) {
            QString shown = arguments.join(' ');
            if (shown.size() > 80)
                shown = shown.left(80) + QStringLiteral("... (%1 characters)").arg(shown.size());
            const QString what =
                QStringLiteral("the start with '%1' %2%3%4:\n%5")
                    .arg(shown, ended ? later.ending() : "runs on",
                         showedWindow ? ", having shown a window" : "",
                         said ? "" : ", not saying why", later.outputTail(40).left(4000));
            return what;
        }
        return {};
    }

    bool showsPeer(const ProgramRun &program, const QString &peer) const
    {
        return windowShowingPeer(m_x, program, peer).id != 0;
    }

    // The peer's picture fills the window showing it: the session is connected.
    bool showsPicture(const ProgramRun &program, const QString &peer) const
    {
        const VirtualX::Window window = windowShowingPeer(m_x, program, peer);
        if (window.id == 0)
            return false;
        const QRect picture = areaOfColour(
            m_x.capture(), window.geometry.adjusted(0, kSessionTabBar, 0, 0), kSimPictureColour, 6);
        return picture.width() >= 200 && picture.height() >= 120;
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_home.isValid());
        QVERIFY(m_home.setScenario(q("{'frames': {'quality_interval_ms': 0}}")));
    }

    // A first start's arguments: only a link of the product's scheme is a link. A password that
    // holds "://" is the password of the session the flags ask for (the peer takes it) and is
    // never printed; a web address is no link, and the main window shows as at a plain start; a
    // link that asks only for the main window leaves it shown.
    void firstStartTakesOnlyProductLinks_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("sessionPeer"); // empty: the main window shows, no session
        QTest::addColumn<QString>("settled");     // a line of the output once the start is done
        QTest::newRow("password holding ://")
            << QStringList{"--connect", kPasswordPeer, "--password", kLinkLikePassword}
            << kPasswordPeer << QString();
        // The ID in its shown form names the same peer: its session, and the window's title with
        // the peer's host, as for the ID without spaces.
        QTest::newRow("ID written with spaces")
            << QStringList{"--connect", "123 456 789", "--password", kLinkLikePassword}
            << kPasswordPeer << QString();
        QTest::newRow("web address") << QStringList{"https://example.com"} << QString()
                                     << QStringLiteral("start-up window behaviour applied");
        // The main window a link asked for starts as at any start: placed again once drawn.
        QTest::newRow("link asking for the main window")
            << QStringList{"lumivane://"} << QString()
            << QStringLiteral("start-up window behaviour applied");
    }

    void firstStartTakesOnlyProductLinks()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, sessionPeer);
        QFETCH(QString, settled);
        ProgramHome home;
        QVERIFY(home.isValid());
        home.setEnvironment(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumivane.*=true"));
        QVERIFY(home.setScenario(
            q("{'frames': {'quality_interval_ms': 0}, 'peers': {'123456789': {'platform': "
              "'Linux', 'version': '1.3.0', 'hostname': 'box', 'password': 'x://secretpw', "
              "'displays': [{'width': 1024, 'height': 576}]}}}")));
        ProgramRun program(home, m_x.display(), QStringLiteral("first"));
        const QString error = program.start(arguments);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (!sessionPeer.isEmpty()) {
            QVERIFY2(QTest::qWaitFor([&] { return showsPicture(program, sessionPeer); },
                                     kLaterStartWait),
                     qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
            QCOMPARE(openedSessions(home.inputLog()).size(), 1);
            QVERIFY(!openedSession(home.inputLog(), sessionPeer).isEmpty());
            const VirtualX::Window window = windowShowingPeer(m_x, program, sessionPeer);
            QVERIFY2(window.title.startsWith(sessionPeer + QStringLiteral("@box - ")),
                     qPrintable(window.title));
        } else {
            const VirtualX::Window window = waitForFirstWindow(m_x, program, kLaterStartWait);
            QVERIFY2(window.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
            QCOMPARE(window.title, QStringLiteral("Lumivane"));
            if (!settled.isEmpty())
                QTRY_VERIFY_WITH_TIMEOUT(program.outputTail().contains(settled), kLaterWait);
            QVERIFY(openedSessions(home.inputLog()).isEmpty());
            QCOMPARE(m_x.windowsOf(program.pid()).size(), 1);
        }
        QVERIFY(program.isRunning());
        QVERIFY2(program.outputTail().contains(QLatin1String("lumivane.start: launch args")),
                 "the program wrote no debug lines");
        QVERIFY(!program.outputTail(1000000).contains(kInsidePassword));
    }

    // A later start whose arguments are too long for the running program to take ends with
    // exit code 2 and says why on its error output; it never runs on as a second program (its
    // own main window and core on the same data folder). The running program goes on and still
    // takes a normal later start.
    void oversizedLaterStartEnds()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(q("{'frames': {'quality_interval_ms': 0}}")));
        m_laterHome = &home;
        const auto restore = qScopeGuard([&] { m_laterHome = &m_home; });
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window mainWindow = waitForFirstWindow(m_x, program, kLaterStartWait);
        QVERIFY2(mainWindow.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QTRY_VERIFY_WITH_TIMEOUT(isSocket(home.linkSocket()), kLaterWait);

        const QString huge(100 * 1024, QLatin1Char('9'));
        const QString says = QStringLiteral("did not take this start: the arguments are too long");
        QString failure = startAgain(QStringLiteral("huge-argument"), {huge},
                                     QStringLiteral("exit code 2"), says);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        failure = startAgain(
            QStringLiteral("huge-password"),
            {QStringLiteral("--connect"), kConnectPeer, QStringLiteral("--password"), huge},
            QStringLiteral("exit code 2"), says);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // An ID that long is refused by this start itself, before anything is handed over.
        failure = startAgain(QStringLiteral("huge-connect"), {QStringLiteral("--connect"), huge},
                             QStringLiteral("exit code 2"),
                             QStringLiteral("refused a peer ID of this start: it is longer than"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(program.isRunning());
        // Only the running program's main window: no second program showed one.
        QCOMPARE(describeWindows(m_x.windows()), describeWindows({mainWindow}));
        QVERIFY(openedSessions(home.inputLog()).isEmpty());

        failure =
            startAgain(QStringLiteral("connect"), {QStringLiteral("--connect"), kConnectPeer});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY_WITH_TIMEOUT(showsPeer(program, kConnectPeer), kLaterWait);
        QCOMPARE(openedSessions(home.inputLog()).size(), 1);
        const QString ended = closeWindowsUntilExit(m_x, program, kLaterWait);
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
        // The pointer leaves the close buttons' places, where the next test's windows open: a
        // tooltip there would be one window more.
        m_x.movePointer(QPoint(m_x.screenSize().width() - 1, m_x.screenSize().height() - 1));
    }

    // A peer ID the core must never see, from a first start's arguments or link or from a later
    // start's: refused with one line on stderr that does not repeat it, no session opened, the
    // recent list untouched; the program runs on with its main window. A later start whose flags
    // name it says so on its own stderr and ends with exit code 2, as when the program does not
    // take its arguments; the program never hears of it. A later start's link is the program's to
    // read (only it knows its scheme): handed over and refused there, and the program's answer
    // brings the refusal back to the later start, which says it and ends with exit code 2 too.
    void badPeerIdsAreRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Whose output says it: "first" (given to the first start), "later" (a later start
        // refuses its own arguments), "handed" (a later start hands them over, the program refuses)
        QTest::addColumn<QString>("refusedBy");
        QTest::addColumn<QString>("reason");
        QTest::newRow("10,000 digits")
            << QStringList{"--connect", QString(10000, QLatin1Char('1'))} << "first"
            << "longer";
        QTest::newRow("a parent path in a link")
            << QStringList{"lumivane://file-transfer/..%2F..%2Fetc%2Fpasswd"} << "first"
            << "\"..\"";
        QTest::newRow("a NUL byte in a link")
            << QStringList{"lumivane://connect/700%00100"} << "first"
            << "control character";
        QTest::newRow("a trailing newline") << QStringList{"--terminal", "700100200\n"} << "first"
                                            << "control character";
        QTest::newRow("invalid UTF-8 in a link")
            << QStringList{"lumivane://connect/700%FF100"} << "first"
            << "not UTF-8";
        QTest::newRow("a later start: 10,000 digits")
            << QStringList{"--connect", QString(10000, QLatin1Char('2'))} << "later"
            << "longer";
        QTest::newRow("a later start: a parent path")
            << QStringList{"--file-transfer", "../../etc/passwd"} << "later"
            << "\"..\"";
        QTest::newRow("a later start: a parent path in a link")
            << QStringList{"lumivane://connect/..%2F..%2Fetc%2Fpasswd"} << "handed"
            << "\"..\"";
    }

    void badPeerIdsAreRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, refusedBy);
        const bool later = refusedBy != QLatin1String("first");
        QFETCH(QString, reason);
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(q("{'frames': {'quality_interval_ms': 0}}")));
        ProgramRun program(home, m_x.display(), QStringLiteral("first"));
        const QString error = program.start(later ? QStringList() : arguments);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window window = waitForFirstWindow(m_x, program, kLaterStartWait);
        QVERIFY2(window.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        // The lines that say it: the later start's own, and the running program's log line.
        QStringList refusals;
        const auto linesOf = [](const ProgramRun &run, const QString &says) {
            QStringList lines;
            for (const QString &line : run.outputTail(1000000).split(QLatin1Char('\n'))) {
                if (line.contains(says))
                    lines << line;
            }
            return lines;
        };
        if (later) {
            QTRY_VERIFY_WITH_TIMEOUT(isSocket(home.linkSocket()), kLaterWait);
            ProgramRun again(home, m_x.display(), QStringLiteral("later"));
            QVERIFY(again.start(arguments).isEmpty());
            QVERIFY(again.waitForExit(kLaterWait));
            QCOMPARE(again.ending(), QStringLiteral("exit code 2"));
            // Handed over, the program's answer carries its refusal back.
            const QString says = refusedBy == QLatin1String("handed")
                                     ? QStringLiteral("the running program refused a peer ID of "
                                                      "this start")
                                     : QStringLiteral("refused a peer ID of this start");
            refusals = linesOf(again, says);
            QVERIFY2(refusals.size() == 1, qPrintable(again.outputTail(40)));
            if (refusedBy == QLatin1String("later"))
                QVERIFY(linesOf(program, QStringLiteral("Refused a peer ID")).isEmpty());
        }
        if (refusedBy != QLatin1String("later")) {
            QTRY_VERIFY_WITH_TIMEOUT(
                program.outputTail().contains(QLatin1String("Refused a peer ID")), kLaterWait);
            const QStringList logged = linesOf(program, QStringLiteral("Refused a peer ID"));
            QCOMPARE(logged.size(), 1);
            refusals << logged;
        }
        for (const QString &line : std::as_const(refusals)) {
            QVERIFY2(line.contains(reason), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("111")) && !line.contains(QLatin1String("222")) &&
                         !line.contains(QLatin1String("etc")),
                     qPrintable(line));
        }
        m_x.saveShot(QStringLiteral("real_second_start_refused_%1.png")
                         .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')));
        QCOMPARE(m_x.windowsOf(program.pid()).size(), 1);
        QVERIFY(openedSessions(home.inputLog()).isEmpty());
        QVERIFY(program.isRunning());
        const QString ending = closeWindowsUntilExit(m_x, program, kLaterWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
        // The core's store holds no recent peer.
        QFile store(home.path(QStringLiteral("data/options.json")));
        if (store.open(QIODevice::ReadOnly)) {
            const QJsonObject stored = QJsonDocument::fromJson(store.readAll()).object();
            QVERIFY2(stored.value(QLatin1String("recent")).toArray().isEmpty(),
                     qPrintable(QJsonDocument(stored).toJson()));
        }
    }

    // A running program whose core names no link prefix cannot tell a link of its own: a later
    // start's link, one it would open as one it would refuse, is refused, and the start says so
    // and ends with exit code 2 rather than end as if it had been taken. Nothing opens; flags are
    // still taken.
    void linksAreRefusedWithoutALinkPrefix()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(q("{'frames': {'quality_interval_ms': 0}, 'uri_prefix': ''}")));
        m_laterHome = &home;
        const auto restore = qScopeGuard([&] { m_laterHome = &m_home; });
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window mainWindow = waitForFirstWindow(m_x, program, kLaterStartWait);
        QVERIFY2(mainWindow.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QTRY_VERIFY_WITH_TIMEOUT(isSocket(home.linkSocket()), kLaterWait);

        const QString says = QStringLiteral("the running program refused the link of this start: "
                                            "its core names no link prefix");
        const QStringList links{QStringLiteral("lumivane://connect/") + kLinkPeer,
                                QStringLiteral("lumivane://connect/..%2F..%2Fetc%2Fpasswd")};
        for (qsizetype i = 0; i < links.size(); ++i) {
            const QString failure = startAgain(QStringLiteral("link-%1").arg(i), {links.at(i)},
                                               QStringLiteral("exit code 2"), says);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        QVERIFY(openedSessions(home.inputLog()).isEmpty());
        QCOMPARE(m_x.windowsOf(program.pid()).size(), 1);
        QVERIFY(program.isRunning());

        const QString failure =
            startAgain(QStringLiteral("connect"), {QStringLiteral("--connect"), kConnectPeer});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY_WITH_TIMEOUT(!openedSession(home.inputLog(), kConnectPeer).isEmpty(),
                                 kLaterWait);
        // The session's window shows after the core opened the session: the windows are closed
        // from the top once it is there, or a click meant for the main window's close button
        // lands on the session window that opens over it.
        QTRY_VERIFY_WITH_TIMEOUT(showsPeer(program, kConnectPeer), kLaterWait);
        QCOMPARE(openedSessions(home.inputLog()).size(), 1);
        const QString ended = closeWindowsUntilExit(m_x, program, kLaterWait);
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
        m_x.movePointer(QPoint(m_x.screenSize().width() - 1, m_x.screenSize().height() - 1));
    }

    void laterStartsGoToTheRunningProgram()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window mainWindow = waitForFirstWindow(m_x, program, kLaterStartWait);
        QVERIFY2(mainWindow.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QTRY_VERIFY_WITH_TIMEOUT(isSocket(m_home.linkSocket()), kLaterWait);
        // The start brings its window forward a few times while it places it.
        QTRY_VERIFY_WITH_TIMEOUT(
            program.outputTail().contains(QLatin1String("start-up window behaviour applied")),
            kLaterWait);

        // Another application's window covers it; a plain start brings the main window to the
        // front, and so does one whose arguments ask for no session: its user wants the program.
        struct NoSession
        {
            const char *name;
            QStringList arguments;
        };
        const NoSession noSessions[] = {
            {"plain", {}},
            {"relay-alone", {QStringLiteral("--relay")}},
            {"unknown-flag", {QStringLiteral("--no-such-flag")}},
            {"blank-id", {QStringLiteral("--connect"), QStringLiteral("   ")}},
        };
        QString failure;
        for (const NoSession &start : noSessions) {
            const quint32 other = m_x.showOwnWindow(QRect(QPoint(0, 0), m_x.screenSize()));
            QVERIFY(stackingPlace(m_x.windows(), other) >
                    stackingPlace(m_x.windows(), mainWindow.id));
            failure = startAgain(QString::fromLatin1(start.name), start.arguments);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return stackingPlace(m_x.windows(), mainWindow.id) >
                                    stackingPlace(m_x.windows(), other);
                         },
                         kLaterWait),
                     start.name);
        }
        QVERIFY(openedSessions(m_home.inputLog()).isEmpty());

        // --connect: the session opens in the running program, in a window of its own.
        failure =
            startAgain(QStringLiteral("connect"), {QStringLiteral("--connect"), kConnectPeer});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY_WITH_TIMEOUT(!openedSession(m_home.inputLog(), kConnectPeer).isEmpty(),
                                 kLaterWait);
        QTRY_VERIFY_WITH_TIMEOUT(showsPeer(program, kConnectPeer), kLaterWait);
        QCOMPARE(m_x.windowsOf(program.pid()).size(), 2);

        // A link of the product's scheme: the same.
        failure =
            startAgain(QStringLiteral("link"), {QStringLiteral("lumivane://connect/") + kLinkPeer});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY_WITH_TIMEOUT(!openedSession(m_home.inputLog(), kLinkPeer).isEmpty(),
                                 kLaterWait);
        QTRY_VERIFY_WITH_TIMEOUT(showsPeer(program, kLinkPeer), kLaterWait);

        // The running program still listens: the socket is there and a further link works.
        QVERIFY(isSocket(m_home.linkSocket()));
        failure = startAgain(QStringLiteral("further-link"),
                             {QStringLiteral("lumivane://connect/") + kFurtherPeer});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY_WITH_TIMEOUT(!openedSession(m_home.inputLog(), kFurtherPeer).isEmpty(),
                                 kLaterWait);
        QTRY_VERIFY_WITH_TIMEOUT(showsPeer(program, kFurtherPeer), kLaterWait);
        QCOMPARE(openedSessions(m_home.inputLog()).size(), 3);
        QVERIFY(program.isRunning());

        // The main window closes first: the program runs on for its session window.
        VirtualX::Window sessionWindow;
        for (const VirtualX::Window &w : m_x.windowsOf(program.pid())) {
            if (w.id != mainWindow.id)
                sessionWindow = w;
        }
        QVERIFY(sessionWindow.id);
        m_x.click(closeButtonOf(mainWindow.geometry));
        QTRY_VERIFY_WITH_TIMEOUT(m_x.windowsOf(program.pid()).size() == 1 &&
                                     m_x.windowsOf(program.pid()).first().id == sessionWindow.id,
                                 kLaterWait);
        QVERIFY(program.isRunning());

        // Its close button asks before closing its three tabs; OK (the accent button of the
        // question in the middle of the window) closes them, and the last window: the program
        // ends.
        m_x.click(closeButtonOf(sessionWindow.geometry));
        const QRect middle(
            sessionWindow.geometry.topLeft() +
                QPoint(sessionWindow.geometry.width() / 4, sessionWindow.geometry.height() / 4),
            sessionWindow.geometry.size() / 2);
        QRect ok;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         ok = areaOfColour(m_x.capture(), middle, kAccentColour, 4);
                         return ok.width() >= 20 && ok.height() >= 12;
                     },
                     kLaterWait),
                 "no question before closing the tabs");
        m_x.click(ok.center());
        for (const QString &session : openedSessions(m_home.inputLog()))
            QTRY_VERIFY_WITH_TIMEOUT(closedSession(m_home.inputLog(), session), kLaterWait);
        QVERIFY(program.waitForExit(kLaterWait));
        // Nothing is left suspended at the exit: LeakSanitizer would name it.
        const QStringList leaks = program.leakReports();
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1String("\n\n"))));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
    }
};

LV_TEST_MAIN(TestRealSecondStart)
#include "tst_real_second_start.moc"
