// Starts of the real program that meet a failing core, on a virtual X server: each call the
// program makes on its way to its first window fails in turn, in the ways a core's call can fail
// (an error reply, a reply closed without an answer, an answer of the wrong kind, a reply of an
// unknown kind, a failed synchronous call). Every such start still shows its window: the main
// window for a plain start, the session window for "--connect". A core library that cannot be
// loaded is said in a message box and on standard error, the program then ends with a non-zero
// exit code, and it keeps its place meanwhile without taking the later starts of the user: a
// second start ends saying the program could not start, and brings the box that says why to the
// front. A session window the core did not let be
// built takes no later session and closes by its own button.

#include "support/real_program.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lvtest;

namespace {

constexpr int kStartWait = 90000;
constexpr int kWait = 30000;
// The program's bound on a read of the peer's information, in milliseconds.
constexpr int kPeerInfoReadWaitMs = 10000;
const QString kPeer = QStringLiteral("700100200");
// The middle of a message box's button, from the box's lower right corner.
constexpr int kBoxButtonFromRight = 50;
constexpr int kBoxButtonFromBottom = 25;

// What a start asks the core before its window shows, read from the stand-in core's call record
// of a start that went well: a plain start up to the main window's first paint, and "--connect"
// up to the session window.
const QStringList kAsyncAtMainStart{"cm_get_clients_state",
                                    "is_preset_password",
                                    "main_check_connect_status",
                                    "main_device_id",
                                    "main_device_name",
                                    "main_get_common",
                                    "main_get_connect_status",
                                    "main_get_last_remote_id",
                                    "main_get_my_id",
                                    "main_get_option",
                                    "main_get_temporary_password",
                                    "main_get_version",
                                    "main_init",
                                    "main_load_recent_peers",
                                    "main_set_home_dir",
                                    "main_start_service",
                                    "option_synced",
                                    "plugin_list_reload",
                                    "plugin_sync_ui",
                                    "set_local_vellum_option",
                                    "start_global_event_stream"};
const QStringList kSyncAtMainStart{"get_local_vellum_option",
                                   "is_disable_ab",
                                   "is_disable_account",
                                   "is_disable_group_panel",
                                   "is_disable_settings",
                                   "is_incoming_only",
                                   "is_outgoing_only",
                                   "main_get_app_name_sync",
                                   "main_get_buildin_option",
                                   "main_get_local_option",
                                   "translate"};
// Beyond those of the plain start.
const QStringList kAsyncAtConnect{"host_stop_system_key_propagate",
                                  "main_set_local_option",
                                  "session_get_edge_scroll_edge_thickness",
                                  "session_get_keyboard_mode",
                                  "session_get_option",
                                  "session_get_scroll_style",
                                  "session_get_toggle_option",
                                  "session_get_trackpad_speed",
                                  "session_get_view_style",
                                  "session_on_waiting_for_image_dialog_show",
                                  "session_set_keyboard_mode",
                                  "session_set_size",
                                  "set_cur_session_id",
                                  "session_start"};
const QStringList kSyncAtConnect{"is_support_multi_ui_session",
                                 "session_add_sync",
                                 "main_get_env",
                                 "main_get_input_source",
                                 "main_get_peer_option_sync",
                                 "main_get_peer_sync",
                                 "main_get_peer_vellum_option_sync",
                                 "main_get_use_texture_render",
                                 "main_has_gpu_texture_render",
                                 "main_init_input_source",
                                 "main_uri_prefix_sync",
                                 "peer_get_sessions_count",
                                 "session_get_audit_server_sync",
                                 "session_get_is_recording",
                                 "session_get_toggle_option_sync",
                                 "session_get_use_all_my_displays_for_the_remote_session",
                                 "session_is_keyboard_mode_supported",
                                 "version_to_number"};

QByteArray failingScenario(const QString &operation, const QString &form)
{
    const QJsonObject scenario{{QStringLiteral("fail_operations"), QJsonObject{{operation, form}}}};
    return QJsonDocument(scenario).toJson(QJsonDocument::Compact);
}

} // namespace

class TestRealStartFailures : public QObject
{
    Q_OBJECT

    VirtualX m_x;

    // Whether the session window of kPeer shows the connection-error box (its red icon) within
    // the wait; the capture is saved under shotName.
    bool waitForErrorBox(const ProgramRun &program, const QString &shotName)
    {
        // The box's icon is drawn in the error colour; below the toolbar's band (whose close
        // button has a red of its own) nothing else of a session window is.
        const QColor errorColour(0xe0, 0x4f, 0x5f);
        const QImage shot = waitForCapture(
            m_x,
            [&](const QImage &capture) {
                const VirtualX::Window window = windowShowingPeer(m_x, program, kPeer);
                const QRect belowToolbar =
                    window.geometry.adjusted(0, kSessionTabBar + kSessionToolbarBand, 0, 0);
                return window.id && pixelsOfColour(capture, belowToolbar, errorColour) > 50;
            },
            kWait + kPeerInfoReadWaitMs);
        m_x.saveShot(shotName);
        if (shot.isNull())
            qWarning().noquote() << program.outputTail(40);
        return !shot.isNull();
    }

    // Starts "--connect" kPeer while the core fails operation in form; whether the session window
    // of the peer shows within the start's wait.
    bool connectWhileFailing(ProgramHome &home, ProgramRun &program, const QString &operation,
                             const QString &form)
    {
        if (!home.isValid() || !home.setScenario(failingScenario(operation, form)))
            return false;
        const QString error = program.start({QStringLiteral("--connect"), kPeer});
        if (!error.isEmpty()) {
            qWarning().noquote() << error;
            return false;
        }
        const bool shown = QTest::qWaitFor(
            [&] { return windowShowingPeer(m_x, program, kPeer).id != 0; }, kStartWait);
        if (!shown)
            qWarning().noquote() << describeWindows(m_x.windowsOf(program.pid()));
        return shown;
    }

    // How many times the program called operation, from the stand-in core's record; -1 when
    // the record cannot be read.
    static int calls(ProgramHome &home, const char *operation)
    {
        const QString callFile = home.path(QStringLiteral("calls.json"));
        QFile::remove(callFile);
        if (!home.control(QJsonObject{{QLatin1String("hook"), QLatin1String("write_calls")},
                                      {QLatin1String("file"), callFile}}) ||
            !QTest::qWaitFor([&] { return QFile::exists(callFile); }, kWait))
            return -1;
        QFile file(callFile);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        return int(QJsonDocument::fromJson(file.readAll())
                       .object()
                       .value(QLatin1String(operation))
                       .toArray()
                       .size());
    }

    // The program's one window (a message box), once it has painted; id 0 when none came.
    VirtualX::Window waitForOneWindow(const ProgramRun &program)
    {
        return waitForFirstWindow(m_x, program, kStartWait);
    }

    // The rows of the plain starts or of the session starts.
    static void startRows(bool connectRows)
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("connect");
        const auto rows = [](const QStringList &operations, const QStringList &forms,
                             bool connect) {
            for (const QString &operation : operations) {
                for (const QString &form : forms) {
                    const QString name = QStringLiteral("%1 %2, %3")
                                             .arg(operation, form,
                                                  connect ? QStringLiteral("--connect")
                                                          : QStringLiteral("plain start"));
                    QTest::newRow(qPrintable(name)) << operation << form << connect;
                }
            }
        };
        // Every failure of a call reaches the program as the same failed future or call: each
        // call fails once as an error, and the other forms are tried on a few.
        const QStringList error{QStringLiteral("error")};
        if (connectRows) {
            rows(kAsyncAtConnect, error, true);
            rows(kSyncAtConnect, error, true);
            rows({QStringLiteral("session_get_option")}, {QStringLiteral("closed")}, true);
            return;
        }
        rows(kAsyncAtMainStart, error, false);
        rows(kSyncAtMainStart, error, false);
        rows(
            {QStringLiteral("main_check_connect_status"), QStringLiteral("main_get_option")},
            {QStringLiteral("closed"), QStringLiteral("wrong_kind"), QStringLiteral("unsupported")},
            false);
        rows({QStringLiteral("translate"), QStringLiteral("is_incoming_only")},
             {QStringLiteral("wrong_kind")}, false);
    }

    // The program started with the row's failing call shows its window.
    void startShowsItsWindow()
    {
        QFETCH(QString, operation);
        QFETCH(QString, form);
        QFETCH(bool, connect);
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(failingScenario(operation, form)));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        QStringList arguments;
        if (connect)
            arguments = {QStringLiteral("--connect"), kPeer};
        const QString error = program.start(arguments);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (connect) {
            const bool shown = QTest::qWaitFor(
                [&] { return windowShowingPeer(m_x, program, kPeer).id != 0; }, kStartWait);
            if (!shown)
                m_x.saveShot(QStringLiteral("start-failure-%1-%2.png").arg(operation, form));
            QVERIFY2(shown, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        } else {
            const VirtualX::Window window = waitForFirstWindow(m_x, program, kStartWait);
            QVERIFY2(window.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        }
        QVERIFY(program.isRunning());
    }

private slots:
    void initTestCase()
    {
        const QString error = m_x.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Qt Test's watchdog limits a test function with all its rows to five minutes: the plain
    // starts and the session starts are two functions, each well within that under a loaded
    // machine.
    void plainStartShowsItsWindow_data() { startRows(false); }
    void plainStartShowsItsWindow() { startShowsItsWindow(); }
    void connectShowsItsSession_data() { startRows(true); }
    void connectShowsItsSession() { startShowsItsWindow(); }

    // The core refuses to start the session "--connect" asks for: the session window shows the
    // connection-error box (its red icon), not "Connecting..." for good, and its reconnect asks
    // the core for a new start.
    void refusedSessionStartShowsTheErrorBox_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("error reply") << "error";
        QTest::newRow("reply closed without an answer") << "closed";
    }
    void refusedSessionStartShowsTheErrorBox()
    {
        QFETCH(QString, form);
        ProgramHome home;
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        QVERIFY(connectWhileFailing(home, program, QStringLiteral("session_start"), form));
        QVERIFY(waitForErrorBox(program, QStringLiteral("real_start_refused_%1.png").arg(form)));
        QVERIFY(program.isRunning());

        // The box reconnects on its own after a second: the core is asked to start it again.
        const QString callFile = home.path(QStringLiteral("calls.json"));
        const auto starts = [&] {
            QFile::remove(callFile);
            if (!home.control(QJsonObject{{QLatin1String("hook"), QLatin1String("write_calls")},
                                          {QLatin1String("file"), callFile}}) ||
                !QTest::qWaitFor([&] { return QFile::exists(callFile); }, kWait))
                return -1;
            QFile calls(callFile);
            if (!calls.open(QIODevice::ReadOnly))
                return -1;
            return int(QJsonDocument::fromJson(calls.readAll())
                           .object()
                           .value(QLatin1String("session_start"))
                           .toArray()
                           .size());
        };
        QTRY_VERIFY_WITH_TIMEOUT(starts() >= 2, kWait);
        QVERIFY(program.isRunning());

        // Once the core takes the start again, a reconnect brings the session: the window's
        // title names the peer with its host, as its tab does, no longer the bare ID.
        QVERIFY(home.control(QJsonObject{
            {QLatin1String("hook"), QLatin1String("configure")},
            {QLatin1String("config"),
             QJsonObject{{QLatin1String("fail_operations"),
                          QJsonObject{{QLatin1String("session_start"), QJsonValue()}}}}}}));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return windowShowingPeer(m_x, program, kPeer)
                             .title.startsWith(kPeer + QLatin1Char('@'));
                     },
                     kWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
    }

    // A file-transfer window whose page the core did not let be built ("Failed to connect")
    // stays open while a later start asks for a file transfer with another peer: that session
    // opens in a working window of its own. The failed window shows the tab bar's window buttons
    // and closes on its close button; closed last, it ends the program.
    void failedWindowTakesNoSessionAndCloses()
    {
        const QString secondPeer = QStringLiteral("700100300");
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(
            failingScenario(QStringLiteral("session_add_sync"), QStringLiteral("error"))));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        QString error = program.start({QStringLiteral("--file-transfer"), kPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The session window alone (the main window stays hidden for such a start).
        VirtualX::Window failed = waitForFirstWindow(m_x, program, kStartWait);
        QVERIFY2(failed.id, qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        // Its bar is drawn: the close button's glyph stands out of the bar's colour.
        const QImage shot = waitForCapture(
            m_x,
            [&](const QImage &capture) {
                const QPoint close = closeButtonOf(failed.geometry);
                return capture.pixelColor(close) != capture.pixelColor(close - QPoint(0, 5));
            },
            kWait);
        m_x.saveShot(QStringLiteral("real_failed_window.png"));
        QVERIFY2(!shot.isNull(), qPrintable(program.outputTail(40)));
        QVERIFY2(program.outputTail().contains("screen cannot be built"),
                 qPrintable(program.outputTail(40)));

        // The core would now start sessions; a later start asks for one with another peer.
        QVERIFY(home.control(QJsonObject{
            {QLatin1String("hook"), QLatin1String("configure")},
            {QLatin1String("config"),
             QJsonObject{{QLatin1String("fail_operations"),
                          QJsonObject{{QLatin1String("session_add_sync"), QJsonValue()}}}}}}));
        {
            ProgramRun later(home, m_x.display(), QStringLiteral("later"));
            error = later.start({QStringLiteral("--file-transfer"), secondPeer});
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY2(later.waitForExit(kWait), qPrintable(later.outputTail(40)));
        }
        VirtualX::Window working;
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return (working = windowShowingPeer(m_x, program, secondPeer)).id != 0; },
                kWait),
            qPrintable(describeWindows(m_x.windowsOf(program.pid())) + QLatin1Char('\n') +
                       program.outputTail(40)));
        QVERIFY(working.id != failed.id);
        QVERIFY(!openedSession(home.inputLog(), secondPeer).isEmpty());
        m_x.saveShot(QStringLiteral("real_failed_window_beside_working.png"));

        // The working window closes by its button first; then the failed one, the last window
        // shown, by the button its bar shows.
        m_x.click(closeButtonOf(working.geometry));
        QTRY_VERIFY_WITH_TIMEOUT(windowShowingPeer(m_x, program, secondPeer).id == 0, kWait);
        const QList<VirtualX::Window> left = m_x.windowsOf(program.pid());
        QVERIFY2(left.size() == 1 && left.first().id == failed.id,
                 qPrintable(describeWindows(left)));
        m_x.click(closeButtonOf(left.first().geometry));
        QVERIFY2(program.waitForExit(kWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid())) + QLatin1Char('\n') +
                            program.outputTail(40)));
        QCOMPARE(program.ending(), QStringLiteral("exit code 0"));
        QVERIFY2(program.leakReports().isEmpty(), qPrintable(program.leakReports().join("\n")));
    }

    // The core refuses to add the session "--connect" asks for: the session window, named
    // after the peer, shows the connection-error box in the program's words (the core's go to
    // the log), and its reconnect asks the core to add the session again.
    void refusedSessionAddShowsTheErrorBox_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("error") << "error";
        QTest::newRow("closed") << "closed";
    }
    void refusedSessionAddShowsTheErrorBox()
    {
        QFETCH(QString, form);
        ProgramHome home;
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        QVERIFY(connectWhileFailing(home, program, QStringLiteral("session_add_sync"), form));
        QVERIFY2(program.outputTail().contains("The session cannot start"),
                 qPrintable(program.outputTail(20)));
        QVERIFY(waitForErrorBox(program, QStringLiteral("real_add_refused_%1.png").arg(form)));
        QTRY_VERIFY_WITH_TIMEOUT(calls(home, "session_add_sync") >= 2, kWait);
        // The window keeps the peer's name through the reconnects.
        QVERIFY(windowShowingPeer(m_x, program, kPeer).id);
        QVERIFY(program.isRunning());
    }

    // A read of the peer's information that the core never answers: once its bound has passed,
    // the session window shows the connection-error box, not a black tab without a word, and
    // its reconnect asks the core to reconnect.
    void neverAnsweredPeerInfoReadShowsTheErrorBox_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("the touch mode") << "session_get_option";
        QTest::newRow("the view style") << "session_get_view_style";
    }
    void neverAnsweredPeerInfoReadShowsTheErrorBox()
    {
        QFETCH(QString, operation);
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(failingScenario(operation, QStringLiteral("never_answer"))));
        ProgramRun program(home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--connect"), kPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(QTest::qWaitFor([&] { return windowShowingPeer(m_x, program, kPeer).id != 0; },
                                 kStartWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QVERIFY(waitForErrorBox(program,
                                QStringLiteral("real_peer_info_unanswered_%1.png").arg(operation)));
        QVERIFY2(program.outputTail().contains("The peer's information cannot be applied"),
                 qPrintable(program.outputTail(20)));
        QTRY_VERIFY_WITH_TIMEOUT(calls(home, "session_reconnect") >= 1, kWait);
        QVERIFY(program.isRunning());
    }

    void coreThatCannotBeLoaded()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario("{}"));
        const QString missing = QStringLiteral("/nonexistent/liblumivane.so");
        home.setEnvironment(QStringLiteral("LUMIVANE_CORE_LIBRARY"), missing);
        ProgramRun failing(home, m_x.display(), QStringLiteral("failing"));
        QString error = failing.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // It says so: a window of its own, and the reason on standard error.
        const VirtualX::Window box = waitForOneWindow(failing);
        QVERIFY2(box.id, qPrintable(failing.outputTail(40)));
        QVERIFY2(failing.outputTail().contains(QLatin1String("cannot start")) &&
                     failing.outputTail().contains(missing),
                 qPrintable(failing.outputTail(40)));
        QVERIFY(failing.isRunning());
        // The box is shown, raised and given the keys in one turn, the keys last: once it has
        // them, its raise is done too. Until then its window may show what the screen held
        // there before, and a window shown now could end up beneath it.
        QTRY_VERIFY_WITH_TIMEOUT(m_x.focusWindow() == box.id, kWait);

        // While it shows its box it keeps its place: a later start, even with a core that loads,
        // neither runs beside it (a second program on the same data folder) nor waits for it nor
        // hands it anything; it says the program could not start and ends with exit code 2. Its
        // user wanted the program: the box comes forward from under another application's window.
        const quint32 other = m_x.showOwnWindow(QRect(QPoint(0, 0), m_x.screenSize()));
        const auto boxAboveOther = [&] {
            const QList<VirtualX::Window> shown = m_x.windows();
            qsizetype boxPlace = -1;
            qsizetype otherPlace = -1;
            for (qsizetype i = 0; i < shown.size(); ++i) {
                if (shown[i].id == box.id)
                    boxPlace = i;
                else if (shown[i].id == other)
                    otherPlace = i;
            }
            return boxPlace > otherPlace;
        };
        QVERIFY(!boxAboveOther());
        {
            home.setEnvironment(QStringLiteral("LUMIVANE_CORE_LIBRARY"), QString());
            ProgramRun later(home, m_x.display(), QStringLiteral("later"));
            error = later.start({QStringLiteral("--connect"), kPeer});
            QVERIFY2(error.isEmpty(), qPrintable(error));
            bool showed = false;
            const bool ended = QTest::qWaitFor(
                [&] {
                    showed = showed || !m_x.windowsOf(later.pid()).isEmpty();
                    return !later.isRunning();
                },
                kStartWait);
            QVERIFY2(ended && later.ending() == QLatin1String("exit code 2"),
                     qPrintable(later.ending() + QLatin1Char('\n') + later.outputTail(40)));
            QVERIFY2(!showed, "the later start showed a window beside the failed one");
            QVERIFY2(later.outputTail(40).contains(QLatin1String("lumivane: the program could "
                                                                 "not start")),
                     qPrintable(later.outputTail(40)));
            QVERIFY(openedSessions(home.inputLog()).isEmpty());
        }
        QTRY_VERIFY_WITH_TIMEOUT(boxAboveOther(), kWait);
        QCOMPARE(describeWindows(m_x.windowsOf(failing.pid())), describeWindows({box}));
        QVERIFY(failing.isRunning());

        // Closing the box ends the failed start with a non-zero exit code.
        // Its one button, Close, sits in the lower right corner.
        m_x.saveShot(QStringLiteral("start_failure_box.png"));
        m_x.click(box.geometry.bottomRight() - QPoint(kBoxButtonFromRight, kBoxButtonFromBottom));
        QVERIFY2(failing.waitForExit(kWait), qPrintable(describeWindows(m_x.windows())));
        QCOMPARE(failing.ending(), QStringLiteral("exit code 1"));
    }
};

LV_TEST_MAIN(TestRealStartFailures)
#include "tst_real_start_failures.moc"
