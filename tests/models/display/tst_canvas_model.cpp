// The canvas of a session: the view-style arithmetic, applying a style from the core (again only
// when something changed, "custom" every time), edge scrolling with the main window moving the
// mouse or the ticker taking over, displays larger than the view following the pointer, and the
// first picture's placing, which a pointer over the picture meanwhile outlasts.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/session/scroll_bar_axis.h"
#include "generated_bridge.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/display/image_model.h"
#include "models/input/edge_scroll_fallback_state.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/manual_clock.h"
#include "support/peer_info_sink.h"
#include "support/session_harness.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <functional>

using namespace lv;
using lvtest::PeerInfoSink;
using lvtest::q;
using lvtest::run;

// Writes one value of the canvas; bar is a scroll bar the writer may attach.
using CanvasWrite = std::function<void(CanvasModel &, ScrollAxis *bar)>;
Q_DECLARE_METATYPE(CanvasWrite)

// What the local pointer does while a first picture is being placed.
enum class PointerWhilePlacing {
    away,              // never comes over the picture
    beforeTheStyle,    // moves over it before the core answers the view style
    betweenTheAnswers, // moves over it once the view style is applied, while the rest is asked
    peerUserHoldsIt,   // moves over it while the peer's own user moves the mouse
};
Q_DECLARE_METATYPE(PointerWhilePlacing)

class TestCanvasModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    QTemporaryDir m_data;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<QWidget> m_widget;
    std::unique_ptr<FFI> m_ffi;
    // The main window's answers to "bump_mouse", and what it was asked.
    QJsonValue m_bumpReply = true;
    QList<QJsonObject> m_bumps;

    // A canvas of 960 x 720 with scroll bars of 0..1000 at 10, pointer inside the view once.
    struct EdgeSetup
    {
        std::unique_ptr<QScrollBar> h{new QScrollBar(Qt::Horizontal)};
        std::unique_ptr<QScrollBar> v{new QScrollBar(Qt::Vertical)};
    };
    void prepareEdge(EdgeSetup &e, EdgeScrollState state)
    {
        CanvasModel &c = *m_ffi->canvasModel;
        c.setSize(QSizeF(960, 720));
        c.updateEdgeScrollEdgeThickness(100);
        e.h->setRange(0, 1000);
        e.v->setRange(0, 1000);
        e.h->setValue(10);
        e.v->setValue(500);
        c.setHorizontalScroll(new ScrollBarAxis(e.h.get()));
        c.setVerticalScroll(new ScrollBarAxis(e.v.get()));
        c.setEdgeScrollState(state);
        c.setBumpMouseUsable(true);
        c.initializeEdgeScrollFallback(m_widget.get());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_hooks = std::make_unique<lvtest::SessionHooks>(m_core->lib);
        m_hooks->useFreshStores(m_data.path());
        m_window = std::make_unique<WindowContext>(m_facility, 1, QStringList());
        m_window->currentWindowId = 1;
        m_window->currentDesktopType = DesktopType::remote;
        run(m_window->platformFFI().init(QStringLiteral("remote")));
        // The drawing area is the window without its tab bar: 960 x 720.
        m_widget = std::make_unique<QWidget>();
        m_widget->resize(960, 720 + 28);
        m_window->attachWindow(m_widget.get());
        m_facility.addWindow(0);
        m_facility.setMethodHandler(
            0, [this](QString method, QJsonValue argument, int) -> QCoro::Task<QJsonValue> {
                if (method == QLatin1String("bump_mouse"))
                    m_bumps << argument.toObject();
                co_return m_bumpReply;
            });
    }

    void init()
    {
        m_core->sim.reset();
        QCOMPARE(m_hooks->configure(q("{'frames': {'quality_interval_ms': 0}}")), 0);
        m_ffi = std::make_unique<FFI>(*m_window);
        m_bumps.clear();
        m_bumpReply = true;
    }

    // A session whose first frame was placed and whose frames are held.
    void startHeld(const QString &peer)
    {
        m_ffi->setEventSink(std::make_shared<PeerInfoSink>(m_ffi.get()));
        m_ffi->start(peer);
        QVERIFY(QTest::qWaitFor([&] { return m_ffi->imageModel->framesDecoded() > 0; }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return m_ffi->ffiModel->rect().has_value(); }, 20000));
        // The first frame's own placing finishes first: with the frames held, the work of those
        // already posted settles.
        QCOMPARE(m_hooks->pause(lvtest::SessionHooks::text(m_ffi->sessionId).constData(), 1), 0);
        QVERIFY(m_core->sim.settle());
    }

    // The window point over the view's point (x, y).
    QPointF inWindow(double x, double y) const
    {
        return {x + m_ffi->canvasModel->leftToEdge(), y + m_ffi->canvasModel->topToEdge()};
    }

    // The points of the pointer moves the session sent since the first of its calls to skip.
    QList<QPoint> pointerMovesSent(qsizetype skip) const
    {
        QList<QPoint> out;
        const QJsonArray calls = m_core->sim.allCalls("session_send_mouse");
        for (qsizetype i = skip; i < calls.size(); ++i) {
            const QJsonObject msg =
                QJsonDocument::fromJson(calls.at(i).toArray().at(1).toString().toUtf8()).object();
            if (msg.contains(QLatin1String("x")))
                out << QPoint(msg.value(QLatin1String("x")).toString().toInt(),
                              msg.value(QLatin1String("y")).toString().toInt());
        }
        return out;
    }

    void cleanup()
    {
        if (m_ffi && !m_ffi->id.isEmpty())
            run(m_ffi->close());
        m_ffi.reset();
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_widget.reset();
    }

    void viewGeometry_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QSizeF>("view");
        QTest::addColumn<QSize>("display");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("customScale");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("offset");
        QTest::newRow("adaptive fits the height")
            << "adaptive" << QSizeF(960, 720) << QSize(1920, 1080) << 1.0 << 1.0 << 0.5
            << QPointF(0, 90);
        QTest::newRow("adaptive fits the width")
            << "adaptive" << QSizeF(1000, 1000) << QSize(2000, 1000) << 1.0 << 1.0 << 0.5
            << QPointF(0, 250);
        QTest::newRow("adaptive ignores the ratio")
            << "adaptive" << QSizeF(960, 720) << QSize(1920, 1080) << 2.0 << 1.0 << 0.5
            << QPointF(0, 90);
        QTest::newRow("adaptive with a zero display size is 1")
            << "adaptive" << QSizeF(960, 720) << QSize(0, 1080) << 1.0 << 1.0 << 1.0
            << QPointF(480, -180);
        QTest::newRow("original at ratio 1.5 shows remote pixels as device pixels")
            << "original" << QSizeF(960, 720) << QSize(1920, 1080) << 1.5 << 1.0 << 1 / 1.5
            << QPointF(-160, 0);
        QTest::newRow("custom 150 % at ratio 1.5 is 1")
            << "custom" << QSizeF(960, 720) << QSize(1920, 1080) << 1.5 << 1.5 << 1.0
            << QPointF(-480, -180);
        QTest::newRow("custom scale 0 is not divided")
            << "custom" << QSizeF(960, 720) << QSize(1920, 1080) << 2.0 << 0.0 << 0.0
            << QPointF(480, 360);
        QTest::newRow("the default style draws at 1")
            << "" << QSizeF(1080, 720) << QSize(1080, 720) << 1.0 << 1.0 << 1.0 << QPointF(0, 0);
    }
    void viewGeometry()
    {
        QFETCH(QString, style);
        QFETCH(QSizeF, view);
        QFETCH(QSize, display);
        QFETCH(double, ratio);
        QFETCH(double, customScale);
        QFETCH(double, scale);
        QFETCH(QPointF, offset);
        const ViewStyle vs{style, view.width(), view.height(), display.width(), display.height()};
        const ViewGeometry g = CanvasModel::viewGeometry(vs, ratio, customScale);
        QCOMPARE(g.scale, scale);
        QCOMPARE(QPointF(g.x, g.y), offset);
    }

    void scrollStyleTexts()
    {
        QVERIFY(scrollStyleFromString(QStringLiteral("scrollbar")) == ScrollStyle::scrollbar);
        QVERIFY(scrollStyleFromString(QStringLiteral("scrollauto")) == ScrollStyle::scrollauto);
        QVERIFY(scrollStyleFromString(QStringLiteral("scrolledge")) == ScrollStyle::scrolledge);
        try {
            scrollStyleFromString(QStringLiteral("ScrollBar"));
            QFAIL("an unknown text was taken");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Unknown ScrollStyle string value: 'ScrollBar'"));
        }
    }

    void viewStyleFromTheCore()
    {
        m_ffi->setEventSink(std::make_shared<PeerInfoSink>(m_ffi.get()));
        m_ffi->start(QStringLiteral("620000001"));
        QVERIFY(QTest::qWaitFor([&] { return m_ffi->imageModel->framesDecoded() > 0; }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return m_ffi->ffiModel->rect().has_value(); }, 20000));
        // The first frame's own view-style update finishes first: with the frames held, the work
        // of those already posted settles.
        QCOMPARE(m_hooks->pause(lvtest::SessionHooks::text(m_ffi->sessionId).constData(), 1), 0);
        QVERIFY(m_core->sim.settle());
        auto &bind = m_window->platformFFI().ffiBind();
        CanvasModel &c = *m_ffi->canvasModel;
        lvtest::await(bind.sessionSetViewStyle(m_ffi->sessionId, QStringLiteral("adaptive")));
        run(c.updateViewStyle(false));
        QCOMPARE(c.viewStyle().style, QStringLiteral("adaptive"));
        QCOMPARE(c.scale(), 0.5);
        QCOMPARE(QPointF(c.x(), c.y()), QPointF(0, 90));
        QVERIFY(!c.imageExceedsView().value());

        // The same style and sizes again: not applied (a moved canvas stays where it is).
        c.setX(7);
        run(c.updateViewStyle(false));
        QCOMPARE(c.x(), 7.0);

        lvtest::await(bind.sessionSetVellumOption(
            m_ffi->sessionId, QStringLiteral("custom_scale_percent"), QStringLiteral("150")));
        lvtest::await(bind.sessionSetViewStyle(m_ffi->sessionId, QStringLiteral("custom")));
        run(c.updateViewStyle(false));
        QCOMPARE(c.scale(), 1.5);
        QVERIFY(c.imageExceedsView().value());
        // "custom" is applied every time.
        c.setX(7);
        run(c.updateViewStyle(false));
        QCOMPARE(QPointF(c.x(), c.y()), QPointF((960 - 1920 * 1.5) / 2, (720 - 1080 * 1.5) / 2));
        // The pointer position is sent again when asked for.
        QSignalSpy refresh(&c, &CanvasModel::refreshMousePosRequested);
        run(c.updateViewStyle());
        QCOMPARE(refresh.count(), 1);
    }

    // The first picture is shown while it is still being placed (the view style, the scroll
    // style and the edge band are asked of the core in turn, then the picture is centred again).
    // A pointer that came over it meanwhile leads it once the placing is done, as its moves did,
    // without a pointer move of its own to the peer: the peer gets the pointer's own moves and
    // the placing's move to the displays' origin, and nothing after it. A pointer that never came
    // leaves the picture centred; at no time does the picture jump to its top-left corner.
    void firstPlacingEndsWithThePictureUnderThePointer_data()
    {
        QTest::addColumn<PointerWhilePlacing>("pointer");
        QTest::addColumn<QPointF>("placed");
        QTest::addColumn<QList<QPoint>>("sent");
        // 1920 x 1080 at 1:1 in a view of 960 x 720.
        const QPointF centred(-480, -180);
        // The pointer at the view's (720, 540), three quarters across and down: over the
        // desktop's (1440, 810).
        const QPointF led(-720, -270);
        const QPoint under(1440, 810);
        const QPoint origin(0, 0);
        QTest::newRow("never over the picture")
            << PointerWhilePlacing::away << centred << QList<QPoint>{origin};
        QTest::newRow("over it before the view style came: the style's refresh sends it again")
            << PointerWhilePlacing::beforeTheStyle << led << QList<QPoint>{under, under, origin};
        QTest::newRow("over it between the core's answers")
            << PointerWhilePlacing::betweenTheAnswers << led << QList<QPoint>{under, origin};
        QTest::newRow("the peer's user holds the mouse: the pointer led nothing")
            << PointerWhilePlacing::peerUserHoldsIt << centred << QList<QPoint>{origin};
    }
    void firstPlacingEndsWithThePictureUnderThePointer()
    {
        QFETCH(PointerWhilePlacing, pointer);
        QFETCH(QPointF, placed);
        QFETCH(QList<QPoint>, sent);
        lvtest::ManualClock clock;
        startHeld(QStringLiteral("620000002"));
        CanvasModel &c = *m_ffi->canvasModel;
        ImageModel &images = *m_ffi->imageModel;
        // The next picture is a first one again, placed on a canvas as a session starts with it.
        run(images.update(std::nullopt));
        c.clear();
        QVERIFY(m_core->sim.settle());
        const qsizetype sentBefore = m_core->sim.allCalls("session_send_mouse").size();
        const auto hover = [&] {
            m_ffi->inputModel->onPointHoverImage(
                InputPointerEvent{PointerDeviceKind::mouse, 0, inWindow(720, 540), {}});
        };
        if (pointer == PointerWhilePlacing::peerUserHoldsIt)
            m_ffi->cursorModel->setPeerMovedAt(clock.now());

        QList<QPointF> shown;
        QObject watch;
        connect(&c, &CanvasModel::changed, &watch, [&] { shown << QPointF(c.x(), c.y()); });
        // The view style's refresh has just gone to the input model (connected first).
        connect(&c, &CanvasModel::refreshMousePosRequested, &watch, [&] {
            if (pointer == PointerWhilePlacing::betweenTheAnswers)
                hover();
        });
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        auto steps = images.update(picture); // shown at once, placed after three answers
        QVERIFY(images.image());
        QVERIFY(!images.firstFrameStepsDone());
        if (pointer == PointerWhilePlacing::beforeTheStyle ||
            pointer == PointerWhilePlacing::peerUserHoldsIt)
            hover();
        run(std::move(steps));
        QVERIFY(images.firstFrameStepsDone());

        QCOMPARE(QPointF(c.x(), c.y()), placed);
        QCOMPARE(c.viewStyle().style, QStringLiteral("original"));
        QVERIFY(m_core->sim.settle());
        QCOMPARE(pointerMovesSent(sentBefore), sent);
        // Only ever centred or under the pointer: no top-left corner between the two.
        for (const QPointF &at : shown)
            QVERIFY2(at == QPointF(-480, -180) || at == placed,
                     qPrintable(QStringLiteral("shown at %1,%2").arg(at.x()).arg(at.y())));
    }

    // Painters redraw on changed(): every write from outside notifies once when it changes the
    // canvas, and not again when it writes the value the canvas already has.
    void writesNotifyOnlyOnChange_data()
    {
        QTest::addColumn<CanvasWrite>("write");
        const auto row = [](const char *name, CanvasWrite write) {
            QTest::newRow(name) << write;
        };
        row("x", [](CanvasModel &c, ScrollAxis *) { c.setX(-12.5); });
        row("y", [](CanvasModel &c, ScrollAxis *) { c.setY(3); });
        row("scale", [](CanvasModel &c, ScrollAxis *) { c.setScale(0.75); });
        row("device pixel ratio", [](CanvasModel &c, ScrollAxis *) { c.setDevicePixelRatio(1.5); });
        row("size", [](CanvasModel &c, ScrollAxis *) { c.setSize(QSizeF(800, 450)); });
        row("peer", [](CanvasModel &c, ScrollAxis *) { c.setId(QStringLiteral("42")); });
        row("scroll fractions", [](CanvasModel &c, ScrollAxis *) { c.setScrollPercent(0.25, 0); });
        row("scroll style",
            [](CanvasModel &c, ScrollAxis *) { c.setScrollStyle(ScrollStyle::scrollbar); });
        row("edge band", [](CanvasModel &c, ScrollAxis *) { c.updateEdgeScrollEdgeThickness(40); });
        row("edge scroll state",
            [](CanvasModel &c, ScrollAxis *) { c.setEdgeScrollState(EdgeScrollState::armed); });
        row("bump mouse", [](CanvasModel &c, ScrollAxis *) { c.setBumpMouseUsable(false); });
        row("view style", [](CanvasModel &c, ScrollAxis *) {
            c.setViewStyle(ViewStyle{QStringLiteral("adaptive"), 960, 720, 1920, 1080});
        });
        row("horizontal scroll bar",
            [](CanvasModel &c, ScrollAxis *bar) { c.setHorizontalScroll(bar); });
        row("vertical scroll bar",
            [](CanvasModel &c, ScrollAxis *bar) { c.setVerticalScroll(bar); });
    }
    void writesNotifyOnlyOnChange()
    {
        QFETCH(CanvasWrite, write);
        CanvasModel &c = *m_ffi->canvasModel;
        QScrollBar bar;
        auto *axis = new ScrollBarAxis(&bar);
        QSignalSpy changed(&c, &CanvasModel::changed);
        write(c, axis);
        QCOMPARE(changed.count(), 1);
        write(c, axis);
        QCOMPARE(changed.count(), 1);
    }

    void edgeScroll_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<QList<QJsonObject>>("bumps");
        QTest::addColumn<QPoint>("scrolled");
        QTest::addColumn<bool>("ticker");
        const QList<QJsonObject> none;
        const QJsonObject left11{{"dx", 11}, {"dy", 0}};
        QTest::newRow("entering in the band does not scroll")
            << int(EdgeScrollState::armed) << QPointF(30, 300) << QJsonValue(true) << none
            << QPoint(10, 500) << false;
        QTest::newRow("inside the inner rectangle arms nothing to scroll")
            << int(EdgeScrollState::armed) << QPointF(480, 360) << QJsonValue(true) << none
            << QPoint(10, 500) << false;
        QTest::newRow("left band clamped to the 10 px scrolled, bump of 11")
            << int(EdgeScrollState::active) << QPointF(30, 300) << QJsonValue(true)
            << QList<QJsonObject>{left11} << QPoint(0, 500) << false;
        QTest::newRow("bottom right corner scrolls both ways")
            << int(EdgeScrollState::active) << QPointF(950, 700) << QJsonValue(true)
            << QList<QJsonObject>{QJsonObject{{"dx", -91}, {"dy", -81}}} << QPoint(100, 580)
            << false;
        QTest::newRow("main window refuses: the ticker takes over")
            << int(EdgeScrollState::active) << QPointF(30, 300) << QJsonValue(false)
            << QList<QJsonObject>{left11} << QPoint(10, 500) << true;
        QTest::newRow("inactive does nothing")
            << int(EdgeScrollState::inactive) << QPointF(30, 300) << QJsonValue(true) << none
            << QPoint(10, 500) << false;
    }
    void edgeScroll()
    {
        QFETCH(int, state);
        QFETCH(QPointF, pointer);
        QFETCH(QJsonValue, reply);
        QFETCH(QList<QJsonObject>, bumps);
        QFETCH(QPoint, scrolled);
        QFETCH(bool, ticker);
        EdgeSetup e;
        prepareEdge(e, EdgeScrollState(state));
        m_bumpReply = reply;
        CanvasModel &c = *m_ffi->canvasModel;
        run(c.edgeScrollMouse(pointer.x(), pointer.y()));
        QCOMPARE(m_bumps, bumps);
        QCOMPARE(QPoint(e.h->value(), e.v->value()), scrolled);
        QCOMPARE(c.edgeScrollFallbackState()->isRunning(), ticker);
        QCOMPARE(c.bumpMouseUsable(), !ticker);
        if (ticker) {
            QCOMPARE(c.edgeScrollFallbackState()->delta, QPointF(-10, 0));
            // For the rest of the session the ticker scrolls without asking the main window.
            run(c.edgeScrollMouse(pointer.x(), pointer.y()));
            QCOMPARE(m_bumps.size(), bumps.size());
            // Back inside: nothing to scroll, the ticker stops.
            run(c.edgeScrollMouse(480, 360));
            QVERIFY(!c.edgeScrollFallbackState()->isRunning());
        }
    }

    void edgeScrollFailsOnAReplyThatIsNotABool()
    {
        EdgeSetup e;
        prepareEdge(e, EdgeScrollState::active);
        m_bumpReply = QStringLiteral("true");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 run(m_ffi->canvasModel->edgeScrollMouse(30, 300)));
        QCOMPARE(e.h->value(), 10);
    }

    void fallbackTicks()
    {
        EdgeSetup e;
        prepareEdge(e, EdgeScrollState::active);
        e.h->setRange(0, 10000);
        e.h->setValue(0);
        EdgeScrollFallbackState &f = *m_ffi->canvasModel->edgeScrollFallbackState();
        f.setDelta(QPointF(1000, 0));
        f.firstTick = true;
        using std::chrono::milliseconds;
        f.emitTick(milliseconds(500));
        QCOMPARE(e.h->value(), 0); // the first tick only records its time
        f.emitTick(milliseconds(533));
        QCOMPARE(e.h->value(), 198); // 33 ms: 0.198 x delta
        f.emitTick(milliseconds(549) + std::chrono::microseconds(900));
        QCOMPARE(e.h->value(), 294); // whole milliseconds only: 16 ms, 0.096 x delta
    }

    // Steps under half a pixel are carried forward instead of lost to the whole-pixel bars, so
    // shallow depths scroll too and the speed does not depend on the frame rate; a bar moved
    // by someone else between ticks is where the scroll goes on from.
    void fallbackSpeed_data()
    {
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<int>("tickMs");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("dragAfter"); // ticks before the user drags the bars; -1: never
        QTest::addColumn<QPoint>("dragTo");
        const QPoint none(0, 0);
        QTest::newRow("1 px deep at 60 Hz") << QPointF(1, 0) << 16 << 60 << -1 << none;
        QTest::newRow("5 px deep at 60 Hz") << QPointF(5, 0) << 16 << 60 << -1 << none;
        QTest::newRow("15 px deep at 60 Hz") << QPointF(15, 0) << 16 << 60 << -1 << none;
        QTest::newRow("5 px into the left band") << QPointF(-5, 0) << 16 << 60 << -1 << none;
        QTest::newRow("corner, 1 px left and 15 px down")
            << QPointF(-1, 15) << 16 << 60 << -1 << none;
        QTest::newRow("15 px deep at 144 Hz") << QPointF(15, 0) << 7 << 144 << -1 << none;
        QTest::newRow("2 px deep at 30 Hz") << QPointF(2, 0) << 33 << 30 << -1 << none;
        QTest::newRow("the user drags the bars in between")
            << QPointF(5, 5) << 16 << 60 << 30 << QPoint(300, 200);
    }
    void fallbackSpeed()
    {
        QFETCH(QPointF, delta);
        QFETCH(int, tickMs);
        QFETCH(int, ticks);
        QFETCH(int, dragAfter);
        QFETCH(QPoint, dragTo);
        EdgeSetup e;
        prepareEdge(e, EdgeScrollState::active);
        e.h->setValue(500);
        EdgeScrollFallbackState &f = *m_ffi->canvasModel->edgeScrollFallbackState();
        f.setDelta(delta);
        f.firstTick = true;
        using std::chrono::milliseconds;
        f.emitTick(milliseconds(1000));
        QPointF from(500, 500);
        for (int i = 1; i <= ticks; ++i) {
            f.emitTick(milliseconds(1000 + i * tickMs));
            if (i == dragAfter) {
                e.h->setValue(dragTo.x());
                e.v->setValue(dragTo.y());
                from = dragTo;
            }
        }
        const int counted = dragAfter < 0 ? ticks : ticks - dragAfter;
        const QPointF expected = from + delta * (tickMs * 0.1 / 16.666666666666668 * counted);
        const QPointF reached(e.h->value(), e.v->value());
        QVERIFY2(qAbs(reached.x() - expected.x()) < 1 && qAbs(reached.y() - expected.y()) < 1,
                 qPrintable(QStringLiteral("reached (%1, %2), expected (%3, %4)")
                                .arg(reached.x())
                                .arg(reached.y())
                                .arg(expected.x())
                                .arg(expected.y())));
    }

    void displayLargerThanTheViewFollowsThePointer()
    {
        CanvasModel &c = *m_ffi->canvasModel;
        QCOMPARE(c.getDisplayWidth(), 1080); // no displays yet
        QCOMPARE(c.getDisplayHeight(), 720);
        m_ffi->ffiModel->setRect(QRectF(0, 0, 1920, 1080));
        c.setSize(QSizeF(960, 1080));
        c.setScale(1);
        c.setX(0);
        c.setY(0);
        QSignalSpy changed(&c, &CanvasModel::changed);
        c.moveDesktopMouse(480, 200);
        QCOMPARE(QPointF(c.x(), c.y()), QPointF(-480, 0));
        QCOMPARE(changed.count(), 1);
        c.moveDesktopMouse(480, 200);
        QCOMPARE(changed.count(), 1); // already there
        c.setSize(QSizeF(0, 1080));
        c.moveDesktopMouse(100, 100);
        QCOMPARE(QPointF(c.x(), c.y()), QPointF(-480, 0));
    }

    // A position outside the view (where the pointer left it) pans the picture up to its edge and
    // never past it, where a black band would open.
    void pointerOutsideTheViewPansNoFurtherThanTheEdge_data()
    {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QPointF>("expected");
        QTest::newRow("above the view, over the tab bar") << QPointF(480, -28) << QPointF(-480, 0);
        QTest::newRow("left of the view") << QPointF(-40, 270) << QPointF(0, -270);
        QTest::newRow("right of the view") << QPointF(1000, 270) << QPointF(-960, -270);
        QTest::newRow("below the view") << QPointF(480, 600) << QPointF(-480, -540);
    }
    void pointerOutsideTheViewPansNoFurtherThanTheEdge()
    {
        QFETCH(QPointF, pointer);
        QFETCH(QPointF, expected);
        CanvasModel &c = *m_ffi->canvasModel;
        m_ffi->ffiModel->setRect(QRectF(0, 0, 1920, 1080));
        c.setSize(QSizeF(960, 540));
        c.setScale(1);
        c.setX(-100);
        c.setY(-100);
        c.moveDesktopMouse(pointer.x(), pointer.y());
        QCOMPARE(QPointF(c.x(), c.y()), expected);
    }
};

LV_TEST_MAIN(TestCanvasModel)
#include "tst_canvas_model.moc"
