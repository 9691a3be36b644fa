// Every kind of window closed as a window manager closes it (Alt+F4, the taskbar, the title
// bar: WM_DELETE_WINDOW sent to the window), with the real program on a virtual X server that
// has no window manager of its own. A window that is the program's last one ends the program
// (exit code 0) once what it had open is closed in the core: the sessions of a session window,
// the connections of the connection manager, also when those closes fail or are never answered
// (the stand-in core's "fail_operations"). The main window beside a session window only hides;
// a session window of several tabs asks first, once however often it is closed meanwhile, and
// keeps no question for the next session it takes; a close while a session's closing note asks
// (its tab's ×, or the end of its connection, brought it) leaves that note, as typed, to decide,
// and the note's answer closes that session's tab, whichever is selected. Whatever the core does,
// a closed window goes (or shows its question) at once, also on the end-of-connection note's OK,
// and the program ends within the closing wait of its last close:
// a program still waiting out a core that never answers is left ending while the test goes on,
// and its end is checked later.

#include "support/http_test_server.h"
#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <deque>
#include <memory>
#include <optional>

using namespace lvtest;

namespace {

// Starting under the sanitizers takes long; these only bound a program that hangs.
constexpr int kCloseStartWait = 90000;
constexpr int kCloseWait = 30000;
// A window the user closes is gone, or shows its question, within half a second whatever the
// core does; the bound leaves room for the sanitizer build on a loaded machine.
constexpr qint64 kGoneWithin = 1500;
// The program ends within the closing wait (10 s) of its last window's close; the room is for its
// own teardown (the sanitizers' leak check with it) on a loaded machine, where it was seen to take
// over two seconds.
constexpr qint64 kEndsWithin = 10000 + 6000;
// How many programs may still be ending while the test goes on.
constexpr size_t kEndingAtOnce = 2;
// The folders' face of the file panes' rows (the asset folder.svg).
const QColor kCloseFolderColour(0xf2, 0xc8, 0x5b);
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

QByteArray cmScenario(const QByteArray &extra, bool authorized = true)
{
    const QByteArray flag = authorized ? "true" : "false";
    return q("{" + extra + "'cm': {'clients': [{'name': 'First', 'peer_id': '" + kCmFirst.toUtf8() +
             "', 'authorized': " + flag + "}, {'name': 'Second', 'peer_id': '" +
             kCmSecond.toUtf8() + "', 'authorized': " + flag + "}]}}");
}

// Whether a file-transfer window's remote pane (three eighths of its width on) shows the peer's
// first folder in its first row: below the window's border and tab bar (29), the pane's toolbar
// (116) and its column header (25).
bool showsPeerListing(const QImage &shot, const QRect &window)
{
    const int pane = (window.width() - 4) * 3 / 8;
    const QRect firstIcon(window.left() + 1 + pane + 1 + 4, window.top() + 29 + 116 + 25 + 4, 24,
                          22);
    return pixelsOfColour(shot, firstIcon, kCloseFolderColour, 10) > 20;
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

// Whether the core saw a press of the left button in the session.
bool pressReached(const QList<QJsonObject> &log, const QString &session)
{
    for (const QJsonObject &line : log) {
        const QJsonObject msg = line.value(QLatin1String("msg")).toObject();
        if (line.value(QLatin1String("session")).toString() == session &&
            line.value(QLatin1String("kind")).toString() == QLatin1String("mouse") &&
            msg.value(QLatin1String("type")).toString() == QLatin1String("down"))
            return true;
    }
    return false;
}

// The typed notes the account server received.
QStringList notesFiled(const lvtest::HttpTestServer &server)
{
    QStringList notes;
    for (const lvtest::HttpTestRequest &request : server.requests()) {
        if (request.method == "PUT" && request.path == "/api/audit")
            notes << QJsonDocument::fromJson(request.body)
                         .object()
                         .value(QLatin1String("note"))
                         .toString();
    }
    return notes;
}

// The peers' scenario with the audit record's server and the account server at url: a session's
// note at its end is due once the session knows its audit record.
QByteArray peersWithAudit(const QString &url)
{
    QByteArray scenario = peersScenario();
    scenario.chop(1);
    return scenario + ", \"audit_server\": \"" + url.toUtf8() + "\", \"api_server\": \"" +
           url.toUtf8() + "\"}";
}

// Whether the program asked the core, from its record of calls, whether the session's note was
// filed already: it does so once a box ending the session's connection came, right before the
// note asks.
bool noteAskedAtTheEnd(const ProgramHome &home, const QString &session)
{
    const QString callFile = home.path(QStringLiteral("calls.json"));
    QFile::remove(callFile);
    if (!home.control(QJsonObject{{QLatin1String("hook"), QLatin1String("write_calls")},
                                  {QLatin1String("file"), callFile}}) ||
        !QTest::qWaitFor([&] { return QFile::exists(callFile); }, kCloseWait))
        return false;
    QFile file(callFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonArray calls = QJsonDocument::fromJson(file.readAll())
                                 .object()
                                 .value(QLatin1String("session_get_last_audit_note"))
                                 .toArray();
    for (const QJsonValue &call : calls) {
        if (call.toArray().at(0).toString() == session)
            return true;
    }
    return false;
}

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

    // A program whose last window has closed, with its home: a core that never answers holds its
    // end for the whole closing wait, which the test does not sit out.
    struct Ending
    {
        QString what;
        std::unique_ptr<ProgramHome> home;
        std::unique_ptr<ProgramRun> program;
        // The last window's close, in the program's runningMs().
        qint64 closedAtMs = 0;
    };
    std::deque<Ending> m_endings;

    static QString rowName()
    {
        const QString tag = QString::fromUtf8(QTest::currentDataTag());
        const QString function = QString::fromUtf8(QTest::currentTestFunction());
        return tag.isEmpty() ? function : function + QLatin1Char('(') + tag + QLatin1Char(')');
    }

    bool isShown(quint32 window) const
    {
        for (const VirtualX::Window &shown : m_x.windows()) {
            if (shown.id == window)
                return true;
        }
        return false;
    }

    // Waits until the X server no longer shows the window; answers what went wrong (it showed
    // on longer than kGoneWithin after sinceMs, the program's runningMs() at the close), or an
    // empty text.
    QString seeItGo(const ProgramRun &program, quint32 window, qint64 sinceMs) const
    {
        if (!QTest::qWaitFor([&] { return !isShown(window); }, kCloseWait))
            return QStringLiteral("the window still shows %1 ms after its close")
                .arg(program.runningMs() - sinceMs);
        const qint64 after = program.runningMs() - sinceMs;
        qInfo("the window went %lld ms after its close", static_cast<long long>(after));
        if (after > kGoneWithin)
            return QStringLiteral("the window showed on for %1 ms after its close").arg(after);
        return {};
    }

    // Closes the window as a window manager does, and sees it go; closedAtMs is when the close
    // was sent.
    QString closeAndSeeItGo(const ProgramRun &program, quint32 window, qint64 &closedAtMs)
    {
        closedAtMs = program.runningMs();
        if (!m_x.closeWindow(window))
            return QStringLiteral("the close was not sent");
        return seeItGo(program, window, closedAtMs);
    }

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

    // Waits for the program's end, and checks that it ended well within kEndsWithin of its last
    // window's close (closedAtMs, in its runningMs()); what names it in the log.
    static QString endedInTime(ProgramRun &program, qint64 closedAtMs, const QString &what)
    {
        // Waited for with the event loop running: the other programs still ending have their
        // ends seen (and timed) meanwhile too.
        if (!QTest::qWaitFor([&] { return !program.isRunning(); }, kCloseWait))
            return QStringLiteral("the program did not end");
        const QStringList leaks = program.leakReports();
        if (!leaks.isEmpty())
            return leaks.join(QLatin1String("\n\n"));
        if (program.ending() != QLatin1String("exit code 0"))
            return QStringLiteral("the program ended with ") + program.ending();
        const qint64 after = program.endedAtMs().value_or(program.runningMs()) - closedAtMs;
        qInfo("%s: the program ended %lld ms after its last window's close", qPrintable(what),
              static_cast<long long>(after));
        if (after > kEndsWithin)
            return QStringLiteral("the program ended %1 ms after its last window's close")
                .arg(after);
        return {};
    }

    // Leaves the program ending while the test goes on; the oldest beyond kEndingAtOnce are
    // waited for and checked now, the rest at the end of the test.
    void leaveEnding(Ending ending)
    {
        m_endings.push_back(std::move(ending));
        checkEndings(kEndingAtOnce);
    }
    void checkEndings(size_t keep)
    {
        while (m_endings.size() > keep) {
            Ending ending = std::move(m_endings.front());
            m_endings.pop_front();
            const QString failure = endedInTime(*ending.program, ending.closedAtMs, ending.what);
            if (!failure.isEmpty())
                QTest::qFail(qPrintable(ending.what + QLatin1String(": ") + failure +
                                        QLatin1Char('\n') + ending.program->outputTail(60)),
                             __FILE__, __LINE__);
        }
    }

    // Starts the program, waits for its one window (and its session) and closes the window as a
    // window manager does: the window goes at once. Answers the program, still ending, or none
    // when something failed (reported).
    std::optional<Ending> closeTheOnlyWindow(const QStringList &arguments,
                                             const QByteArray &scenario, const QColor &picture,
                                             bool opensSession)
    {
        const auto check = [](bool ok, const QString &what) {
            if (!ok)
                QTest::qFail(qPrintable(what), __FILE__, __LINE__);
            return ok;
        };
        Ending ending{rowName(), std::make_unique<ProgramHome>(), nullptr, 0};
        ProgramHome &home = *ending.home;
        if (!check(home.isValid() && home.setScenario(scenario), QStringLiteral("no home")))
            return std::nullopt;
        ending.program =
            std::make_unique<ProgramRun>(home, m_x.display(), QStringLiteral("program"));
        ProgramRun &program = *ending.program;
        const QString error = program.start(arguments);
        if (!check(error.isEmpty(), error))
            return std::nullopt;
        const VirtualX::Window window = waitForOnlyWindow(program, picture);
        if (!check(window.id != 0, describeWindows(m_x.windowsOf(program.pid()))))
            return std::nullopt;
        if (opensSession &&
            !check(QTest::qWaitFor([&] { return !openedSessions(home.inputLog()).isEmpty(); },
                                   kCloseWait),
                   QStringLiteral("no session opened")))
            return std::nullopt;
        // A file-transfer window is closed once it shows what it is for, the peer's folder, as a
        // session window once it shows the picture: until then it is still drawing its panes,
        // which on a loaded machine delays any event by a second or more.
        if (arguments.value(0) == QLatin1String("--file-transfer") &&
            !check(!lvtest::waitForCapture(
                        m_x,
                        [&](const QImage &shot) {
                            // Read again: the window may still move to its place.
                            const QList<VirtualX::Window> shown = m_x.windowsOf(program.pid());
                            return shown.size() == 1 &&
                                   showsPeerListing(shot, shown.first().geometry);
                        },
                        kCloseWait)
                        .isNull(),
                   QStringLiteral("the peer's folder never showed")))
            return std::nullopt;
        const QString gone = closeAndSeeItGo(program, window.id, ending.closedAtMs);
        if (!check(gone.isEmpty(), gone))
            return std::nullopt;
        return ending;
    }

    // Waits until the core has been told to close every session it opened.
    static bool sessionsClosed(const ProgramHome &home)
    {
        return QTest::qWaitFor([&] { return sessionsLeftOpen(home.inputLog()).isEmpty(); },
                               kCloseWait);
    }

    // A later start of the program in home, which hands its arguments to the running one.
    void startLater(const ProgramHome &home, const QStringList &arguments)
    {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.linkSocket()), kCloseWait);
        ProgramRun later(home, m_x.display(), QStringLiteral("later"));
        const QString error = later.start(arguments);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(QTest::qWaitFor([&] { return !later.isRunning(); }, kCloseWait),
                 qPrintable(later.outputTail(40)));
    }

    // Starts the program on kClosePeer with the closing notes on, its audit and account
    // servers at server, into ending; window: its only window once it shows the picture.
    void startWithNotes(Ending &ending, const lvtest::HttpTestServer &server,
                        VirtualX::Window &window)
    {
        ProgramHome &home = *ending.home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(peersWithAudit(server.baseUrl())));
        QVERIFY(home.setLocalOptions({{QLatin1String("allow-ask-for-note"), QLatin1String("Y")}}));
        home.setEnvironment(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumivane.*=true"));
        ending.program =
            std::make_unique<ProgramRun>(home, m_x.display(), QStringLiteral("program"));
        const QString error = ending.program->start({QStringLiteral("--connect"), kClosePeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        window = waitForOnlyWindow(*ending.program, kSimPictureColour);
        QVERIFY2(window.id, qPrintable(describeWindows(m_x.windowsOf(ending.program->pid()))));
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // The programs still ending are checked before the test ends.
    void cleanupTestCase() { checkEndings(0); }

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

        std::optional<Ending> ending =
            closeTheOnlyWindow(arguments, scenario, picture, opensSession);
        if (!ending)
            return;
        const QString ended = endedInTime(*ending->program, ending->closedAtMs, ending->what);
        QVERIFY2(ended.isEmpty(), qPrintable(ended));

        const QList<QJsonObject> log = ending->home->inputLog();
        QVERIFY2(sessionsLeftOpen(log).isEmpty(), qPrintable(sessionsLeftOpen(log).join(", ")));
        const QStringList closed = cmClosedPeers(log);
        QCOMPARE(closed.size(), cmClosed);
        for (const QString &peer : closed)
            QVERIFY2(peer == kCmFirst || peer == kCmSecond, qPrintable(peer));
    }

    // The same closes while the core fails what the close asks of it (the session's close, the
    // canvas and window places it writes, a terminal's or a connection's close): the window
    // goes and the program still ends well.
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

        std::optional<Ending> ending =
            closeTheOnlyWindow(arguments, scenario, picture, opensSession);
        if (ending)
            leaveEnding(std::move(*ending));
    }

    // The same closes while the core never answers what the close asks of it (the frame, the
    // canvas, the panes' folders, the preference, a terminal's, the session's or a connection's
    // close): the window goes at once, each session it had open is still told to close, and the
    // program ends within the closing wait.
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

        std::optional<Ending> ending =
            closeTheOnlyWindow(arguments, scenario, picture, opensSession);
        if (!ending)
            return;
        QVERIFY2(sessionsClosed(*ending->home),
                 qPrintable(sessionsLeftOpen(ending->home->inputLog()).join(", ")));
        leaveEnding(std::move(*ending));
    }

    // The connection manager's own close button, with two clients: the user confirms, and the
    // window goes at once although the core never stores the preference; both connections are
    // closed and the program ends.
    void cmCloseButtonWhileTheCoreNeverAnswers()
    {
        Ending ending{rowName(), std::make_unique<ProgramHome>(), nullptr, 0};
        ProgramHome &home = *ending.home;
        QVERIFY(home.isValid());
        // The clients still wait for the user's answer: an authorised one has the window minimise
        // itself three seconds after it shows, which a loaded machine reaches before the click.
        QVERIFY(home.setScenario(
            neverAnswering(cmScenario({}, false), {QStringLiteral("main_set_local_option")})));
        QVERIFY(home.setLocalOptions(
            {{QLatin1String("enable-confirm-closing-tabs"), QLatin1String("Y")}}));
        ending.program =
            std::make_unique<ProgramRun>(home, m_x.display(), QStringLiteral("program"));
        ProgramRun &program = *ending.program;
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
        ending.closedAtMs = program.runningMs();
        const QString gone = seeItGo(program, window.id, ending.closedAtMs);
        QVERIFY2(gone.isEmpty(), qPrintable(gone));
        QVERIFY(QTest::qWaitFor([&] { return cmClosedPeers(home.inputLog()).size() == 2; },
                                kCloseWait));
        leaveEnding(std::move(ending));
    }

    // The main window closed as soon as it maps, before its home page has drawn: it goes, does
    // not come back while the program ends (the start still placing it would show it again), and
    // the program ends.
    void mainWindowClosedAsItMapsStaysClosed()
    {
        Ending ending{rowName(), std::make_unique<ProgramHome>(), nullptr, 0};
        ProgramHome &home = *ending.home;
        QVERIFY(home.isValid() && home.setScenario(peersScenario()));
        ending.program =
            std::make_unique<ProgramRun>(home, m_x.display(), QStringLiteral("program"));
        ProgramRun &program = *ending.program;
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        quint32 window = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<VirtualX::Window> shown = m_x.windowsOf(program.pid());
                window = shown.size() == 1 ? shown.first().id : 0;
                return window != 0;
            }(),
            kCloseStartWait);
        ending.closedAtMs = program.runningMs();
        QVERIFY(m_x.closeWindow(window));
        // Watched until the program has ended: once gone, the window never shows again.
        bool went = false;
        qint64 showedAgainAtMs = -1;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const bool shown = isShown(window);
                if (!shown)
                    went = true;
                else if (went && showedAgainAtMs < 0)
                    showedAgainAtMs = program.runningMs() - ending.closedAtMs;
                return !program.isRunning();
            },
            kCloseWait));
        QVERIFY2(went, "the window never went");
        QVERIFY2(showedAgainAtMs < 0,
                 qPrintable(QStringLiteral("the window showed again %1 ms after its close")
                                .arg(showedAgainAtMs)));
        const QString ended = endedInTime(program, ending.closedAtMs, ending.what);
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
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
        startLater(home, {QStringLiteral("--connect"), kClosePeer});
        if (QTest::currentTestFailed())
            return;
        VirtualX::Window session;
        QTRY_VERIFY_WITH_TIMEOUT((session = windowShowingPeer(m_x, program, kClosePeer)).id,
                                 kCloseStartWait);
        QTRY_VERIFY_WITH_TIMEOUT(!openedSessions(home.inputLog()).isEmpty(), kCloseWait);

        qint64 closedAtMs = 0;
        QString gone = closeAndSeeItGo(program, mainWindow.id, closedAtMs);
        QVERIFY2(gone.isEmpty(), qPrintable(gone));
        QCOMPARE(m_x.windowsOf(program.pid()).size(), 1);
        QCOMPARE(m_x.windowsOf(program.pid()).first().id, session.id);
        QVERIFY(program.isRunning());
        QVERIFY(sessionsLeftOpen(home.inputLog()) == openedSessions(home.inputLog()));

        gone = closeAndSeeItGo(program, session.id, closedAtMs);
        QVERIFY2(gone.isEmpty(), qPrintable(gone));
        const QString ending = endedInTime(program, closedAtMs, rowName());
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
        QVERIFY2(sessionsLeftOpen(home.inputLog()).isEmpty(),
                 qPrintable(sessionsLeftOpen(home.inputLog()).join(", ")));
    }

    // A session window beside the main window closes while the core never answers what its close
    // writes: its steps are given up and its session is still told to close. The main window,
    // closed next, is the last: it goes at once, and the program ends within the closing wait of
    // its close.
    void mainWindowAfterASessionWindowGoesAtOnce()
    {
        Ending ending{rowName(), std::make_unique<ProgramHome>(), nullptr, 0};
        ProgramHome &home = *ending.home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(neverAnswering(peersScenario(), kSessionCloseWrites)));
        ending.program =
            std::make_unique<ProgramRun>(home, m_x.display(), QStringLiteral("program"));
        ProgramRun &program = *ending.program;
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window mainWindow = waitForFirstWindow(m_x, program, kCloseStartWait);
        QVERIFY2(mainWindow.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        startLater(home, {QStringLiteral("--connect"), kClosePeer});
        if (QTest::currentTestFailed())
            return;
        VirtualX::Window session;
        QTRY_VERIFY_WITH_TIMEOUT((session = windowShowingPeer(m_x, program, kClosePeer)).id,
                                 kCloseStartWait);
        QTRY_VERIFY_WITH_TIMEOUT(!openedSessions(home.inputLog()).isEmpty(), kCloseWait);

        qint64 closedAtMs = 0;
        QString gone = closeAndSeeItGo(program, session.id, closedAtMs);
        QVERIFY2(gone.isEmpty(), qPrintable(gone));
        // The session is told to close once the steps before it have been given up.
        QVERIFY2(sessionsClosed(home), qPrintable(sessionsLeftOpen(home.inputLog()).join(", ")));
        QVERIFY(program.isRunning());
        QCOMPARE(m_x.windowsOf(program.pid()).size(), 1);

        gone = closeAndSeeItGo(program, mainWindow.id, ending.closedAtMs);
        QVERIFY2(gone.isEmpty(), qPrintable(gone));
        leaveEnding(std::move(ending));
    }

    // A session window of two tabs asks before it closes both, as the user wants it to, at once
    // whatever the core does; OK closes both, and the window goes at once, also when the core
    // never answers the preference, the frames, the canvases or the sessions' closes.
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
        Ending ending{rowName(), std::make_unique<ProgramHome>(), nullptr, 0};
        ProgramHome &home = *ending.home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(scenario));
        QVERIFY(home.setLocalOptions(
            {{QLatin1String("enable-confirm-closing-tabs"), QLatin1String("Y")}}));
        ending.program =
            std::make_unique<ProgramRun>(home, m_x.display(), QStringLiteral("program"));
        ProgramRun &program = *ending.program;
        const QString error = program.start({QStringLiteral("--connect"), kClosePeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        VirtualX::Window window = waitForOnlyWindow(program, kSimPictureColour);
        QVERIFY2(window.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));

        // A later start connects to a second peer: a tab of the same window.
        startLater(home, {QStringLiteral("--connect"), kCloseSecondPeer});
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(openedSessions(home.inputLog()).size(), 2, kCloseWait);
        QCOMPARE(m_x.windowsOf(program.pid()).size(), 1);
        window = waitForOnlyWindow(program, kSimPictureColour);

        // The question shows in the middle of the window, its OK button filled with the accent;
        // nothing is closed while it is asked.
        const qint64 closedAtMs = program.runningMs();
        QVERIFY(m_x.closeWindow(window.id));
        const QRect middle(window.geometry.center() - QPoint(300, 200), QSize(600, 400));
        QRect ok;
        LV_VERIFY_CAPTURE(m_x, (ok = areaOfColour(shot, middle, kAccentColour, 4)).width() >= 30,
                          kCloseWait);
        const qint64 askedAfter = program.runningMs() - closedAtMs;
        qInfo("the question showed %lld ms after the close", static_cast<long long>(askedAfter));
        QVERIFY2(askedAfter <= kGoneWithin,
                 qPrintable(QStringLiteral("asked %1 ms after the close").arg(askedAfter)));
        m_x.saveShot(QStringLiteral("real_window_close_asks.png"));
        QCOMPARE(m_x.windowsOf(program.pid()).size(), 1);
        QVERIFY(program.isRunning());
        QCOMPARE(sessionsLeftOpen(home.inputLog()).size(), 2);

        // OK closes both sessions, the window, and with it the program.
        m_x.click(ok.center());
        ending.closedAtMs = program.runningMs();
        const QString gone = seeItGo(program, window.id, ending.closedAtMs);
        QVERIFY2(gone.isEmpty(), qPrintable(gone));
        QVERIFY2(sessionsClosed(home), qPrintable(sessionsLeftOpen(home.inputLog()).join(", ")));
        leaveEnding(std::move(ending));
    }

    // Two closes of a two-tab session window a moment apart (Alt+F4 twice, the taskbar's close
    // twice), then OK once: both sessions close and the window hides with nothing left asking in
    // it. The next session taken into that window shows no question: a click in its picture
    // reaches the peer, and the session runs on.
    void secondCloseWhileAskingLeavesNoQuestion()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(peersScenario()));
        QVERIFY(home.setLocalOptions(
            {{QLatin1String("enable-confirm-closing-tabs"), QLatin1String("Y")}}));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window mainWindow = waitForFirstWindow(m_x, program, kCloseStartWait);
        QVERIFY2(mainWindow.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));

        startLater(home, {QStringLiteral("--connect"), kClosePeer});
        if (QTest::currentTestFailed())
            return;
        VirtualX::Window session;
        QTRY_VERIFY_WITH_TIMEOUT((session = windowShowingPeer(m_x, program, kClosePeer)).id,
                                 kCloseStartWait);
        startLater(home, {QStringLiteral("--connect"), kCloseSecondPeer});
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(openedSessions(home.inputLog()).size(), 2, kCloseWait);
        QTRY_VERIFY_WITH_TIMEOUT(windowShowingPeer(m_x, program, kCloseSecondPeer).id == session.id,
                                 kCloseStartWait);
        LV_VERIFY_CAPTURE(m_x, pixelsOfColour(shot, session.geometry, kSimPictureColour) > 1000,
                          kCloseWait);

        // The question's OK is the accent in the window's middle.
        const QRect middle(session.geometry.center() - QPoint(300, 200), QSize(600, 400));
        QVERIFY(m_x.closeWindow(session.id));
        QRect ok;
        LV_VERIFY_CAPTURE(m_x, (ok = areaOfColour(shot, middle, kAccentColour, 4)).width() >= 30,
                          kCloseWait);
        QVERIFY(m_x.closeWindow(session.id));
        m_x.click(ok.center());
        const QString gone = seeItGo(program, session.id, program.runningMs());
        QVERIFY2(gone.isEmpty(), qPrintable(gone));
        QVERIFY2(sessionsClosed(home), qPrintable(sessionsLeftOpen(home.inputLog()).join(", ")));
        QVERIFY(program.isRunning());

        // A later session is taken into the hidden window.
        startLater(home, {QStringLiteral("--connect"), kClosePeer});
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(sessionsLeftOpen(home.inputLog()).size(), 1, kCloseWait);
        const QString later = sessionsLeftOpen(home.inputLog()).first();
        VirtualX::Window again;
        QTRY_VERIFY_WITH_TIMEOUT((again = windowShowingPeer(m_x, program, kClosePeer)).id,
                                 kCloseStartWait);
        QCOMPARE(again.id, session.id);
        const QRect middleAgain(again.geometry.center() - QPoint(300, 200), QSize(600, 400));
        LV_VERIFY_CAPTURE(m_x,
                          pixelsOfColour(shot, again.geometry, kSimPictureColour) > 1000 &&
                              areaOfColour(shot, middleAgain, kAccentColour, 4).width() < 30,
                          kCloseWait);
        m_x.saveShot(QStringLiteral("real_window_close_taken_again.png"));
        const QPoint inPicture = again.geometry.center();
        m_x.movePointer(inPicture);
        m_x.click(inPicture);
        QTRY_VERIFY_WITH_TIMEOUT(pressReached(home.inputLog(), later), kCloseWait);
        QVERIFY(!closedSession(home.inputLog(), later));
        QCOMPARE(m_x.windowsOf(program.pid()).size(), 2);

        const QString ended = closeWindowsUntilExit(m_x, program, kCloseWait);
        QVERIFY2(ended.isEmpty(), qPrintable(ended + QLatin1Char('\n') + program.outputTail(60)));
    }

    // The end-of-connection note of a one-tab window, while the core never answers the store of
    // the note's check box: OK takes the window away at once, and the program ends within the
    // closing wait, the store given up.
    void noteOkGoesAtOnceWhileTheCoreNeverStores()
    {
        lvtest::HttpTestServer audit([](const lvtest::HttpTestRequest &) {
            return lvtest::HttpTestReply{200, {}, "\"guid-7001\"", 0};
        });
        Ending ending{rowName(), std::make_unique<ProgramHome>(), nullptr, 0};
        ProgramHome &home = *ending.home;
        QVERIFY(home.isValid());
        QByteArray scenario = peersScenario();
        scenario.chop(1);
        scenario += ", \"audit_server\": \"" + audit.baseUrl().toUtf8() + "\"}";
        QVERIFY(
            home.setScenario(neverAnswering(scenario, {QStringLiteral("main_set_local_option")})));
        QVERIFY(home.setLocalOptions({{QLatin1String("allow-ask-for-note"), QLatin1String("Y")}}));
        home.setEnvironment(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumivane.*=true"));
        ending.program =
            std::make_unique<ProgramRun>(home, m_x.display(), QStringLiteral("program"));
        ProgramRun &program = *ending.program;
        const QString error = program.start({QStringLiteral("--connect"), kClosePeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VirtualX::Window window = waitForOnlyWindow(program, kSimPictureColour);
        QVERIFY2(window.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        // The note is due once the session knows its audit record.
        QTRY_VERIFY_WITH_TIMEOUT(
            program.outputTail(100000).contains(QLatin1String("Successfully retrieved audit GUID")),
            kCloseWait);

        QVERIFY(m_x.closeWindow(window.id));
        // The note's OK is the accent right of and below the window's centre (its icon, in the
        // accent too, is left of it and above).
        const QRect buttons(window.geometry.center(), QSize(300, 200));
        QRect ok;
        LV_VERIFY_CAPTURE(m_x,
                          (ok = areaOfColour(shot, buttons, kAccentColour, 4)).width() >= 30 &&
                              ok.width() < 120 && ok.height() < 60,
                          kCloseWait);
        m_x.saveShot(QStringLiteral("real_window_close_note.png"));
        m_x.click(ok.center());
        ending.closedAtMs = program.runningMs();
        const QString gone = seeItGo(program, window.id, ending.closedAtMs);
        QVERIFY2(gone.isEmpty(), qPrintable(gone));
        QVERIFY2(sessionsClosed(home), qPrintable(sessionsLeftOpen(home.inputLog()).join(", ")));
        leaveEnding(std::move(ending));
    }

    // A tab's × shows its closing note and the user types a note; the window manager closes the
    // window meanwhile: the note stays on the screen with what was typed, and nothing is closed.
    // Its OK then files the typed note with the account server and ends the session, and the
    // window goes as after its last tab's close.
    void closeWhileATabsNoteAsksKeepsTheNote()
    {
        lvtest::HttpTestServer server([](const lvtest::HttpTestRequest &) {
            return lvtest::HttpTestReply{200, {}, "\"guid-7002\"", 0};
        });
        Ending ending{rowName(), std::make_unique<ProgramHome>(), nullptr, 0};
        VirtualX::Window window;
        startWithNotes(ending, server, window);
        if (QTest::currentTestFailed())
            return;
        ProgramHome &home = *ending.home;
        ProgramRun &program = *ending.program;
        QTRY_VERIFY_WITH_TIMEOUT(
            program.outputTail(100000).contains(QLatin1String("Successfully retrieved audit GUID")),
            kCloseWait);
        const QString session = openedSession(home.inputLog(), kClosePeer);
        QVERIFY(!session.isEmpty());

        // The tab's ×: its note shows, the OK button the accent right of and below the window's
        // centre, and its field takes what the user types.
        QRect line;
        LV_VERIFY_CAPTURE(m_x, !(line = selectedTabLine(shot, window.geometry)).isEmpty(),
                          kCloseWait);
        m_x.click(tabCloseButton(line, 0));
        const QRect buttons(window.geometry.center(), QSize(300, 200));
        QRect ok;
        LV_VERIFY_CAPTURE(m_x,
                          (ok = areaOfColour(shot, buttons, kAccentColour, 4)).width() >= 30 &&
                              ok.width() < 120 && ok.height() < 60,
                          kCloseWait);
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kCloseWait);
        const QString typed = QStringLiteral("kept while closing");
        QVERIFY(m_x.typeText(typed));

        // The window manager's close, taken while the note asks.
        QVERIFY(m_x.closeWindow(window.id));
        QTRY_VERIFY_WITH_TIMEOUT(program.outputTail(100000).contains(
                                     QLatin1String("close not empty multiwindow from taskbar")),
                                 kCloseWait);
        LV_VERIFY_CAPTURE(m_x,
                          (ok = areaOfColour(shot, buttons, kAccentColour, 4)).width() >= 30 &&
                              ok.width() < 120 && ok.height() < 60,
                          kCloseWait);
        m_x.saveShot(QStringLiteral("real_window_close_tab_note_kept.png"));
        QVERIFY(isShown(window.id));
        QVERIFY(!closedSession(home.inputLog(), session));
        QVERIFY(notesFiled(server).isEmpty());

        // OK files what was typed, ends the session and the window with it.
        m_x.click(ok.center());
        ending.closedAtMs = program.runningMs();
        const QString gone = seeItGo(program, window.id, ending.closedAtMs);
        QVERIFY2(gone.isEmpty(), qPrintable(gone));
        QTRY_COMPARE_WITH_TIMEOUT(notesFiled(server), QStringList{typed}, kCloseWait);
        QVERIFY2(sessionsClosed(home), qPrintable(sessionsLeftOpen(home.inputLog()).join(", ")));
        leaveEnding(std::move(ending));
    }

    // Two sessions as tabs of one window, the second selected, with the note at the end of a
    // connection asked for: the core ends the first session's connection, and its note asks on
    // that session's page, out of sight. Its end closes the first session's tab only: the second
    // session, the one the user worked in, stays open and runs on, and the window's next close
    // asks its own note. Ended by the user: the × on the first tab, clicked without selecting it,
    // brings that note forward and closes nothing; the user types a note, and the window
    // manager's close meanwhile leaves the note as typed and the window open; the note's OK files
    // what was typed. Ended with its page: the peer switches sides back, which takes the first
    // tab away with its note unanswered.
    void aConnectionsNoteClosesItsOwnTab_data()
    {
        // "tab ×" or "switched back".
        QTest::addColumn<QString>("end");
        QTest::newRow("the tab's ×, the note answered") << QStringLiteral("tab ×");
        QTest::newRow("the peer switched back, the note gone with its page")
            << QStringLiteral("switched back");
    }
    void aConnectionsNoteClosesItsOwnTab()
    {
        QFETCH(QString, end);
        lvtest::HttpTestServer server([](const lvtest::HttpTestRequest &) {
            return lvtest::HttpTestReply{200, {}, "\"guid-7003\"", 0};
        });
        Ending ending{rowName(), std::make_unique<ProgramHome>(), nullptr, 0};
        VirtualX::Window window;
        startWithNotes(ending, server, window);
        if (QTest::currentTestFailed())
            return;
        ProgramHome &home = *ending.home;
        ProgramRun &program = *ending.program;
        const QRect alone =
            settledTabLine(m_x, window, kCloseWait,
                           [](const QRect &line, const QRect &) { return line.width() > 40; });
        QVERIFY2(!alone.isEmpty(), "the first tab's line did not settle");

        // A later start adds the second peer's tab beside it, selected.
        startLater(home, {QStringLiteral("--connect"), kCloseSecondPeer});
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(openedSessions(home.inputLog()).size(), 2, kCloseWait);
        const QString ended = openedSession(home.inputLog(), kClosePeer);
        const QString working = openedSession(home.inputLog(), kCloseSecondPeer);
        const QRect second =
            settledTabLine(m_x, window, kCloseWait, [&](const QRect &line, const QRect &) {
                return line.left() >= alone.right();
            });
        QVERIFY2(!second.isEmpty(), "the second tab was not selected, or its place did not settle");
        QCOMPARE(windowShowingPeer(m_x, program, kCloseSecondPeer).id, window.id);
        // Both notes are due once both sessions know their audit records.
        QTRY_COMPARE_WITH_TIMEOUT(
            program.outputTail(100000).count(QLatin1String("Successfully retrieved audit GUID")), 2,
            kCloseWait);
        LV_VERIFY_CAPTURE(m_x, pixelsOfColour(shot, window.geometry, kSimPictureColour) > 1000,
                          kCloseWait);

        // The core ends the first session's connection: its note asks behind the selected tab.
        QVERIFY(home.control(
            QJsonObject{{QLatin1String("hook"), QLatin1String("session_event")},
                        {QLatin1String("session"), ended},
                        {QLatin1String("event"),
                         QJsonObject{{QLatin1String("name"), QLatin1String("msgbox")},
                                     {QLatin1String("type"), QLatin1String("error")},
                                     {QLatin1String("title"), QLatin1String("Connection Error")},
                                     {QLatin1String("text"), QLatin1String("Reset by peer")},
                                     {QLatin1String("link"), QString()}}}}));
        QTRY_VERIFY_WITH_TIMEOUT(noteAskedAtTheEnd(home, ended), kCloseWait);
        m_x.saveShot(QStringLiteral("real_window_close_connection_note_behind.png"));

        // A note's OK is the accent right of and below the window's centre.
        const QRect buttons(window.geometry.center(), QSize(300, 200));
        QRect ok;
        const auto noteAsks = [&](const QImage &shot) {
            ok = areaOfColour(shot, buttons, kAccentColour, 4);
            return ok.width() >= 30 && ok.width() < 120 && ok.height() < 60;
        };
        QStringList filed;
        if (end == QStringLiteral("tab ×")) {
            // The first tab's ×, the second tab still selected: the first tab comes forward with
            // its note, and nothing closes.
            const QPoint firstClose = tabCloseButton(second, -1);
            m_x.movePointer(firstClose);
            m_x.click(firstClose);
            LV_VERIFY_CAPTURE(
                m_x, selectedTabLine(shot, window.geometry) == alone && noteAsks(shot), kCloseWait);
            m_x.saveShot(QStringLiteral("real_window_close_connection_note_forward.png"));
            QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kCloseWait);
            const QString typed = QStringLiteral("the peer went away");
            QVERIFY(m_x.typeText(typed));

            // The window manager's close while the note asks: the note stays as typed.
            QVERIFY(m_x.closeWindow(window.id));
            QTRY_VERIFY_WITH_TIMEOUT(program.outputTail(100000).contains(
                                         QLatin1String("close not empty multiwindow from taskbar")),
                                     kCloseWait);
            LV_VERIFY_CAPTURE(
                m_x, selectedTabLine(shot, window.geometry) == alone && noteAsks(shot), kCloseWait);
            QVERIFY(isShown(window.id));
            QVERIFY(!closedSession(home.inputLog(), ended));
            QVERIFY(!closedSession(home.inputLog(), working));
            QVERIFY(notesFiled(server).isEmpty());

            // OK files what was typed and closes the first session's tab.
            m_x.click(ok.center());
            filed << typed;
        } else {
            // The peer switches sides back: the first session's tab goes, its note with it.
            QVERIFY(home.control(
                QJsonObject{{QLatin1String("hook"), QLatin1String("session_event")},
                            {QLatin1String("session"), ended},
                            {QLatin1String("event"),
                             QJsonObject{{QLatin1String("name"), QLatin1String("switch_back")},
                                         {QLatin1String("peer_id"), kClosePeer}}}}));
        }

        // The second session's picture shows in its tab, now the only one, and a click in it
        // reaches its peer.
        QTRY_COMPARE_WITH_TIMEOUT(notesFiled(server), filed, kCloseWait);
        QTRY_VERIFY_WITH_TIMEOUT(closedSession(home.inputLog(), ended), kCloseWait);
        QTRY_VERIFY_WITH_TIMEOUT(windowShowingPeer(m_x, program, kCloseSecondPeer).id == window.id,
                                 kCloseWait);
        // The second tab, the only one now, where the first was.
        const auto secondTabFirst = [&](const QRect &line) {
            return qAbs(line.left() - alone.left()) <= 2 &&
                   qAbs(line.width() - second.width()) <= 2;
        };
        LV_VERIFY_CAPTURE(m_x,
                          secondTabFirst(selectedTabLine(shot, window.geometry)) &&
                              pixelsOfColour(shot, window.geometry, kSimPictureColour) > 1000 &&
                              areaOfColour(shot, buttons, kAccentColour, 4).width() < 30,
                          kCloseWait);
        m_x.saveShot(QStringLiteral("real_window_close_connection_note_own_tab.png"));
        const QPoint inPicture = window.geometry.center();
        m_x.movePointer(inPicture);
        m_x.click(inPicture);
        QTRY_VERIFY_WITH_TIMEOUT(pressReached(home.inputLog(), working), kCloseWait);
        QVERIFY(!closedSession(home.inputLog(), working));
        QVERIFY(isShown(window.id));

        // The window's close now asks the second session's own note; its OK ends that session,
        // the window and the program.
        QVERIFY(m_x.closeWindow(window.id));
        LV_VERIFY_CAPTURE(m_x, noteAsks(shot), kCloseWait);
        QVERIFY(!closedSession(home.inputLog(), working));
        m_x.click(ok.center());
        ending.closedAtMs = program.runningMs();
        const QString gone = seeItGo(program, window.id, ending.closedAtMs);
        QVERIFY2(gone.isEmpty(), qPrintable(gone));
        QVERIFY2(sessionsClosed(home), qPrintable(sessionsLeftOpen(home.inputLog()).join(", ")));
        QCOMPARE(notesFiled(server), filed);
        leaveEnding(std::move(ending));
    }
};

LV_TEST_MAIN(TestRealWindowClose)
#include "tst_real_window_close.moc"
