// The remote-control page against the stand-in core: the synthetic desktop's pixels where the
// canvas puts them for each view and scroll style, the texture picture of a two-display peer,
// the painting rules (filtering, truncation, Linux scaling, the remote cursor), the connecting
// dialog and the tab selection once painted, dialogs across a theme change, pointer and window
// events, and what going away closes.
// With LV_SCREENSHOT_DIR set, the pages are also written as PNG files.

#include "bridge/bridge_scope.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/session/cursor_paint.h"
#include "desktop/session/desktop_remote_screen.h"
#include "desktop/session/image_paint.h"
#include "desktop/session/image_painter.h"
#include "desktop/session/picture_region.h"
#include "desktop/session/remote_page.h"
#include "desktop/session/remote_page_factory.h"
#include "desktop/tabs/connection_tab_page.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/toolbar/kb_layout_type_chooser.h"
#include "generated_bridge.h"
#include "models/common/wakelock.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_data.h"
#include "models/display/cursor_model.h"
#include "models/display/custom_cursor.h"
#include "models/display/image_model.h"
#include "models/display/predefined_cursor.h"
#include "models/display/texture_model.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "reactive/registry.h"
#include "support/coro_test.h"
#include "support/remote_page_fixture.h"
#include "support/session_harness.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/gestures/raw_key_focus_scope.h"
#include "ui/gestures/raw_pointer_mouse_region.h"
#include "ui/overlays/blockable_overlay.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cmath>

using namespace lv;
using lvtest::q;
using lvtest::RemotePageFixture;
using lvtest::run;

namespace {

constexpr int kWindowWidth = lvtest::RemotePageFixture::kWindowWidth;
constexpr int kWindowHeight = lvtest::RemotePageFixture::kWindowHeight;
constexpr int kTabBar = lvtest::RemotePageFixture::kTabBar;

// The synthetic desktop's background by display.
const QColor kDisplayColour[] = {QColor(0x1d, 0x4e, 0x6e), QColor(0x2e, 0x5e, 0x3a)};

bool near(QColor a, QColor b, int tolerance = 10)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(QColor c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

using lvtest::writeScreenshot;

using lvtest::waitFor;

// Whether the window shows over an area of a widget what a fresh rendering of it gives, once the
// pending repaints are done. The window's backing store keeps whatever was painted last, so
// paint left behind by a repaint that did not happen shows up here (QWidget::grab would paint
// everything afresh).
bool showsAsRendered(QWidget *window, QWidget *widget, const QRect &area)
{
    const QRect inWindow(widget->mapTo(window, area.topLeft()), area.size());
    return QTest::qWaitFor(
        [&] {
            const QImage shown = window->screen()
                                     ->grabWindow(window->winId(), inWindow.x(), inWindow.y(),
                                                  inWindow.width(), inWindow.height())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            const QImage fresh =
                window->grab(inWindow).toImage().convertToFormat(QImage::Format_RGB32);
            return !shown.isNull() && shown == fresh;
        },
        2000);
}

std::shared_ptr<reactive::Rx<bool>> flag(bool value)
{
    return std::make_shared<reactive::Rx<bool>>(value);
}

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// The "cursor_data" event of a shape with the pixels of image, its hot spot at (1, 1).
QJsonObject cursorShapeEvent(const QString &id, const QImage &image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QJsonArray colors;
    for (int row = 0; row < rgba.height(); ++row) {
        const uchar *line = rgba.constScanLine(row);
        for (int i = 0; i < rgba.width() * 4; ++i)
            colors << int(line[i]);
    }
    return QJsonObject{{"id", id},
                       {"hotx", "1"},
                       {"hoty", "1"},
                       {"width", QString::number(rgba.width())},
                       {"height", QString::number(rgba.height())},
                       {"colors", colors}};
}

// Holds the queued calls of a page (its first-paint step among them) until ready() holds, as a
// machine too busy to paint does while the core's answers keep coming in.
class QueuedCallsWait : public QObject
{
public:
    QueuedCallsWait(QObject *target, std::function<bool()> ready)
        : m_ready(std::move(ready))
    {
        target->installEventFilter(this);
    }
    bool held = false;
    bool waitedInVain = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall && !m_ready()) {
            held = true;
            waitedInVain = !QTest::qWaitFor(m_ready, 20000) || waitedInVain;
        }
        return false;
    }

private:
    std::function<bool()> m_ready;
};

// Holds what the core delivers to the program (its replies and session events, queued to the
// windows' bridge scopes) until ready() holds, as a core that answers after the page first painted.
class CoreDeliveriesWait : public QObject
{
public:
    explicit CoreDeliveriesWait(std::function<bool()> ready)
        : m_ready(std::move(ready))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool waitedInVain = false;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall &&
            qobject_cast<lv::bridge::BridgeScope *>(receiver) && !m_ready())
            waitedInVain = !QTest::qWaitFor(m_ready, 20000) || waitedInVain;
        return false;
    }

private:
    std::function<bool()> m_ready;
};

// Whether one of the page's dialogs is the "Connecting..." box.
bool showsConnecting(lv::SessionPage *page)
{
    const lv::OverlayDialogManager &dialogs = page->dialogManager();
    for (const QString &tag : dialogs.tags()) {
        const lv::OverlayDialogEntry *entry = dialogs.entryOf(tag);
        for (const QLabel *label : entry ? entry->findChildren<QLabel *>() : QList<QLabel *>())
            if (label->text() == QLatin1String("Connecting..."))
                return true;
    }
    return false;
}

} // namespace

class TestRemotePage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RemotePageFixture> m_fx;

    lvtest::SimControl &sim() { return m_fx->sim(); }
    bridge::LumivaneImpl &bind() { return m_fx->bind(); }
    void configure(const QByteArray &json) { QVERIFY(m_fx->configure(json)); }
    QString newPeer(const QByteArray &peerConfig) { return m_fx->newPeer(peerConfig); }

    // A page in the window below the tab bar's place, as the tab page lays it out; with
    // waitForPicture, once its picture is up.
    RemotePage *openPage(const QString &peer, bool waitForPicture = true)
    {
        RemotePage *page = m_fx->openPage(peer);
        return !waitForPicture || m_fx->waitForPicture(page) ? page : nullptr;
    }

    void applyStyles(RemotePage *page, const QString &viewStyle, const QString &scrollStyle,
                     int customPercent = 100)
    {
        m_fx->applyStyles(page, viewStyle, scrollStyle, customPercent);
    }

    void stillFrames(RemotePage *page) { QVERIFY(m_fx->stillFrames(page)); }

private slots:
    void initTestCase() { m_fx = std::make_unique<RemotePageFixture>(); }

    void init()
    {
        sim().reset();
        configure(q("{'frames': {'quality_interval_ms': 0}, 'machine': {'use_texture_render': "
                    "false}}"));
    }

    void cleanup()
    {
        QVERIFY(m_fx->closePage());
        // What the closing session still sent is answered before the next case (or the exit).
        QVERIFY(m_fx->sim().settle());
    }

    void cleanupTestCase() { m_fx.reset(); }

    // ---- Painting rules without a session ----

    void filterQuality_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<FilterQuality>("quality");
        QTest::newRow("unscaled") << 1.0 << FilterQuality::none;
        QTest::newRow("within a thousandth") << 1.0005 << FilterQuality::none;
        QTest::newRow("just beyond a thousandth") << 1.002 << FilterQuality::medium;
        QTest::newRow("halved") << 0.5 << FilterQuality::medium;
        QTest::newRow("ten-fold") << 10.0 << FilterQuality::medium;
        QTest::newRow("beyond ten-fold") << 10.5 << FilterQuality::high;
    }
    void filterQuality()
    {
        QFETCH(double, scale);
        QFETCH(FilterQuality, quality);
        QCOMPARE(filterQualityForScale(scale), quality);
    }

    void imagePainterPlacement_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRectF>("target");
        QTest::newRow("whole units") << 10.0 << 20.0 << 1.0 << QRectF(10, 20, 40, 30);
        QTest::newRow("corner truncated toward zero in scaled space")
            << 10.7 << -3.6 << 2.0 << QRectF(20, -6, 80, 60);
        QTest::newRow("not a number draws nothing") << qQNaN() << 0.0 << 1.0 << QRectF();
        QTest::newRow("infinite draws nothing") << 0.0 << qInf() << 1.0 << QRectF();
    }
    void imagePainterPlacement()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, scale);
        QFETCH(QRectF, target);
        const QImage image = solid(QSize(40, 30), Qt::red);
        QCOMPARE(ImagePainter(&image, x, y, scale).targetRect(), target);
        QCOMPARE(ImagePainter(nullptr, x, y, scale).targetRect(), QRectF());

        // What is drawn is exactly the target: red inside, the canvas untouched outside.
        QImage canvas(200, 100, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        ImagePainter(&image, x, y, scale).paint(painter);
        painter.end();
        const QRect inside = target.toAlignedRect().intersected(canvas.rect());
        if (!inside.isEmpty())
            QCOMPARE(QColor(canvas.pixel(inside.center())), QColor(Qt::red));
        QCOMPARE(QColor(canvas.pixel(199, 99)), QColor(Qt::black));
    }

    // The remote cursor's place and size: it grows with the picture with zoom-cursor or in the
    // "original" style, else keeps its natural size at the scaled place.
    void cursorPlacement_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("zoom");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("canvas");
        QTest::addColumn<QRectF>("expected");
        // Cursor at (110, 60) on a display whose origin is (10, 0), hot spot (2, 4), 16 x 16.
        QTest::newRow("adaptive keeps its size at the scaled place")
            << "adaptive" << false << 0.5 << QPointF(20, 30) << QRectF(69, 58, 16, 16);
        QTest::newRow("adaptive with zoom-cursor grows with the picture")
            << "adaptive" << true << 0.5 << QPointF(20, 30) << QRectF(69, 58, 8, 8);
        QTest::newRow("original grows with the picture")
            << "original" << false << 2.0 << QPointF(-100, -50) << QRectF(96, 62, 32, 32);
    }
    void cursorPlacement()
    {
        QFETCH(QString, style);
        QFETCH(bool, zoom);
        QFETCH(double, scale);
        QFETCH(QPointF, canvas);
        QFETCH(QRectF, expected);
        FFI ffi(m_fx->context());
        ViewStyle viewStyle = ffi.canvasModel->viewStyle();
        viewStyle.style = style;
        ffi.canvasModel->setViewStyle(viewStyle);
        ffi.canvasModel->setScale(scale);
        ffi.canvasModel->setX(canvas.x());
        ffi.canvasModel->setY(canvas.y());
        ffi.cursorModel->setImage(solid(QSize(16, 16), Qt::white));
        ffi.cursorModel->setX(110);
        ffi.cursorModel->setY(60);
        ffi.cursorModel->setOriginX(10);
        ffi.cursorModel->setHotx(2);
        ffi.cursorModel->setHoty(4);
        auto zoomFlag = std::make_shared<reactive::Rx<bool>>(zoom);
        CursorPaint paint(&ffi, zoomFlag);
        QCOMPARE(paint.cursorRect(), expected);
    }

    // A scaled Linux display: the frame is painted at the scale divided by the display's scale
    // in scroll-auto mode, and each texture keeps its place at half its size.
    void linuxScaledDisplay()
    {
        FFI ffi(m_fx->context());
        PeerInfo &pi = ffi.ffiModel->pi();
        pi.platform = QStringLiteral("Linux");
        lv::Display d;
        d.width = 400;
        d.height = 300;
        d.scale = 2;
        pi.setDisplays({d});
        ffi.ffiModel->setRect(QRectF(0, 0, 400, 300));
        // The first picture runs the first-frame steps; the geometry is set after them.
        run(ffi.imageModel->update(solid(QSize(400, 300), Qt::red)));
        ffi.canvasModel->setScale(1);
        ffi.canvasModel->setX(10);
        ffi.canvasModel->setY(20);
        ffi.canvasModel->imageExceedsView().set(false);
        ImagePaint paint(&ffi, nullptr, nullptr, nullptr, nullptr);
        paint.resize(600, 400);
        QCOMPARE(paint.mode(), ImagePaint::Mode::scrollAuto);
        QVERIFY(!paint.usesTexturePicture());
        QCOMPARE(paint.frameRect(), QRectF(10, 20, 200, 150));

        ffi.imageModel->useTextureRender = true;
        emit ffi.canvasModel->changed();
        QVERIFY(paint.usesTexturePicture());
        const auto layers = paint.textureRects();
        QCOMPARE(layers.size(), 1);
        QCOMPARE(layers[0].first, 0);
        QCOMPARE(layers[0].second, QRectF(10, 20, 200, 150));
    }

    // The pointer over the picture is the window's registered custom cursor of the shape, at the
    // cursor scale: never below 12 pixels, capped rather than refused at a large custom scale,
    // registered under the session's cursor model (clearing the session drops it) and the same
    // cursor again when the shape comes back.
    void pointerShapeIsTheRegisteredCursor_data()
    {
        QTest::addColumn<QString>("source"); // "peer", "default" or "forbidden"
        QTest::addColumn<int>("side");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("shown");
        QTest::newRow("the peer's shape at a quarter: never below 12 pixels")
            << "peer" << 32 << 0.25 << 1.0 << 12;
        QTest::newRow("the peer's shape at half size on a double-density screen")
            << "peer" << 32 << 0.5 << 2.0 << 32;
        QTest::newRow("the peer's shape at a large custom scale: capped")
            << "peer" << 64 << 5.0 << 2.0 << 512;
        QTest::newRow("no shape of the peer: the default cursor")
            << "default" << 32 << 0.25 << 1.0 << 12;
        QTest::newRow("no keyboard permission: the forbidden cursor")
            << "forbidden" << 32 << 1.5 << 1.0 << 48;
    }
    void pointerShapeIsTheRegisteredCursor()
    {
        QFETCH(QString, source);
        QFETCH(int, side);
        QFETCH(double, scale);
        QFETCH(double, ratio);
        QFETCH(int, shown);
        FFI ffi(m_fx->context());
        ViewStyle viewStyle = ffi.canvasModel->viewStyle();
        viewStyle.style = QStringLiteral("adaptive");
        ffi.canvasModel->setViewStyle(viewStyle);
        ffi.canvasModel->setScale(scale);
        ffi.canvasModel->setDevicePixelRatio(ratio);
        CursorModel &cursor = *ffi.cursorModel;
        cursor.setPeerId(QStringLiteral("424242"));
        if (source == QLatin1String("peer")) {
            cursor.setId(QStringLiteral("7"));
            cursor.updateCursorData(cursorShapeEvent("7", solid(QSize(side, side), Qt::white)));
            QVERIFY(cursor.cache());
        }
        const auto keyboard = flag(source != QLatin1String("forbidden"));
        ImagePaint paint(&ffi, flag(true), flag(true), keyboard, flag(false));
        const std::optional<QCursor> pointer = paint.pointerShape();
        QVERIFY(pointer);
        QCOMPARE(pointer->pixmap().size(), QSize(shown, shown));
        QCOMPARE(paint.inputLayer()->cursor().pixmap().cacheKey(), pointer->pixmap().cacheKey());
        QCOMPARE(cursor.registeredKeys().size(), 1);
        const QString key = *cursor.registeredKeys().cbegin();
        QCOMPARE(CustomCursors::of(m_fx->context()).cursor(key)->pixmap().cacheKey(),
                 pointer->pixmap().cacheKey());

        // Another shape and back: the registered cursor again, not a new picture.
        keyboard->set(!keyboard->value());
        QVERIFY(paint.pointerShape());
        QVERIFY(paint.pointerShape()->pixmap().cacheKey() != pointer->pixmap().cacheKey());
        keyboard->set(!keyboard->value());
        QCOMPARE(paint.pointerShape()->pixmap().cacheKey(), pointer->pixmap().cacheKey());

        cursor.clear();
        if (source == QLatin1String("peer"))
            QVERIFY(!CustomCursors::of(m_fx->context()).contains(key));
    }

    // Relative mouse mode hides the pointer over the picture as it goes on and brings the same
    // cursor back as it goes off.
    void relativeMouseModeHidesThePointer()
    {
        FFI ffi(m_fx->context());
        ImagePaint paint(&ffi, flag(false), flag(true), flag(true), flag(false));
        QPointer<InputModel> input(ffi.inputModel);
        paint.setRelativeMouseModeSource(
            [input] { return input && input->relativeMouseMode().value(); });
        const std::optional<QCursor> pointer = paint.pointerShape();
        QVERIFY(pointer);
        QCOMPARE(pointer->shape(), Qt::BitmapCursor);

        ffi.inputModel->relativeMouseMode().set(true);
        QVERIFY(paint.pointerShape());
        QCOMPARE(paint.pointerShape()->shape(), Qt::BlankCursor);
        QCOMPARE(paint.inputLayer()->cursor().shape(), Qt::BlankCursor);

        ffi.inputModel->relativeMouseMode().set(false);
        QVERIFY(paint.pointerShape());
        QCOMPARE(paint.pointerShape()->pixmap().cacheKey(), pointer->pixmap().cacheKey());
        QCOMPARE(paint.inputLayer()->cursor().shape(), Qt::BitmapCursor);
    }

    // ---- A live page ----

    void pictureAtItsPlaceForEachViewStyle_data()
    {
        QTest::addColumn<int>("displayWidth");
        QTest::addColumn<int>("displayHeight");
        QTest::addColumn<QString>("viewStyle");
        QTest::addColumn<QString>("scrollStyle");
        QTest::addColumn<int>("customPercent");
        QTest::addColumn<QRectF>("expected"); // where the frame lands in the page
        QTest::addColumn<QString>("screenshot");
        const double s = 1000.0 / 1920; // the width limits the adaptive scale
        QTest::newRow("adaptive fits and centres vertically")
            << 1920 << 1080 << "adaptive"
            << "scrollauto" << 100
            << QRectF(0, std::trunc(((600 - 1080 * s) / 2) / s) * s, 1000, 1080 * s)
            << "remote_page_adaptive";
        QTest::newRow("original larger than the view, centred")
            << 1920 << 1080 << "original"
            << "scrollauto" << 100 << QRectF(-460, -240, 1920, 1080) << "remote_page_original";
        QTest::newRow("original smaller than the view, centred")
            << 800 << 500 << "original"
            << "scrollauto" << 100 << QRectF(100, 50, 800, 500) << QString();
        QTest::newRow("custom half size")
            << 1920 << 1080 << "custom"
            << "scrollauto" << 50 << QRectF(20, 30, 960, 540) << QString();
        QTest::newRow("original with scrollbars starts at the top left")
            << 1920 << 1080 << "original"
            << "scrollbar" << 100 << QRectF(0, 0, 1920, 1080) << "remote_page_original_scrollbars";
    }
    void pictureAtItsPlaceForEachViewStyle()
    {
        QFETCH(int, displayWidth);
        QFETCH(int, displayHeight);
        QFETCH(QString, viewStyle);
        QFETCH(QString, scrollStyle);
        QFETCH(int, customPercent);
        QFETCH(QRectF, expected);
        QFETCH(QString, screenshot);
        const QString peer = newPeer(QStringLiteral("{'displays': [{'width': %1, 'height': %2}]}")
                                         .arg(displayWidth)
                                         .arg(displayHeight)
                                         .toUtf8()
                                         .replace('\'', '"'));
        RemotePage *page = openPage(peer);
        QVERIFY(page);
        applyStyles(page, viewStyle, scrollStyle, customPercent);
        ImagePaint *paint = page->imagePaint();
        QCOMPARE(page->ffi()->canvasModel->viewStyle().style, viewStyle);
        QVERIFY2(std::abs(paint->frameRect().x() - expected.x()) < 0.01 &&
                     std::abs(paint->frameRect().y() - expected.y()) < 0.01 &&
                     std::abs(paint->frameRect().width() - expected.width()) < 0.01 &&
                     std::abs(paint->frameRect().height() - expected.height()) < 0.01,
                 qPrintable(QStringLiteral("frame at %1,%2 %3x%4")
                                .arg(paint->frameRect().x())
                                .arg(paint->frameRect().y())
                                .arg(paint->frameRect().width())
                                .arg(paint->frameRect().height())));
        const bool scrollbars = scrollStyle == QLatin1String("scrollbar");
        QCOMPARE(paint->mode(),
                 scrollbars ? ImagePaint::Mode::scrollbar : ImagePaint::Mode::scrollAuto);
        QCOMPARE(paint->horizontalScrollBar()->isVisible(), scrollbars);

        // A point of the desktop's plain background, right of the text and above the moving
        // block, shows the display's colour where the canvas puts it.
        const QImage shot = page->grab().toImage();
        const QPointF remote(displayWidth * 0.45, displayHeight * 0.5);
        const QPointF local = expected.topLeft() + remote * (expected.width() / displayWidth);
        QVERIFY(shot.rect().contains(local.toPoint()));
        QVERIFY2(near(shot.pixelColor(local.toPoint()), kDisplayColour[0]),
                 qPrintable(describe(shot.pixelColor(local.toPoint()))));
        // Outside the picture the view stays black.
        if (expected.top() > 2)
            QCOMPARE(shot.pixelColor(500, 1), QColor(Qt::black));
        if (expected.left() > 2)
            QCOMPARE(shot.pixelColor(1, 300), QColor(Qt::black));

        if (scrollbars) {
            // Scrolling moves the picture and the canvas's fractions follow.
            paint->horizontalScrollBar()->setValue(460);
            QCOMPARE(paint->frameRect().x(), -460.0);
            QVERIFY(page->ffi()->canvasModel->scrollX() > 0);
        }
        if (!screenshot.isEmpty())
            writeScreenshot(page, screenshot);
    }

    // The remote cursor is drawn while it is to be shown and the peer's user moved it, never
    // for a peer that draws it into its frames.
    void cursorLayer()
    {
        const QString peer = newPeer(q("{}"));
        RemotePage *page = openPage(peer);
        QVERIFY(page);
        reactive::Registry &registry = m_fx->context().registry();
        QVERIFY(!page->cursorPaint()->isVisible());
        ShowRemoteCursorState::find(registry, peer)->set(true);
        QVERIFY(!page->cursorPaint()->isVisible());
        RemoteCursorMovedState::find(registry, peer)->set(true);
        QVERIFY(page->cursorPaint()->isVisible());

        FfiModel &model = *page->ffi()->ffiModel;
        QList<lv::Display> displays = model.pi().displays;
        QVERIFY(!displays.isEmpty());
        displays.first().cursorEmbedded = true;
        model.pi().setDisplays(displays);
        emit model.changed();
        QVERIFY(!page->cursorPaint()->isVisible());
    }

    // With scrollbars in the "original" style the drawn remote cursor follows the scroll position:
    // it shows at its scrolled place, and moving on leaves nothing of it there.
    void cursorFollowsScrolling()
    {
        const QString peer = newPeer(q("{'displays': [{'width': 1920, 'height': 1080}]}"));
        RemotePage *page = openPage(peer);
        QVERIFY(page);
        applyStyles(page, QStringLiteral("original"), QStringLiteral("scrollbar"));
        FFI *ffi = page->ffi();
        // Still frames: nothing but the cursor layer repaints the picture.
        stillFrames(page);
        reactive::Registry &registry = m_fx->context().registry();
        ShowRemoteCursorState::find(registry, peer)->set(true);
        RemoteCursorMovedState::find(registry, peer)->set(true);
        CursorPaint *layer = page->cursorPaint();
        QVERIFY(layer->isVisible());
        CursorModel &cursor = *ffi->cursorModel;
        const auto moveTo = [&](double x, double y) {
            cursor.setX(x);
            cursor.setY(y);
        };
        moveTo(cursor.originX() + 600, cursor.originY() + 300);
        const QRectF before = layer->cursorRect();
        QVERIFY(!before.isEmpty());
        QVERIFY(showsAsRendered(m_fx->window(), layer, before.toAlignedRect()));

        page->imagePaint()->horizontalScrollBar()->setValue(300);
        const QRectF scrolled = layer->cursorRect();
        QCOMPARE(scrolled, before.translated(-300, 0));
        QVERIFY(showsAsRendered(m_fx->window(), layer, scrolled.toAlignedRect()));

        moveTo(cursor.x() + 400, cursor.y());
        QVERIFY(!layer->cursorRect().intersects(scrolled));
        QVERIFY(showsAsRendered(m_fx->window(), layer, scrolled.toAlignedRect()));
    }

    // A peer with two displays drawn through render textures; switching shows the second.
    void twoDisplayPeerThroughTextures()
    {
        configure(q("{'machine': {'use_texture_render': true}}"));
        const QString peer = newPeer(q("{'displays': [{'width': 1280, 'height': 1024},"
                                       " {'width': 1920, 'height': 1080}]}"));
        RemotePage *page = openPage(peer, false);
        FFI *ffi = page->ffi();
        ffi->imageModel->updateUserTextureRender();
        QVERIFY(ffi->imageModel->useTextureRender);
        QVERIFY(waitFor([&] { return ffi->ffiModel->pi().isSet.value(); }));
        QVERIFY(waitFor([&] { return !ffi->ffiModel->waitForFirstImage().value(); }));
        applyStyles(page, QStringLiteral("adaptive"), QStringLiteral("scrollauto"));
        ImagePaint *paint = page->imagePaint();
        QVERIFY(paint->usesTexturePicture());
        QCOMPARE(ffi->ffiModel->pi().displays.size(), 2);

        auto centreColour = [&] {
            const auto layers = paint->textureRects();
            if (layers.isEmpty())
                return QColor();
            const QRectF r = layers.first().second;
            // The right half's middle: plain background.
            return page->grab().toImage().pixelColor(
                (r.topLeft() + QPointF(r.width() * 0.8, r.height() * 0.5)).toPoint());
        };
        QVERIFY2(waitFor([&] { return near(centreColour(), kDisplayColour[0]); }),
                 qPrintable(describe(centreColour())));
        writeScreenshot(page, QStringLiteral("remote_page_two_displays_first"));

        lvtest::await(bind().sessionSwitchDisplay(true, ffi->sessionId, {1}));
        QVERIFY(waitFor([&] { return ffi->ffiModel->pi().currentDisplay == 1; }));
        run(ffi->canvasModel->updateViewStyle());
        QVERIFY(waitFor([&] {
            const auto layers = paint->textureRects();
            return !layers.isEmpty() && layers.first().first == 1;
        }));
        QVERIFY2(waitFor([&] { return near(centreColour(), kDisplayColour[1]); }),
                 qPrintable(describe(centreColour())));
        writeScreenshot(page, QStringLiteral("remote_page_two_displays_second"));

        // Back to the first: its control is a new one, and the picture follows that one too. With
        // still frames, a change of its texture id alone shows on screen.
        lvtest::await(bind().sessionSwitchDisplay(true, ffi->sessionId, {0}));
        QVERIFY(waitFor([&] { return ffi->ffiModel->pi().currentDisplay == 0; }));
        run(ffi->canvasModel->updateViewStyle());
        QVERIFY2(waitFor([&] { return near(centreColour(), kDisplayColour[0]); }),
                 qPrintable(describe(centreColour())));
        stillFrames(page);
        const std::shared_ptr<TextureModel::Control> control = ffi->textureModel->control(0);
        QVERIFY(control);
        const int textureId = control->textureId.value();
        QVERIFY(textureId >= 0);
        const QRectF shownRect = paint->textureRects().first().second;
        const QRect centre(shownRect.center().toPoint() - QPoint(4, 4), QSize(8, 8));
        control->textureId.set(-1);
        QVERIFY(showsAsRendered(m_fx->window(), paint, centre));
        control->textureId.set(textureId);
        QVERIFY(showsAsRendered(m_fx->window(), paint, centre));
    }

    // "Connecting..." is up until the first frame, which takes it away. The page reports its
    // first paint once, with its peer ID, as "Connecting..." goes up.
    void connectingUntilTheFirstFrame()
    {
        // The peer's frames wait for the test from the start, so no first frame can overtake it.
        const QString peer = newPeer(q("{'frames_held': true}"));
        RemotePage *page = openPage(peer, false);
        QSignalSpy painted(page, &RemotePage::firstPainted);
        // The core's answers (the peer's information among them) wait for the first paint: on a
        // busy machine they may come first, and then rightly no box is raised
        // (firstPaintAfterTheCoreAnswered).
        std::optional<CoreDeliveriesWait> late(std::in_place, [&] { return !painted.isEmpty(); });
        // Read as the page reports it: the peer info, which takes the box away too, may be
        // handled in the same turn of the event loop before the test looks.
        QStringList tagsAtFirstPaint;
        QObject reading;
        connect(page, &RemotePage::firstPainted, &reading,
                [&] { tagsAtFirstPaint = page->dialogManager().tags(); });
        const QByteArray id = lvtest::SessionHooks::text(page->ffi()->sessionId);
        QVERIFY(waitFor([&] { return !painted.isEmpty(); }));
        QVERIFY(!late->waitedInVain);
        late.reset();
        QVERIFY(!tagsAtFirstPaint.isEmpty());
        QCOMPARE(painted.at(0).at(0).toString(), peer);
        QVERIFY(!page->ffi()->imageModel->image());
        m_fx->hooks().pause(id.constData(), 0);
        m_fx->hooks().step(id.constData(), 0);
        QVERIFY(waitFor([&] { return page->ffi()->imageModel->image().has_value(); }));
        QVERIFY(waitFor([&] { return page->dialogManager().tags().isEmpty(); }));
        QCOMPARE(painted.count(), 1);
    }

    // On a busy machine the page's first paint can come after the core answered: the peer's
    // information applied (frames still held back) or the first frame already shown. The page
    // then raises no "Connecting...": it would cover the session's own boxes, and after the first
    // frame nothing would take it away from over the picture.
    void firstPaintAfterTheCoreAnswered_data()
    {
        QTest::addColumn<bool>("framesHeld");
        QTest::newRow("the peer's information applied, no frame yet") << true;
        QTest::newRow("the first frame shown") << false;
    }
    void firstPaintAfterTheCoreAnswered()
    {
        QFETCH(bool, framesHeld);
        const QString peer = newPeer(framesHeld ? q("{'frames_held': true}") : QByteArray("{}"));
        RemotePage *page = openPage(peer, false);
        FFI *ffi = page->ffi();
        const auto answered = [&] {
            const FfiModel &model = *ffi->ffiModel;
            return model.pi().isSet.value() && model.peerInfoInFlight() == 0 &&
                   (framesHeld ||
                    (!model.waitForFirstImage().value() && ffi->imageModel->image().has_value()));
        };
        QueuedCallsWait busy(page, answered);
        QSignalSpy painted(page, &RemotePage::firstPainted);
        QVERIFY(waitFor([&] { return !painted.isEmpty(); }));
        QVERIFY(busy.held);
        QVERIFY(!busy.waitedInVain);
        // The step decides before it reports the paint.
        QVERIFY(!showsConnecting(page));
        if (framesHeld) {
            const QByteArray id = lvtest::SessionHooks::text(ffi->sessionId);
            m_fx->hooks().pause(id.constData(), 0);
            m_fx->hooks().step(id.constData(), 0);
        }
        QVERIFY(m_fx->waitForPicture(page));
        QCOMPARE(painted.count(), 1);
    }

    // Toward a macOS peer with no keyboard type stored, the first frame brings up the chooser of
    // the local keyboard's type; other peers, or a stored type, bring up nothing.
    void keyboardTypeChooserOnTheFirstFrame_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("shown");
        QTest::newRow("Mac peer, nothing stored") << "Mac OS"
                                                  << "" << true;
        QTest::newRow("Mac peer, ISO stored") << "Mac OS"
                                              << "ISO" << false;
        QTest::newRow("Linux peer") << "Linux"
                                    << "" << false;
    }
    void keyboardTypeChooserOnTheFirstFrame()
    {
        QFETCH(QString, platform);
        QFETCH(QString, stored);
        QFETCH(bool, shown);
        lvtest::await(bind().setLocalKbLayoutType(stored));
        const QString peer = newPeer("{\"platform\": \"" + platform.toUtf8() + "\"}");
        RemotePage *page = openPage(peer, false);
        QVERIFY(waitFor([&] {
            return page->ffi()->imageModel->image().has_value() &&
                   !page->ffi()->ffiModel->waitForFirstImage().value();
        }));
        const auto chooser = [&]() -> KBLayoutTypeChooser * {
            const QStringList tags = page->dialogManager().tags();
            return tags.size() == 1 ? page->dialogManager()
                                          .entryOf(tags.first())
                                          ->findChild<KBLayoutTypeChooser *>()
                                    : nullptr;
        };
        if (shown) {
            QVERIFY(waitFor([&] { return chooser() != nullptr; }));
            QVERIFY(chooser()->isVisible());
        } else {
            QVERIFY(m_fx->waitForPicture(page));
            QVERIFY(sim().settle());
            QVERIFY(page->dialogManager().tags().isEmpty());
        }
        lvtest::await(bind().setLocalKbLayoutType(QString()));
    }

    // A page made for a tab runs its tab controller's selection with its peer ID once painted;
    // a controller gone by then is not called.
    void factoryPageSelectsItsTabOncePainted_data()
    {
        QTest::addColumn<bool>("controllerGoesFirst");
        QTest::newRow("the controller stays") << false;
        QTest::newRow("the controller goes before the first paint") << true;
    }
    void factoryPageSelectsItsTabOncePainted()
    {
        QFETCH(bool, controllerGoesFirst);
        const QString peer = newPeer(q("{}"));
        auto controller = std::make_unique<DesktopTabController>(DesktopTabType::remoteScreen);
        QStringList selected;
        controller->onSelected = [&selected](const QString &key) {
            selected << key;
        };
        SessionPageFactory::Args args;
        args.id = peer;
        args.tabController = controller.get();
        auto *page = qobject_cast<RemotePage *>(remotePageFactory().make(m_fx->context(), args));
        QVERIFY(page);
        std::unique_ptr<RemotePage> owned(page);
        QSignalSpy painted(page, &RemotePage::firstPainted);
        if (controllerGoesFirst)
            controller.reset();
        QVERIFY(waitFor([&] { return !painted.isEmpty(); }));
        QCOMPARE(selected, controllerGoesFirst ? QStringList() : QStringList{peer});
        owned.reset();
        QVERIFY(waitFor([&] { return !m_fx->context().registry().tryFind<FFI>(peer); }));
    }

    // A dialog stays open across a theme change; the page reaching its picture again (after a
    // reconnect) closes it and gives the dialogs a new overlay.
    void dialogsAcrossRebuilds()
    {
        const QString peer = newPeer(q("{}"));
        RemotePage *page = openPage(peer);
        QVERIFY(page);
        QVERIFY(waitFor([&] { return page->dialogManager().tags().isEmpty(); }));
        auto answer = page->dialogManager().show<bool>(
            [](const DialogSetState &, const DialogClose<bool> &, QWidget *) {
                return new QLabel(QStringLiteral("asked"));
            },
            {.tag = QStringLiteral("question")});
        QVERIFY(page->dialogManager().existing(QStringLiteral("question")));
        QCOMPARE(page->dialogManager().overlayKeyState()->state(), page->overlay());

        ThemeController &theme = ThemeController::of(m_fx->context());
        theme.changeDarkMode(theme.isDark() ? ThemeMode::light : ThemeMode::dark);
        QCoreApplication::processEvents();
        QVERIFY(page->dialogManager().existing(QStringLiteral("question")));
        QVERIFY(!answer.isFinished());

        const auto oldState = page->overlayState();
        FfiModel &model = *page->ffi()->ffiModel;
        model.waitForFirstImage().set(true);
        model.waitForFirstImage().set(false);
        QVERIFY(!page->dialogManager().existing(QStringLiteral("question")));
        QVERIFY(waitFor([&] { return answer.isFinished(); }));
        QVERIFY(!answer.result().has_value());
        QVERIFY(page->overlayState() != oldState);
        QCOMPARE(page->dialogManager().overlayKeyState()->state(), page->overlay());
        QCOMPARE(page->overlay()->content(), page->keyScope());
        QCOMPARE(page->keyScope()->child(), page->body());
    }

    // Several size changes before the event loop turns make one view-style update.
    void layoutChangesFoldIntoOneUpdate()
    {
        const QString peer = newPeer(q("{}"));
        RemotePage *page = openPage(peer);
        QVERIFY(page);
        QList<QSizeF> sizes;
        RemotePage::InputHooks hooks;
        hooks.updateImageWidgetSize = [&](QSizeF size) {
            sizes << size;
        };
        page->setInputHooks(hooks);
        page->resize(900, 500);
        page->resize(800, 450);
        page->resize(700, 400);
        QVERIFY(waitFor([&] { return !sizes.isEmpty(); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(sizes, QList<QSizeF>{QSizeF(700, 400)});
        QVERIFY(m_fx->closePage());
    }

    // The pointer over the picture: the flag, the toolbar's callback (whose errors are
    // swallowed) and the pointer shape.
    void pointerOverThePicture_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("remoteMoved");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QString>("shape");
        QTest::newRow("keyboard control: the peer's cursor, else the default one")
            << true << false << false << "default";
        QTest::newRow("the peer moved its cursor: drawn over the picture, no pointer")
            << true << true << false << "blank";
        QTest::newRow("no keyboard permission: forbidden")
            << false << false << false << "forbidden";
        QTest::newRow("relative mouse mode: no pointer") << true << false << true << "blank";
    }
    void pointerOverThePicture()
    {
        QFETCH(bool, keyboard);
        QFETCH(bool, remoteMoved);
        QFETCH(bool, relative);
        QFETCH(QString, shape);
        const QString peer = newPeer(q("{}"));
        RemotePage *page = openPage(peer);
        QVERIFY(page);
        RemotePage::InputHooks hooks;
        hooks.relativeMouseMode = [relative] {
            return relative;
        };
        page->setInputHooks(hooks);
        KeyboardEnabledState::find(m_fx->context().registry(), peer)->set(keyboard);
        RemoteCursorMovedState::find(m_fx->context().registry(), peer)->set(remoteMoved);

        QList<bool> hovers;
        int key = 0;
        page->setImageHoverCallback(&key, [&](bool over) {
            hovers << over;
            throw std::runtime_error("the toolbar failed");
        });
        QVERIFY(!page->imagePaint()->pointerShape());
        page->enterView();
        QVERIFY(page->pointerOverImage()->value());
        QVERIFY(page->ffi()->canvasModel->edgeScrollState() == EdgeScrollState::armed);
        const std::optional<QCursor> pointer = page->imagePaint()->pointerShape();
        QVERIFY(pointer);
        if (shape == QLatin1String("blank")) {
            QCOMPARE(pointer->shape(), Qt::BlankCursor);
        } else {
            // The peer's cursor once the core sent one, else the built-in shape's picture.
            const PredefinedCursor &built =
                shape == QLatin1String("default") ? preDefaultCursor() : preForbiddenCursor();
            QVERIFY(built.cache);
            const CursorModel &cursor = *page->ffi()->cursorModel;
            const QImage &expected = shape == QLatin1String("default") && cursor.cache()
                                         ? cursor.cache()->image
                                         : built.cache->image;
            QCOMPARE(pointer->shape(), Qt::BitmapCursor);
            QCOMPARE(pointer->pixmap().toImage().size(), expected.size());
        }
        page->leaveView(QPointF(5, 5));
        QVERIFY(!page->pointerOverImage()->value());
        QVERIFY(page->ffi()->canvasModel->edgeScrollState() == EdgeScrollState::inactive);
        QVERIFY(!page->imagePaint()->pointerShape());
        QCOMPARE(hovers, (QList<bool>{true, false}));

        // Only the registering key clears the callback.
        int other = 0;
        page->clearImageHoverCallback(&other);
        page->enterView();
        QCOMPARE(hovers.size(), 3);
        page->clearImageHoverCallback(&key);
        page->leaveView(QPointF(5, 5));
        QCOMPARE(hovers.size(), 3);
        QVERIFY(m_fx->closePage());
    }

    // A window that loses focus takes the picture's key focus and tells the input side the
    // pointer left; the next press brings the focus back.
    void windowBlurAndPointerPress()
    {
        const QString peer = newPeer(q("{}"));
        RemotePage *page = openPage(peer);
        QVERIFY(page);
        QList<bool> enterOrLeave;
        RemotePage::InputHooks hooks;
        hooks.enterOrLeave = [&](bool enter) {
            enterOrLeave << enter;
        };
        page->setInputHooks(hooks);
        m_fx->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_fx->window()));
        RawPointerMouseRegion *region = page->inputLayer();
        RawKeyFocusScope *scope = page->keyScope();
        // The key scope takes the focus as the page shows; a press keeps it there.
        QTest::mouseClick(region, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(waitFor([&] { return scope->hasFocus(); }));

        enterOrLeave.clear();
        page->onWindowBlur();
        QVERIFY(page->windowBlurred());
        QVERIFY(!scope->hasFocus());
        QVERIFY(enterOrLeave.endsWith(false));

        QTest::mouseClick(region, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!page->windowBlurred());
        QVERIFY(waitFor([&] { return scope->hasFocus(); }));
        QVERIFY(enterOrLeave.contains(true));
        QVERIFY(m_fx->closePage());
    }

    // In relative mouse mode a burst of window moves and resizes makes one pointer-lock-centre
    // update; outside it none.
    void pointerLockCentreDebounce_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::addColumn<int>("updates");
        QTest::newRow("relative mouse mode") << true << 1;
        QTest::newRow("absolute mouse") << false << 0;
    }
    void pointerLockCentreDebounce()
    {
        QFETCH(bool, relative);
        QFETCH(int, updates);
        const QString peer = newPeer(q("{}"));
        RemotePage *page = openPage(peer);
        QVERIFY(page);
        int centred = 0;
        RemotePage::InputHooks hooks;
        hooks.relativeMouseMode = [relative] {
            return relative;
        };
        hooks.updatePointerLockCenter = [&] {
            ++centred;
        };
        page->setInputHooks(hooks);
        QCOMPARE(page->toolbarHost()->isVisible(), !relative);
        for (int i = 0; i < 4; ++i) {
            page->onWindowResize();
            page->onWindowMove();
        }
        page->onWindowMaximize();
        if (updates > 0)
            QVERIFY(waitFor([&] { return centred > 0; }));
        // Nothing more arrives later: past three times the page's 100 ms debounce delay, whatever
        // it still had pending has run.
        QVERIFY(lvtest::runTimersDueWithin(std::chrono::milliseconds(300)));
        QCOMPARE(centred, updates);

        // A cancelled update never runs.
        page->onWindowResize();
        page->cancelPointerLockCenterDebounceTimer();
        QVERIFY(lvtest::runTimersDueWithin(std::chrono::milliseconds(300)));
        QCOMPARE(centred, updates);
        QVERIFY(m_fx->closePage());
    }

    // Going away closes the session, unless the tab moved to another window; either way the
    // page's registry entry and the peer's shared states go once the session object closed.
    void disposal_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("no entry: the session closes") << false << false;
        QTest::newRow("tab moved: the core's session stays") << true << false;
        QTest::newRow("moved out of another window showing the peer: this one closes")
            << false << true;
    }
    void disposal()
    {
        QFETCH(bool, moved);
        QFETCH(bool, elsewhere);
        const QString peer = newPeer(q("{}"));
        RemotePage *page = openPage(peer);
        QVERIFY(page);
        const QUuid sessionId = page->ffi()->sessionId;
        QList<bool> enterOrLeave;
        RemotePage::InputHooks hooks;
        hooks.enterOrLeave = [&](bool enter) {
            enterOrLeave << enter;
        };
        page->setInputHooks(hooks);
        reactive::Registry &registry = m_fx->context().registry();
        QVERIFY(registry.tryFind<FFI>(peer));
        if (moved)
            RemotePage::closeSessionOnDispose(m_fx->context()).insert(peer, false);
        WindowContext other(m_fx->context().multiWindow(), 9, {});
        if (elsewhere)
            RemotePage::closeSessionOnDispose(other).insert(peer, false);

        QVERIFY(m_fx->closePage());
        QVERIFY(!RemotePage::closeSessionOnDispose(m_fx->context()).contains(peer));
        QCOMPARE(RemotePage::closeSessionOnDispose(other).contains(peer), elsewhere);
        QVERIFY(waitFor([&] { return !registry.tryFind<FFI>(peer); }));
        QVERIFY(!ShowRemoteCursorState::tryFind(registry, peer));
        const QString sid = sessionId.toString(QUuid::WithoutBraces);
        bool closed = false;
        for (const QJsonValue &call : sim().allCalls("session_close"))
            closed = closed || call.toArray().first().toString() == sid;
        QCOMPARE(closed, !moved);
        // The page let its picture go before the session closed; the canvas is saved all the same.
        bool canvasSaved = false;
        for (const QJsonValue &call : sim().allCalls("session_set_vellum_option")) {
            const QJsonArray args = call.toArray();
            canvasSaved = canvasSaved || (args.at(0).toString() == sid &&
                                          args.at(1).toString() == QLatin1String("canvas"));
        }
        QVERIFY(canvasSaved);
        QCOMPARE(enterOrLeave.contains(false), !moved);
    }

    // The page, its toolbar and its input read the core's options, traits and versions as they
    // are built and used. One read failing at a time, in each of its forms: the read's default
    // stands in, the picture comes, a click reaches the peer and the page paints.
    void pageWhenAReadFails_data()
    {
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<QByteArray>("form");
        for (const char *operation :
             {"get_local_vellum_option", "main_get_user_default_option", "version_to_number",
              "is_custom_client", "main_is_option_fixed", "main_get_input_source",
              "session_get_is_recording"}) {
            for (const char *form : {"error", "closed", "wrong_kind", "unsupported"})
                QTest::addRow("%s %s", operation, form)
                    << QByteArray(operation) << QByteArray(form);
        }
    }
    void pageWhenAReadFails()
    {
        QFETCH(QByteArray, operation);
        QFETCH(QByteArray, form);
        configure("{\"fail_operations\": {\"" + operation + "\": \"" + form + "\"}}");
        const QString peer = newPeer(q("{}"));
        RemotePage *page = openPage(peer);
        QVERIFY(page);
        QVERIFY(!m_fx->window()->grab().isNull());
        FFI &ffi = *page->ffi();
        // The first frame's last step places the remote pointer; a press goes after it.
        QVERIFY(waitFor([&] {
            const QStringList texts = m_fx->mouseTexts(ffi);
            return std::any_of(texts.begin(), texts.end(), [](const QString &t) {
                return !t.contains(QLatin1String("\"type\""));
            });
        }));
        const qsizetype sent = m_fx->mouseTexts(ffi).size();
        QWindow *window = m_fx->window()->windowHandle();
        const QPoint at(200, 200 + RemotePageFixture::kTabBar);
        // In from the window's edge: the pointer of the case before may rest where this one
        // presses.
        QTest::mouseMove(window, QPoint(5, 5));
        QTest::mouseMove(window, at);
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        const QStringList texts = m_fx->mouseTexts(ffi).mid(sent);
        QVERIFY2(std::any_of(texts.begin(), texts.end(),
                             [](const QString &t) { return t.contains(QLatin1String("down")); }),
                 qPrintable(texts.join(QLatin1Char('\n'))));
        QVERIFY(!m_fx->window()->grab().isNull());
    }

    // A core that refuses the session's close does not stop the page's end: the session's
    // dialogs, the wake lock, the registry entry and the peer's shared states go all the same.
    void disposalWhenTheCoreRefusesTheClose_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("error reply") << QStringLiteral("error");
        QTest::newRow("reply closed unanswered") << QStringLiteral("closed");
        QTest::newRow("reply of an unknown kind") << QStringLiteral("unsupported");
    }
    void disposalWhenTheCoreRefusesTheClose()
    {
        QFETCH(QString, failure);
        configure(
            q("{'fail_operations': {'session_close': 'FORM'}}").replace("FORM", failure.toUtf8()));
        const QString awake = QString::fromLatin1(WakelockManager::kOption);
        lvtest::await(bind().mainSetLocalOption(awake, QStringLiteral("Y")));
        const auto keepAwakeOff =
            qScopeGuard([&] { lvtest::await(bind().mainSetLocalOption(awake, QString())); });
        const QString peer = newPeer(q("{}"));
        RemotePage *page = openPage(peer);
        QVERIFY(page);
        reactive::Registry &registry = m_fx->context().registry();
        const std::shared_ptr<FFI> ffi = registry.tryFind<FFI>(peer);
        QVERIFY(ffi);
        QVERIFY(WakelockManager::isOn());
        page->dialogManager().showLoading(QStringLiteral("Still open"));
        QVERIFY(!sessionDialogManager(*ffi).tags().isEmpty());

        QVERIFY(m_fx->closePage());
        QVERIFY(!ShowRemoteCursorState::tryFind(registry, peer));
        QVERIFY(sessionDialogManager(*ffi).tags().isEmpty());
        QVERIFY(!WakelockManager::isOn());
        QCOMPARE(sim().allCalls("session_close").size(), 1);
        QVERIFY(ffi->id.isEmpty());
    }

    // The window root prepares the input source and shows the tab page made from its arguments.
    void windowRoot()
    {
        QJsonObject seen;
        DesktopRemoteScreen screen(m_fx->context(), QJsonObject{{"id", "123"}},
                                   [&](WindowContext &, const QJsonObject &params) {
                                       seen = params;
                                       return new QLabel(QStringLiteral("tabs"));
                                   });
        QCOMPARE(seen.value("id").toString(), QStringLiteral("123"));
        QVERIFY(qobject_cast<QLabel *>(screen.tabPage()));
        QVERIFY(!sim().allCalls("main_init_input_source").isEmpty());
    }
};

LV_TEST_MAIN(TestRemotePage)
#include "tst_remote_page.moc"
