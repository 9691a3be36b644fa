/*
 * Paints a remote cursor image as a see-through overlay, working out its position and size afresh
 * from the cursor, canvas and display models. placement() is the single source of that geometry:
 * refresh() uses it to find what to repaint, paintEvent() to draw and cursorRect() to report.
 * Model and flag changes reach refresh(), which compares the result with the last rectangle and
 * image key, so these two fields must stay in step with the updates it schedules.
 */
#include "desktop/session/cursor_paint.h"

#include "desktop/session/image_painter.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/display/predefined_cursor.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"

#include <QPaintEvent>
#include <QPainter>

namespace lv {

CursorPaint::CursorPaint(FFI *ffi, std::shared_ptr<reactive::Rx<bool>> zoomCursor, QWidget *parent)
    : QWidget(parent)
    , m_ffi(ffi)
    , m_zoomCursor(std::move(zoomCursor))
{
    setObjectName(QStringLiteral("CursorPaint"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (m_ffi) {
        connect(m_ffi->cursorModel, &CursorModel::changed, this, &CursorPaint::refresh);
        connect(m_ffi->canvasModel, &CanvasModel::changed, this, &CursorPaint::refresh);
    }
    if (m_zoomCursor)
        m_zoomCursor->subscribe(this, [this] { refresh(); });
}

std::optional<CursorPaint::Placement> CursorPaint::placement() const
{
    // The guarded pointer turns null when the session object is destroyed, so it is checked on
    // each call.
    if (!m_ffi)
        return std::nullopt;
    const CursorModel &cursor = *m_ffi->cursorModel;
    const CanvasModel &canvas = *m_ffi->canvasModel;
    // Without a shape of the peer the built-in default is drawn, held at its centre.
    const QImage *image = cursor.image() && !cursor.image()->isNull() ? &*cursor.image() : nullptr;
    double hotx = cursor.hotx();
    double hoty = cursor.hoty();
    if (!image) {
        const PredefinedCursor &fallback = preDefaultCursor();
        if (!fallback.image || fallback.image->isNull())
            return std::nullopt;
        image = &*fallback.image;
        hotx = image->width() / 2.0;
        hoty = image->height() / 2.0;
    }
    const double s = canvas.scale();
    const bool original = canvas.viewStyle().style == QLatin1String("original");
    double cx = canvas.x();
    double cy = canvas.y();
    // An offset of zero or more is kept. With a rect 2000 wide, s 1 and scrollX() 0.25, an offset
    // below 0 becomes -500.
    if (original && canvas.scrollStyle() == ScrollStyle::scrollbar) {
        const std::optional<QRectF> rect = m_ffi->ffiModel->rect();
        if (!rect) {
            qDebug("unreachable! The displays rect is null.");
            return std::nullopt;
        }
        // Scrolled: the offset follows the scroll views rather than the centring.
        if (cx < 0)
            cx = -(rect->width() * s) * canvas.scrollX();
        if (cy < 0)
            cy = -(rect->height() * s) * canvas.scrollY();
    }
    Placement p;
    p.image = image;
    const double rx = cursor.x() - cursor.originX() - hotx;
    const double ry = cursor.y() - cursor.originY() - hoty;
    // Apart from truncation, both branches put the corner at rx * s + cx. Here ImagePainter
    // multiplies the position by the scale, so the offset is divided first: rx 100, s 0.5 and cx
    // 20 give 140, drawn at 70. The other branch gives 70 directly and leaves the image unscaled.
    if ((m_zoomCursor && m_zoomCursor->value()) || original) {
        if (s == 0)
            return std::nullopt;
        p.scale = s;
        p.x = rx + cx / s;
        p.y = ry + cy / s;
    } else {
        p.scale = 1;
        p.x = rx * s + cx;
        p.y = ry * s + cy;
    }
    return p;
}

QRectF CursorPaint::cursorRect() const
{
    const auto p = placement();
    return p ? ImagePainter(p->image, p->x, p->y, p->scale).targetRect() : QRectF();
}

void CursorPaint::refresh()
{
    const auto p = placement();
    const QRectF now = p ? ImagePainter(p->image, p->x, p->y, p->scale).targetRect() : QRectF();
    // A new image of the same size at the same place leaves the rectangle equal; the cache key
    // tells the two apart.
    const qint64 key = p ? p->image->cacheKey() : 0;
    if (now == m_lastRect && key == m_lastKey)
        return;
    m_lastKey = key;
    // One pixel around for the smoothing of a scaled cursor.
    const QRect dirty = now.united(m_lastRect).toAlignedRect().adjusted(-1, -1, 1, 1);
    // Stored only after dirty is computed, which needs the old rectangle to erase the old image.
    m_lastRect = now;
    update(dirty);
}

void CursorPaint::paintEvent(QPaintEvent *)
{
    const auto p = placement();
    if (!p)
        return;
    QPainter painter(this);
    ImagePainter(p->image, p->x, p->y, p->scale).paint(painter);
}

} // namespace lv
