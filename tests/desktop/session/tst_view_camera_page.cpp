// The camera-view page against the stand-in core: a camera session's frames painted where the
// canvas puts them, the pointer, wheel, keys and touches over the picture reaching nothing of the
// core's input, the view style applied again after a layout pass, and what going away closes.
// With LV_SCREENSHOT_DIR set, the page is also written as a PNG file.

#include "context/window_context.h"
#include "desktop/session/image_paint.h"
#include "desktop/session/remote_page.h"
#include "desktop/session/view_camera_page.h"
#include "generated_bridge.h"
#include "models/display/canvas_model.h"
#include "models/display/image_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/session_records.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/remote_page_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "support/wheel_events.h"
#include "ui/gestures/camera_raw_pointer_mouse_region.h"
#include "ui/gestures/raw_touch_gesture_detector_region.h"

#include <QJsonArray>
#include <QKeyEvent>
#include <QPointingDevice>
#include <QTest>

using namespace lv;
using lvtest::q;
using lvtest::RemotePageFixture;

namespace {

// The synthetic desktop's background, which the stand-in peer's camera shows too.
const QColor kCameraBackground(0x1d, 0x4e, 0x6e);

bool cameraColourNear(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10 &&
           std::abs(a.blue() - b.blue()) <= 10;
}

// What the user does over the camera picture.
enum class CameraInput {
    leftClick,
    rightClick,
    doubleClick,
    drag,
    wheel,
    trackpadScroll,
    keys,
    touchTap,
    touchPan,
    twoFingerPinch
};

} // namespace

Q_DECLARE_METATYPE(CameraInput)

class TestViewCameraPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<RemotePageFixture> m_fx;

    lvtest::SimControl &sim() { return m_fx->sim(); }

    ViewCameraPage *openCamera(const QByteArray &peerConfig = "{}")
    {
        ViewCameraPage::Args args;
        args.id = m_fx->newPeer(peerConfig);
        ViewCameraPage *page = m_fx->openCameraPage(std::move(args));
        return m_fx->waitForPicture(page) ? page : nullptr;
    }

    // A point of the page's picture as a point of the window.
    static QPoint cameraWindowPoint(QPoint view)
    {
        return view + QPoint(0, RemotePageFixture::kTabBar);
    }

    QWindow *cameraWindow() { return m_fx->window()->windowHandle(); }

    void sendCameraKey(QEvent::Type type, int key, quint32 evdev, const QString &text,
                       Qt::KeyboardModifiers modifiers = {})
    {
        QKeyEvent event(type, key, modifiers, evdev + 8, 0, 0, text);
        QCoreApplication::sendEvent(cameraWindow(), &event);
    }

    void perform(CameraInput input, QPoint at)
    {
        QWindow *window = cameraWindow();
        const QPoint w = cameraWindowPoint(at);
        switch (input) {
        case CameraInput::leftClick:
            QTest::mouseClick(window, Qt::LeftButton, {}, w);
            break;
        case CameraInput::rightClick:
            QTest::mouseClick(window, Qt::RightButton, {}, w);
            break;
        case CameraInput::doubleClick:
            QTest::mouseDClick(window, Qt::LeftButton, {}, w);
            break;
        case CameraInput::drag:
            QTest::mousePress(window, Qt::LeftButton, {}, w);
            for (int step = 1; step <= 5; ++step)
                QTest::mouseMove(window, w + QPoint(step * 20, step * 10));
            QTest::mouseRelease(window, Qt::LeftButton, {}, w + QPoint(100, 50));
            break;
        case CameraInput::wheel:
            lvtest::sendWheel(window, w, {}, QPoint(0, -120));
            lvtest::sendWheel(window, w, {}, QPoint(120, 0));
            break;
        case CameraInput::trackpadScroll:
            lvtest::sendWheel(window, w, QPoint(0, -30), QPoint(0, -30), Qt::NoScrollPhase,
                              lvtest::testTouchpad());
            break;
        case CameraInput::keys:
            QTest::mouseClick(window, Qt::LeftButton, {}, w);
            sendCameraKey(QEvent::KeyPress, Qt::Key_A, 30, QStringLiteral("a"));
            sendCameraKey(QEvent::KeyRelease, Qt::Key_A, 30, QStringLiteral("a"));
            sendCameraKey(QEvent::KeyPress, Qt::Key_Return, 28, QStringLiteral("\r"));
            sendCameraKey(QEvent::KeyRelease, Qt::Key_Return, 28, QStringLiteral("\r"));
            sendCameraKey(QEvent::KeyPress, Qt::Key_Control, 29, {}, Qt::ControlModifier);
            sendCameraKey(QEvent::KeyPress, Qt::Key_C, 46, QStringLiteral("\x03"),
                          Qt::ControlModifier);
            sendCameraKey(QEvent::KeyRelease, Qt::Key_C, 46, QStringLiteral("\x03"),
                          Qt::ControlModifier);
            sendCameraKey(QEvent::KeyRelease, Qt::Key_Control, 29, {});
            break;
        case CameraInput::touchTap:
        case CameraInput::touchPan:
        case CameraInput::twoFingerPinch: {
            static QPointingDevice *screen = QTest::createTouchDevice();
            QWidget *target = m_fx->window();
            QTest::touchEvent(target, screen).press(0, w, target);
            if (input == CameraInput::twoFingerPinch)
                QTest::touchEvent(target, screen).stationary(0).press(1, w + QPoint(40, 0), target);
            for (int step = 1; step <= 4 && input != CameraInput::touchTap; ++step) {
                auto seq = QTest::touchEvent(target, screen);
                seq.move(0, w + QPoint(-step * 15, step * 10), target);
                if (input == CameraInput::twoFingerPinch)
                    seq.move(1, w + QPoint(40 + step * 15, 0), target);
            }
            if (input == CameraInput::twoFingerPinch)
                QTest::touchEvent(target, screen).stationary(0).release(1, w, target);
            QTest::touchEvent(target, screen).release(0, w, target);
            break;
        }
        }
    }

private slots:
    void initTestCase() { m_fx = std::make_unique<RemotePageFixture>(); }

    void init()
    {
        sim().reset();
        QVERIFY(m_fx->configure(q("{'frames': {'quality_interval_ms': 0}, 'machine': "
                                  "{'use_texture_render': false}}")));
    }

    void cleanup()
    {
        QVERIFY(m_fx->closePage());
        // What the closing session still sent is answered before the next case (or the exit).
        QVERIFY(m_fx->sim().settle());
    }

    void cleanupTestCase() { m_fx.reset(); }

    // A camera session starts as one, and its frames are drawn where the canvas puts them, with
    // the toolbar and the quality monitor over them and the pointer's shape left alone.
    void paintsTheFrames()
    {
        ViewCameraPage *page = openCamera(q("{'displays': [{'width': 1280, 'height': 720}]}"));
        QVERIFY(page);
        QVERIFY(page->ffi()->connType == ConnType::viewCamera);
        QCOMPARE(sim().lastCall("session_add_sync").at(3).toBool(), true);
        m_fx->applyStyles(page, QStringLiteral("original"), QStringLiteral("scrollauto"));

        ImagePaint *paint = page->imagePaint();
        const QRectF frame = paint->frameRect();
        QCOMPARE(frame.size(), QSizeF(1280, 720));
        // New frames keep arriving and are drawn.
        int frames = 0;
        connect(page->ffi()->imageModel, &ImageModel::changed, page, [&] { ++frames; });
        QVERIFY(lvtest::waitFor([&] { return frames >= 3; }));
        const QImage shot = page->grab().toImage();
        const QPoint probe = (frame.topLeft() + QPointF(1280 * 0.45, 720 * 0.5)).toPoint();
        QVERIFY(shot.rect().contains(probe));
        QVERIFY2(cameraColourNear(shot.pixelColor(probe), kCameraBackground),
                 qPrintable(shot.pixelColor(probe).name()));
        QVERIFY(page->toolbar());
        QVERIFY(page->qualityMonitor());

        // Over the picture the system pointer keeps its shape.
        QTest::mouseMove(cameraWindow(), cameraWindowPoint(QPoint(500, 300)));
        QVERIFY(lvtest::waitFor([&] { return page->pointerOverImage()->value(); }));
        QVERIFY(!paint->pointerShape().has_value());
        QVERIFY(!page->inputLayer()->testAttribute(Qt::WA_SetCursor));
        lvtest::writeScreenshot(page, QStringLiteral("view_camera_page"));
    }

    // Whatever the user does over the picture, the core's input log of the session stays
    // empty; the page itself still sees the pointer (the focus holder takes the focus on a press).
    void inputOverThePictureSendsNothing_data()
    {
        QTest::addColumn<CameraInput>("input");
        QTest::addColumn<bool>("pressed");
        QTest::newRow("left click") << CameraInput::leftClick << true;
        QTest::newRow("right click") << CameraInput::rightClick << true;
        QTest::newRow("double click") << CameraInput::doubleClick << true;
        QTest::newRow("drag") << CameraInput::drag << true;
        QTest::newRow("wheel") << CameraInput::wheel << false;
        QTest::newRow("trackpad scroll") << CameraInput::trackpadScroll << false;
        QTest::newRow("keys") << CameraInput::keys << true;
        QTest::newRow("touch tap") << CameraInput::touchTap << true;
        QTest::newRow("touch pan") << CameraInput::touchPan << true;
        QTest::newRow("two-finger pinch") << CameraInput::twoFingerPinch << true;
    }
    void inputOverThePictureSendsNothing()
    {
        QFETCH(CameraInput, input);
        QFETCH(bool, pressed);
        ViewCameraPage *page = openCamera();
        QVERIFY(page);
        m_fx->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_fx->window()));
        // Over the picture and, for the monitor's corner, over the quality monitor.
        const QPoint monitor = page->qualityMonitorTouchRegion()->geometry().center();
        for (const QPoint at : {QPoint(500, 300), monitor}) {
            QTest::mouseMove(cameraWindow(), cameraWindowPoint(at));
            perform(input, at);
        }
        QCoreApplication::processEvents();
        if (pressed)
            QVERIFY(lvtest::waitFor([&] { return page->focusNode()->hasFocus(); }));
        const QJsonArray log = m_fx->inputLog(*page->ffi());
        QVERIFY2(log.isEmpty(), QJsonDocument(log).toJson().constData());
        QVERIFY(m_fx->mouseTexts(*page->ffi()).isEmpty());
    }

    // No layout watcher keeps the size: every layout pass of the picture area applies the
    // stored view style again.
    void viewStyleAppliedAfterEveryLayoutPass()
    {
        ViewCameraPage *page = openCamera(q("{'displays': [{'width': 1920, 'height': 1080}]}"));
        QVERIFY(page);
        m_fx->applyStyles(page, QStringLiteral("adaptive"), QStringLiteral("scrollauto"));
        CanvasModel &canvas = *page->ffi()->canvasModel;
        const double fitted = canvas.scale();
        QVERIFY(fitted < 1);

        // The stored style changes without the canvas being told: nothing applies it yet.
        const QUuid sid = page->ffi()->sessionId;
        lvtest::await(m_fx->bind().sessionSetViewStyle(sid, QStringLiteral("original")));
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(canvas.viewStyle().style, QStringLiteral("adaptive"));
        page->resize(page->width() - 100, page->height());
        QVERIFY(lvtest::waitFor([&] {
            return canvas.viewStyle().style == QLatin1String("original") && canvas.scale() == 1;
        }));

        // And back to fitting the view, by the next layout pass again.
        lvtest::await(m_fx->bind().sessionSetViewStyle(sid, QStringLiteral("adaptive")));
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(canvas.scale(), 1.0);
        page->resize(page->width() + 100, page->height());
        QVERIFY(lvtest::waitFor([&] {
            return canvas.viewStyle().style == QLatin1String("adaptive") &&
                   qFuzzyCompare(canvas.scale(), fitted);
        }));
    }

    // A press after the window lost the focus repairs the blurred flag, saying so once.
    void pressAfterTheWindowLostFocus()
    {
        ViewCameraPage *page = openCamera();
        QVERIFY(page);
        lvtest::LogCapture capture("lumivane.camera.page");
        page->onWindowBlur();
        QVERIFY(page->windowBlurred());
        QVERIFY(!page->focusNode()->hasFocus());
        QTest::mouseClick(cameraWindow(), Qt::LeftButton, {}, cameraWindowPoint(QPoint(400, 300)));
        QVERIFY(!page->windowBlurred());
        QTest::mouseClick(cameraWindow(), Qt::LeftButton, {}, cameraWindowPoint(QPoint(420, 300)));
        QCOMPARE(capture.linesStartingWith(QStringLiteral("Unexpected status")).size(), 1);
    }

    // Going away closes the camera session unless its tab moved to another window, which the
    // camera pages' own map says; the remote-control pages' map does not count here.
    void disposal_data()
    {
        QTest::addColumn<int>("entry"); // 0 none, 1 in the camera map, 2 in the remote map
        QTest::newRow("no entry: the session closes") << 0;
        QTest::newRow("tab moved: the core's session stays") << 1;
        QTest::newRow("a remote-control page's entry: the session closes") << 2;
    }
    void disposal()
    {
        QFETCH(int, entry);
        ViewCameraPage *page = openCamera();
        QVERIFY(page);
        const QString peer = page->id();
        const QString sid = page->ffi()->sessionId.toString(QUuid::WithoutBraces);
        WindowContext &context = m_fx->context();
        if (entry == 1)
            ViewCameraPage::closeSessionOnDispose(context).insert(peer, false);
        if (entry == 2)
            RemotePage::closeSessionOnDispose(context).insert(peer, false);
        QVERIFY(m_fx->closePage());
        QVERIFY(!ViewCameraPage::closeSessionOnDispose(context).contains(peer));
        QCOMPARE(RemotePage::closeSessionOnDispose(context).remove(peer) == 1, entry == 2);
        QVERIFY(!context.registry().tryFind<FFI>(peer));
        bool closed = false;
        for (const QJsonValue &call : sim().allCalls("session_close"))
            closed = closed || call.toArray().first().toString() == sid;
        QCOMPARE(closed, entry != 1);
    }
};

LV_TEST_MAIN(TestViewCameraPage)
#include "tst_view_camera_page.moc"
