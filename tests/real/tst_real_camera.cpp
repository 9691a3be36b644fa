// A camera session as a user opens it, with the real program on a virtual X server and real X
// events: the program started with a peer to view the camera of (its main window makes the
// camera window), the peer's pictures painted there, and clicks, the wheel and typing over the
// picture reaching nothing of the session's input in the core; the picture is captured
// (LV_SCREENSHOT_DIR). The program has no button in its main window for a camera session: the
// command line is how a user opens one.

#include "bridge/wire_abi.h"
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

const QString kCameraPeer = QStringLiteral("700100700");
// The stand-in peer's picture background (sim_frames.cpp).
const QColor kCameraPicture(0x1d, 0x4e, 0x6e);
// Starting under the sanitizers takes long; these only bound a program that hangs.
constexpr int kCameraStartWait = 90000, kCameraWait = 30000;
constexpr quint32 kCameraReturnKeysym = 0xff0d;

// The session's entries of the core's input file other than its opening and closing: what the
// front end sent it.
QList<QJsonObject> sentTo(const QList<QJsonObject> &log, const QString &session)
{
    QList<QJsonObject> out;
    for (const QJsonObject &entry : log) {
        const QString kind = entry.value(QLatin1String("kind")).toString();
        if (entry.value(QLatin1String("session")).toString() == session &&
            kind != QLatin1String("session_open") && kind != QLatin1String("session_close"))
            out << entry;
    }
    return out;
}

} // namespace

class TestRealCamera : public QObject
{
    Q_OBJECT

    ProgramHome m_home;
    VirtualX m_x;

private slots:
    void initTestCase()
    {
        // One peer with a camera picture of 960 x 540, on a virtual X server of the test's own.
        QVERIFY(m_home.isValid());
        const QString started = m_x.start();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QVERIFY(m_home.setScenario(q("{'frames': {'quality_interval_ms': 0}, 'peers': {'" +
                                     kCameraPeer.toUtf8() +
                                     "': {'displays': [{'width': 960, 'height': 540}]}}}")));
    }

    void picturesPaintAndInputReachesNothing()
    {
        ProgramRun program(m_home, m_x.display(), QStringLiteral("program"));
        const QString error = program.start({QStringLiteral("--view-camera"), kCameraPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // The core opens a camera session with the peer, and its window shows the pictures.
        QString session;
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    return !(session = openedSession(m_home.inputLog(), kCameraPeer)).isEmpty();
                },
                kCameraStartWait),
            "the core was not asked for a session with the peer");
        for (const QJsonObject &entry : m_home.inputLog()) {
            if (entry.value("session").toString() == session &&
                entry.value("kind").toString() == QLatin1String("session_open"))
                QCOMPARE(entry.value("type").toInt(), int(LV_CONN_VIEW_CAMERA));
        }
        VirtualX::Window window;
        QVERIFY2(QTest::qWaitFor(
                     [&] { return (window = windowShowingPeer(m_x, program, kCameraPeer)).id; },
                     kCameraWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        QRect picture;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         if (const VirtualX::Window now =
                                 windowShowingPeer(m_x, program, kCameraPeer);
                             now.id)
                             window = now;
                         picture = areaOfColour(m_x.capture(), window.geometry, kCameraPicture);
                         return picture.width() >= 400 && picture.height() >= 200;
                     },
                     kCameraWait),
                 qPrintable(describeWindows({window})));
        m_x.saveShot(QStringLiteral("real_camera_window.png"));

        // Clicks, a drag, the wheel and typing over the picture.
        const QPoint centre = picture.center() + QPoint(0, picture.height() / 4);
        m_x.movePointer(centre);
        m_x.click(centre);
        QTRY_COMPARE_WITH_TIMEOUT(m_x.focusWindow(), window.id, kCameraWait);
        m_x.click(centre, 3);
        m_x.click(centre, 4);
        m_x.click(centre, 5);
        m_x.movePointer(centre + QPoint(40, 20));
        QVERIFY(m_x.typeText(QStringLiteral("abc")));
        QVERIFY(m_x.tapKey(kCameraReturnKeysym));
        m_x.click(centre + QPoint(40, 20));
        m_x.saveShot(QStringLiteral("real_camera_after_input.png"));

        // The program handles the X events in order: once it closed the window at its close
        // button and ended, everything before was handled, and nothing reached the session. The
        // one message is the page's own as it goes: the pointer left the session.
        const QString ending = closeWindowsUntilExit(m_x, program, kCameraWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
        const QList<QJsonObject> log = m_home.inputLog();
        QVERIFY(closedSession(log, session));
        QList<QJsonObject> sent = sentTo(log, session);
        if (!sent.isEmpty() &&
            sent.last().value("kind").toString() == QLatin1String("enter_or_leave") &&
            !sent.last().value("enter").toBool())
            sent.removeLast();
        QStringList kinds;
        for (const QJsonObject &entry : sent)
            kinds << entry.value("kind").toString();
        QVERIFY2(sent.isEmpty(), qPrintable(kinds.join(QLatin1String(", "))));
    }

    // A camera window opened from a frame that, shifted by its window id as a new session
    // window is, would reach past the screen's right and bottom edges: it is kept whole on the
    // screen, its tab bar's buttons within reach.
    void windowFromAShiftedFrameStaysOnTheScreen()
    {
        ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.setScenario(q("{'peers': {'" + kCameraPeer.toUtf8() +
                                   "': {'displays': [{'width': 960, 'height': 540}]}}}")));
        const QRect screen(QPoint(0, 0), m_x.screenSize());
        // Whatever the build's frame key prefix.
        const QString frame =
            QStringLiteral(R"({"width":1380,"height":820,"offsetWidth":300,"offsetHeight":250,)"
                           R"("isMaximized":false,"isFullscreen":false})");
        // The interface side's options in the core's option file, as an earlier start left them.
        QVERIFY(QDir().mkpath(home.path(QStringLiteral("data"))));
        QFile options(home.path(QStringLiteral("data/options.json")));
        QVERIFY(options.open(QIODevice::WriteOnly));
        const QJsonObject frames{{"wm_ViewCamera", frame},
                                 {"wm_incoming_ViewCamera", frame},
                                 {"wm_outgoing_ViewCamera", frame}};
        QVERIFY(options.write(QJsonDocument(QJsonObject{{"vellum_options", frames}}).toJson()) > 0);
        options.close();
        ProgramRun program(home, m_x.display(), QStringLiteral("camera-frame"));
        const QString error = program.start({QStringLiteral("--view-camera"), kCameraPeer});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        VirtualX::Window window;
        QVERIFY2(QTest::qWaitFor(
                     [&] { return (window = windowShowingPeer(m_x, program, kCameraPeer)).id; },
                     kCameraStartWait),
                 qPrintable(describeWindows(m_x.windowsOf(program.pid()))));
        // The session's arrival places the window once more: each placement stays on it.
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    window = windowShowingPeer(m_x, program, kCameraPeer);
                    return window.id &&
                           !areaOfColour(m_x.capture(), window.geometry, kCameraPicture).isEmpty();
                },
                kCameraWait),
            qPrintable(describeWindows({window})));
        m_x.saveShot(QStringLiteral("real_camera_frame.png"));
        QVERIFY2(screen.contains(window.geometry), qPrintable(describeWindows({window})));
        QCOMPARE(window.geometry.size(), QSize(1380, 820));
        const QString ending = closeWindowsUntilExit(m_x, program, kCameraWait);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }
};

LV_TEST_MAIN(TestRealCamera)
#include "tst_real_camera.moc"
