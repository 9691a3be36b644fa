// The wheel and the trackpad over the remote picture, from the window system's events to what the
// stand-in core received: wheel steps (faster toward macOS peers while the wheel spins fast),
// two-finger pans and pinches with the trackpad speed, the pans of X11 touchpads that report no
// phases, the fling after a pan and what stops it, and the touch pans of Android peers.

#include "support/input_session.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "support/wheel_events.h"
#include "ui/gestures/raw_pointer_mouse_region.h"
#include "ui/gestures/scroll_gesture_router.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

using namespace lv;
using lvtest::InputSessions;

namespace {

constexpr int kGestureWait = 20000;

// One wheel turn: its scroll delta in logical pixels (positive toward the end of the page), the
// milliseconds since the turn before, and whether the pointer left and came back before it.
struct WheelTurn
{
    QPointF delta;
    int afterMs = 0;
    bool reentered = false;
};

// One event of a trackpad gesture as the window system reports it: amount is the pixel delta of
// a scroll (in angle units for a phase-less touchpad), the delta of a pinch's pan, and in x the
// value of a zoom step.
struct GestureEvent
{
    enum Kind {
        scrollBegin,
        scrollUpdate,
        scrollMomentum,
        scrollEnd,
        touchpadScroll,
        pinchBegin,
        zoom,
        pinchPan,
        pinchEnd
    };
    Kind kind;
    QPointF amount;
};

GestureEvent gesture(GestureEvent::Kind kind, double x = 0, double y = 0)
{
    return GestureEvent{kind, QPointF(x, y)};
}

// What the core received as short lines: "wheel x y", "trackpad x y", "scale v", "<pan kind> x
// y", the other mouse messages by their type.
QString describeInput(const QJsonObject &entry)
{
    const QJsonObject msg = entry.value("msg").toObject();
    if (entry.value("kind").toString() == QLatin1String("pointer")) {
        const QJsonObject inner = msg.value("v").toObject();
        const QJsonValue v = inner.value("v");
        if (v.isObject()) {
            return QStringLiteral("%1 %2 %3")
                .arg(inner.value("t").toString())
                .arg(v.toObject().value("x").toInteger())
                .arg(v.toObject().value("y").toInteger());
        }
        return QStringLiteral("%1 %2").arg(inner.value("t").toString()).arg(v.toInteger());
    }
    const QString type = msg.value("type").toString();
    if (type == QLatin1String("wheel") || type == QLatin1String("trackpad"))
        return QStringLiteral("%1 %2 %3")
            .arg(type, msg.value("x").toString(), msg.value("y").toString());
    return QStringLiteral("mouse ") + type;
}

} // namespace

Q_DECLARE_METATYPE(QList<WheelTurn>)
Q_DECLARE_METATYPE(QList<GestureEvent>)

class TestWheelGestures : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<InputSessions> m_s;
    std::unique_ptr<FFI> m_ffi;
    std::unique_ptr<QWidget> m_window;
    RawPointerMouseRegion *m_region = nullptr;
    QWidget *m_picture = nullptr;
    qsizetype m_seen = 0;

    // The page's wiring around a picture: entering and leaving reach the input model.
    void build()
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        // The drawing area starts after the window border and the tab bar.
        layout->setContentsMargins(int(m_ffi->canvasModel->leftToEdge()),
                                   int(m_ffi->canvasModel->topToEdge()), 0, 0);
        m_picture = new QWidget;
        InputModel *input = m_ffi->inputModel;
        m_region = new RawPointerMouseRegion(input, m_picture);
        connect(m_region, &RawPointerMouseRegion::entered, this,
                [input] { input->enterOrLeave(true); });
        connect(m_region, &RawPointerMouseRegion::left, this,
                [input] { input->enterOrLeave(false); });
        layout->addWidget(m_region);
        m_window->resize(1200, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        sent();
    }

    QWindow *handle() const { return m_window->windowHandle(); }
    // A point of the picture (which shows the remote display at scale 1 from its corner) in the
    // window.
    QPointF at(QPointF picture) const { return m_picture->mapTo(m_window.get(), picture); }

    void turn(QPointF delta)
    {
        // A notch of 120 angle units is kPixelsPerNotch pixels; the wheel turned toward the user
        // scrolls toward the end of the page.
        const QPoint angle = (-delta * 120 / ScrollGestureRouter::kPixelsPerNotch).toPoint();
        lvtest::sendWheel(handle(), at(QPointF(300, 200)), QPoint(), angle);
    }

    void perform(const GestureEvent &e, QPointF picturePoint = QPointF(100, 200))
    {
        const QPointF p = at(picturePoint);
        const QPoint pixels = e.amount.toPoint();
        switch (e.kind) {
        case GestureEvent::scrollBegin:
            lvtest::sendWheel(handle(), p, QPoint(), QPoint(), Qt::ScrollBegin);
            break;
        case GestureEvent::scrollUpdate:
            lvtest::sendWheel(handle(), p, pixels, pixels * 8, Qt::ScrollUpdate);
            break;
        case GestureEvent::scrollMomentum:
            lvtest::sendWheel(handle(), p, pixels, pixels * 8, Qt::ScrollMomentum);
            break;
        case GestureEvent::scrollEnd:
            lvtest::sendWheel(handle(), p, QPoint(), QPoint(), Qt::ScrollEnd);
            break;
        case GestureEvent::touchpadScroll:
            lvtest::sendWheel(handle(), p, QPoint(), pixels, Qt::NoScrollPhase,
                              lvtest::testTouchpad());
            break;
        case GestureEvent::pinchBegin:
            lvtest::sendNativeGesture(handle(), Qt::BeginNativeGesture, p);
            break;
        case GestureEvent::zoom:
            lvtest::sendNativeGesture(handle(), Qt::ZoomNativeGesture, p, e.amount.x());
            break;
        case GestureEvent::pinchPan:
            lvtest::sendNativeGesture(handle(), Qt::PanNativeGesture, p, 0, e.amount);
            break;
        case GestureEvent::pinchEnd:
            lvtest::sendNativeGesture(handle(), Qt::EndNativeGesture, p);
            break;
        }
    }

    // Everything the core received for the session, described, without the markers of flushes.
    QStringList allSent()
    {
        QStringList out;
        for (const QJsonValue &v : m_s->inputLog(*m_ffi)) {
            const QJsonObject entry = v.toObject();
            if (!entry.value("msg").toObject().contains("marker"))
                out << describeInput(entry);
        }
        return out;
    }

    // What the core received since the last call.
    QStringList sent()
    {
        const QStringList all = allSent();
        const QStringList out = all.mid(m_seen);
        m_seen = all.size();
        return out;
    }

    // The exact pointer texts of the session, oldest first.
    QStringList pointerTexts()
    {
        m_s->flush(*m_ffi);
        QStringList out;
        const QString sid = m_ffi->sessionId.toString(QUuid::WithoutBraces);
        for (const QJsonValue &call : m_s->sim().allCalls("session_send_pointer")) {
            const QJsonArray args = call.toArray();
            if (args.at(0).toString().contains(sid, Qt::CaseInsensitive))
                out << args.at(1).toString();
        }
        return out;
    }

    void setSpeed(int speed)
    {
        lvtest::await(m_s->core().sessionSetTrackpadSpeed(m_ffi->sessionId, speed));
        lvtest::run(m_ffi->inputModel->updateTrackpadSpeed());
    }

    // A pan whose last step was lastStep, then the fingers lift.
    void panThenLift(QPointF lastStep)
    {
        perform(gesture(GestureEvent::scrollBegin));
        perform(gesture(GestureEvent::scrollUpdate, lastStep.x(), lastStep.y()));
        perform(gesture(GestureEvent::scrollEnd));
    }

    void reopen(const QString &platform)
    {
        m_ffi = m_s->open(platform);
        m_seen = 0;
    }

private slots:
    void initTestCase() { m_s = std::make_unique<InputSessions>(); }
    void cleanupTestCase() { m_s.reset(); }
    void init() { m_s->reset(); }
    void cleanup()
    {
        m_window.reset();
        m_ffi.reset();
    }

    // One step per turn, its sign turned round, on the axis that moved most. Toward macOS peers
    // a fast spin steps further: by 3 within 40 ms, by 2 within 80 ms, when the wheel moved at
    // least 2 pixels a millisecond; the first turn after the pointer came back steps by 1.
    void wheelSteps_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QList<WheelTurn>>("turns");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Windows: toward the end")
            << "Windows" << QList<WheelTurn>{{{0, 100}}} << QStringList{"wheel 0 -1"};
        QTest::newRow("Windows: toward the start")
            << "Windows" << QList<WheelTurn>{{{0, -100}}} << QStringList{"wheel 0 1"};
        QTest::newRow("Windows: sideways")
            << "Windows" << QList<WheelTurn>{{{-50, 0}}} << QStringList{"wheel 1 0"};
        QTest::newRow("Windows: a fast spin still steps by 1")
            << "Windows" << QList<WheelTurn>{{{0, 150}}, {{0, 150}, 30}}
            << QStringList{"wheel 0 -1", "wheel 0 -1"};
        QTest::newRow("Mac: 30 ms apart steps by 3")
            << "Mac OS" << QList<WheelTurn>{{{0, 150}}, {{0, 150}, 30}}
            << QStringList{"wheel 0 -1", "wheel 0 -3"};
        QTest::newRow("Mac: 60 ms apart steps by 2")
            << "Mac OS" << QList<WheelTurn>{{{0, 150}}, {{0, 150}, 60}}
            << QStringList{"wheel 0 -1", "wheel 0 -2"};
        QTest::newRow("Mac: 100 ms apart steps by 1")
            << "Mac OS" << QList<WheelTurn>{{{0, 150}}, {{0, 150}, 100}}
            << QStringList{"wheel 0 -1", "wheel 0 -1"};
        QTest::newRow("Mac: too slow a wheel steps by 1")
            << "Mac OS" << QList<WheelTurn>{{{0, 100}}, {{0, 100}, 60}}
            << QStringList{"wheel 0 -1", "wheel 0 -1"};
        QTest::newRow("Mac: sideways and fast")
            << "Mac OS" << QList<WheelTurn>{{{-150, 0}}, {{-150, 0}, 30}}
            << QStringList{"wheel 1 0", "wheel 3 0"};
        QTest::newRow("Mac: after coming back the first steps by 1")
            << "Mac OS" << QList<WheelTurn>{{{0, 150}}, {{0, 150}, 30, true}, {{0, 150}, 30}}
            << QStringList{"wheel 0 -1", "wheel 0 -1", "wheel 0 -3"};
        QTest::newRow("Mac: under a pixel is still sent, as no step")
            << "Mac OS" << QList<WheelTurn>{{{0, 0.5}}} << QStringList{"wheel 0 0"};
    }
    void wheelSteps()
    {
        QFETCH(QString, platform);
        QFETCH(QList<WheelTurn>, turns);
        QFETCH(QStringList, expected);
        lvtest::ManualClock clock;
        reopen(platform);
        build();
        for (const WheelTurn &t : turns) {
            clock.advance(t.afterMs);
            if (t.reentered) {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(m_region, &leave);
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(m_region, &enter);
            }
            turn(t.delta);
        }
        QCOMPARE(sent(), expected);
    }

    // The trackpad's two fingers: a pinch sends its change of scale in thousandths and moves
    // nothing; a pan sends its steps times the speed, at least one pixel when it moves 0.1;
    // Linux peers get 6% of it, the fractions kept; Android peers get touch pans.
    void trackpadGestures_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("speed");
        QTest::addColumn<QList<GestureEvent>>("events");
        QTest::addColumn<QStringList>("expected");
        using G = GestureEvent;
        QTest::newRow("pinch: the change of scale, no pan")
            << "Windows" << 100
            << QList<G>{gesture(G::pinchBegin), gesture(G::zoom, 0.05), gesture(G::zoom, -0.03),
                        gesture(G::pinchEnd)}
            << QStringList{"scale 50", "scale -30", "scale 0"};
        QTest::newRow("pinch moving: its pan goes as the trackpad")
            << "Windows" << 100
            << QList<G>{gesture(G::pinchBegin), gesture(G::pinchPan, 2, 1), gesture(G::zoom, 0.05),
                        gesture(G::pinchPan, 1, 0), gesture(G::pinchEnd)}
            << QStringList{"trackpad 2 1", "scale 50", "trackpad 1 0", "scale 0"};
        QTest::newRow("pan under a pixel moves one, under 0.1 nothing")
            << "Windows" << 100
            << QList<G>{gesture(G::pinchBegin), gesture(G::pinchPan, 0.3, 0.05),
                        gesture(G::pinchPan, 0.05, 0.05), gesture(G::pinchPan, -0.05, -0.3),
                        gesture(G::pinchEnd)}
            << QStringList{"trackpad 1 0", "trackpad 0 -1", "scale 0"};
        QTest::newRow("scroll phases: a pan")
            << "Mac OS" << 100
            << QList<G>{gesture(G::scrollBegin), gesture(G::scrollUpdate, 3, -2),
                        gesture(G::scrollUpdate, 0, 1), gesture(G::scrollEnd)}
            << QStringList{"trackpad 3 -2", "trackpad 0 1", "scale 0"};
        QTest::newRow("the system's momentum is left out")
            << "Mac OS" << 100
            << QList<G>{gesture(G::scrollBegin), gesture(G::scrollUpdate, 0, 2),
                        gesture(G::scrollMomentum, 0, 5), gesture(G::scrollMomentum, 0, 3),
                        gesture(G::scrollEnd)}
            << QStringList{"trackpad 0 2", "scale 0"};
        QTest::newRow("joined in its middle")
            << "Windows" << 100 << QList<G>{gesture(G::scrollUpdate, 1, 0), gesture(G::scrollEnd)}
            << QStringList{"trackpad 1 0", "scale 0"};
        QTest::newRow("speed 200 doubles the pan")
            << "Windows" << 200
            << QList<G>{gesture(G::scrollBegin), gesture(G::scrollUpdate, 3, -1),
                        gesture(G::scrollUpdate, 1, 0), gesture(G::scrollEnd)}
            << QStringList{"trackpad 6 -2", "trackpad 2 0", "scale 0"};
        QTest::newRow("a stored speed out of range counts as 100")
            << "Windows" << 2000
            << QList<G>{gesture(G::scrollBegin), gesture(G::scrollUpdate, 3, -1),
                        gesture(G::scrollUpdate, 1, 0), gesture(G::scrollEnd)}
            << QStringList{"trackpad 3 -1", "trackpad 1 0", "scale 0"};
        QTest::newRow("Linux: 6%, the fractions kept")
            << "Linux" << 100
            << QList<G>{gesture(G::scrollBegin), gesture(G::scrollUpdate, 10, 0),
                        gesture(G::scrollUpdate, 10, 0), gesture(G::scrollUpdate, 1, 0),
                        gesture(G::scrollEnd)}
            << QStringList{"trackpad 1 0", "scale 0"};
        QTest::newRow("Android: touch pans, no scale, no fling")
            << "Android" << 100 << QList<G>{gesture(G::scrollBegin),
                                            gesture(G::scrollUpdate, 3, -2),
                                            gesture(G::scrollUpdate, 50, 0),
                                            gesture(G::scrollEnd),
                                            gesture(G::pinchBegin),
                                            gesture(G::zoom, 0.05),
                                            gesture(G::pinchEnd)}
            << QStringList{"pan_start 100 200", "pan_update 3 -2",   "pan_update 50 0",
                           "pan_end 100 200",   "pan_start 100 200", "pan_end 100 200"};
    }
    void trackpadGestures()
    {
        QFETCH(QString, platform);
        QFETCH(int, speed);
        QFETCH(QList<GestureEvent>, events);
        QFETCH(QStringList, expected);
        reopen(platform);
        setSpeed(speed);
        build();
        for (const GestureEvent &e : events)
            perform(e);
        QCOMPARE(sent(), expected);
        // None of these ends fast enough to fling on.
        QVERIFY(!m_ffi->inputModel->flingRunning());
    }

    // X11 touchpads report their scrolls without phases: the pan ends once they stop coming, and
    // flings on.
    void phaselessTouchpadPanEndsWhenIdle()
    {
        lvtest::ShortSeconds fast(10);
        reopen(QStringLiteral("Windows"));
        build();
        // 80 angle units are 10 pixels of finger movement.
        for (int i = 0; i < 3; ++i)
            perform(gesture(GestureEvent::touchpadScroll, 0, 80));
        // The fling starts with the end: once the end arrived, the fling's end is awaited.
        QTRY_VERIFY_WITH_TIMEOUT(
            allSent().contains("scale 0") && !m_ffi->inputModel->flingRunning(), kGestureWait);
        // One pan of three steps, then the fling from its last step.
        QCOMPARE(sent().mid(0, 6), (QStringList{"trackpad 0 10", "trackpad 0 10", "trackpad 0 10",
                                                "scale 0", "trackpad 0 9", "trackpad 0 9"}));
        // A wheel of a mouse is no pan.
        turn(QPointF(0, 60));
        QCOMPARE(sent(), QStringList{"wheel 0 -1"});
    }

    // A pan that ends faster than twice the speed factor flings on every 30 ms, 3% slower each
    // time, until the step truncates to 0 (Linux peers: 6% of it).
    void flingAfterThePan_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("speed");
        QTest::addColumn<QPointF>("lastStep");
        QTest::addColumn<QStringList>("firstTicks");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("lastTick");
        QTest::newRow("Windows: 50 right")
            << "Windows" << 100 << QPointF(50, 0)
            << QStringList{"trackpad 48 0", "trackpad 47 0", "trackpad 45 0"} << 128
            << "trackpad 1 0";
        QTest::newRow("Windows: 50 up")
            << "Windows" << 100 << QPointF(0, -50)
            << QStringList{"trackpad 0 -48", "trackpad 0 -47", "trackpad 0 -45"} << 128
            << "trackpad 0 -1";
        QTest::newRow("Linux: 6%, nothing carried over")
            << "Linux" << 100 << QPointF(50, 0)
            << QStringList{"trackpad 2 0", "trackpad 2 0", "trackpad 2 0"} << 36 << "trackpad 1 0";
        QTest::newRow("just above the threshold")
            << "Mac OS" << 100 << QPointF(3, 0)
            << QStringList{"trackpad 2 0", "trackpad 2 0", "trackpad 2 0"} << 36 << "trackpad 1 0";
        QTest::newRow("at the threshold: none")
            << "Windows" << 100 << QPointF(2, 0) << QStringList{} << 0 << QString();
        QTest::newRow("speed 200: the threshold doubles")
            << "Windows" << 200 << QPointF(2, 0) << QStringList{} << 0 << QString();
        QTest::newRow("speed 200: the step doubles")
            << "Windows" << 200 << QPointF(3, 0)
            << QStringList{"trackpad 5 0", "trackpad 5 0", "trackpad 5 0"} << 58 << "trackpad 1 0";
    }
    void flingAfterThePan()
    {
        QFETCH(QString, platform);
        QFETCH(int, speed);
        QFETCH(QPointF, lastStep);
        QFETCH(QStringList, firstTicks);
        QFETCH(int, ticks);
        QFETCH(QString, lastTick);
        // The ticks come at once.
        lvtest::ShortSeconds fast(10);
        reopen(platform);
        setSpeed(speed);
        build();
        panThenLift(lastStep);
        QCOMPARE(m_ffi->inputModel->flingRunning(), ticks > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_ffi->inputModel->flingRunning(), kGestureWait);
        QStringList all = sent();
        const qsizetype end = all.indexOf("scale 0");
        QVERIFY2(end >= 0, qPrintable(all.join(", ")));
        const QStringList fling = all.mid(end + 1);
        QCOMPARE(fling.mid(0, 3), firstTicks);
        QCOMPARE(fling.size(), ticks);
        if (ticks > 0)
            QCOMPARE(fling.last(), lastTick);
    }

    // A running fling stops at its next tick when a gesture starts, the mouse moves or presses
    // over the picture, and at once when the pointer leaves it.
    void whatStopsTheFling_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("a new pan") << "pan";
        QTest::newRow("a pinch") << "pinch";
        QTest::newRow("a mouse hover") << "hover";
        QTest::newRow("a mouse press") << "press";
        QTest::newRow("the pointer leaves") << "leave";
    }
    void whatStopsTheFling()
    {
        QFETCH(QString, action);
        reopen(QStringLiteral("Windows"));
        build();
        panThenLift(QPointF(50, 0));
        QVERIFY(m_ffi->inputModel->flingRunning());
        // No tick can have run: the events are handled without the event loop.
        const QPointF p(400, 300);
        if (action == "pan") {
            perform(gesture(GestureEvent::scrollBegin));
        } else if (action == "pinch") {
            perform(gesture(GestureEvent::pinchBegin));
        } else if (action == "leave") {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(m_region, &leave);
            QVERIFY(!m_ffi->inputModel->flingRunning());
        } else {
            const bool press = action == "press";
            QMouseEvent e(press ? QEvent::MouseButtonPress : QEvent::MouseMove, p, at(p),
                          m_picture->mapToGlobal(p), press ? Qt::LeftButton : Qt::NoButton,
                          press ? Qt::MouseButtons(Qt::LeftButton) : Qt::MouseButtons(),
                          Qt::NoModifier);
            QApplication::sendEvent(m_picture, &e);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_ffi->inputModel->flingRunning(), kGestureWait);
        // Past several ticks: none came.
        QVERIFY(lvtest::runTimersDueWithin(std::chrono::milliseconds(100)));
        QVERIFY(!m_ffi->inputModel->flingRunning());
        const QStringList all = sent();
        QCOMPARE(all.filter("trackpad"), QStringList{"trackpad 50 0"});
    }

    // The texts as peers read them: the wheel and the trackpad written by hand and never
    // decorated, the scale plain, the touch pans with numbers and the held modifiers.
    void wireForms()
    {
        reopen(QStringLiteral("Windows"));
        build();
        m_ffi->inputModel->setCtrl(true);
        turn(QPointF(0, 100));
        perform(gesture(GestureEvent::scrollBegin));
        perform(gesture(GestureEvent::scrollUpdate, 3, -2));
        perform(gesture(GestureEvent::scrollEnd));
        perform(gesture(GestureEvent::pinchBegin));
        perform(gesture(GestureEvent::zoom, 0.05));
        perform(gesture(GestureEvent::pinchEnd));
        QCOMPARE(m_s->takeMouse(*m_ffi),
                 (QStringList{R"({"type": "wheel", "x": "0", "y": "-1"})",
                              R"({"type": "trackpad", "x": "3", "y": "-2"})"}));
        QCOMPARE(pointerTexts(), (QStringList{R"({"k":"touch","v":{"t":"scale","v":0}})",
                                              R"({"k":"touch","v":{"t":"scale","v":50}})",
                                              R"({"k":"touch","v":{"t":"scale","v":0}})"}));

        m_s->reset();
        reopen(QStringLiteral("Android"));
        build();
        m_ffi->inputModel->setCtrl(true);
        m_ffi->inputModel->setShift(true);
        panThenLift(QPointF(3, -2));
        QCOMPARE(
            pointerTexts(),
            (QStringList{
                R"({"k":"touch","v":{"t":"pan_start","v":{"x":100,"y":200}},"ctrl":"true","shift":"true"})",
                R"({"k":"touch","v":{"t":"pan_update","v":{"x":3,"y":-2}},"ctrl":"true","shift":"true"})",
                R"({"k":"touch","v":{"t":"pan_end","v":{"x":100,"y":200}},"ctrl":"true","shift":"true"})"}));
    }

    // A view-only session sends neither wheel nor pan (only the end of a pinch that never
    // began); a camera session nothing at all.
    void viewOnlyAndCameraSessions_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("view only") << false << QStringList{"scale 0"};
        QTest::newRow("camera") << true << QStringList{};
    }
    void viewOnlyAndCameraSessions()
    {
        QFETCH(bool, camera);
        QFETCH(QStringList, expected);
        reopen(QStringLiteral("Windows"));
        if (camera)
            m_ffi->connType = ConnType::viewCamera;
        else
            m_ffi->ffiModel->setViewOnly(true);
        build();
        turn(QPointF(0, 100));
        perform(gesture(GestureEvent::scrollBegin));
        perform(gesture(GestureEvent::scrollUpdate, 50, 0));
        perform(gesture(GestureEvent::zoom, 0.05));
        perform(gesture(GestureEvent::scrollEnd));
        QCOMPARE(sent(), expected);
        QVERIFY(!m_ffi->inputModel->flingRunning());
    }
};

LV_TEST_MAIN(TestWheelGestures)
#include "tst_wheel_gestures.moc"
