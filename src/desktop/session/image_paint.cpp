/*
 * Draws a session's picture on a black widget, from frame images or from render textures, and
 * keeps the scroll bars, input layer and pointer shape in step with it. Changes of the canvas, the
 * session data, the bars and the widget's size lead to relayout(), which fixes the mode, the
 * picture's box and the texture flag; painting and partial repaints then read these stored values.
 * New frames take a shorter path that repaints only their area. The pointer shape is chosen in
 * updatePointerShape() and set on the input layer, not on this widget.
 */
#include "desktop/session/image_paint.h"

#include "desktop/session/image_painter.h"
#include "desktop/session/picture_region.h"
#include "desktop/session/scroll_bar_axis.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/display/custom_cursor.h"
#include "models/display/image_model.h"
#include "models/display/pixelbuffer_texture_renderer.h"
#include "models/display/predefined_cursor.h"
#include "models/display/texture_model.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace lv {

namespace {

constexpr int kScrollbarThickness = 12;

const char *kScrollbarStyle = "QScrollBar { background: transparent; border: none; }"
                              "QScrollBar::handle { background: rgba(128, 128, 128, 160);"
                              " border-radius: 4px; margin: 2px; }"
                              "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                              "QScrollBar::add-page, QScrollBar::sub-page { background: none; }";

// The bar starts hidden; relayout() shows it once its axis overflows. It sets its own arrow
// cursor, so it does not take over one set on a parent.
QScrollBar *makeBar(Qt::Orientation orientation, QWidget *parent)
{
    auto *bar = new QScrollBar(orientation, parent);
    bar->setStyleSheet(QLatin1String(kScrollbarStyle));
    bar->setCursor(Qt::ArrowCursor);
    bar->hide();
    return bar;
}

bool isOriginal(const CanvasModel &canvas)
{
    return canvas.viewStyle().style == QLatin1String("original");
}

} // namespace

// Each flag may be null. A null m_keyboardEnabled counts as on, while the other three count as
// off.
ImagePaint::ImagePaint(FFI *ffi, Flag zoomCursor, Flag cursorOverImage, Flag keyboardEnabled,
                       Flag remoteCursorMoved, QWidget *parent)
    : QWidget(parent)
    , m_ffi(ffi)
    , m_zoomCursor(std::move(zoomCursor))
    , m_cursorOverImage(std::move(cursorOverImage))
    , m_keyboardEnabled(std::move(keyboardEnabled))
    , m_remoteCursorMoved(std::move(remoteCursorMoved))
    , m_hbar(makeBar(Qt::Horizontal, this))
    , m_vbar(makeBar(Qt::Vertical, this))
    , m_hAxis(new ScrollBarAxis(m_hbar))
    , m_vAxis(new ScrollBarAxis(m_vbar))
    , m_inputLayer(new PictureRegion(this))
{
    setObjectName(QStringLiteral("ImagePaint"));
    // Every pixel is painted here (black where there is no picture).
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_hbar->raise();
    m_vbar->raise();

    // relayout() itself changes ranges and values, which can emit this signal too. The box is
    // therefore recomputed only for moves from outside it, while the scroll fractions are
    // refreshed either way.
    connect(m_hbar, &QScrollBar::valueChanged, this, [this] {
        if (!m_relayingOut)
            relayout();
        updateScrollPercent();
    });
    connect(m_vbar, &QScrollBar::valueChanged, this, [this] {
        if (!m_relayingOut)
            relayout();
        updateScrollPercent();
    });

    if (m_ffi) {
        connect(m_ffi->imageModel, &ImageModel::changed, this, &ImagePaint::onImageChanged);
        connect(m_ffi->canvasModel, &CanvasModel::changed, this, &ImagePaint::relayout);
        connect(m_ffi->ffiModel, &FfiModel::changed, this, &ImagePaint::relayout);
        connect(m_ffi->cursorModel, &CursorModel::changed, this, &ImagePaint::updatePointerShape);
        connect(m_ffi->textureModel, &TextureModel::textureFrame, this,
                &ImagePaint::onTextureFrame);
        m_ffi->canvasModel->imageExceedsView().subscribe(this, [this] { relayout(); });
        m_ffi->ffiModel->pi().isSet.subscribe(this, [this] { relayout(); });
        // No pointer is shown over the picture while relative mouse mode is on.
        m_ffi->inputModel->relativeMouseMode().subscribe(this, [this] { updatePointerShape(); });
    }
    for (const Flag &flag :
         {m_zoomCursor, m_cursorOverImage, m_keyboardEnabled, m_remoteCursorMoved})
        if (flag)
            flag->subscribe(this, [this] { updatePointerShape(); });
    relayout();
}

// The delegated constructor has already laid out and chosen a shape with m_camera still false.
// Both steps are repeated because layers() and updatePointerShape() depend on that flag.
ImagePaint::ImagePaint(FFI *ffi, Flag cursorOverImage, CameraView, QWidget *parent)
    : ImagePaint(ffi, nullptr, std::move(cursorOverImage), nullptr, nullptr, parent)
{
    m_camera = true;
    updatePointerShape();
    relayout();
}

ImagePaint::~ImagePaint() = default;

// Repaints just the place of the display whose texture got a frame. When frame images are drawn
// instead, onImageChanged() does this work and the signal is ignored.
void ImagePaint::onTextureFrame(int display)
{
    if (!m_texturePicture)
        return;
    for (const Layer &layer : layers())
        if (layer.textureIndex == display)
            update(layer.rect.toAlignedRect().intersected(rect()));
}

void ImagePaint::ensureControls()
{
    if (!m_ffi || !m_texturePicture)
        return;
    // A display shown again after another one gets a new control: the watch is on the control
    // itself, and one that went away drops out of the list.
    m_watchedControls.removeIf([](const QPointer<QObject> &watched) { return watched.isNull(); });
    for (const Layer &layer : layers()) {
        TextureModel::Control &control = m_ffi->textureModel->ensureControl(layer.textureIndex);
        // Watching the same control twice would run the repaint callback twice for each change of
        // its id.
        if (m_watchedControls.contains(&control.textureId))
            continue;
        m_watchedControls.append(&control.textureId);
        control.textureId.subscribe(this, [this] { update(); });
    }
}

// An empty function counts as relative mode being off. The source is a plain function that
// announces nothing, so the shape is chosen again here at once.
void ImagePaint::setRelativeMouseModeSource(std::function<bool()> source)
{
    m_relativeMouseMode = std::move(source);
    updatePointerShape();
}

// Only the first shown display is consulted: a canvas scale of 1.5 with a display scale of 2 gives
// 0.75. A display scale of 1 or less changes nothing.
double ImagePaint::scrollAutoFrameScale() const
{
    const CanvasModel &canvas = *m_ffi->canvasModel;
    const PeerInfo &pi = m_ffi->ffiModel->pi();
    double scale = canvas.scale();
    if (!m_camera && pi.platform == QLatin1String("Linux")) {
        const QList<Display> shown = pi.getCurDisplays();
        if (!shown.isEmpty() && shown.first().scale > 1)
            scale /= shown.first().scale;
    }
    return scale;
}

bool ImagePaint::showsAllDisplays() const
{
    return m_ffi && m_ffi->ffiModel->pi().currentDisplay == -1;
}

QRectF ImagePaint::frameRect() const
{
    // With the texture picture no frame image is drawn, so the rectangle is empty even while
    // textures are on show; textureRects() gives their places.
    if (!m_ffi || m_mode == Mode::empty || m_texturePicture)
        return {};
    if (showsAllDisplays()) {
        QRectF covered;
        // A display without a frame yet is left out, so the result can be smaller than the
        // combined picture.
        for (const Layer &layer : layers())
            if (m_ffi->imageModel->imageOf(layer.textureIndex))
                covered = covered.united(layer.rect);
        return covered;
    }
    const std::optional<QImage> image = m_ffi->imageModel->image();
    if (!image)
        return {};
    const CanvasModel &canvas = *m_ffi->canvasModel;
    if (m_mode == Mode::scrollAuto) {
        const double s = scrollAutoFrameScale();
        if (s == 0)
            return {};
        // ImagePainter truncates the position and multiplies it by the scale, so the canvas offset
        // is divided by s first. An offset of 30 at s 0.5 becomes 60 and lands on 30 again; an
        // offset of 31 at s 0.75 becomes 41.33, is cut to 41 and lands on 30.75.
        return ImagePainter(&*image, canvas.x() / s, canvas.y() / s, s).targetRect();
    }
    return ImagePainter(&*image, 0, 0, canvas.scale()).targetRect().translated(m_box.topLeft());
}

// Computes the place of each shown display from the current models and the stored m_mode and
// m_box, so relayout() must store these two before anything calls it. Without a displays rect the
// list is empty.
QList<ImagePaint::Layer> ImagePaint::layers() const
{
    QList<Layer> out;
    if (!m_ffi)
        return out;
    const std::optional<QRectF> rect = m_ffi->ffiModel->rect();
    if (!rect)
        return out;
    const CanvasModel &canvas = *m_ffi->canvasModel;
    const PeerInfo &pi = m_ffi->ffiModel->pi();
    const double s = canvas.scale();
    // In scroll-auto mode the canvas offset places the picture; with scrollbars the box does.
    const QPointF offset =
        m_mode == Mode::scrollAuto ? QPointF(canvas.x(), canvas.y()) : m_box.topLeft();
    const bool linux = !m_camera && pi.platform == QLatin1String("Linux");
    const QList<Display> shown = pi.getCurDisplays();
    for (int i = 0; i < shown.size(); ++i) {
        const Display &d = shown[i];
        // With all displays shown the index is the position in the list; otherwise it is the
        // current display's number. Textures and frames are looked up by it.
        const int index = pi.currentDisplay == -1 ? i : pi.currentDisplay;
        // A scaled Linux display keeps its place but is drawn at its unscaled size.
        const double sizeScale = linux && d.scale > 1 ? s / d.scale : s;
        // Positions are taken relative to the combined rect, whose left edge may be negative. With
        // left -1920, d.x 0, s 0.5 and offset 10, the layer starts at 970. A 1920 wide display is
        // drawn 960 wide, or 480 wide on Linux with a display scale of 2.
        out.append({index, QRectF((d.x - rect->left()) * s + offset.x(),
                                  (d.y - rect->top()) * s + offset.y(), d.width * sizeScale,
                                  d.height * sizeScale)});
    }
    return out;
}

QList<QPair<int, QRectF>> ImagePaint::textureRects() const
{
    QList<QPair<int, QRectF>> out;
    for (const Layer &layer : layers())
        out.append({layer.textureIndex, layer.rect});
    return out;
}

// Works out the new state in locals, stores it, then adjusts the bars and the input layer and
// repaints. It may be called for any change, since it recomputes everything from the models, the
// widget's size and the bar positions.
void ImagePaint::relayout()
{
    if (m_relayingOut)
        return;
    // Held while the bars are changed, so that their signals do not start a second layout inside
    // this one.
    m_relayingOut = true;
    const QRectF oldBox = m_box;
    const Mode oldMode = m_mode;
    const bool oldTexture = m_texturePicture;

    Mode mode = Mode::empty;
    bool texture = false;
    QRectF box;
    bool hOverflow = false;
    bool vOverflow = false;
    if (m_ffi) {
        const CanvasModel &canvas = *m_ffi->canvasModel;
        texture = m_ffi->imageModel->useTextureRender;
        const double vw = width();
        const double vh = height();
        // Scroll bars need both a picture larger than the view and a style other than scrollauto.
        // A view with no width or height stays in the empty mode.
        if (!canvas.imageExceedsView().value() || canvas.scrollStyle() == ScrollStyle::scrollauto) {
            if (vw > 0 && vh > 0) {
                mode = Mode::scrollAuto;
                box = QRectF(0, 0, vw, vh);
            }
        } else {
            mode = Mode::scrollbar;
            const double pw = canvas.getDisplayWidth() * canvas.scale();
            const double ph = canvas.getDisplayHeight() * canvas.scale();
            hOverflow = vw < pw;
            vOverflow = vh < ph;
            // Picture smaller than the view on an axis: centred by a whole-pixel spacer.
            if (hOverflow) {
                // Rounded up so the last partial pixel can be reached: a picture 1500.4 wide in a
                // view of 1000 gets the range 0 to 501. setRange() also clamps the current value,
                // so the position read below fits the new size.
                m_hbar->setRange(0, int(std::ceil(pw - vw)));
                m_hbar->setPageStep(int(vw));
                m_hbar->setSingleStep(20);
            }
            if (vOverflow) {
                m_vbar->setRange(0, int(std::ceil(ph - vh)));
                m_vbar->setPageStep(int(vh));
                m_vbar->setSingleStep(20);
            }
            // A bar at 200 moves the box to -200. Without overflow, a picture 801 wide in a view
            // of 1000 starts at 99, the whole part of 99.5.
            const double left = hOverflow ? -m_hbar->value() : std::trunc((vw - pw) / 2);
            const double top = vOverflow ? -m_vbar->value() : std::trunc((vh - ph) / 2);
            box = QRectF(left, top, pw, ph);
        }
    }
    // Stored before the bars change, because frameRect(), layers() and painting read these fields.
    m_mode = mode;
    m_texturePicture = texture;
    m_box = box;

    m_hbar->setVisible(mode == Mode::scrollbar && hOverflow);
    m_vbar->setVisible(mode == Mode::scrollbar && vOverflow);
    // A hidden bar goes back to 0, so a later overflow on that axis starts from the edge.
    if (!m_hbar->isVisible())
        m_hbar->setValue(0);
    if (!m_vbar->isVisible())
        m_vbar->setValue(0);
    // The horizontal bar leaves the corner to the vertical one: in a widget 800 wide it is 788
    // wide when both are shown.
    m_hbar->setGeometry(0, height() - kScrollbarThickness,
                        width() - (m_vbar->isVisible() ? kScrollbarThickness : 0),
                        kScrollbarThickness);
    m_vbar->setGeometry(width() - kScrollbarThickness, 0, kScrollbarThickness, height());

    // The input layer covers the visible part of the picture's box.
    const QRect visible = box.toAlignedRect().intersected(rect());
    m_inputLayer->setGeometry(visible);
    m_inputLayer->setVisible(mode != Mode::empty && !visible.isEmpty());
    m_relayingOut = false;

    // Every rebuild makes the textures of what is shown now (or lets them go when the session
    // renders images); asking again is cheap.
    if (m_ffi && m_ffi->ffiModel->pi().isSet.value())
        m_ffi->textureModel->updateCurrentDisplay(m_ffi->ffiModel->pi().currentDisplay);
    // Kept as the old area for the next frame's partial repaint in onImageChanged().
    m_lastFrameRect = frameRect();
    ensureControls();
    if (oldBox != box || oldMode != mode || oldTexture != texture)
        updateScrollPercent();
    update();
    updatePointerShape();
}

// A plain new frame needs no layout. Only a switch between textures and frame images goes through
// relayout(), which also repaints everything.
void ImagePaint::onImageChanged()
{
    if (m_ffi && m_ffi->imageModel->useTextureRender != m_texturePicture) {
        relayout();
        return;
    }
    if (m_texturePicture || m_mode == Mode::empty)
        return;
    if (showsAllDisplays()) {
        // A frame is one display's: only its place changes.
        const int display = m_ffi->imageModel->lastDisplay();
        for (const Layer &layer : layers())
            if (layer.textureIndex == display)
                update(layer.rect.toAlignedRect().intersected(rect()));
        m_lastFrameRect = frameRect();
        return;
    }
    // A new frame changes only the area the picture covers (and the one it covered before).
    const QRectF now = frameRect();
    // The union matters when a frame shrinks: going from 800 to 600 wide, the 200 left over must
    // be repainted black.
    const QRect dirty = now.united(m_lastFrameRect).toAlignedRect().intersected(rect());
    m_lastFrameRect = now;
    if (!dirty.isEmpty())
        update(dirty);
}

void ImagePaint::updateScrollPercent()
{
    if (!m_ffi)
        return;
    CanvasModel &canvas = *m_ffi->canvasModel;
    // The canvas reads its scroll views only while they are shown: an axis without one is at 0.
    canvas.setHorizontalScroll(m_hbar->isVisible() ? m_hAxis : nullptr);
    canvas.setVerticalScroll(m_vbar->isVisible() ? m_vAxis : nullptr);
    // Read before updateScrollPercent(), so that scrolled() is emitted only if a fraction really
    // differs afterwards.
    const double x = canvas.scrollX();
    const double y = canvas.scrollY();
    canvas.updateScrollPercent();
    if (x != canvas.scrollX() || y != canvas.scrollY())
        emit scrolled();
}

// The pointer grows with the picture only in the adaptive style with zoom-cursor on. A canvas
// scale of 0.5 at a device pixel ratio of 2 gives 1, the same as the unzoomed size.
double ImagePaint::cursorScale() const
{
    if (!m_ffi || !m_zoomCursor || !m_zoomCursor->value())
        return 1;
    const CanvasModel &canvas = *m_ffi->canvasModel;
    if (canvas.viewStyle().style != QLatin1String("adaptive"))
        return 1;
    return canvas.scale() * canvas.devicePixelRatio();
}

void ImagePaint::updatePointerShape()
{
    // The key of what the region shows: empty for no shape of its own, kHidden for no pointer,
    // else the registered cursor's key, so an unchanged shape is not set again.
    static const QString kHidden = QStringLiteral("hidden");
    QString key;
    std::optional<QCursor> shape;
    const bool over = m_cursorOverImage && m_cursorOverImage->value();
    // With the pointer elsewhere, or in a camera view, the key stays empty and the input layer
    // loses its own cursor.
    if (m_ffi && over && !m_camera) {
        CursorModel &cursor = *m_ffi->cursorModel;
        CursorData *data = nullptr;
        bool hidden = false;
        // These two cases come before the keyboard flag, so the pointer is hidden even while the
        // keyboard is disabled. After them, an enabled keyboard selects the peer's shape or the
        // built-in default, and a disabled one the forbidden shape.
        if (m_ffi->canvasModel->cursorEmbedded() ||
            (m_relativeMouseMode && m_relativeMouseMode())) {
            hidden = true;
        } else if (!m_keyboardEnabled || m_keyboardEnabled->value()) {
            if (m_remoteCursorMoved && m_remoteCursorMoved->value())
                hidden = true; // the remote cursor is drawn over the picture instead
            else if (cursor.cache())
                data = cursor.mutableCache();
            else if (preDefaultCursor().cache)
                data = &*preDefaultCursor().cache;
        } else if (preForbiddenCursor().cache) {
            data = &*preForbiddenCursor().cache;
        }
        if (hidden) {
            key = kHidden;
            shape = QCursor(Qt::BlankCursor);
        } else if (data) {
            const double scale = cursorScale();
            // Registered once per shape and size; a shape that cannot be leaves the choice to
            // what lies underneath.
            shape = buildCursorOfCache(m_ffi->context(), cursor, data, scale);
            // The key is set only for a shape that was built. A failed one leaves it empty, which
            // clears the cursor below, and the next change tries again.
            if (shape)
                key = data->keyAt(scale);
        }
    }
    // The key includes the scale through keyAt(), so a zoom change passes this test although the
    // peer's shape is the same.
    if (key == m_shapeKey)
        return;
    m_shapeKey = key;
    m_shape = shape;
    if (shape)
        m_inputLayer->setCursor(*shape);
    else
        m_inputLayer->unsetCursor();
}

void ImagePaint::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Qt does not clear the background of an opaque widget, so the exposed area must be filled
    // before any early return.
    painter.fillRect(event->rect(), Qt::black);
    if (!m_ffi || m_mode == Mode::empty)
        return;
    const CanvasModel &canvas = *m_ffi->canvasModel;
    if (m_texturePicture) {
        // drawScaledImage() turns smoothing off for none and on for anything else, so the original
        // style keeps hard pixels and other styles are smoothed.
        const FilterQuality quality = isOriginal(canvas) ? FilterQuality::none : FilterQuality::low;
        const TextureModel &textures = *m_ffi->textureModel;
        for (const Layer &layer : layers()) {
            if (!layer.rect.intersects(QRectF(event->rect())))
                continue;
            const std::shared_ptr<TextureModel::Control> control =
                textures.control(layer.textureIndex);
            // A display whose texture has no valid id yet stays black; ensureControls() repaints
            // when the id changes.
            if (!control || control->textureId.value() < 0)
                continue;
            // The callback holds the painter, layer and quality by reference, so it may be used
            // only during this call.
            textures.pixelbufferRenderer().paintTexture(
                control->textureId.value(), [&](const QImage &picture) {
                    drawScaledImage(painter, layer.rect, picture, quality);
                });
        }
        return;
    }
    if (showsAllDisplays()) {
        // Each display's latest frame at its place in the combined picture.
        const ImageModel &images = *m_ffi->imageModel;
        for (const Layer &layer : layers()) {
            const QImage *picture = images.imageOf(layer.textureIndex);
            if (!picture || !layer.rect.intersects(QRectF(event->rect())))
                continue;
            // The filter follows the real ratio of this layer: a 1920 wide frame in a 960 wide
            // layer gives 0.5 and is smoothed, while a ratio of 1 is drawn unsmoothed.
            drawScaledImage(painter, layer.rect, *picture,
                            filterQualityForScale(layer.rect.width() / picture->width()));
        }
        return;
    }
    const std::optional<QImage> image = m_ffi->imageModel->image();
    if (!image || !std::isfinite(canvas.x()) || !std::isfinite(canvas.y()))
        return;
    if (m_mode == Mode::scrollAuto) {
        const double s = scrollAutoFrameScale();
        if (s == 0)
            return;
        // Uses the same arguments as frameRect(); if they differed, the partial repaints would
        // miss part of what is drawn.
        ImagePainter(&*image, canvas.x() / s, canvas.y() / s, s).paint(painter);
    } else {
        painter.translate(m_box.topLeft());
        ImagePainter(&*image, 0, 0, canvas.scale()).paint(painter);
    }
}

void ImagePaint::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ImagePaint::wheelEvent(QWheelEvent *event)
{
    // Over the picture the wheel is meant for the peer, not for scrolling the view.
    if (m_mode != Mode::scrollbar || (m_cursorOverImage && m_cursorOverImage->value())) {
        // An ignored event is passed on to the parent widget.
        event->ignore();
        return;
    }
    const QPoint delta = event->angleDelta();
    // One usual wheel step of 120 moves the view by 60 pixels, and a positive delta scrolls
    // towards the top. setValue() keeps the result in range, and its signal leads to the new
    // layout.
    if (m_vbar->isVisible() && delta.y() != 0)
        m_vbar->setValue(m_vbar->value() - delta.y() / 2);
    if (m_hbar->isVisible() && delta.x() != 0)
        m_hbar->setValue(m_hbar->value() - delta.x() / 2);
    // Accepted even when neither bar moved, so the parent does not scroll in its place.
    event->accept();
}

} // namespace lv
