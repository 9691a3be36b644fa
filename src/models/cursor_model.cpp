/*
 * Tracks the remote cursor of a session: its position in remote display coordinates, its current
 * shape, and the conversion from window coordinates. Local pointer moves and pan gestures are
 * checked, converted and limited to the display, then leave through moveMouseRequested, while
 * positions reported by the peer only update the model. Shapes arrive separately from the id that
 * selects them, so both updateCursorData and updateCursorId look the current id up in the two
 * shape caches. Conversions depend on the canvas offset and scale and on originX and originY,
 * which must describe the same display.
 */
#include "models/cursor_model.h"

#include "common/json_fields.h"
#include "common/window_context.h"
#include "models/canvas_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/state_model.h"
#include "native/custom_cursor.h"
#include "reactive/tasks.h"
#include "utils/frame_decoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>

#include <cmath>

namespace lv {

namespace {

// A number sent as decimal text (or, leniently, as a JSON number).
double decimalOf(const QJsonObject &evt, const char *key)
{
    // A missing key is neither a number nor a string and throws. Text such as "nan" or "inf"
    // parses as a double, so the finite check is what keeps it out of the coordinates.
    const QJsonValue v = evt.value(QLatin1String(key));
    if (v.isDouble())
        return v.toDouble();
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!v.isString() || !ok || !std::isfinite(d))
        throw SessionEventError(QStringLiteral("\"%1\" is not a number").arg(key).toStdString());
    return d;
}

int integerOf(const QJsonObject &evt, const char *key)
{
    // Takes a JSON integer or decimal text such as "32"; a value that is neither throws, so no
    // default size slips through.
    const QJsonValue v = evt.value(QLatin1String(key));
    const std::optional<int> number = exactInteger<int>(v);
    bool ok = number.has_value();
    int i = number.value_or(0);
    if (!ok && v.isString())
        i = v.toString().trimmed().toInt(&ok, 10);
    if (!ok)
        throw SessionEventError(QStringLiteral("\"%1\" is not an integer").arg(key).toStdString());
    return i;
}

// The "colors" byte list; none when it is not a list of bytes.
std::optional<QByteArray> colorBytes(const QJsonValue &value, qint64 expected)
{
    QJsonArray list;
    if (value.isArray()) {
        list = value.toArray();
    } else if (value.isString()) {
        // The list may also come as JSON text inside a string, which is parsed to the same array
        // form.
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (!doc.isArray())
            return std::nullopt;
        list = doc.array();
    } else {
        return std::nullopt;
    }
    // Counted before anything is allocated for the pixels.
    if (list.size() != expected)
        return std::nullopt;
    QByteArray bytes(qsizetype(expected), Qt::Uninitialized);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const std::optional<quint8> b = exactInteger<quint8>(list.at(i));
        if (!b)
            return std::nullopt;
        bytes[i] = char(*b);
    }
    return bytes;
}

// Points on the edges count as inside: x = 100 is within a rectangle from 0 to 100.
bool insideInclusive(const QRectF &r, QPointF p)
{
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}

// std::clamp needs its lower bound not to exceed the upper, so the rectangle must not have a
// negative width or height.
QPointF clampInto(const QRectF &r, QPointF p)
{
    return {std::clamp(p.x(), r.left(), r.right()), std::clamp(p.y(), r.top(), r.bottom())};
}

} // namespace

CursorModel::CursorModel(FFI *parent)
    : m_parent(parent)
{}

double CursorModel::scale() const
{
    return m_parent ? m_parent->canvasModel->scale : 1.0;
}

double CursorModel::devicePixelRatio() const
{
    return m_parent ? m_parent->canvasModel->devicePixelRatio : 1.0;
}

// The part of the remote display now on screen, in remote coordinates. With origin 0, a canvas
// offset of -200, scale 2 and a width of 800, it runs from 100 to 500. The scale must not be zero.
QRectF CursorModel::getVisibleRect() const
{
    QSizeF area(0, 0);
    double cx = 0;
    double cy = 0;
    if (m_parent) {
        area = m_parent->canvasModel->getSize();
        cx = m_parent->canvasModel->x;
        cy = m_parent->canvasModel->y;
    }
    const double s = scale();
    const double left = originX - cx / s;
    const double top = originY - cy / s;
    return QRectF(QPointF(left, top), QPointF(left + area.width() / s, top + area.height() / s));
}

std::optional<QPointF> CursorModel::getRemotePosInRect(QPointF local) const
{
    if (!m_parent)
        return std::nullopt;
    const CanvasModel &canvas = *m_parent->canvasModel;
    const double s = canvas.scale;
    const double a = canvas.getAdjustY();
    // Undoes the canvas offset, then the scale, then adds the display origin: local x 300 with
    // offset -200, scale 2 and origin 0 gives 250. The vertical axis also takes off the canvas's
    // adjustment.
    const QPointF remote((local.x() - canvas.x) / s + originX,
                         (local.y() - canvas.y - a) / s + originY);
    if (!insideInclusive(getVisibleRect(), remote))
        return std::nullopt;
    // The view can reach beyond the display, so being visible is not enough; without a known
    // display rectangle this second check is skipped.
    if (const auto rect = m_parent->ffiModel->rect(); rect && !insideInclusive(*rect, remote))
        return std::nullopt;
    return remote;
}

// Returns false and leaves the cursor in place when the point is blocked or maps outside the view
// or display. gestureBlocked tells the two apart: it is true only for the blocked case.
bool CursorModel::move(double lx, double ly)
{
    if (shouldBlock(lx, ly)) {
        gestureBlocked = true;
        return false;
    }
    gestureBlocked = false;
    const auto remote = getRemotePosInRect(QPointF(lx, ly));
    if (!remote)
        return false;
    x = remote->x();
    y = remote->y();
    emit changed();
    emit moveMouseRequested(x, y);
    return true;
}

// Puts the cursor at the remote point under the window's top-left corner, without asking for a
// mouse move on the peer.
void CursorModel::moveLocal()
{
    if (!m_parent)
        return;
    const CanvasModel &canvas = *m_parent->canvasModel;
    x = (0 - canvas.x) / canvas.scale + originX;
    y = (0 - canvas.y) / canvas.scale + originY;
    emit changed();
}

QCoro::Task<void> CursorModel::updatePan(QPointF delta, QPointF localPosition, bool touchMode)
{
    if (!m_parent)
        co_return;
    const std::optional<QRectF> d = m_parent->ffiModel->rect();
    const double s = scale();
    if (touchMode) {
        // A finger dragged past this window's edge moves the peer's mouse in the session window
        // of the same peer that lies under it; this window's cursor stays where it was.
        const double ratio = devicePixelRatio();
        const double lx = localPosition.x();
        const double ly = localPosition.y();
        // The frame is divided by the device pixel ratio because the touch position is in logical
        // pixels: a frame 1600 wide at ratio 2 ends at 800, so a finger at 900 is outside. If no
        // other window is found there, normal touch handling follows.
        if (!otherWindowCoords.isEmpty() && windowFrame &&
            !(lx >= 0 && lx <= windowFrame->width() / ratio && ly >= 0 &&
              ly <= windowFrame->height() / ratio)) {
            if (const auto other = InputModel::findRemoteCoords(otherWindowCoords, lx, ly, ratio)) {
                const double k = other->canvas.scale;
                // The scale is a divisor below, so a zero, negative or non-finite one sends
                // nothing, and the gesture still ends here.
                if (k > 0 && std::isfinite(k)) {
                    // The other window's top-left relative to this one, in logical pixels.
                    const QPointF at(lx - other->relativeOffset.x() / ratio,
                                     ly - other->relativeOffset.y() / ratio);
                    emit moveMouseRequested(at.x() / k + other->cursor.offset.x(),
                                            at.y() / k + other->cursor.offset.y());
                    emit changed();
                }
                co_return;
            }
        }
        if (!d)
            co_return;
        QPointF target(x + delta.x() / s, y + delta.y() / s);
        // One axis inside is enough, so dragging past one edge slides along it: for a display from
        // (0, 0) to (1920, 1080), (-5, 100) becomes (0, 100), while (-5, -5) is dropped. The
        // visible area is then applied in the same way.
        const bool inD = (target.x() >= d->left() && target.x() <= d->right()) ||
                         (target.y() >= d->top() && target.y() <= d->bottom());
        if (!inD)
            co_return;
        target = clampInto(*d, target);
        const QRectF v = getVisibleRect();
        const bool inV = (target.x() >= v.left() && target.x() <= v.right()) ||
                         (target.y() >= v.top() && target.y() <= v.bottom());
        if (!inV)
            co_return;
        target = clampInto(v, target);
        x = target.x();
        y = target.y();
        emit moveMouseRequested(x, y);
        emit changed();
        co_return;
    }

    if (!m_parent->imageModel->image())
        co_return;
    double dx = delta.x() / s;
    double dy = delta.y() / s;
    const QRectF v = getVisibleRect();
    const QPointF vc = v.center();
    const double dWidth = d ? d->width() : 1280;
    const double dHeight = d ? d->height() : 720;
    bool followX = false;
    bool followY = false;
    if (dx > 0) {
        // r is the width still hidden beyond the view's right edge. If the step passes the view's
        // centre and r is positive, the view follows and the step is capped at r; otherwise the
        // cursor moves alone, up to the visible edge. For a view of 0 to 960 on a 1920 wide
        // display at origin 0, x = 500 with dx = 5 follows, since 505 > 480 and r = 960. The other
        // directions mirror this.
        const double r = originX + dWidth - std::round(v.right());
        followX = x + dx > vc.x() && r > 0;
        dx = followX ? std::min(dx, r) : std::min(dx, v.right() - x);
    } else if (dx < 0) {
        const double r = originX - std::round(v.left());
        followX = x + dx < vc.x() && r < 0;
        dx = followX ? std::max(dx, r) : std::max(dx, v.left() - x);
    }
    if (dy > 0) {
        const double r = originY + dHeight - std::round(v.bottom());
        followY = y + dy > vc.y() && r > 0;
        dy = followY ? std::min(dy, r) : std::min(dy, v.bottom() - y);
    } else if (dy < 0) {
        const double r = originY - std::round(v.top());
        followY = y + dy < vc.y() && r < 0;
        dy = followY ? std::max(dy, r) : std::max(dy, v.top() - y);
    }
    if ((dx == 0 && dy == 0) || !d)
        co_return;
    const QPointF target(x + dx, y + dy);
    // pointInRemoteRect, when set, may adjust or refuse the target; without it the target is
    // clamped to the display.
    const std::optional<QPointF> p =
        pointInRemoteRect ? pointInRemoteRect(*d, target) : std::optional(clampInto(*d, target));
    if (!p)
        co_return;
    const QPointF old(x, y);
    x = p->x();
    y = p->y();
    CanvasModel &canvas = *m_parent->canvasModel;
    // Pans against the cursor by the distance travelled after clamping, converted to screen
    // pixels: 5 remote pixels at scale 2 pan by -10, which keeps the cursor at the same spot on
    // screen.
    if (followX && x != old.x())
        canvas.panX(-(x - old.x()) * s);
    if (followY && y != old.y())
        canvas.panY(-(y - old.y()) * s);
    emit moveMouseRequested(x, y);
    emit changed();
}

// Takes window coordinates. toolsRect blocks only in touch mode, whereas blockAll and blockedRects
// apply in both modes.
bool CursorModel::shouldBlock(double lx, double ly) const
{
    if (blockAll)
        return true;
    const QPointF p(lx, ly);
    for (const QRectF &r : blockedRects)
        if (insideInclusive(r, p))
            return true;
    return m_parent && m_parent->ffiModel->touchMode() && toolsRect &&
           insideInclusive(*toolsRect, p);
}

void CursorModel::clearRemoteWindowCoords()
{
    windowFrame.reset();
    otherWindowCoords.clear();
}

QCoro::Task<void> CursorModel::trySetRemoteWindowCoords()
{
    // The model can be deleted during either co_await, so self is tested before a member is read
    // again.
    QPointer<CursorModel> self = this;
    co_await reactive::delay(std::chrono::milliseconds(0));
    if (!self || !m_parent)
        co_return;
    const auto fetched = co_await InputModel::fillRemoteCoordsAndGetCurFrame(&m_parent->context());
    if (!self)
        co_return;
    if (fetched) {
        windowFrame = fetched->frame;
        otherWindowCoords = fetched->coords;
    } else {
        // A failed fetch also drops the old geometry, so updatePan does not aim at windows by
        // outdated positions.
        windowFrame.reset();
        otherWindowCoords.clear();
    }
}

void CursorModel::updateDisplayOrigin(double ox, double oy, bool updateCursorPos)
{
    originX = ox;
    originY = oy;
    if (updateCursorPos) {
        x = ox + 1;
        y = oy + 1;
        emit moveMouseRequested(ox, oy);
    }
    if (m_parent)
        m_parent->canvasModel->resetOffset();
    emit changed();
}

// Emits only changed(), not moveMouseRequested, so a position reported by the peer is not sent
// back to it.
void CursorModel::updateCursorPosition(const QJsonObject &evt, const QString &peer)
{
    // Reports in the first two seconds of a connection are not the peer moving its mouse.
    if (!isConnIn2Secs()) {
        localHasMouse = false;
        peerMovedAt = QDateTime::currentDateTimeUtc();
    }
    x = decimalOf(evt, "x");
    y = decimalOf(evt, "y");
    if (m_parent)
        if (auto moved = RemoteCursorMovedState::tryFind(m_parent->context().registry(), peer))
            moved->set(true);
    emit changed();
}

bool CursorModel::isConnIn2Secs()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The first report starts the clock and itself counts as within the period; clear() resets it
    // for the next connection.
    if (!firstPositionAt) {
        firstPositionAt = now;
        return true;
    }
    return firstPositionAt->secsTo(now) < 2;
}

// True for one second after the last peer movement that updateCursorPosition recorded.
bool CursorModel::isPeerControlProtected() const
{
    return peerMovedAt.msecsTo(QDateTime::currentDateTimeUtc()) < 1000;
}

void CursorModel::updateCursorData(const QJsonObject &evt)
{
    const QString shapeId = evt.value(QLatin1String("id")).toVariant().toString();
    const double hx = decimalOf(evt, "hotx");
    const double hy = decimalOf(evt, "hoty");
    const int width = integerOf(evt, "width");
    const int height = integerOf(evt, "height");
    // Dimensions are capped before the byte count is taken or anything allocated.
    if (width < 1 || height < 1 || width > kMaxCursorSide || height > kMaxCursorSide) {
        qCDebug(lcSession) << "cursor shape" << shapeId << "of" << width << "x" << height
                           << "skipped";
        return;
    }
    // Four bytes per pixel, multiplied in 64 bits: a 32 x 32 shape needs a list of exactly 4096
    // entries.
    const std::optional<QByteArray> bytes =
        colorBytes(evt.value(QLatin1String("colors")), qint64(width) * height * 4);
    if (!bytes) {
        qCDebug(lcSession) << "cursor shape" << shapeId << "with malformed pixels skipped";
        return;
    }
    const std::optional<QImage> decoded = decodeImageFromPixels(*bytes, width, height);
    if (!decoded)
        return;

    // Both caches are filled only after decoding succeeds, so a rejected shape leaves earlier
    // entries and the current image as they were.
    cursorDataById.insert(shapeId, CursorData(peerId, shapeId, *decoded, 1.0, toBgraBytes(*decoded),
                                              hx, hy, width, height));
    imagesById.insert(shapeId, CachedImage{*decoded, hx, hy});

    // The dispatcher set `id` before the shape arrived; make it current if it is this one.
    if (const auto it = cursorDataById.constFind(id); it != cursorDataById.cend())
        cache = *it;
    else
        cache.reset();
    // Looks up the current id rather than shapeId, so a shape that arrives for another id is
    // cached without replacing the one shown.
    if (const auto it = imagesById.constFind(id); it != imagesById.cend()) {
        image = it->image;
        hotx = it->hotx;
        hoty = it->hoty;
        emit changed();
    }
}

void CursorModel::updateCursorId()
{
    const auto data = cursorDataById.constFind(id);
    if (data != cursorDataById.cend())
        cache = *data;
    else
        cache.reset();
    const auto found = imagesById.constFind(id);
    // The shape has not arrived yet: the previous image and hotspot stay, and updateCursorData
    // completes the switch when it does.
    if (found == imagesById.cend()) {
        qCWarning(lcSession).noquote()
            << QStringLiteral("WARNING: updateCursorId %1, cache is %2. without notifyListeners()")
                   .arg(id, cache ? QStringLiteral("not null") : QStringLiteral("null"));
        return;
    }
    image = found->image;
    hotx = found->hotx;
    hoty = found->hoty;
    emit changed();
}

// Empties only the image cache; cursorDataById keeps its entries until clear() removes them.
void CursorModel::disposeImages()
{
    imagesById.clear();
}

void CursorModel::clear()
{
    x = -10000;
    image.reset();
    firstPositionAt.reset();
    localHasMouse = true;
    disposeImages();
    // Iterates over a copy, so a change to registeredKeys during the deletions cannot disturb the
    // loop.
    const QSet<QString> keys = registeredKeys;
    for (const QString &key : keys) {
        qCDebug(lcSession).noquote() << "deleting cursor with key" << key;
        if (m_parent)
            CustomCursors::of(m_parent->context()).deleteCursor(key);
    }
    registeredKeys.clear();
    cache.reset();
    cursorDataById.clear();
    emit changed();
}

} // namespace lv
