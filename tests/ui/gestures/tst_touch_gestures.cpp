// Touch over the remote picture, from the touch events of a touch screen to what the recognizers
// report and what the stand-in core received: the hold-tap-move, two-finger tap and pan / scale /
// three-finger sorting with their timeouts on a stepped clock, and the clicks, presses, moves,
// pinch steps and wheel steps the handlers send.

#include "support/input_session.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/gestures/raw_pointer_mouse_region.h"
#include "ui/gestures/raw_touch_gesture_detector_region.h"

#include <QPointingDevice>
#include <QTest>
#include <QVBoxLayout>

using namespace lv;
using lvtest::InputSessions;

namespace {

constexpr int kTouchSendWait = 3000;

// One step of a script: a finger goes down, moves or lifts at a point of the picture, or time
// passes. Steps of several fingers at once share one touch event (together = true on all but the
// last of them).
struct TouchStep
{
    enum Op { press, move, release, wait };
    Op op;
    int finger = 0;
    QPointF at;
    int ms = 0;
    bool together = false;
};

TouchStep down(int finger, double x, double y, bool together = false)
{
    return TouchStep{TouchStep::press, finger, QPointF(x, y), 0, together};
}
TouchStep to(int finger, double x, double y, bool together = false)
{
    return TouchStep{TouchStep::move, finger, QPointF(x, y), 0, together};
}
TouchStep up(int finger, double x, double y, bool together = false)
{
    return TouchStep{TouchStep::release, finger, QPointF(x, y), 0, together};
}
TouchStep pause(int ms)
{
    return TouchStep{TouchStep::wait, 0, QPointF(), ms, false};
}

// What the core received, as short lines: "move x y" for a cursor move, "<type> <buttons>" for
// a press or release, "wheel y", "scale v".
QString describeTouchInput(const QJsonObject &entry)
{
    const QJsonObject msg = entry.value("msg").toObject();
    if (entry.value("kind").toString() == QLatin1String("pointer")) {
        const QJsonObject inner = msg.value("v").toObject();
        return QStringLiteral("%1 %2")
            .arg(inner.value("t").toString())
            .arg(inner.value("v").toInteger());
    }
    const QString type = msg.value("type").toString();
    if (type.isEmpty())
        return QStringLiteral("move %1 %2")
            .arg(msg.value("x").toString(), msg.value("y").toString());
    if (type == QLatin1String("wheel"))
        return QStringLiteral("wheel ") + msg.value("y").toString();
    return type + QLatin1Char(' ') + msg.value("buttons").toString();
}

} // namespace

Q_DECLARE_METATYPE(QList<TouchStep>)

class TestTouchGestures : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::ManualClock> m_clock;
    std::unique_ptr<InputSessions> m_s;
    std::unique_ptr<FFI> m_ffi;
    std::unique_ptr<QWidget> m_window;
    RawTouchGestureDetectorRegion *m_region = nullptr;
    QWidget *m_picture = nullptr;
    QStringList m_calls;
    qsizetype m_seen = 0;
    QPointingDevice *m_device = nullptr;
    std::optional<QTest::QTouchEventWidgetSequence> m_sequence;
    QSet<int> m_down;

    // The page's wiring: the picture inside the pointer region inside the touch region; the
    // picture shows the remote display at scale 1 from its corner.
    void build(const QString &platform, bool camera = false,
               QRectF display = QRectF(0, 0, 1920, 1080))
    {
        m_region = nullptr;
        m_sequence.reset();
        m_down.clear();
        m_window.reset();
        m_ffi = m_s->open(platform, display);
        if (camera)
            m_ffi->connType = ConnType::viewCamera;
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_picture = new QWidget;
        auto *pointer = new RawPointerMouseRegion(m_ffi->inputModel, m_picture);
        m_region = new RawTouchGestureDetectorRegion(m_ffi.get(), pointer, camera);
        m_region->setLocalOrigin(m_picture);
        layout->addWidget(m_region);
        m_window->resize(1200, 800);
        // The session's window: its size is the canvas's.
        m_s->context->attachWindow(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        watchRecognizers();
        m_calls.clear();
        m_seen = allSent().size();
    }

    // Every callback of the recognizers is written down before the region handles it.
    void watchRecognizers()
    {
        auto &hold = m_region->holdTapMoveRecognizer();
        wrap(hold.onHoldDragStart, "holdDragStart");
        wrap(hold.onHoldDragUpdate, "holdDragUpdate");
        wrap(hold.onHoldDragEnd, "holdDragEnd");
        auto &two = m_region->doubleFinerTapRecognizer();
        wrap(two.onDoubleFinerTapDown, "doubleFinerTapDown");
        wrap(two.onDoubleFinerTap, "doubleFinerTap");
        auto &custom = m_region->customTouchRecognizer();
        wrap(custom.onOneFingerPanStart, "panStart");
        wrap(custom.onOneFingerPanUpdate, "panUpdate");
        wrap(custom.onOneFingerPanEnd, "panEnd");
        wrap(custom.onOneFingerPanCancel, "panCancel");
        wrap(custom.onTwoFingerScaleStart, "scaleStart");
        wrap(custom.onTwoFingerScaleEnd, "scaleEnd");
        auto scaleUpdate = custom.onTwoFingerScaleUpdate;
        custom.onTwoFingerScaleUpdate = [this, scaleUpdate](const ScaleUpdateDetails &d) {
            m_calls << QStringLiteral("scaleUpdate %1").arg(d.pointerCount);
            scaleUpdate(d);
        };
        wrap(custom.onThreeFingerVerticalDragUpdate, "threeFingerUpdate");
    }

    template <typename... Args> void wrap(std::function<void(Args...)> &callback, const char *name)
    {
        auto inner = callback;
        callback = [this, inner, name](Args... args) {
            m_calls << QString::fromLatin1(name);
            if (inner)
                inner(args...);
        };
    }

    // One sequence for the whole script: it carries the fingers that stay down from one touch
    // event to the next.
    void play(const QList<TouchStep> &script)
    {
        if (!m_sequence)
            m_sequence.emplace(QTest::touchEvent(m_window.get(), m_device, false));
        QList<TouchStep> group;
        for (const TouchStep &step : script) {
            if (step.op == TouchStep::wait) {
                m_clock->advance(step.ms);
                m_region->runDueTimers();
                // Time passes: what the handlers send meanwhile reaches the core.
                m_s->flush(*m_ffi);
                continue;
            }
            const QPoint at = m_picture->mapTo(m_window.get(), step.at.toPoint());
            if (step.op == TouchStep::press)
                m_sequence->press(step.finger, at, m_window.get());
            else if (step.op == TouchStep::move)
                m_sequence->move(step.finger, at, m_window.get());
            else
                m_sequence->release(step.finger, at, m_window.get());
            group << step;
            if (step.together)
                continue;
            // The fingers that stay where they were are part of the event too.
            for (int finger : std::as_const(m_down))
                if (std::none_of(group.begin(), group.end(),
                                 [finger](const TouchStep &g) { return g.finger == finger; }))
                    m_sequence->stationary(finger);
            m_sequence->commit();
            m_s->flush(*m_ffi);
            for (const TouchStep &g : std::as_const(group)) {
                if (g.op == TouchStep::press)
                    m_down.insert(g.finger);
                else if (g.op == TouchStep::release)
                    m_down.remove(g.finger);
            }
            group.clear();
        }
    }

    QStringList allSent()
    {
        QStringList out;
        for (const QJsonValue &v : m_s->inputLog(*m_ffi)) {
            const QJsonObject entry = v.toObject();
            if (!entry.value("msg").toObject().contains("marker"))
                out << describeTouchInput(entry);
        }
        return out;
    }
    QStringList sentSinceBuild() { return allSent().mid(m_seen); }

    QStringList callsStartingWith(const QStringList &prefixes) const
    {
        QStringList out;
        for (const QString &call : m_calls)
            for (const QString &prefix : prefixes)
                if (call.startsWith(prefix)) {
                    out << call;
                    break;
                }
        return out;
    }

private slots:
    void initTestCase()
    {
        m_device = QTest::createTouchDevice();
        m_clock = std::make_unique<lvtest::ManualClock>(
            QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
        m_s = std::make_unique<InputSessions>();
    }
    void cleanupTestCase()
    {
        m_sequence.reset();
        m_window.reset();
        m_ffi.reset();
        m_s.reset();
        m_clock.reset();
        delete m_device;
    }

    // What the recognizers make of touch sequences, with their timeouts.
    void recognizers_data()
    {
        QTest::addColumn<QList<TouchStep>>("script");
        QTest::addColumn<QStringList>("watched");
        QTest::addColumn<QStringList>("expected");

        const QStringList hold{"holdDrag"};
        const QStringList twoFinger{"doubleFinerTap"};
        const QStringList sorting{"pan", "scale", "threeFinger"};

        QTest::newRow("second touch 120 px from the first tap is not tracked")
            << QList<TouchStep>{down(1, 200, 200), pause(50),  up(1, 200, 200), pause(100),
                                down(2, 320, 200), pause(300), to(2, 320, 260), up(2, 320, 260)}
            << hold << QStringList{};
        QTest::newRow("second touch within 40 ms starts a new first touch")
            << QList<TouchStep>{down(1, 200, 200), pause(10),  up(1, 200, 200), pause(10),
                                down(2, 200, 200), pause(310), up(2, 200, 200), pause(100),
                                down(3, 200, 200), pause(300), up(3, 200, 200)}
            << hold << QStringList{"holdDragStart", "holdDragEnd"};
        QTest::newRow("second touch held 300 ms starts the hold-drag")
            << QList<TouchStep>{down(1, 200, 200), pause(50),         up(1, 200, 200),
                                pause(100),        down(2, 205, 200), pause(299)}
            << hold << QStringList{};
        QTest::newRow("... and at 300 ms it starts")
            << QList<TouchStep>{down(1, 200, 200), pause(50),  up(1, 200, 200), pause(100),
                                down(2, 205, 200), pause(300), up(2, 205, 200)}
            << hold << QStringList{"holdDragStart", "holdDragEnd"};
        QTest::newRow("second touch moving 19 px starts at once and reports the move")
            << QList<TouchStep>{down(1, 200, 200), pause(50),      up(1, 200, 200), pause(100),
                                down(2, 200, 200), pause(50),      to(2, 200, 210), to(2, 200, 219),
                                to(2, 200, 210),   up(2, 200, 210)}
            << hold << QStringList{"holdDragStart", "holdDragUpdate", "holdDragEnd"};
        QTest::newRow("no second touch within 300 ms of the first tap's up")
            << QList<TouchStep>{down(1, 200, 200), pause(50),  up(1, 200, 200), pause(300),
                                down(2, 200, 200), pause(300), up(2, 200, 200)}
            << hold << QStringList{};

        QTest::newRow("two-finger tap")
            << QList<TouchStep>{down(1, 200, 200), pause(30),       down(2, 260, 200), pause(50),
                                up(1, 200, 200),   up(2, 260, 200), pause(219)}
            << twoFinger << QStringList{"doubleFinerTapDown"};
        QTest::newRow("two-finger tap, its window ends 300 ms after the first down")
            << QList<TouchStep>{down(1, 200, 200), pause(30),       down(2, 260, 200), pause(50),
                                up(1, 200, 200),   up(2, 260, 200), pause(220)}
            << twoFinger << QStringList{"doubleFinerTapDown", "doubleFinerTap"};
        QTest::newRow("three fingers give no two-finger tap")
            << QList<TouchStep>{down(1, 200, 200), down(2, 260, 200), down(3, 320, 200), pause(50),
                                up(1, 200, 200),   up(2, 260, 200),   up(3, 320, 200),   pause(300)}
            << twoFinger << QStringList{"doubleFinerTapDown", "doubleFinerTapDown"};
        QTest::newRow("a finger moving 20 px gives no two-finger tap")
            << QList<TouchStep>{down(1, 200, 200), down(2, 260, 200), to(1, 200, 220),
                                up(1, 200, 220),   up(2, 260, 200),   pause(300)}
            << twoFinger << QStringList{"doubleFinerTapDown"};

        QTest::newRow("one finger from none starts the pan on its first update")
            << QList<TouchStep>{down(1, 200, 200), to(1, 200, 240), to(1, 200, 250),
                                up(1, 200, 250)}
            << sorting << QStringList{"panStart", "panUpdate", "panUpdate", "panEnd"};
        QTest::newRow("lifting one of two fingers keeps scaling until updates pause 200 ms")
            << QList<TouchStep>{down(1, 200, 200), down(2, 300, 200), to(2, 360, 200),
                                up(2, 360, 200),   to(1, 200, 210),   pause(199),
                                to(1, 200, 220),   pause(200),        to(1, 200, 230),
                                up(1, 200, 230)}
            << sorting
            << QStringList{"scaleStart",    "scaleUpdate 2", "scaleEnd",  "scaleUpdate 1",
                           "scaleUpdate 1", "panStart",      "panUpdate", "panEnd"};
        QTest::newRow("a pan begun within 200 ms of the last one continues it")
            << QList<TouchStep>{down(1, 200, 200), to(1, 200, 240), up(1, 200, 240), pause(199),
                                down(2, 200, 200), to(2, 200, 240), up(2, 200, 240)}
            << sorting << QStringList{"panStart", "panUpdate", "panEnd", "panUpdate", "panEnd"};
        QTest::newRow("a pan begun 200 ms after the last one starts anew")
            << QList<TouchStep>{down(1, 200, 200), to(1, 200, 240), up(1, 200, 240), pause(200),
                                down(2, 200, 200), to(2, 200, 240), up(2, 200, 240)}
            << sorting
            << QStringList{"panStart", "panUpdate", "panEnd", "panStart", "panUpdate", "panEnd"};
        QTest::newRow("a rejected pan is cancelled once")
            << QList<TouchStep>{down(1, 200, 200), to(1, 200, 240),   up(1, 200, 240),
                                pause(50),         down(2, 200, 200), up(2, 200, 200),
                                pause(50),         down(3, 200, 200), up(3, 200, 200)}
            << sorting << QStringList{"panStart", "panUpdate", "panEnd", "panCancel"};
        QTest::newRow("three fingers switch at once, back to two after a pause")
            << QList<TouchStep>{down(1, 200, 200), down(2, 300, 200), to(2, 360, 200),
                                down(3, 400, 200), to(3, 400, 260),   up(3, 400, 260),
                                to(2, 360, 230),   pause(200),        to(2, 360, 260),
                                up(1, 200, 200),   up(2, 360, 260)}
            << sorting << QStringList{"scaleStart",        "scaleUpdate 2",     "scaleEnd",
                                      "threeFingerUpdate", "threeFingerUpdate", "scaleStart",
                                      "scaleUpdate 2",     "scaleEnd"};
    }
    void recognizers()
    {
        QFETCH(QList<TouchStep>, script);
        QFETCH(QStringList, watched);
        QFETCH(QStringList, expected);
        build(QStringLiteral("Windows"));
        play(script);
        QCOMPARE(callsStartingWith(watched).join(QStringLiteral(" | ")),
                 expected.join(QStringLiteral(" | ")));
        // Whatever the gesture was, the sorting is back to none 200 ms after it ended.
        play({pause(200)});
        QCOMPARE(m_region->customState(), GestureState::none);
    }

    // What reaches the peer.
    void messages_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("camera");
        QTest::addColumn<QList<TouchStep>>("script");
        QTest::addColumn<QStringList>("expected");

        const QList<TouchStep> pinch{down(1, 100, 100), down(2, 300, 100),    to(1, 75, 100, true),
                                     to(2, 325, 100),   up(1, 75, 100, true), up(2, 325, 100)};
        const QList<TouchStep> threeDown{
            down(1, 100, 100, true), down(2, 200, 100, true), down(3, 300, 100),
            to(1, 100, 160, true),   to(2, 200, 160, true),   to(3, 300, 160),
            up(1, 100, 160, true),   up(2, 200, 160, true),   up(3, 300, 160)};
        const QList<TouchStep> threeUp{
            down(1, 100, 300, true), down(2, 200, 300, true), down(3, 300, 300),
            to(1, 100, 240, true),   to(2, 200, 240, true),   to(3, 300, 240),
            up(1, 100, 240, true),   up(2, 200, 240, true),   up(3, 300, 240)};

        QTest::newRow("tap inside")
            << "Windows" << false
            << QList<TouchStep>{down(1, 100, 120), pause(50), up(1, 101, 121), pause(300)}
            << QStringList{"move 101 121", "down left", "up left"};
        QTest::newRow("tap outside the remote rectangle")
            << "Windows" << false
            << QList<TouchStep>{down(1, 1000, 700), pause(50), up(1, 1000, 700), pause(300)}
            << QStringList{};
        QTest::newRow("double tap")
            << "Windows" << false
            << QList<TouchStep>{down(1, 100, 120), pause(50), up(1, 100, 120), pause(100),
                                down(2, 104, 124), pause(50), up(2, 104, 124), pause(300)}
            << QStringList{"move 104 124", "down left", "up left", "down left", "up left"};
        QTest::newRow("long press toward Windows")
            << "Windows" << false
            << QList<TouchStep>{down(1, 100, 120), pause(500), up(1, 100, 120), pause(300)}
            << QStringList{"move 100 120", "down right", "up right", "up left"};
        QTest::newRow("long press toward Android")
            << "Android" << false
            << QList<TouchStep>{down(1, 100, 120), pause(500), up(1, 100, 120), pause(300)}
            << QStringList{"move 100 120", "down left", "up left"};
        // The first finger's tap wins its pointer once the hold-tap-move recognizer lets go of it
        // at the second finger's up: a left click there, then the right click of the two fingers.
        QTest::newRow("two-finger tap")
            << "Windows" << false
            << QList<TouchStep>{down(1, 100, 120), pause(20),       down(2, 150, 130), pause(30),
                                up(1, 100, 120),   up(2, 150, 130), pause(300)}
            << QStringList{"move 100 120", "down left", "up left", "down right", "up right"};
        // Within 500 ms of its touch down the pan presses where the finger touched down, then
        // moves to where the pan started; the finger's moves go to the cursor; its lift releases.
        QTest::newRow("pan soon after the touch down")
            << "Windows" << false
            << QList<TouchStep>{down(1, 100, 100), to(1, 100, 140), to(1, 100, 150),
                                up(1, 100, 150)}
            << QStringList{"move 100 100", "down left",    "move 100 140",
                           "move 100 140", "move 100 150", "up left"};
        // A finger that moved a little (ending the long press) and rests before panning: the
        // pan starts from the tap down, with no press at the old touch-down position.
        QTest::newRow("pan long after the touch down")
            << "Windows" << false
            << QList<TouchStep>{down(1, 100, 100), pause(100),      to(1, 100, 120), pause(500),
                                to(1, 100, 140),   to(1, 130, 150), up(1, 130, 150)}
            << QStringList{"move 100 100", "down left",    "move 100 120",
                           "move 100 140", "move 130 150", "up left"};
        // The finger leaves the picture: the cursor stops at the picture's edge and the
        // picture itself does not move under the finger.
        QTest::newRow("pan past the picture's edge")
            << "Windows" << false
            << QList<TouchStep>{down(1, 700, 100), to(1, 760, 100), to(1, 900, 100),
                                to(1, 950, 110), up(1, 950, 110)}
            << QStringList{"move 700 100", "down left",    "move 760 100", "move 760 100",
                           "move 800 100", "move 800 110", "up left"};
        QTest::newRow("pinch from 1.0 to 1.25")
            << "Windows" << false << pinch << QStringList{"scale 250", "scale 0", "up left"};
        QTest::newRow("pinch in the camera view") << "Windows" << true << pinch << QStringList{};
        QTest::newRow("three fingers down")
            << "Windows" << false << threeDown << QStringList{"wheel 1", "wheel 1"};
        QTest::newRow("three fingers up")
            << "Linux" << false << threeUp << QStringList{"wheel -1", "wheel -1"};
        // No wheel steps; the press is the long-press down's, which toward Android peers presses
        // left wherever a finger touches down inside the picture, and the drag's end releases it.
        QTest::newRow("three fingers toward Android")
            << "Android" << false << threeDown
            << QStringList{"move 100 100", "down left", "up left"};
    }
    void messages()
    {
        QFETCH(QString, platform);
        QFETCH(bool, camera);
        QFETCH(QList<TouchStep>, script);
        QFETCH(QStringList, expected);
        build(platform, camera, QRectF(0, 0, 800, 600));
        const QPointF canvasBefore(m_ffi->canvasModel->x(), m_ffi->canvasModel->y());
        const double scaleBefore = m_ffi->canvasModel->scale();
        play(script);
        QTRY_COMPARE_WITH_TIMEOUT(sentSinceBuild().join(QStringLiteral(" | ")),
                                  expected.join(QStringLiteral(" | ")), kTouchSendWait);
        // Pans move the peer's cursor and pinches go to the peer: the local picture stays put.
        QCOMPARE(QPointF(m_ffi->canvasModel->x(), m_ffi->canvasModel->y()), canvasBefore);
        QCOMPARE(m_ffi->canvasModel->scale(), scaleBefore);
    }
};

LV_TEST_MAIN(TestTouchGestures)

#include "tst_touch_gestures.moc"
