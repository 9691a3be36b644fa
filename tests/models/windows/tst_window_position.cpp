// Saving and restoring window frames through the real core, with a fake screen list.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/session/state_model.h"
#include "models/windows/window_position.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace lv;
using lvtest::run;

namespace {

// Takes position before size, while the struct's initialiser runs width, height, x, y, so the
// arguments are reordered here. With the defaults, frameText(100, 100) describes an 800 x 600
// window that is neither maximised nor fullscreen.
QString frameText(double x, double y, double w = 800, double h = 600, bool max = false,
                  bool full = false)
{
    LastWindowPosition p{w, h, x, y, max, full};
    return p.toString();
}

// Expects text that loads: value() throws on an empty optional. A frame that loads but has no
// offsetWidth gives -1, a number none of the tests store.
double storedX(const QString &text)
{
    return LastWindowPosition::loadFromString(text).value().offsetWidth.value_or(-1);
}

} // namespace

// One core, one main window and one facility serve every test, so stored options outlive the test
// that wrote them. Tests therefore write the keys they depend on first, or move the window to a
// position not used before. Saves and restores are started from the main window's WindowFrames,
// and session windows are reached through the facility by their id.
class TestWindowPosition : public QObject
{
    Q_OBJECT

private:
    // The core's stores, fresh for each run: a frame kept by an earlier run (or by another test
    // of the same build tree) would read as one this run stored.
    QTemporaryDir m_data;
    // Declared before m_facility and m_main so that it is destroyed after both. m_sim points into
    // this object and is usable only once initTestCase() has built it.
    std::unique_ptr<lvtest::SimBridge> m_core;
    lvtest::SimControl *m_sim = nullptr;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_main;
    QWidget m_mainWindow;
    // The screen provider reads this list anew at each call, so a test changes the screens simply
    // by assigning it. Such a test has to put the old list back, since later tests count on the
    // 3840 wide screen.
    QList<ScreenInfo> m_screens;

    // Valid only after initTestCase() has created m_main. Tests use it to plant stored frames and
    // to read back what a save left in the core.
    bridge::LumivaneImpl &ffi() { return m_main->platformFFI().ffiBind(); }

    // A session window of the process: its context, widget and method handler.
    struct Session
    {
        WindowContext context;
        QWidget widget;
        // Calls in order of arrival, each as "method=argument". An argument that is not a string
        // leaves nothing after the equals sign, as in "get_remote_list=".
        QStringList received;
        // Runs as the window is asked for its peers.
        std::function<void()> whenAsked;
        // Registers the window under its id, so that calls addressed to that id end in the lambda
        // below. The lambda holds this, so a Session must stay at the address where it was built.
        // peers is the comma-separated text it answers with, such as "p1,p2".
        Session(platform::MultiWindow &facility, int id, QString peers)
            : context(facility, id, {})
        {
            context.currentWindowId = id;
            context.attachWindow(&widget);
            // Differs from the sizes the tests store, so a frame of 800 x 600 afterwards proves
            // that the restore resized the window.
            widget.resize(640, 480);
            widget.show();
            facility.setMethodHandler(
                id, [this, peers](QString method, QJsonValue arg, int) -> QCoro::Task<QJsonValue> {
                    received << method + QLatin1Char('=') + arg.toString();
                    // The call is already in received when the hook runs, and the answer has not
                    // been given yet, so the hook sees the core as it was at the moment of asking.
                    if (whenAsked && method == QLatin1String("get_remote_list"))
                        whenAsked();
                    co_return method == QLatin1String("get_remote_list") ? QJsonValue(peers)
                                                                         : QJsonValue();
                });
        }
    };

private slots:
    // The order matters: the data directory is set in the environment before the core is built,
    // and the core exists before the main context starts its bridge with init().
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        qputenv("LUMIVANE_DATA_DIR", m_data.path().toUtf8());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_sim = &m_core->sim;
        m_main = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_main->currentDesktopType = DesktopType::main;
        run(m_main->platformFFI().init(QStringLiteral("main")));
        m_main->attachWindow(&m_mainWindow);
        m_mainWindow.resize(960, 860);
        m_mainWindow.show();
        // The free area is 40 shorter than the whole screen. At this size the frames in the shift
        // tests fit unclamped, so their expected positions are pure sums.
        m_screens = {{QRectF(0, 0, 3840, 2160), QRectF(0, 0, 3840, 2120), 1.0}};
        setScreenListProvider([this] { return m_screens; });
    }

    // The provider's lambda holds this, so it is taken out before the test object goes.
    void cleanupTestCase() { setScreenListProvider(nullptr); }

    // Starts each test, and each data row, with no recorded calls. The tests that count stores
    // rely on it.
    void init() { m_sim->reset(); }

    // Pins the exact stored text: key order, whole numbers written with ".0", and absent values
    // written as null rather than left out.
    void textForm()
    {
        QCOMPARE(
            LastWindowPosition({1280, 720, 10, 20, false, true}).toString(),
            QStringLiteral("{\"width\":1280.0,\"height\":720.0,\"offsetWidth\":10.0,"
                           "\"offsetHeight\":20.0,\"isMaximized\":false,\"isFullscreen\":true}"));
        QCOMPARE(
            LastWindowPosition().toString(),
            QStringLiteral("{\"width\":null,\"height\":null,\"offsetWidth\":null,"
                           "\"offsetHeight\":null,\"isMaximized\":null,\"isFullscreen\":null}"));
        // All three texts below are refused, yet two log lines are expected: a null text means
        // nothing is stored, which is not worth a message, unlike a wrong type or broken JSON.
        lvtest::LogCapture log("lumivane.frames");
        QVERIFY(!LastWindowPosition::loadFromString(QString()));
        QVERIFY(!LastWindowPosition::loadFromString(QStringLiteral("{\"width\":\"wide\"}")));
        QVERIFY(!LastWindowPosition::loadFromString(QStringLiteral("not json")));
        QCOMPARE(
            log.linesStartingWith(QStringLiteral("Failed to load LastWindowPosition \"")).size(),
            2);
        const auto back = LastWindowPosition::loadFromString(frameText(5, 6));
        QCOMPARE(back->offsetHeight, std::optional<double>(6));
    }

    // Two saves in quick succession must end in one store holding the later frame, x 200 and not
    // 100. Without the flush argument a save returns while the store is still pending.
    void savesAreDebouncedAndSkipUnchangedFrames()
    {
        WindowFrames &frames = WindowFrames::of(*m_main);
        m_mainWindow.move(100, 100);
        run(frames.saveWindowPosition(WindowType::Main));
        m_mainWindow.move(200, 150);
        run(frames.saveWindowPosition(WindowType::Main));
        QVERIFY(frames.isSavePending());
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isSavePending(), 5000);
        // Waits again, since the end of the pending state need not be the moment at which the core
        // records the call.
        QTRY_COMPARE(m_sim->allCalls("set_local_vellum_option").size(), 1);
        const QJsonArray call = m_sim->lastCall("set_local_vellum_option");
        QCOMPARE(call.at(0).toString(), QStringLiteral("wm_Main"));
        QCOMPARE(storedX(call.at(1).toString()), 200.0);

        // The same frame again, nothing pending: nothing is stored, even with flush.
        run(frames.saveWindowPosition(WindowType::Main, std::nullopt, true));
        QVERIFY(!frames.isSavePending());
        QCOMPARE(m_sim->allCalls("set_local_vellum_option").size(), 1);
    }

    // flushPending() must store at once instead of waiting for the delay to run out. The position
    // differs from the one the previous test stored, as an unchanged frame would not become
    // pending at all.
    void pendingSaveIsFlushedAtShutdown()
    {
        WindowFrames &frames = WindowFrames::of(*m_main);
        m_mainWindow.move(321, 123);
        run(frames.saveWindowPosition(WindowType::Main));
        QVERIFY(frames.isSavePending());
        run(frames.flushPending());
        QVERIFY(!frames.isSavePending());
        QCOMPARE(storedX(ffi().getLocalVellumOption(QStringLiteral("wm_Main"))), 321.0);
    }

    // Only the main window may be saved without an id. For any other type the save gives up with
    // exactly this one message.
    void subWindowWithoutIdIsNotSaved()
    {
        lvtest::LogCapture log("lumivane.frames");
        run(WindowFrames::of(*m_main).saveWindowPosition(WindowType::RemoteDesktop));
        QCOMPARE(log.lines(), QStringList{"Error: windowId cannot be null when saving positions "
                                          "for sub window"});
    }

    // The kind's frame is shifted by 56 for each window id, so window 2 opens at 100 + 2 x 56 =
    // 212. Display 1 adds another 56, giving 268. A peer's own frame takes the display shift
    // alone: 100 + 56 = 156. A display of -1 stands for none given.
    void restoreShifts_data()
    {
        QTest::addColumn<bool>("peerFrame");
        QTest::addColumn<int>("display");
        QTest::addColumn<int>("x");
        QTest::newRow("kind's frame, window 2") << false << -1 << 212;
        QTest::newRow("kind's frame, window 2, display 1") << false << 1 << 268;
        QTest::newRow("peer's frame: no window shift") << true << -1 << 100;
        QTest::newRow("peer's frame, display 1") << true << 1 << 156;
    }

    void restoreShifts()
    {
        QFETCH(bool, peerFrame);
        QFETCH(int, display);
        QFETCH(int, x);
        Session session(m_facility, 2, QString());
        const QString key = QStringLiteral("wm_RemoteDesktop");
        lvtest::await(ffi().setLocalVellumOption(key, frameText(100, 100)));
        // Rows share the peer and the store, so a row without a peer frame writes an empty one, to
        // keep a frame from another row from being used.
        ffi().mainSetPeerVellumOptionSync(QStringLiteral("555"), key,
                                          peerFrame ? frameText(100, 100) : QString());
        run(WindowFrames::of(*m_main).restoreWindowPosition(
            WindowType::RemoteDesktop, 2, QStringLiteral("555"),
            display < 0 ? std::nullopt : std::optional<int>(display)));
        QCOMPARE(session.context.controller().frame().x(), x);
        QCOMPARE(session.context.controller().frame().size(), QSize(800, 600));
    }

    // A bad width or height is replaced by itself: width 0 becomes 1280 with height 500 kept, and
    // height 7000 becomes 720 with width 900 kept. A bad position is dropped as a whole. With no
    // screens listed the position is still judged: x 3835 is refused and x 50 accepted.
    void restoreRepairs_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("screens");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("placed");
        QTest::newRow("width 0") << frameText(10, 10, 0, 500) << true << QSize(1280, 500) << true;
        QTest::newRow("too tall") << frameText(10, 10, 900, 7000) << true << QSize(900, 720)
                                  << true;
        QTest::newRow("off every screen")
            << frameText(5000, 10) << true << QSize(800, 600) << false;
        QTest::newRow("no screens, x 3835")
            << frameText(3835, 10) << false << QSize(800, 600) << false;
        QTest::newRow("no screens, on the first")
            << frameText(50, 60) << false << QSize(800, 600) << true;
    }

    void restoreRepairs()
    {
        QFETCH(QString, stored);
        QFETCH(bool, screens);
        QFETCH(QSize, size);
        QFETCH(bool, placed);
        const QList<ScreenInfo> saved = m_screens;
        if (!screens)
            m_screens.clear();
        Session session(m_facility, 4, QString());
        // A mark that no row stores, so a window left where it was can be told from one that was
        // centred.
        session.widget.move(777, 777);
        lvtest::await(ffi().setLocalVellumOption(QStringLiteral("wm_FileTransfer"), stored));
        run(WindowFrames::of(*m_main).restoreWindowPosition(WindowType::FileTransfer, 4));
        // Put back before the checks, because a failing QCOMPARE returns from the function at
        // once.
        m_screens = saved;
        const QRect frame = session.context.controller().frame();
        const auto wanted = LastWindowPosition::loadFromString(stored);
        // File transfer frames are not shifted by window id: window 4 lands on the stored x
        // itself.
        if (placed) {
            QCOMPARE(frame.size(), size);
            QCOMPARE(frame.x(), int(*wanted->offsetWidth));
        } else {
            // Centred instead; a session window keeps its size when it has no position.
            QVERIFY(frame.x() != int(*wanted->offsetWidth));
            QVERIFY(frame.topLeft() != QPoint(777, 777));
        }
    }

    // A restored window is kept on the screen it shows most on, whole when it fits: its tab
    // bar's buttons (at its top right) must stay within reach.
    void restoreKeepsTheWindowOnTheScreen_data()
    {
        QTest::addColumn<QList<QRectF>>("screens"); // the screens' free areas
        QTest::addColumn<bool>("camera");           // camera window 5, else file transfer 4
        QTest::addColumn<QRectF>("stored");
        QTest::addColumn<QRect>("placed");
        const QList<QRectF> one{QRectF(0, 0, 1600, 1000)};
        // The kind's frame, saved where the window before it was centred, shifted by 5 x 56.
        QTest::newRow("shifted past the right and bottom edges")
            << one << true << QRectF(110, 90, 1380, 820) << QRect(220, 180, 1380, 820);
        QTest::newRow("above the top edge")
            << one << false << QRectF(100, -300, 800, 600) << QRect(100, 0, 800, 600);
        QTest::newRow("left of the screen")
            << one << false << QRectF(-500, 100, 800, 600) << QRect(0, 100, 800, 600);
        QTest::newRow("larger than the screen")
            << one << false << QRectF(50, 50, 2000, 1200) << QRect(0, 0, 1600, 1000);
        QTest::newRow("under a panel at the top")
            << QList<QRectF>{QRectF(0, 40, 1600, 960)} << false << QRectF(100, 10, 800, 600)
            << QRect(100, 40, 800, 600);
        // The frame spans x 3000 to 3800 and the second screen ends at 1600 + 1920 = 3520, so it
        // moves left to 3520 - 800 = 2720. It is held to that screen and not to the first.
        QTest::newRow("mostly on the second screen")
            << QList<QRectF>{QRectF(0, 0, 1600, 1000), QRectF(1600, 0, 1920, 1080)} << false
            << QRectF(3000, 100, 800, 600) << QRect(2720, 100, 800, 600);
        QTest::newRow("already on the screen")
            << one << false << QRectF(100, 100, 800, 600) << QRect(100, 100, 800, 600);
    }
    void restoreKeepsTheWindowOnTheScreen()
    {
        QFETCH(QList<QRectF>, screens);
        QFETCH(bool, camera);
        QFETCH(QRectF, stored);
        QFETCH(QRect, placed);
        const QList<ScreenInfo> saved = m_screens;
        m_screens.clear();
        for (const QRectF &area : screens)
            m_screens.append({area, area, 1.0});
        // A guard rather than a plain assignment, as the final QCOMPARE may leave the function
        // early.
        const auto restoreScreens = qScopeGuard([&] { m_screens = saved; });
        const WindowType type = camera ? WindowType::ViewCamera : WindowType::FileTransfer;
        const int id = camera ? 5 : 4;
        Session session(m_facility, id, QString());
        lvtest::await(ffi().setLocalVellumOption(
            camera ? QStringLiteral("wm_ViewCamera") : QStringLiteral("wm_FileTransfer"),
            frameText(stored.x(), stored.y(), stored.width(), stored.height())));
        run(WindowFrames::of(*m_main).restoreWindowPosition(type, id));
        QCOMPARE(session.context.controller().frame(), placed);
    }

    // The main window places the frame itself but has to ask the session window, by a method call,
    // to go fullscreen. That call may arrive after the restore has returned, hence the wait. The
    // normal position is still applied, with the shift for window 5.
    void fullscreenWindowRestoredByTheMainWindow()
    {
        Session camera(m_facility, 5, QString());
        lvtest::await(ffi().setLocalVellumOption(QStringLiteral("wm_ViewCamera"),
                                                 frameText(40, 40, 800, 600, false, true)));
        run(WindowFrames::of(*m_main).restoreWindowPosition(WindowType::ViewCamera, 5));
        QTRY_COMPARE(camera.received, QStringList{"set_fullscreen=true"});
        QCOMPARE(camera.context.controller().frame().topLeft(), QPoint(40 + 5 * 56, 40 + 5 * 56));
    }

    void noRestoreWhenSwitchedOff()
    {
        Session session(m_facility, 6, QString());
        session.widget.move(11, 22);
        lvtest::await(
            ffi().setLocalVellumOption(QStringLiteral("wm_PortForward"), frameText(300, 300)));
        ffi().mainSetEnv(QStringLiteral("DISABLE_LUMIVANE_RESTORE_WINDOW_POSITION"),
                         QStringLiteral("Y"));
        run(WindowFrames::of(*m_main).restoreWindowPosition(WindowType::PortForward, 6));
        // Cleared before the check, so that a failure here cannot leave restoring switched off for
        // the tests after it.
        ffi().mainSetEnv(QStringLiteral("DISABLE_LUMIVANE_RESTORE_WINDOW_POSITION"), QString());
        QCOMPARE(session.context.controller().frame().topLeft(), QPoint(11, 22));
    }

    // A maximised window's current frame says nothing about its normal one, so the save takes the
    // normal frame from what is stored and only sets the maximised flag. Peer p1 keeps its own 500
    // x 400 frame, while p2, which has none, gets the kind's 1000 x 700 frame.
    void maximisedWindowKeepsEachPeersNormalFrame()
    {
        Session session(m_facility, 3, QStringLiteral("p1,p2"));
        const QString key = QStringLiteral("wm_RemoteDesktop");
        lvtest::await(ffi().setLocalVellumOption(key, frameText(70, 80, 1000, 700)));
        ffi().mainSetPeerVellumOptionSync(QStringLiteral("p1"), key, frameText(10, 20, 500, 400));
        ffi().mainSetPeerVellumOptionSync(QStringLiteral("p2"), key, QString());
        session.context.controller().maximize();
        // The window system may apply the state later, and a save made before that would take the
        // window for a normal one.
        QTRY_VERIFY(session.context.controller().isMaximized());

        run(WindowFrames::of(*m_main).saveWindowPosition(WindowType::RemoteDesktop, 3, true));
        QCOMPARE(session.received, QStringList{"get_remote_list="});
        QCOMPARE(ffi().mainGetPeerVellumOptionSync(QStringLiteral("p1"), key),
                 frameText(10, 20, 500, 400, true, false));
        QCOMPARE(ffi().mainGetPeerVellumOptionSync(QStringLiteral("p2"), key),
                 frameText(70, 80, 1000, 700, true, false));
    }

    // A window that closes names its peers as it closes (its tabs go before the core has stored
    // the frame): the frame is kept for those, and the window is not asked.
    void closingWindowsFrameKeptForThePeersItNamed()
    {
        Session session(m_facility, 7, QStringLiteral("asked"));
        const QString key = QStringLiteral("wm_RemoteDesktop");
        session.widget.move(31, 41);
        run(WindowFrames::of(*m_main).saveWindowPosition(WindowType::RemoteDesktop, 7, true,
                                                         QStringList{"q1", "q2"}));
        // Gives a question that was merely posted the chance to arrive. Without this, the empty
        // list below could pass too early.
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(session.received.isEmpty());
        for (const char *peer : {"q1", "q2"})
            QCOMPARE(storedX(ffi().mainGetPeerVellumOptionSync(QLatin1String(peer), key)), 31.0);
        // "asked" is the name the window would have answered with, so an empty entry shows that
        // the names passed in were used instead.
        QCOMPARE(ffi().mainGetPeerVellumOptionSync(QStringLiteral("asked"), key), QString());
        QCOMPARE(storedX(ffi().getLocalVellumOption(key)), 31.0);
    }

    // A window asked for its peers (the program's end closing it) is asked before the core
    // stores anything: a store the core answers late, after the close gave it up, cannot keep
    // the frame for the peer the window shows by then, taken again by the next session.
    void peersAreTakenBeforeTheCoreStores()
    {
        Session session(m_facility, 8, QStringLiteral("r1"));
        const QString key = QStringLiteral("wm_RemoteDesktop");
        // Starts at -1 so that a window that was never asked is told apart from one asked while
        // the count of stores was 0. For the same reason this test plants no stored frame of its
        // own, which would count as a store.
        qsizetype storesWhenAsked = -1;
        session.whenAsked = [&] {
            storesWhenAsked = m_sim->allCalls("set_local_vellum_option").size();
        };
        session.widget.move(52, 62);
        run(WindowFrames::of(*m_main).saveWindowPosition(WindowType::RemoteDesktop, 8, true));
        QCOMPARE(session.received, QStringList{"get_remote_list="});
        QCOMPARE(storesWhenAsked, qsizetype(0));
        QCOMPARE(storedX(ffi().mainGetPeerVellumOptionSync(QStringLiteral("r1"), key)), 52.0);
        QCOMPARE(storedX(ffi().getLocalVellumOption(key)), 52.0);
    }

    // The rectangle arrives as edges and is turned into position and size: left 1920 and right
    // 3840 give a width of 1920. Without the key there is no rectangle, rather than an empty one.
    void screenRectAndScreenList()
    {
        QCOMPARE(parseParamScreenRect(QJsonObject{}), std::nullopt);
        const QJsonObject args{
            {"screen_rect", QJsonObject{{"l", 1920}, {"t", 0}, {"r", 3840}, {"b", 1080}}}};
        QCOMPARE(parseParamScreenRect(args), std::optional<QRectF>(QRectF(1920, 0, 1920, 1080)));

        const QString displays = QStringLiteral(
            "[{\"x\":0,\"y\":0,\"w\":1920,\"h\":1080},{\"x\":1920,\"y\":0,\"w\":1280,\"h\":1024}]");
        // The display list is JSON text held as a string inside the scripted JSON answer, so it is
        // encoded twice. A result of 0 means the script was accepted.
        QCOMPARE(
            m_sim->script("main_get_displays",
                          QJsonDocument(QJsonObject{{"value", displays}}).toJson().constData()),
            0);
        const QList<QRectF> rects = run(WindowFrames::of(*m_main).getScreenRectList());
        QCOMPARE(rects, (QList<QRectF>{QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1280, 1024)}));

        const QString json = screenListJson(m_screens);
        QVERIFY(json.contains(QLatin1String("\"visibleFrame\"")));
        QVERIFY(json.contains(QLatin1String("\"scaleFactor\"")));
    }
};

// Q_OBJECT is used in a source file here, so the moc file has to be included after the complete
// class, or its meta-object would be missing at link time.
LV_TEST_MAIN(TestWindowPosition)
#include "tst_window_position.moc"
