/*
 * Tracks the peer's pointer and shape for one session and converts between local points and remote
 * coordinates, using the canvas offset and scale plus the display origin. Peer events fill two
 * caches keyed by shape id, and the entries of the current id are copied into the members used for
 * painting and for native cursors. Touch moves and pans go the other way: they are checked against
 * the displays and the visible area, stored here and sent out through moveMouseRequested(). The id
 * has to be set before updateCursorId() runs, because the lookup uses m_id.
 */
#include "models/display/cursor_model.h"

#include "context/json_fields.h"
#include "context/window_context.h"
#include "models/display/canvas_model.h"
#include "models/display/custom_cursor.h"
#include "models/display/frame_decoder.h"
#include "models/display/image_model.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "reactive/assign.h"
#include "reactive/clock.h"
#include "reactive/tasks.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace lv {

namespace {

// A number sent as decimal text (or, leniently, as a JSON number).
double decimalOf(const QJsonObject &evt, const char *key)
{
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
    const QJsonValue v = evt.value(QLatin1String(key));
    const std::optional<int> number = exactInteger<int>(v);
    bool ok = number.has_value();
    int i = number.value_or(0);
    // Text is the fallback when the value is not an exact integer; "32" passes, while "32.5" or a
    // missing key throws.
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
        const std::optional<QJsonArray> decoded = arrayFromText(value.toString());
        if (!decoded)
            return std::nullopt;
        list = *decoded;
    } else {
        return std::nullopt;
    }
    // Counted before anything is allocated for the pixels.
    if (list.size() != expected)
        return std::nullopt;
    // The buffer starts uninitialized, which is fine because the count check above makes the loop
    // write each byte before it is returned.
    QByteArray bytes(qsizetype(expected), Qt::Uninitialized);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const std::optional<quint8> b = exactInteger<quint8>(list.at(i));
        if (!b)
            return std::nullopt;
        bytes[i] = char(*b);
    }
    return bytes;
}

bool insideInclusive(const QRectF &r, QPointF p)
{
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}

// std::clamp needs the lower bound not to exceed the upper one, so the rectangle must not have a
// negative width or height.
QPointF clampInto(const QRectF &r, QPointF p)
{
    return {std::clamp(p.x(), r.left(), r.right()), std::clamp(p.y(), r.top(), r.bottom())};
}

} // namespace

// The 3000 seconds lie far beyond the one-second window of isPeerControlProtected(), so a new
// session starts unprotected.
CursorModel::CursorModel(FFI *parent)
    : m_parent(parent)
    // Long ago: the peer's own user is not moving the mouse.
    , m_peerMovedAt(Clock::current().now().addSecs(-3000))
{}

// Like the setters below, this emits changed() only when the value really differs, so setting the
// same value again does not wake listeners.
void CursorModel::setImage(const std::optional<QImage> &image)
{
    if (reactive::assignIfChanged(m_image, image))
        emit changed();
}

void CursorModel::setX(double x)
{
    if (reactive::assignIfChanged(m_x, x))
        emit changed();
}

void CursorModel::setY(double y)
{
    if (reactive::assignIfChanged(m_y, y))
        emit changed();
}

void CursorModel::setId(const QString &id)
{
    if (reactive::assignIfChanged(m_id, id))
        emit changed();
}

void CursorModel::setHotx(double hotx)
{
    if (reactive::assignIfChanged(m_hotx, hotx))
        emit changed();
}

void CursorModel::setHoty(double hoty)
{
    if (reactive::assignIfChanged(m_hoty, hoty))
        emit changed();
}

void CursorModel::setOriginX(double originX)
{
    if (reactive::assignIfChanged(m_originX, originX))
        emit changed();
}

void CursorModel::setOriginY(double originY)
{
    if (reactive::assignIfChanged(m_originY, originY))
        emit changed();
}

void CursorModel::setWindowFrame(const std::optional<QRectF> &windowFrame)
{
    if (reactive::assignIfChanged(m_windowFrame, windowFrame))
        emit changed();
}

void CursorModel::setOtherWindowCoords(const QList<RemoteWindowCoords> &otherWindowCoords)
{
    if (reactive::assignIfChanged(m_otherWindowCoords, otherWindowCoords))
        emit changed();
}

void CursorModel::setLocalHasMouse(bool localHasMouse)
{
    if (reactive::assignIfChanged(m_localHasMouse, localHasMouse))
        emit changed();
}

void CursorModel::setPeerMovedAt(const QDateTime &peerMovedAt)
{
    if (reactive::assignIfChanged(m_peerMovedAt, peerMovedAt))
        emit changed();
}

void CursorModel::setPeerId(const QString &peerId)
{
    if (reactive::assignIfChanged(m_peerId, peerId))
        emit changed();
}

void CursorModel::setBlockedRects(const QList<QRectF> &blockedRects)
{
    if (reactive::assignIfChanged(m_blockedRects, blockedRects))
        emit changed();
}

void CursorModel::setBlockAll(bool blockAll)
{
    if (reactive::assignIfChanged(m_blockAll, blockAll))
        emit changed();
}

double CursorModel::scale() const
{
    return m_parent ? m_parent->canvasModel->scale() : 1.0;
}

double CursorModel::devicePixelRatio() const
{
    return m_parent ? m_parent->canvasModel->devicePixelRatio() : 1.0;
}

// The canvas area in remote coordinates. With origin 0, canvas x -100, scale 0.5 and an area 800
// wide, the left edge is 200 and the right edge 200 + 1600 = 1800. Without a parent the area is
// empty and sits at the origin.
QRectF CursorModel::getVisibleRect() const
{
    QSizeF area(0, 0);
    double cx = 0;
    double cy = 0;
    if (m_parent) {
        area = m_parent->canvasModel->getSize();
        cx = m_parent->canvasModel->x();
        cy = m_parent->canvasModel->y();
    }
    const double s = scale();
    const double left = m_originX - cx / s;
    const double top = m_originY - cy / s;
    return QRectF(QPointF(left, top), QPointF(left + area.width() / s, top + area.height() / s));
}

// Undoes the canvas offset, then the scale, then adds the display origin: local x 300 with canvas
// x 100, scale 0.5 and origin 1920 gives 400 + 1920 = 2320. The vertical axis also takes off
// getAdjustY(). While the displays rectangle is unknown, only the visible area limits the result.
std::optional<QPointF> CursorModel::getRemotePosInRect(QPointF local) const
{
    if (!m_parent)
        return std::nullopt;
    const CanvasModel &canvas = *m_parent->canvasModel;
    const double s = canvas.scale();
    const double a = canvas.getAdjustY();
    const QPointF remote((local.x() - canvas.x()) / s + m_originX,
                         (local.y() - canvas.y() - a) / s + m_originY);
    if (!insideInclusive(getVisibleRect(), remote))
        return std::nullopt;
    if (const auto rect = m_parent->ffiModel->rect(); rect && !insideInclusive(*rect, remote))
        return std::nullopt;
    return remote;
}

bool CursorModel::move(double lx, double ly)
{
    if (shouldBlock(lx, ly)) {
        m_gestureBlocked = true;
        return false;
    }
    // Cleared before the position check, so a false result with this flag unset means the point
    // missed the picture rather than hit a blocked region.
    m_gestureBlocked = false;
    const auto remote = getRemotePosInRect(QPointF(lx, ly));
    if (!remote)
        return false;
    m_x = remote->x();
    m_y = remote->y();
    emit changed();
    emit moveMouseRequested(m_x, m_y);
    return true;
}

// Puts the cursor at the remote point under the canvas's local (0, 0), the same corner
// getVisibleRect() starts from. No mouse move is requested, so the peer's pointer stays where it
// is.
void CursorModel::moveLocal()
{
    if (!m_parent)
        return;
    const CanvasModel &canvas = *m_parent->canvasModel;
    m_x = (0 - canvas.x()) / canvas.scale() + m_originX;
    m_y = (0 - canvas.y()) / canvas.scale() + m_originY;
    emit changed();
}

// The delta arrives in local pixels and is divided by the scale to get remote ones. Touch mode
// moves the cursor without panning the canvas; the other mode pans the canvas along once the
// cursor passes the middle of the view.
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
        // The frame is divided by the pixel ratio to compare it with the logical local position: a
        // frame 1600 wide at ratio 2 ends at local x 800.
        const double lx = localPosition.x();
        const double ly = localPosition.y();
        if (!m_otherWindowCoords.isEmpty() && m_windowFrame &&
            !(lx >= 0 && lx <= m_windowFrame->width() / ratio && ly >= 0 &&
              ly <= m_windowFrame->height() / ratio)) {
            // Once another window is found the pan ends here, even if its scale is unusable. If
            // none is found, the code falls through and moves this window's own cursor.
            if (const auto other =
                    InputModel::findRemoteCoords(m_otherWindowCoords, lx, ly, ratio)) {
                const double k = other->canvas.scale;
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
        QPointF target(m_x + delta.x() / s, m_y + delta.y() / s);
        // One axis in range is enough, so a drag slides along an edge. With displays of 1920x1080
        // at the origin, (2000, 500) is clamped to (1920, 500), while (2000, 1200) misses on both
        // axes and is dropped.
        const bool inD = (target.x() >= d->left() && target.x() <= d->right()) ||
                         (target.y() >= d->top() && target.y() <= d->bottom());
        if (!inD)
            co_return;
        target = clampInto(*d, target);
        // The same test and clamp are repeated against the visible area, so the cursor cannot be
        // dragged out of view while more of the display lies beyond the window edge.
        const QRectF v = getVisibleRect();
        const bool inV = (target.x() >= v.left() && target.x() <= v.right()) ||
                         (target.y() >= v.top() && target.y() <= v.bottom());
        if (!inV)
            co_return;
        target = clampInto(v, target);
        m_x = target.x();
        m_y = target.y();
        emit moveMouseRequested(m_x, m_y);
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
        // r is how much of the picture is still hidden past the right edge. Rounding the edge
        // keeps a fraction of a pixel from counting as hidden: 1919.7 of 1920 leaves r at 0.
        const double r = m_originX + dWidth - std::round(v.right());
        followX = m_x + dx > vc.x() && r > 0;
        // With the view at 0 to 800 of 1920 and the cursor at 390, a dx of 20 passes the centre at
        // 400, so the canvas follows and dx is limited by r = 1120. When not following, dx stops
        // at the visible edge: from 790, a step of 20 becomes 10.
        dx = followX ? std::min(dx, r) : std::min(dx, v.right() - m_x);
    } else if (dx < 0) {
        // Mirror of the case above: r and dx are negative here, so max() picks the shorter step.
        const double r = m_originX - std::round(v.left());
        followX = m_x + dx < vc.x() && r < 0;
        dx = followX ? std::max(dx, r) : std::max(dx, v.left() - m_x);
    }
    if (dy > 0) {
        const double r = m_originY + dHeight - std::round(v.bottom());
        followY = m_y + dy > vc.y() && r > 0;
        dy = followY ? std::min(dy, r) : std::min(dy, v.bottom() - m_y);
    } else if (dy < 0) {
        const double r = m_originY - std::round(v.top());
        followY = m_y + dy < vc.y() && r < 0;
        dy = followY ? std::max(dy, r) : std::max(dy, v.top() - m_y);
    }
    // Nothing is sent when both steps were cut to zero, or while the displays rectangle is
    // unknown.
    if ((dx == 0 && dy == 0) || !d)
        co_return;
    const QPointF target(m_x + dx, m_y + dy);
    const std::optional<QPointF> p = m_pointInRemoteRect ? m_pointInRemoteRect(*d, target)
                                                         : std::optional(clampInto(*d, target));
    // The snap function may refuse a target; the cursor, the canvas and the remote mouse then all
    // stay put.
    if (!p)
        co_return;
    const QPointF old(m_x, m_y);
    m_x = p->x();
    m_y = p->y();
    CanvasModel &canvas = *m_parent->canvasModel;
    // The pan uses the distance the cursor really moved after snapping, not the requested dx, and
    // converts it back to local pixels: a move of 20 at scale 0.5 pans by -10.
    if (followX && m_x != old.x())
        canvas.panX(-(m_x - old.x()) * s);
    if (followY && m_y != old.y())
        canvas.panY(-(m_y - old.y()) * s);
    emit moveMouseRequested(m_x, m_y);
    emit changed();
}

// The tools rectangle blocks in touch mode only, whereas blockAll and the blocked rectangles apply
// in either mode. Edges count as blocked.
bool CursorModel::shouldBlock(double lx, double ly) const
{
    if (m_blockAll)
        return true;
    const QPointF p(lx, ly);
    for (const QRectF &r : m_blockedRects)
        if (insideInclusive(r, p))
            return true;
    return m_parent && m_parent->ffiModel->touchMode() && m_toolsRect &&
           insideInclusive(*m_toolsRect, p);
}

void CursorModel::clearRemoteWindowCoords()
{
    m_windowFrame.reset();
    m_otherWindowCoords.clear();
}

QCoro::Task<void> CursorModel::trySetRemoteWindowCoords()
{
    // The model can be destroyed while the coroutine is suspended, so self is tested after each
    // wait before a member is touched.
    QPointer<CursorModel> self = this;
    co_await reactive::delay(std::chrono::milliseconds(0));
    if (!self || !m_parent)
        co_return;
    const auto fetched = co_await InputModel::fillRemoteCoordsAndGetCurFrame(&m_parent->context());
    if (!self)
        co_return;
    if (fetched) {
        m_windowFrame = fetched->frame;
        m_otherWindowCoords = fetched->coords;
    } else {
        m_windowFrame.reset();
        m_otherWindowCoords.clear();
    }
}

void CursorModel::updateDisplayOrigin(double x, double y, bool updateCursorPos)
{
    m_originX = x;
    m_originY = y;
    if (updateCursorPos) {
        m_x = x + 1;
        m_y = y + 1;
        emit moveMouseRequested(x, y);
    }
    // The canvas is reset after the new origin is stored and before changed(), so listeners see
    // both updated.
    if (m_parent)
        m_parent->canvasModel->resetOffset();
    emit changed();
}

void CursorModel::updateCursorPosition(const QJsonObject &evt, const QString &peerId)
{
    // Reports in the first two seconds of a connection are not the peer moving its mouse.
    if (!isConnIn2Secs()) {
        m_localHasMouse = false;
        m_peerMovedAt = Clock::current().now();
    }
    m_x = decimalOf(evt, "x");
    m_y = decimalOf(evt, "y");
    // The moved state is only looked up, so nothing is created for a peer that has no entry.
    if (m_parent)
        if (auto moved = RemoteCursorMovedState::tryFind(m_parent->context().registry(), peerId))
            moved->set(true);
    emit changed();
}

// The first call has a side effect: it records the time and answers true. secsTo() gives whole
// seconds, so 1.9 s still counts as 1 and the period ends at 2. clear() forgets the time, and the
// next report starts a new period.
bool CursorModel::isConnIn2Secs()
{
    const QDateTime now = Clock::current().now();
    if (!m_firstPositionAt) {
        m_firstPositionAt = now;
        return true;
    }
    return m_firstPositionAt->secsTo(now) < 2;
}

// True for less than a second after the recorded move: 999 ms is protected, 1000 ms is not.
bool CursorModel::isPeerControlProtected() const
{
    return m_peerMovedAt.msecsTo(Clock::current().now()) < 1000;
}

void CursorModel::updateCursorData(const QJsonObject &evt)
{
    // Going through a variant accepts the id as a JSON number or as text. The numbers are parsed
    // before either cache is touched, so a throw leaves the stored shapes as they were.
    const QString shapeId = evt.value(QLatin1String("id")).toVariant().toString();
    const double hotx = decimalOf(evt, "hotx");
    const double hoty = decimalOf(evt, "hoty");
    const int width = integerOf(evt, "width");
    const int height = integerOf(evt, "height");
    // Dimensions are capped before the byte count is taken or anything allocated.
    if (width < 1 || height < 1 || width > kMaxCursorSide || height > kMaxCursorSide) {
        qCDebug(lcSession) << "cursor shape" << shapeId << "of" << width << "x" << height
                           << "skipped";
        return;
    }
    // Four bytes per pixel are expected, so a 32x32 shape needs exactly 4096 entries. The
    // multiplication is done in 64 bits.
    const std::optional<QByteArray> bytes =
        colorBytes(evt.value(QLatin1String("colors")), qint64(width) * height * 4);
    if (!bytes) {
        qCDebug(lcSession) << "cursor shape" << shapeId << "with malformed pixels skipped";
        return;
    }
    const std::optional<QImage> decoded = decodeImageFromPixels(*bytes, width, height);
    if (!decoded)
        return;

    // The record takes m_peerId as it is now, and native cursor keys begin with it, so the peer id
    // must be set before shapes arrive. A shape with a known id replaces the old entry in both
    // caches.
    m_cursorDataById.insert(shapeId, CursorData(m_peerId, shapeId, *decoded, 1.0,
                                                toBgraBytes(*decoded), hotx, hoty, width, height));
    m_imagesById.insert(shapeId, CachedImage{*decoded, hotx, hoty});

    // The dispatcher set `id` before the shape arrived; make it current if it is this one.
    if (const auto it = m_cursorDataById.constFind(m_id); it != m_cursorDataById.cend())
        m_cache = *it;
    else
        m_cache.reset();
    // If the current id has no picture yet, the previous picture and hot spot stay in place and
    // nothing is announced.
    if (const auto it = m_imagesById.constFind(m_id); it != m_imagesById.cend()) {
        m_image = it->image;
        m_hotx = it->hotx;
        m_hoty = it->hoty;
        emit changed();
    }
}

// m_cache is a copy of the stored record, so bytes scaled through mutableCache() never reach the
// map, and selecting a shape again starts from the stored scale. For an unknown id the record is
// dropped, but the old picture and hot spot remain and changed() is not emitted.
void CursorModel::updateCursorId()
{
    const auto data = m_cursorDataById.constFind(m_id);
    if (data != m_cursorDataById.cend())
        m_cache = *data;
    else
        m_cache.reset();
    const auto found = m_imagesById.constFind(m_id);
    if (found == m_imagesById.cend()) {
        qCWarning(lcSession).noquote()
            << QStringLiteral("WARNING: updateCursorId %1, cache is %2. without notifyListeners()")
                   .arg(m_id, m_cache ? QStringLiteral("not null") : QStringLiteral("null"));
        return;
    }
    m_image = found->image;
    m_hotx = found->hotx;
    m_hoty = found->hoty;
    emit changed();
}

// Drops the cached painting pictures only; the current picture, the native records and the
// registered keys are kept.
void CursorModel::disposeImages()
{
    m_imagesById.clear();
}

void CursorModel::clear()
{
    m_x = -10000;
    m_image.reset();
    m_firstPositionAt.reset();
    m_localHasMouse = true;
    disposeImages();
    // The native cursors live in a store belonging to the window context, so only the keys this
    // session registered are deleted, and that has to happen before the key set is emptied.
    const QSet<QString> keys = m_registeredKeys;
    for (const QString &key : keys) {
        qCDebug(lcSession).noquote() << "deleting cursor with key" << key;
        if (m_parent)
            CustomCursors::of(m_parent->context()).deleteCursor(key);
    }
    m_registeredKeys.clear();
    m_cache.reset();
    // m_id is left alone, so a shape that arrives later under the same id becomes current at once.
    m_cursorDataById.clear();
    emit changed();
}

} // namespace lv
