// Mapping local pointer positions to remote points: the canvas arithmetic for each scroll style,
// snapping and dropping at the display edges, the nearest edge on leaving the view, the hold-back
// while the peer's own user moves the mouse, and the other remote-desktop windows under a drag.

#include "context/json_fields.h"
#include "context/window_context.h"
#include "models/display/canvas_model.h"
#include "models/display/cursor_model.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace lv {

// Maps a pointer position in logical window pixels to a point on the peer's displays, or to
// nothing when it must not be sent. The mapping undoes scroll, centring and scale, adds the
// display origin and then applies the edge rules. During a drag it may use the canvas of another
// remote window instead. That window data is fetched asynchronously and held in physical pixels,
// so comparing it with the pointer needs the device pixel ratio. A separate check decides whether
// the peer's user keeps the mouse, and stores the last position.
Q_DECLARE_LOGGING_CATEGORY(lcInput)

namespace {

// A local step at most this large on both axes does not take the mouse back from the peer.
constexpr double kTakeControlStep = 12;
// Points this close outside a display snap onto its edge.
constexpr double kSnapDistance = 5;

} // namespace

// Gives nothing without a session, a display rectangle or a usable scale, or when the edge rules
// drop the point. For a move, the canvas may scroll as a side effect before the point is computed.
std::optional<QPointF> InputModel::handlePointerDevicePos(const QString &kind, bool isMove,
                                                          const QString &type, double x, double y,
                                                          int buttons, bool edgeScroll,
                                                          bool moveCanvas, bool onExit)
{
    FFI *ffi = session();
    if (!ffi)
        return std::nullopt;
    std::optional<CanvasCoords> otherCanvas;
    std::optional<QRectF> rect = ffi->ffiModel->rect();

    if (isMove && !m_remoteWindowCoords.isEmpty() && m_windowFrame && !isInCurrentWindow(x, y)) {
        const double ratio = devicePixelRatio();
        if (const auto other = findRemoteCoords(m_remoteWindowCoords, x, y, ratio)) {
            otherCanvas = other->canvas;
            rect = other->remoteRect;
            // Keeps this window's canvas and local cursor still while the pointer is over the
            // other window. The flag is a local copy, so the caller still sends the result as a
            // move.
            isMove = false;
            // The offset is physical and x is logical: with an offset of 800 and a ratio of 2, x =
            // 500 becomes 100 in the other window.
            x -= other->relativeOffset.x() / ratio;
            y -= other->relativeOffset.y() / ratio;
        }
    }

    const CanvasModel &canvas = *ffi->canvasModel;
    x -= canvas.leftToEdge();
    y -= canvas.topToEdge();
    if (isMove) {
        if (edgeScroll)
            reactive::spawn(ffi->canvasModel->edgeScrollMouse(x, y), "edge scroll");
        else if (moveCanvas)
            ffi->canvasModel->moveDesktopMouse(x, y);
        ffi->canvasModel->updateLocalCursor();
    }
    // The own canvas is read once it has followed the pointer: the point is the one under the
    // pointer now, not under where the picture stood at the previous position (after a jump the
    // two differ until the next move).
    const CanvasCoords coords =
        otherCanvas ? *otherCanvas : CanvasCoords::fromCanvasModel(*ffi->canvasModel);

    if (!rect)
        return std::nullopt;
    const double s = coords.scale;
    // A canvas without a positive scale shows nothing a point could land on.
    if (!(s > 0) || !std::isfinite(s))
        return std::nullopt;
    const double viewW = coords.size.width();
    const double viewH = coords.size.height();
    double rx = 0;
    double ry = 0;
    if (coords.scrollStyle == ScrollStyle::scrollauto) {
        rx = x - coords.x;
        ry = y - coords.y;
    } else {
        // Here scrollX and scrollY are fractions of the scaled picture. For a 1920 wide display at
        // scale 0.5, dw is 960; x = 100 with scrollX 0.25 gives 100 + 240 = 340, then 680 after
        // dividing by the scale. A picture smaller than the view is centred, so half the spare
        // space comes off.
        const double dw = rect->width() * s;
        const double dh = rect->height() * s;
        rx = x + dw * coords.scrollX;
        ry = y + dh * coords.scrollY;
        if (viewW > dw)
            rx -= (viewW - dw) / 2;
        if (viewH > dh)
            ry -= (viewH - dh) / 2;
    }
    rx /= s;
    ry /= s;
    // With a 1600 wide display at scale 0.5 filling an 800 wide view, x = 799 gives only 1598;
    // adding 1 / 0.5 - 1 = 1 reaches 1599.
    if (s < 1) {
        // The last view pixels reach the last remote row and column.
        if (viewW - x < 3)
            rx += 1 / s - 1;
        if (viewH - y < 3)
            ry += 1 / s - 1;
    }
    rx += rect->left();
    ry += rect->top();
    // Comes after the origin is added, because setNearestEdge compares in remote coordinates.
    if (onExit) {
        const QPointF edge = setNearestEdge(*rect, rx, ry);
        rx = edge.x();
        ry = edge.y();
    }
    return getPointInRemoteRect(true, peerPlatform(), kind, type, *rect, buttons, rx, ry);
}

// Strict mode drops a mouse point still outside after snapping and passes other kinds on.
// Otherwise a point outside on one axis is clamped, and one outside on both is dropped.
std::optional<QPointF> InputModel::getPointInRemoteRect(bool strict,
                                                        const std::optional<QString> &platform,
                                                        const QString &kind, const QString &type,
                                                        const QRectF &rect, int buttons, double x,
                                                        double y)
{
    // A Windows peer takes the coordinate one past its last pixel column and row.
    const double inset = platform == QStringLiteral("Windows") ? 0 : 1;
    const double left = rect.left();
    const double top = rect.top();
    const double right = rect.left() + rect.width() - inset;
    const double bottom = rect.top() + rect.height() - inset;

    // For a 1920 wide display at 0 on a peer that is not Windows, right is 1919: 1922 snaps to
    // 1919, while 1925 is past 1924 and stays outside.
    if (x >= left - kSnapDistance && x < left)
        x = left;
    else if (x > right && x <= right + kSnapDistance)
        x = right;
    if (y >= top - kSnapDistance && y < top)
        y = top;
    else if (y > bottom && y <= bottom + kSnapDistance)
        y = bottom;

    const bool xOut = x < left || x > right;
    const bool yOut = y < top || y > bottom;
    if (strict) {
        if (kind == QLatin1String("mouse") && (xOut || yOut)) {
            // A left release off the displays still ends the drag at the peer.
            if (buttons == 1 && type == QLatin1String("up"))
                return QPointF(x, y);
            return std::nullopt;
        }
        return QPointF(x, y);
    }
    if (xOut && yOut)
        return std::nullopt;
    // An empty rectangle with inset 1 puts right below left, and std::clamp is undefined for such
    // bounds; std::max prevents that.
    return QPointF(std::clamp(x, left, std::max(left, right)),
                   std::clamp(y, top, std::max(top, bottom)));
}

// Takes logical pixels counted from this window's corner. Borders are inclusive and the first
// match wins, so for overlapping windows the list order decides.
std::optional<RemoteWindowCoords>
InputModel::findRemoteCoords(const QList<RemoteWindowCoords> &list, double x, double y,
                             double ratio)
{
    const double px = x * ratio;
    const double py = y * ratio;
    for (const RemoteWindowCoords &coords : list) {
        const QPointF &o = coords.relativeOffset;
        if (px >= o.x() && px <= o.x() + coords.windowRect.width() && py >= o.y() &&
            py <= o.y() + coords.windowRect.height())
            return coords;
    }
    return std::nullopt;
}

// The result is all or nothing: a failed call, an unreadable record or a hidden window yields no
// value.
QCoro::Task<std::optional<InputModel::OtherWindows>>
InputModel::fillRemoteCoordsAndGetCurFrame(QPointer<WindowContext> context)
{
    if (!context)
        co_return std::nullopt;
    const int self = context->currentWindowId.value_or(context->windowId());
    QJsonValue reply;
    try {
        reply = co_await context->multiWindow().invokeMethod(context->windowId(), 0,
                                                             QStringLiteral("remote_window_coords"),
                                                             QJsonValue(QString::number(self)));
    } catch (const std::exception &e) {
        qCDebug(lcInput) << "remote_window_coords failed:" << e.what();
        co_return std::nullopt;
    }
    // The context may have been destroyed during the await, so the QPointer is tested again before
    // use.
    if (!context)
        co_return std::nullopt;

    // The records are read strictly: one that cannot be read fails the whole fetch.
    const std::optional<QJsonArray> records = arrayFromText(reply.toString());
    if (!records)
        co_return std::nullopt;
    OtherWindows out;
    for (const QJsonValue &element : *records) {
        if (!element.isString())
            co_return std::nullopt;
        auto record = RemoteWindowCoords::fromJsonText(element.toString());
        if (!record)
            co_return std::nullopt;
        out.coords << *record;
    }

    const auto frame = physicalFrame(context->multiWindow().controller(context->windowId()));
    if (!frame) {
        qCDebug(lcInput).noquote() << QStringLiteral("Failed to get frame of window %1, it may be "
                                                     "hidden")
                                          .arg(context->windowId());
        co_return std::nullopt;
    }
    out.frame = *frame;
    // Offsets count from this window's corner, as findRemoteCoords expects: a window at (900, 100)
    // seen from a frame at (100, 100) gets (800, 0).
    for (RemoteWindowCoords &coords : out.coords)
        coords.relativeOffset = coords.windowRect.topLeft() - out.frame.topLeft();
    co_return out;
}

std::optional<QRectF> InputModel::physicalFrame(const platform::WindowController *controller)
{
    if (!controller || !controller->isVisible())
        return std::nullopt;
    const QRect frame = controller->frame();
    const double ratio = controller->devicePixelRatio();
    return QRectF(frame.x() * ratio, frame.y() * ratio, frame.width() * ratio,
                  frame.height() * ratio);
}

QCoro::Task<void> InputModel::fetchRemoteWindowCoords()
{
    QPointer<InputModel> self = this;
    FFI *ffi = session();
    if (!ffi)
        co_return;
    // Each press and release raises the generation, so a reply that arrives after its drag has
    // ended is discarded instead of stored.
    const quint64 generation = m_coordsFetchGeneration;
    const auto fetched = co_await fillRemoteCoordsAndGetCurFrame(&ffi->context());
    if (!self || !fetched || generation != m_coordsFetchGeneration)
        co_return;
    m_windowFrame = fetched->frame;
    m_remoteWindowCoords = fetched->coords;
}

// The position counts from the window's corner, so only the size is converted: a 1600 wide
// physical frame at ratio 2 reaches x = 800.
bool InputModel::isInCurrentWindow(double x, double y) const
{
    if (!m_windowFrame)
        return true;
    const double ratio = devicePixelRatio();
    return x >= 0 && x <= m_windowFrame->width() / ratio && y >= 0 &&
           y <= m_windowFrame->height() / ratio;
}

// Changes one coordinate, that of the strictly nearest edge. On a 1920x1080 display at the origin,
// (5, 500) has distances 5, 1914, 500 and 579, so x becomes 0. Outside the display the distance is
// negative and that edge wins; a tie for the smallest distance leaves the point unchanged.
QPointF InputModel::setNearestEdge(const QRectF &rect, double x, double y)
{
    const double right = rect.left() + rect.width();
    const double bottom = rect.top() + rect.height();
    const double dl = x - rect.left();
    const double dr = (right - 1) - x;
    const double dt = y - rect.top();
    const double db = (bottom - 1) - y;
    if (dl < dr && dl < dt && dl < db)
        x = rect.left();
    else if (dr < dl && dr < dt && dr < db)
        x = right - 1;
    else if (dt < dl && dt < dr && dt < db)
        y = rect.top();
    else if (db < dl && db < dr && db < dt)
        y = bottom - 1;
    return QPointF(x, y);
}

QPointF InputModel::exitPosition(QPointF position) const
{
    FFI *ffi = session();
    if (!ffi)
        return position;
    const WindowContext &context = ffi->context();
    // As wide as the resize area makes the border; none while maximised or full screen.
    const double border = std::ceil(context.stateGlobal().resizeEdgeSize.value());
    const QSize window = context.windowSize();
    if (!(border > 0) || !window.isValid())
        return position;
    // With a border of 5 in a 1000 wide window, 3 becomes 0, 997 becomes 1000 and 500 stays. A
    // position already beyond the window, such as -4, is kept.
    const auto onEdge = [border](double p, double extent) {
        if (p < border)
            return std::min(p, 0.0);
        if (p >= extent - border)
            return std::max(p, extent);
        return p;
    };
    return {onEdge(position.x(), window.width()), onEdge(position.y(), window.height())};
}

// Returns true when the event must be withheld. With a session, each path stores the position, so
// a step is measured from the previous event, not from where the movement began.
bool InputModel::checkPeerControlProtected(double x, double y)
{
    FFI *ffi = session();
    if (!ffi)
        return true;
    CursorModel &cursor = *ffi->cursorModel;
    if (cursor.isPeerControlProtected()) {
        m_lastMousePos = QPointF(x, y);
        return true;
    }
    if (!cursor.localHasMouse()) {
        // From (100, 100), a step to (110, 105) is withheld but stored; the next to (125, 105) is
        // 15 wide and takes the mouse. Small steps do not add up. Without a stored position the
        // comparison is with (0, 0).
        const QPointF last = m_lastMousePos.value_or(QPointF());
        if (std::abs(x - last.x()) <= kTakeControlStep &&
            std::abs(y - last.y()) <= kTakeControlStep) {
            m_lastMousePos = QPointF(x, y);
            return true;
        }
        cursor.setLocalHasMouse(true);
    }
    m_lastMousePos = QPointF(x, y);
    return false;
}

} // namespace lv
