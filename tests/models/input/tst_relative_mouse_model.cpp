// Relative mouse mode against the stand-in core: who may turn it on and what is said otherwise,
// the lock centre and the confinement for the window's frame and the image's place in it, warps
// and confinements the core refuses, the motion cut into whole pixels and sent once per flush,
// the pull back to the centre near the image's edges, the exit shortcut, the markers and the
// mode switching itself off in the main window.

#include "models/common/common.h"
#include "models/input/relative_mouse_model.h"
#include "support/input_session.h"
#include "support/manual_clock.h"
#include "support/recording_prompts.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace lv;
using lvtest::InputSessions;
using lvtest::KeySent;

namespace {

// A frameless window at (100, 50) whose client area is 1000 x 628 at a ratio of 1.
RelativeMouseModel::WindowMetrics plainWindow()
{
    return {QRectF(100, 50, 1000, 628), RelativeMouseModel::WindowMetrics::View{1, {1000, 628}}};
}

QString relMotion(int dx, int dy)
{
    return QStringLiteral(R"({"type":"move_relative","x":"%1","y":"%2"})").arg(dx).arg(dy);
}

const QString kEnableMarker =
    QStringLiteral(R"({"relative_mouse_mode":"1","type":"move_relative","x":"0","y":"0"})");
const QString kDisableMarker = QStringLiteral(R"({"relative_mouse_mode":"0"})");

// The modifier keys of the exit shortcut's rows: "LCtrl+" is a press, "LCtrl-" a release.
struct RelKey
{
    quint32 usage;
    quint64 logical;
};
const QMap<QString, RelKey> &relKeys()
{
    static const QMap<QString, RelKey> keys = {
        {"LCtrl", {0x700E0, LogicalKeys::controlLeft}},
        {"RCtrl", {0x700E4, LogicalKeys::controlRight}},
        {"LAlt", {0x700E2, LogicalKeys::altLeft}},
        {"RAlt", {0x700E6, LogicalKeys::altRight}},
        {"LShift", {0x700E1, LogicalKeys::shiftLeft}},
        {"A", {0x70004, LogicalKeys::qtKeyBase + 'A'}},
    };
    return keys;
}

} // namespace

class TestRelativeMouseModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<InputSessions> m_s;
    // The image region's top-left corner in the window.
    const QPointF m_regionTopLeft{0, 28};
    RelativeMouseModel::WindowMetrics m_metrics;

    static RelativeMouseModel &rel(FFI &ffi) { return ffi.inputModel->relativeMouse(); }

    // A session to a peer that takes relative moves, its window read as m_metrics, its image
    // of size reported and the pointer over it.
    std::unique_ptr<FFI> openSession(QSizeF image = QSizeF(1000, 600))
    {
        auto ffi = m_s->open(QStringLiteral("Windows"));
        rel(*ffi).setWindowMetricsReader([this] { return m_metrics; });
        ffi->inputModel->setLockStateReader([] { return InputModel::LockState{}; });
        ffi->inputModel->updateImageWidgetSize(image);
        ffi->inputModel->enterOrLeave(true);
        return ffi;
    }

    // Turns the mode on and waits until its set-up is over.
    bool turnOn(FFI &ffi)
    {
        if (!ffi.inputModel->setRelativeMouseMode(true))
            return false;
        return QTest::qWaitFor([&] { return ffi.inputModel->relativeMouseMode().value(); });
    }

    // A mouse hover over the image at a point of the image.
    void hoverAt(FFI &ffi, QPointF local)
    {
        InputPointerEvent e;
        e.position = m_regionTopLeft + local;
        e.localPosition = local;
        ffi.inputModel->onPointHoverImage(e);
    }

    // The first move engages the lock; waits until its warp is done.
    bool engage(FFI &ffi, QPointF local = QPointF(500, 300))
    {
        hoverAt(ffi, local);
        return QTest::qWaitFor([&] { return rel(ffi).skipNextMove(); });
    }

    // Lets a pending flush go out.
    static bool flushed(FFI &ffi)
    {
        return QTest::qWaitFor([&] { return !rel(ffi).flushTimer().isActive(); });
    }

    int calls(const char *op) { return int(m_s->sim().allCalls(op).size()); }

private slots:
    void initTestCase() { m_s = std::make_unique<InputSessions>(); }
    void cleanupTestCase() { m_s.reset(); }
    void init()
    {
        m_s->reset();
        m_metrics = plainWindow();
        m_s->context->currentWindowId = 1;
        m_s->context->stateGlobal().relativeMouseModeState.set({});
    }
    // What was sent last gets its answer before the session goes.
    void cleanup() { QVERIFY(m_s->sim().settle()); }

    // Each row: the peer, the session and whether the image was reported; the answer, the toast
    // (a translation key, "" for none) and what the peer is sent.
    void turningOn_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("camera");
        QTest::addColumn<bool>("imageKnown");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("toast");
        QTest::newRow("Windows peer 1.4.5")
            << "Windows"
            << "1.4.5" << true << false << true << true << "rel-mouse-exit-{Ctrl+Alt}-tip";
        QTest::newRow("Mac peer 1.4.6")
            << "Mac OS"
            << "1.4.6" << true << false << true << true << "rel-mouse-exit-{Ctrl+Alt}-tip";
        QTest::newRow("image not reported yet")
            << "Windows"
            << "1.4.6" << true << false << false << false << "rel-mouse-not-ready-tip";
        QTest::newRow("Linux peer")
            << "Linux"
            << "1.4.6" << true << false << true << false << "rel-mouse-not-supported-peer-tip";
        QTest::newRow("unknown version")
            << "Windows"
            << "" << true << false << true << false << "rel-mouse-not-supported-peer-tip";
        QTest::newRow("version 1.4.4")
            << "Windows"
            << "1.4.4" << true << false << true << false << "rel-mouse-not-supported-peer-tip";
        QTest::newRow("no keyboard permission") << "Windows"
                                                << "1.4.6" << false << false << true << false << "";
        QTest::newRow("camera session") << "Windows"
                                        << "1.4.6" << true << true << true << false << "";
    }
    void turningOn()
    {
        QFETCH(QString, platform);
        QFETCH(QString, version);
        QFETCH(bool, keyboard);
        QFETCH(bool, camera);
        QFETCH(bool, imageKnown);
        QFETCH(bool, accepted);
        QFETCH(QString, toast);
        auto ffi = m_s->open(platform);
        auto prompts = lvtest::RecordingPrompts::install(*ffi);
        rel(*ffi).setWindowMetricsReader([this] { return m_metrics; });
        ffi->ffiModel->pi().version = version;
        ffi->ffiModel->setPermissions({{QStringLiteral("keyboard"), keyboard}});
        if (camera)
            ffi->connType = ConnType::viewCamera;
        if (imageKnown)
            ffi->inputModel->updateImageWidgetSize(QSizeF(800, 600));
        QCOMPARE(ffi->inputModel->isRelativeMouseModeSupported(),
                 platform != "Linux" && !version.isEmpty() && version != "1.4.4");

        QCOMPARE(ffi->inputModel->setRelativeMouseMode(true), accepted);
        QVERIFY(m_s->sim().settle());
        QCOMPARE(ffi->inputModel->relativeMouseMode().value(), accepted);
        QCOMPARE(m_s->context->stateGlobal().relativeMouseModeState.value().value(ffi->id),
                 accepted);
        QCOMPARE(prompts->count("toast"), toast.isEmpty() ? 0 : 1);
        if (!toast.isEmpty()) {
            QCOMPARE(prompts->last("toast").toast.text, translate(*m_s->context, toast));
            // The way out shows in the middle of the window, the refusals low.
            QCOMPARE(prompts->last("toast").toast.alignment,
                     accepted ? std::optional<QPointF>(QPointF(0, 0)) : std::nullopt);
        }
        QCOMPARE(m_s->takeMouse(*ffi), accepted ? QStringList{kEnableMarker} : QStringList());
        // Turning the mode on does not touch the cursor yet: the first move engages it.
        QCOMPARE(calls("main_clip_cursor"), 0);
        QCOMPARE(calls("main_set_cursor_position"), 0);
    }

    // The first relative move confines the cursor to the image and warps it to the image's
    // centre, in physical screen pixels. Each row: the window, where the image region starts in
    // it and the image's size; the confinement, the warp and where the cursor ends up.
    void engagingConfinesAndWarps_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSizeF>("view");
        QTest::addColumn<QPointF>("regionTopLeft");
        QTest::addColumn<QRect>("clip"); // left, top, right, bottom as x, y, width, height
        QTest::addColumn<QPoint>("warp");
        QTest::addColumn<QPoint>("cursor");
        QTest::newRow("frameless window")
            << QRectF(100, 50, 1000, 628) << 1.0 << QSizeF(1000, 628) << QPointF(0, 28)
            << QRect(100, 78, 1100, 678) << QPoint(600, 378) << QPoint(600, 378);
        QTest::newRow("frame with borders and a title bar")
            << QRectF(100, 50, 1010, 660) << 1.0 << QSizeF(1000, 628) << QPointF(0, 28)
            << QRect(105, 105, 1105, 705) << QPoint(605, 405) << QPoint(605, 405);
        QTest::newRow("device pixel ratio 2")
            << QRectF(200, 100, 2000, 1256) << 2.0 << QSizeF(2000, 1256) << QPointF(0, 28)
            << QRect(200, 156, 2200, 1356) << QPoint(1200, 756) << QPoint(1200, 756);
        QTest::newRow("fractions cut toward zero")
            << QRectF(100.7, 50.7, 1000, 628) << 1.5 << QSizeF(1000, 628) << QPointF(0.5, 28.5)
            << QRect(101, 93, 1601, 993) << QPoint(851, 543) << QPoint(851, 543);
        // A centre off the frame is not where the user looks: the frame's middle is used, and
        // the confinement keeps the cursor at its corner.
        QTest::newRow("centre off the frame")
            << QRectF(100, 50, 1000, 628) << 1.0 << QSizeF(1000, 628) << QPointF(2000, 2000)
            << QRect(2100, 2050, 3100, 2650) << QPoint(600, 364) << QPoint(2100, 2050);
    }
    void engagingConfinesAndWarps()
    {
        QFETCH(QRectF, frame);
        QFETCH(double, ratio);
        QFETCH(QSizeF, view);
        QFETCH(QPointF, regionTopLeft);
        QFETCH(QRect, clip);
        QFETCH(QPoint, warp);
        QFETCH(QPoint, cursor);
        m_metrics = {frame, RelativeMouseModel::WindowMetrics::View{ratio, view}};
        auto ffi = openSession();
        QVERIFY(turnOn(*ffi));
        InputPointerEvent e;
        e.localPosition = QPointF(10, 10);
        e.position = regionTopLeft + e.localPosition;
        ffi->inputModel->onPointHoverImage(e);
        QTRY_VERIFY(rel(*ffi).skipNextMove());
        QVERIFY(rel(*ffi).cursorClipApplied());
        QCOMPARE(m_s->sim().lastCall("main_clip_cursor"),
                 QJsonArray({clip.x(), clip.y(), clip.width(), clip.height(), true}));
        QCOMPARE(m_s->sim().lastCall("main_set_cursor_position"), QJsonArray({warp.x(), warp.y()}));
        const QJsonObject state = m_s->machineCursor();
        QCOMPARE(QPoint(state.value("x").toInt(), state.value("y").toInt()), cursor);
        QCOMPARE(state.value("clip").toObject(), QJsonObject({{"left", clip.x()},
                                                              {"top", clip.y()},
                                                              {"right", clip.width()},
                                                              {"bottom", clip.height()}}));
        // Neither the engaging move nor the one the warp causes reaches the peer.
        hoverAt(*ffi, QPointF(500, 300));
        QVERIFY(!rel(*ffi).skipNextMove());
        QCOMPARE(m_s->takeMouse(*ffi), QStringList{kEnableMarker});

        // Turning the mode off lets the cursor go.
        QVERIFY(ffi->inputModel->setRelativeMouseMode(false));
        QVERIFY(m_s->machineCursor().value("clip").isNull());
        QCOMPARE(m_s->sim().lastCall("main_clip_cursor"), QJsonArray({0, 0, 0, 0, false}));
    }

    // What the core refuses: a warp is tried three times, 100 ms apart, before the mode gives up;
    // a refused confinement is asked for again at the next move.
    void refusedWarpsAndConfinements_data()
    {
        QTest::addColumn<int>("refusedWarps");
        QTest::addColumn<int>("refusedClips");
        QTest::addColumn<bool>("staysOn");
        QTest::addColumn<int>("warpCalls");
        QTest::newRow("warp taken at once") << 0 << 0 << true << 1;
        QTest::newRow("warp taken at the third try") << 2 << 0 << true << 3;
        QTest::newRow("three refused warps end the mode") << 3 << 0 << false << 3;
        QTest::newRow("refused confinement, warp taken") << 0 << 1 << true << 1;
    }
    void refusedWarpsAndConfinements()
    {
        QFETCH(int, refusedWarps);
        QFETCH(int, refusedClips);
        QFETCH(bool, staysOn);
        QFETCH(int, warpCalls);
        lvtest::ShortSeconds fast(10);
        auto ffi = openSession();
        auto prompts = lvtest::RecordingPrompts::install(*ffi);
        QVERIFY(turnOn(*ffi));
        m_s->takeMouse(*ffi);
        QVERIFY(m_s->configure(QStringLiteral(R"({"failures": {"main_set_cursor_position": %1,
                                                 "main_clip_cursor": %2}})")
                                   .arg(refusedWarps)
                                   .arg(refusedClips)
                                   .toUtf8()));
        hoverAt(*ffi, QPointF(500, 300));
        QTRY_VERIFY(rel(*ffi).skipNextMove() || !ffi->inputModel->relativeMouseMode().value());
        QTRY_VERIFY(!rel(*ffi).recenterInProgress());
        QCOMPARE(ffi->inputModel->relativeMouseMode().value(), staysOn);
        QCOMPARE(calls("main_set_cursor_position"), warpCalls);
        QCOMPARE(rel(*ffi).cursorClipApplied(), staysOn && refusedClips == 0);
        if (!staysOn) {
            QCOMPARE(prompts->last("toast").toast.text,
                     translate(*m_s->context, "rel-mouse-lock-failed-tip"));
            QCOMPARE(m_s->takeMouse(*ffi), QStringList{kDisableMarker});
            QVERIFY(m_s->machineCursor().value("clip").isNull());
            return;
        }
        QVERIFY(m_s->takeMouse(*ffi).isEmpty());
        // The next move asks for the confinement again only when the core refused it.
        const int clipCalls = calls("main_clip_cursor");
        hoverAt(*ffi, QPointF(500, 300));
        QTRY_VERIFY(rel(*ffi).cursorClipApplied());
        QVERIFY(m_s->sim().settle());
        QCOMPARE(calls("main_clip_cursor"), clipCalls + refusedClips);
    }

    // Motion is summed in whole pixels, the fractions kept for later, and flushed once per
    // interval. Each row: batches of moves made in one go; what each batch's flush sends.
    void motionIsCutAndCoalesced_data()
    {
        QTest::addColumn<QList<QList<QPointF>>>("batches");
        QTest::addColumn<QStringList>("sent"); // one entry per batch, "" for nothing
        QTest::newRow("fractions carry over")
            << QList<QList<QPointF>>{{{0.4, 0}}, {{0.4, 0}}, {{0.4, 0}}}
            << QStringList{"", "", relMotion(1, 0)};
        QTest::newRow("moves within one interval make one message")
            << QList<QList<QPointF>>{QList<QPointF>(10, QPointF(3, -2))}
            << QStringList{relMotion(30, -20)};
        QTest::newRow("fractions on both axes cut toward zero")
            << QList<QList<QPointF>>{{{-0.6, 0.6}, {-0.6, 0.6}}, {{-0.6, 0.6}}}
            << QStringList{relMotion(-1, 1), ""};
        QTest::newRow("a huge jump comes out over the following moves")
            << QList<QList<QPointF>>{{{25000, 0}}, {{1, 0}}, {{1, 0}}, {{1, 0}}}
            << QStringList{relMotion(10000, 0), relMotion(10000, 0), relMotion(5002, 0),
                           relMotion(1, 0)};
    }
    void motionIsCutAndCoalesced()
    {
        QFETCH(QList<QList<QPointF>>, batches);
        QFETCH(QStringList, sent);
        auto ffi = openSession();
        QVERIFY(turnOn(*ffi));
        QVERIFY(engage(*ffi));
        m_s->takeMouse(*ffi);
        for (int i = 0; i < batches.size(); ++i) {
            for (QPointF move : batches[i])
                rel(*ffi).sendRelativeMouseMove(move.x(), move.y());
            QCOMPARE(rel(*ffi).flushTimer().isActive(), !sent[i].isEmpty());
            QVERIFY(flushed(*ffi));
            QCOMPARE(m_s->takeMouse(*ffi),
                     sent[i].isEmpty() ? QStringList() : QStringList{sent[i]});
        }
    }

    // Pointer events over the image in relative mode: moves become deltas between them, the
    // buttons go without coordinates, nothing absolute is sent.
    void pointerEventsBecomeRelative()
    {
        auto ffi = openSession();
        QVERIFY(turnOn(*ffi));
        QVERIFY(engage(*ffi, QPointF(500, 300)));
        hoverAt(*ffi, QPointF(500, 300)); // the warp's own move
        hoverAt(*ffi, QPointF(510, 295));
        hoverAt(*ffi, QPointF(512, 296));
        QVERIFY(flushed(*ffi));
        InputPointerEvent press;
        press.buttons = 1;
        press.localPosition = QPointF(512, 296);
        press.position = m_regionTopLeft + press.localPosition;
        ffi->inputModel->onPointDownImage(press);
        InputPointerEvent release = press;
        release.buttons = 0;
        ffi->inputModel->onPointUpImage(release);
        QCOMPARE(m_s->takeMouse(*ffi), QStringList({kEnableMarker, relMotion(12, -4),
                                                    R"({"type":"down","buttons":"left"})",
                                                    R"({"type":"up","buttons":"left"})"}));
    }

    void edgeThreshold_data()
    {
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<double>("threshold");
        QTest::newRow("150 x 1000") << QSizeF(150, 1000) << 20.0;
        QTest::newRow("500 x 2000") << QSizeF(500, 2000) << 50.0;
        QTest::newRow("3000 x 2000") << QSizeF(3000, 2000) << 100.0;
    }
    void edgeThreshold()
    {
        QFETCH(QSizeF, image);
        QFETCH(double, threshold);
        QCOMPARE(RelativeMouseModel::calculateEdgeThreshold(image), threshold);
    }

    // After a flush, a pointer within the edge threshold (60 for 800 x 600) is warped back to
    // the centre; elsewhere it stays.
    void nearAnEdgeThePointerIsPulledBack_data()
    {
        QTest::addColumn<QPointF>("last");
        QTest::addColumn<bool>("warped");
        QTest::newRow("middle") << QPointF(420, 310) << false;
        QTest::newRow("just inside the threshold") << QPointF(60, 540) << false;
        QTest::newRow("left edge") << QPointF(59, 300) << true;
        QTest::newRow("right edge") << QPointF(741, 300) << true;
        QTest::newRow("top edge") << QPointF(400, 30) << true;
        QTest::newRow("bottom edge") << QPointF(400, 541) << true;
    }
    void nearAnEdgeThePointerIsPulledBack()
    {
        QFETCH(QPointF, last);
        QFETCH(bool, warped);
        auto ffi = openSession(QSizeF(800, 600));
        QVERIFY(turnOn(*ffi));
        QVERIFY(engage(*ffi, QPointF(400, 300)));
        hoverAt(*ffi, QPointF(400, 300));
        const int warps = calls("main_set_cursor_position");
        hoverAt(*ffi, last + QPointF(1, 1));
        hoverAt(*ffi, last);
        QVERIFY(flushed(*ffi));
        QVERIFY(m_s->sim().settle());
        QTRY_COMPARE(calls("main_set_cursor_position"), warps + (warped ? 1 : 0));
        QCOMPARE(rel(*ffi).skipNextMove(), warped);
    }

    // Ctrl with Alt leaves the mode; the key-down that completes it does not reach the peer,
    // what follows takes the usual way. Each row: the keys ("LCtrl+" down, "LCtrl-" up), whether
    // the mode was on; whether it is on afterwards and the keys the peer got.
    void exitShortcut_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("onAfter");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("mouse"); // the marker carries the modifier held
        QTest::newRow("Ctrl then Alt")
            << QStringList{"LCtrl+", "LAlt+", "LAlt-", "LCtrl-"} << true << false
            << QStringList{"LCtrl+", "LAlt-", "LCtrl-"}
            << QStringList{R"({"relative_mouse_mode":"0","ctrl":"true"})"};
        QTest::newRow("right Alt then right Ctrl")
            << QStringList{"RAlt+", "RCtrl+", "RCtrl-", "RAlt-"} << true << false
            << QStringList{"RAlt+", "RCtrl-", "RAlt-"}
            << QStringList{R"({"relative_mouse_mode":"0","alt":"true"})"};
        QTest::newRow("Ctrl with Shift stays")
            << QStringList{"LCtrl+", "LShift+", "LShift-", "LCtrl-"} << true << true
            << QStringList{"LCtrl+", "LShift+", "LShift-", "LCtrl-"} << QStringList();
        QTest::newRow("Alt and a letter stay")
            << QStringList{"LAlt+", "A+", "A-", "LAlt-"} << true << true
            << QStringList{"LAlt+", "A+", "A-", "LAlt-"} << QStringList();
        QTest::newRow("Ctrl+Alt while off is the peer's")
            << QStringList{"LCtrl+", "LAlt+", "LAlt-", "LCtrl-"} << false << false
            << QStringList{"LCtrl+", "LAlt+", "LAlt-", "LCtrl-"} << QStringList();
    }
    void exitShortcut()
    {
        QFETCH(QStringList, keys);
        QFETCH(bool, on);
        QFETCH(bool, onAfter);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, mouse);
        auto ffi = openSession();
        if (on)
            QVERIFY(turnOn(*ffi));
        m_s->takeKeys(*ffi);
        m_s->takeMouse(*ffi);
        QList<KeySent> expected;
        for (const QString &k : sent) {
            const RelKey key = relKeys().value(k.chopped(1));
            expected << KeySent{"", int(key.usage & 0xFFFF), 0, k.endsWith('+')};
        }
        for (const QString &k : keys) {
            const RelKey key = relKeys().value(k.chopped(1));
            RemoteKeyEvent e;
            e.physicalKey = key.usage;
            e.logicalKey = key.logical;
            e.kind = k.endsWith('+') ? RemoteKeyEvent::Kind::down : RemoteKeyEvent::Kind::up;
            QVERIFY(ffi->inputModel->handleKeyEvent(e));
        }
        QCOMPARE(ffi->inputModel->relativeMouseMode().value(), onAfter);
        QCOMPARE(m_s->takeKeys(*ffi), expected);
        QCOMPARE(m_s->takeMouse(*ffi), mouse);
    }

    // Every way off sends the disable marker, also when the mode is off already; motion still
    // owed follows it. A camera session sends nothing.
    void turningOffSendsTheMarker_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("owed");
        QTest::addColumn<bool>("dispose");
        QTest::addColumn<bool>("camera");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("off while off")
            << false << false << false << false << QStringList{kDisableMarker};
        QTest::newRow("off with motion owed")
            << true << true << false << false
            << QStringList{kEnableMarker, kDisableMarker, relMotion(7, 3)};
        QTest::newRow("session closes")
            << false << false << true << false << QStringList{kDisableMarker};
        QTest::newRow("camera session closes") << false << false << true << true << QStringList();
    }
    void turningOffSendsTheMarker()
    {
        QFETCH(bool, on);
        QFETCH(bool, owed);
        QFETCH(bool, dispose);
        QFETCH(bool, camera);
        QFETCH(QStringList, sent);
        auto ffi = openSession();
        if (camera)
            ffi->connType = ConnType::viewCamera;
        int cancelled = 0;
        ffi->inputModel->setCancelPointerLockCenterDebounce([&] { ++cancelled; });
        if (on)
            QVERIFY(turnOn(*ffi));
        if (owed) {
            rel(*ffi).sendRelativeMouseMove(7.5, 3.2);
            QVERIFY(rel(*ffi).flushTimer().isActive());
        }
        if (dispose) {
            ffi->inputModel->disposeRelativeMouseMode();
            QVERIFY(rel(*ffi).disposed());
            QVERIFY(!rel(*ffi).imageSize());
        } else {
            QVERIFY(ffi->inputModel->setRelativeMouseMode(false));
        }
        QVERIFY(!rel(*ffi).flushTimer().isActive());
        QVERIFY(!ffi->inputModel->relativeMouseMode().value());
        QCOMPARE(cancelled, 1);
        QCOMPARE(m_s->takeMouse(*ffi), sent);
    }

    // Without a sub-window (the main window) the mode has no picture to hold the pointer to: it
    // switches itself off at the first lock-centre computation after it came on.
    void offInTheMainWindow()
    {
        m_s->context->currentWindowId.reset();
        auto ffi = openSession();
        QVERIFY(turnOn(*ffi));
        m_s->takeMouse(*ffi);
        hoverAt(*ffi, QPointF(500, 300));
        QVERIFY(!ffi->inputModel->relativeMouseMode().value());
        QCOMPARE(m_s->takeMouse(*ffi), QStringList{kDisableMarker});
        QCOMPARE(calls("main_set_cursor_position"), 0);
    }

    // A window whose frame or view cannot be read ends the mode when it is next engaged.
    void unreadableWindowEndsTheMode_data()
    {
        QTest::addColumn<bool>("frame");
        QTest::addColumn<bool>("view");
        QTest::newRow("no frame") << false << true;
        QTest::newRow("empty frame") << true << true;
        QTest::newRow("no view") << true << false;
    }
    void unreadableWindowEndsTheMode()
    {
        QFETCH(bool, frame);
        QFETCH(bool, view);
        auto ffi = openSession();
        QVERIFY(turnOn(*ffi));
        m_metrics.frame = frame ? std::optional<QRectF>(QRectF(100, 50, 0, 628)) : std::nullopt;
        if (!view)
            m_metrics = {QRectF(100, 50, 1000, 628), std::nullopt};
        hoverAt(*ffi, QPointF(500, 300));
        QTRY_VERIFY(!ffi->inputModel->relativeMouseMode().value());
        QCOMPARE(calls("main_set_cursor_position"), 0);
    }
};

LV_TEST_MAIN(TestRelativeMouseModel)
#include "tst_relative_mouse_model.moc"
