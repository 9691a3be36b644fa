/*
 * Turns pointer positions over the picture into relative motion for the peer while the local
 * pointer is confined and warped back to the picture's centre. A request passes the checks in
 * setRelativeMouseMode, then setUp computes the centre and switches the flag on. Moves go through
 * the accumulator into a pending sum, a timer flushes it, and a successful flush recentres a
 * pointer near the edge. The ways out send a disable marker, release the clip and reset the state.
 * Coroutines that use the model after a wait check a QPointer to it first.
 */
#include "models/input/relative_mouse_model.h"

#include "bridge/core_call_exception.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/clock.h"
#include "reactive/future.h"
#include "reactive/tasks.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace lv {

Q_DECLARE_LOGGING_CATEGORY(lcInput)

namespace {

// The toast that tells how to leave the mode shows in the middle of the window.
constexpr QPointF kCentred{0.0, 0.0};

// A coordinate for the core: cut toward zero, kept within its 32 bits.
qint32 toI32(double value)
{
    // NaN would pass through the clamp, and casting it to an integer is undefined, so it is caught
    // first; infinities become 0 as well. Otherwise -3.7 gives -3 and 3e9 gives 2147483647.
    if (!std::isfinite(value))
        return 0;
    return qint32(std::clamp(std::trunc(value), double(INT_MIN), double(INT_MAX)));
}

// One of the mode's own delays, shortened with the clock's seconds.
std::chrono::milliseconds scaled(int ms)
{
    // With a clock second of 100 ms, 50 ms becomes 5. A delay of 5 ms would divide down to 0, so
    // the floor of 1 keeps it a real wait.
    return std::chrono::milliseconds(std::max(1, ms * Clock::current().secondMs() / 1000));
}

// Resumes on a later turn of the event loop.
QCoro::Task<> nextTurn()
{
    reactive::Future<void> turn;
    const auto state = turn.state();
    // A queued call runs only once control is back in the event loop, even when it is posted from
    // the same thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [state] { state->resolve({}); }, Qt::QueuedConnection);
    co_await turn;
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The window border and title bar heights around the client area, in physical pixels: the
// border is what the frame is wider than the view on each side, the title what remains above.
struct Decoration
{
    double border = 0;
    double title = 0;
};

// A frame of 1016x639 around a view of 1000x600 is 16 wider, so the border is 8; of the 39 extra
// in height, 8 is the lower border and 31 the title. A frame no larger than the view gives zeros.
Decoration decorationOf(const QRectF &frame, QSizeF view)
{
    Decoration d;
    const double extraWidth = frame.width() - view.width();
    d.border = extraWidth > 0 ? extraWidth / 2 : 0;
    const double extraHeight = frame.height() - view.height();
    d.title = extraHeight > d.border ? extraHeight - d.border : 0;
    return d;
}

MouseMessage motion(int dx, int dy)
{
    return {{QStringLiteral("type"), QStringLiteral("move_relative")},
            {QStringLiteral("x"), QString::number(dx)},
            {QStringLiteral("y"), QString::number(dy)}};
}

MouseMessage disableMarker()
{
    return {{QStringLiteral("relative_mouse_mode"), QStringLiteral("0")}};
}

// The marker travels on a relative move of 0, 0, whereas the disable marker carries neither type
// nor coordinates.
MouseMessage enableMarker()
{
    return {{QStringLiteral("relative_mouse_mode"), QStringLiteral("1")},
            {QStringLiteral("type"), QStringLiteral("move_relative")},
            {QStringLiteral("x"), QStringLiteral("0")},
            {QStringLiteral("y"), QStringLiteral("0")}};
}

} // namespace

RelativeMouseModel::RelativeMouseModel(QPointer<WindowContext> context, Inputs inputs,
                                       QObject *parent)
    : QObject(parent)
    , m_context(std::move(context))
    , m_inputs(std::move(inputs))
{
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this,
            [this] { reactive::spawn(flushPendingDelta(), "[RelMouse] flush"); });
}

RelativeMouseModel::~RelativeMouseModel() = default;

void RelativeMouseModel::setWindowMetricsReader(std::function<WindowMetrics()> reader)
{
    m_metricsReader = std::move(reader);
}

// An unknown platform is not refused here; the version decides. An empty version counts as
// unsupported.
bool RelativeMouseModel::isSupported() const
{
    if (!m_context)
        return false;
    const std::optional<QString> platform =
        m_inputs.peerPlatform ? m_inputs.peerPlatform() : std::nullopt;
    if (platform == QLatin1String("Linux"))
        return false;
    const QString version = m_inputs.peerVersion ? m_inputs.peerVersion() : QString();
    return !version.isEmpty() &&
           versionCmp(*m_context, version, QLatin1String(kMinPeerVersion)) >= 0;
}

bool RelativeMouseModel::pointerInImage() const
{
    return m_inputs.pointerInImage && m_inputs.pointerInImage();
}

void RelativeMouseModel::setPointerInImage(bool in)
{
    if (m_inputs.setPointerInImage)
        m_inputs.setPointerInImage(in);
}

void RelativeMouseModel::setEnabled(bool on)
{
    if (m_inputs.enabled)
        m_inputs.enabled->set(on);
}

void RelativeMouseModel::toast(const QString &key, std::optional<QPointF> alignment)
{
    if (m_context && m_inputs.toast)
        m_inputs.toast(translate(*m_context, key), alignment);
}

// ---- Sending ----

QCoro::Task<bool> RelativeMouseModel::sendMouseMessageToSession(MouseMessage msg,
                                                                bool disableRelativeOnError,
                                                                bool bypassKeyboardPerm)
{
    QPointer<RelativeMouseModel> self(this);
    // An unset permission callback counts as no permission. The bypass is there for the disable
    // marker, which has to go out even after control was withdrawn; the camera check below still
    // applies to it.
    if (!bypassKeyboardPerm && !(m_inputs.keyboardPerm && m_inputs.keyboardPerm()))
        co_return false;
    if (m_inputs.isCamera && m_inputs.isCamera())
        co_return false;
    if (!m_context)
        co_return false;
    const MouseMessage decorated = m_inputs.modify ? m_inputs.modify(std::move(msg)) : msg;
    try {
        auto sent = m_context->platformFFI().ffiBind().sessionSendMouse(m_inputs.sessionId,
                                                                        decorated.toJson());
        co_await sent;
        co_return true;
    } catch (const std::exception &e) {
        qCWarning(lcInput).noquote() << "[RelMouse] Error sending mouse message: " + errorText(e);
    }
    // Messages sent during the cleanup pass false for disableRelativeOnError, so a failing core
    // does not lead from one cleanup into the next. The model may have been deleted during the
    // wait, hence self.
    if (self && disableRelativeOnError && enabled())
        disableWithCleanup();
    co_return false;
}

// The parameters are taken by value because the coroutine can still be running after its caller
// has returned.
QCoro::Task<void> RelativeMouseModel::sendLogged(MouseMessage msg, bool disableRelativeOnError,
                                                 bool bypassKeyboardPerm, QString failurePrefix)
{
    try {
        co_await sendMouseMessageToSession(std::move(msg), disableRelativeOnError,
                                           bypassKeyboardPerm);
    } catch (const std::exception &e) {
        qCWarning(lcInput).noquote() << failurePrefix + errorText(e);
    }
}

void RelativeMouseModel::sendInBackground(MouseMessage msg, bool disableRelativeOnError,
                                          bool bypassKeyboardPerm, QString failurePrefix)
{
    // The call reaches the core before this returns, so messages keep their order.
    reactive::spawn(sendLogged(std::move(msg), disableRelativeOnError, bypassKeyboardPerm,
                               std::move(failurePrefix)),
                    "[RelMouse] send");
}

// ---- Turning the mode on and off ----

bool RelativeMouseModel::setRelativeMouseMode(bool on)
{
    // Turning off asks for no permission, picture size or peer support, so the mode can be left
    // after any of these is lost.
    if (!on) {
        sendInBackground(disableMarker(), false, true,
                         QStringLiteral("[RelMouse] Failed to send disable marker: "));
        // Must come before resetState, which clears m_cursorClipApplied: with that flag down,
        // releaseCursorClip returns early and the pointer would stay confined.
        releaseCursorClip();
        setEnabled(false);
        resetState();
        if (m_onDisabled)
            m_onDisabled();
        return true;
    }
    if (!(m_inputs.keyboardPerm && m_inputs.keyboardPerm()) ||
        (m_inputs.isCamera && m_inputs.isCamera()))
        return false;
    // The size comes from updateImageWidgetSize; without it there is no centre to lock to.
    if (!m_imageSize) {
        toast(QStringLiteral("rel-mouse-not-ready-tip"));
        return false;
    }
    if (!isSupported()) {
        toast(QStringLiteral("rel-mouse-not-supported-peer-tip"));
        return false;
    }
    // Each request takes a new number, and setUp compares its own with the latest before
    // completing. When two requests overlap, only the later one turns the mode on.
    const int request = ++m_enableRequestSeq;
    if (!pointerInImage())
        releaseCursorClip();
    try {
        reactive::spawn(setUp(request), "[RelMouse] set up");
    } catch (const std::exception &) {
        disableWithCleanup();
        return false;
    }
    return true;
}

QCoro::Task<void> RelativeMouseModel::setUp(int request)
{
    QPointer<RelativeMouseModel> self(this);
    // While this runs the mode is still off: the centres are computed without clipping, and the
    // warp waits for the first relative move.
    try {
        co_await updatePointerLockCenter();
        if (!self)
            co_return;
        co_await recenterMouse();
        if (!self)
            co_return;
        // A session that closed meanwhile stays closed.
        if (request == m_enableRequestSeq && !m_disposed)
            completeEnableRelativeMouseMode();
    } catch (const std::exception &e) {
        if (self && request == m_enableRequestSeq) {
            qCWarning(lcInput).noquote() << "[RelMouse] Platform setup failed: " + errorText(e);
            resetState();
        }
    }
}

void RelativeMouseModel::completeEnableRelativeMouseMode()
{
    setEnabled(true);
    toast(QStringLiteral("rel-mouse-exit-{Ctrl+Alt}-tip"), kCentred);
    // A marker that fails to go out is logged and leaves the mode on.
    sendInBackground(enableMarker(), false, false,
                     QStringLiteral("[RelMouse] Failed to send enable marker: "));
}

// Shared by disableWithCleanup and dispose, which clear the flag and call the disabled hook
// themselves. The clip is released before the reset for the same reason as in
// setRelativeMouseMode.
void RelativeMouseModel::performCleanupCore()
{
    sendInBackground(disableMarker(), false, true,
                     QStringLiteral("[RelMouse] Failed to send disable marker: "));
    releaseCursorClip();
    resetState();
}

void RelativeMouseModel::disableWithCleanup()
{
    performCleanupCore();
    setEnabled(false);
    if (m_onDisabled)
        m_onDisabled();
}

void RelativeMouseModel::resetState()
{
    // Whole pixels still waiting for the timer are sent now instead of being dropped. The sums are
    // cleared before the send, so nothing reached from it can send them a second time.
    if (m_flushTimer.isActive() || m_pendingDeltaX != 0 || m_pendingDeltaY != 0) {
        m_flushTimer.stop();
        if (m_pendingDeltaX != 0 || m_pendingDeltaY != 0) {
            const MouseMessage owed = motion(m_pendingDeltaX, m_pendingDeltaY);
            m_pendingDeltaX = 0;
            m_pendingDeltaY = 0;
            sendInBackground(owed, false, false,
                             QStringLiteral("[RelMouse] Failed to send the last motion: "));
        }
    }
    // What the accumulator still holds, fractions and motion above its limit, is dropped.
    m_accumulator.reset();
    // The picture size is deliberately not among the fields cleared: turning the mode on again
    // needs it, and only dispose removes it.
    m_pointerLockCenterLocal.reset();
    m_pointerLockCenterScreen.reset();
    m_pointerRegionTopLeftGlobal.reset();
    m_lastPointerPosition.reset();
    m_skipNextMove = false;
    setPointerInImage(false);
    m_cursorClipApplied = false;
}

// Runs the full cleanup once, even when the mode is off; later calls do nothing. m_disposed is set
// first and stays set, so a set-up still waiting cannot switch the mode on afterwards. The hook is
// called a last time and then dropped.
void RelativeMouseModel::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    performCleanupCore();
    m_imageSize.reset();
    setEnabled(false);
    if (m_onDisabled)
        m_onDisabled();
    m_onDisabled = nullptr;
}

// ---- The lock centre and the confinement ----

RelativeMouseModel::WindowMetrics RelativeMouseModel::readWindowMetrics() const
{
    // A reader that was set takes the place of the window controller altogether.
    if (m_metricsReader)
        return m_metricsReader();
    WindowMetrics out;
    if (!m_context)
        return out;
    const platform::WindowController *controller =
        m_context->multiWindow().controller(m_context->windowId());
    if (!controller)
        return out;
    // The controller's values are scaled by the ratio: at 1.5, a frame at 100, 50 of 800x600
    // becomes 150, 75 of 1200x900. A hidden window leaves the frame unset, which
    // updatePointerLockCenter treats as an error.
    const std::optional<QRect> frame = controller->outerFrame();
    const std::optional<QSize> client = controller->clientSize();
    const double ratio = controller->devicePixelRatio();
    if (frame && controller->isVisible())
        out.frame = QRectF(frame->x() * ratio, frame->y() * ratio, frame->width() * ratio,
                           frame->height() * ratio);
    if (client)
        out.view =
            WindowMetrics::View{ratio, QSizeF(client->width() * ratio, client->height() * ratio)};
    return out;
}

QCoro::Task<void> RelativeMouseModel::updatePointerLockCenter()
{
    QPointer<RelativeMouseModel> self(this);
    // The main window holds no session picture to lock to.
    if (!m_context || !m_context->currentWindowId) {
        if (enabled())
            disableWithCleanup();
        co_return;
    }
    // The frame comes from the multi-window facility, which answers on a later turn; a move
    // that started this re-engagement is handled before the warp it leads to.
    co_await nextTurn();
    if (!self)
        co_return;
    try {
        const WindowMetrics metrics = readWindowMetrics();
        if (!metrics.frame)
            throw std::runtime_error("the window's frame cannot be read");
        const QRectF frame = *metrics.frame;
        if (frame.width() <= 0 || frame.height() <= 0 || !m_imageSize) {
            if (enabled())
                disableWithCleanup();
            co_return;
        }
        // In the picture's own logical coordinates, while the screen centre below is in physical
        // pixels.
        m_pointerLockCenterLocal = QPointF(m_imageSize->width() / 2, m_imageSize->height() / 2);
        if (!metrics.view) {
            qCDebug(lcInput) << "[RelMouse] No view available for coordinate calculation";
            if (enabled())
                disableWithCleanup();
            co_return;
        }
        const double r = metrics.view->devicePixelRatio;
        // The middle of the frame is the fallback while the picture's corner is unknown or the
        // computed point falls outside the frame.
        QPointF centre = frame.center();
        if (m_pointerRegionTopLeftGlobal && r > 0) {
            const Decoration d = decorationOf(frame, metrics.view->physicalSize);
            // The corner is used as a logical offset within the client area. With a frame at 100,
            // 100, border 8, title 31, ratio 2, corner 10, 20 and a picture of 600x400, local is
            // 310, 220 and the candidate is 100 + 8 + 620 = 728 by 100 + 31 + 440 = 571.
            const QPointF local = *m_pointerRegionTopLeftGlobal + *m_pointerLockCenterLocal;
            const QPointF candidate(frame.left() + d.border + local.x() * r,
                                    frame.top() + d.title + local.y() * r);
            if (candidate.x() >= frame.left() && candidate.x() <= frame.right() &&
                candidate.y() >= frame.top() && candidate.y() <= frame.bottom())
                centre = candidate;
        }
        m_pointerLockCenterScreen = centre;
        // The clip is set again even when one is already on, because the window may have moved or
        // changed size.
        if (enabled() && pointerInImage())
            applyCursorClipForFrame(frame, metrics);
        else if (enabled() && m_cursorClipApplied)
            releaseCursorClip();
    } catch (const std::exception &e) {
        qCDebug(lcInput).noquote() << "[RelMouse] Lock centre not computed: " + errorText(e);
        // With the mode off there is nothing to leave, so only the centres go, both together, as
        // the local one may have been set before the error.
        if (enabled()) {
            disableWithCleanup();
        } else {
            m_pointerLockCenterLocal.reset();
            m_pointerLockCenterScreen.reset();
        }
    }
}

void RelativeMouseModel::applyCursorClipForFrame(const QRectF &frame, const WindowMetrics &metrics)
{
    const double r = metrics.view ? metrics.view->devicePixelRatio : 1.0;
    const QSizeF view = metrics.view ? metrics.view->physicalSize : QSizeF(0, 0);
    const Decoration d = decorationOf(frame, view);
    qint32 left = 0;
    qint32 top = 0;
    qint32 right = 0;
    qint32 bottom = 0;
    // With the numbers of the example in updatePointerLockCenter the left edge is 100 + 8 + 20 =
    // 128 and the top 100 + 31 + 40 = 171. Adding 1200 and 800 gives 1328 and 971, a rectangle
    // whose middle is the lock centre 728, 571.
    if (m_pointerRegionTopLeftGlobal && m_imageSize && r > 0) {
        left = toI32(frame.left() + d.border + m_pointerRegionTopLeftGlobal->x() * r);
        top = toI32(frame.top() + d.title + m_pointerRegionTopLeftGlobal->y() * r);
        right = toI32(left + m_imageSize->width() * r);
        bottom = toI32(top + m_imageSize->height() * r);
    } else {
        // The whole client area.
        left = toI32(frame.left() + d.border);
        top = toI32(frame.top() + d.title);
        right = toI32(frame.right() - d.border);
        bottom = toI32(frame.bottom() - d.border);
    }
    // A clip the core refused is not applied: the pointer is recentred as without one.
    m_cursorClipApplied = m_context && coreReadOr(lcInput(), false, "main_clip_cursor", [&] {
                              return m_context->platformFFI().ffiBind().mainClipCursor(
                                  left, top, right, bottom, true);
                          });
}

void RelativeMouseModel::releaseCursorClip()
{
    if (!m_cursorClipApplied)
        return;
    // Cleared before the call, so a release that fails is logged and not tried again.
    m_cursorClipApplied = false;
    if (!m_context)
        return;
    try {
        m_context->platformFFI().ffiBind().mainClipCursor(0, 0, 0, 0, false);
    } catch (const std::exception &e) {
        qCWarning(lcInput).noquote() << "[RelMouse] Releasing the cursor failed: " + errorText(e);
    }
}

QCoro::Task<void> RelativeMouseModel::recenterMouse()
{
    // The wait between tries lets other events in, so a second recentre could start meanwhile; it
    // is turned away here.
    if (m_recenterInProgress)
        co_return;
    m_recenterInProgress = true;
    QPointer<RelativeMouseModel> self(this);
    try {
        bool warped = false;
        // Having nothing to recentre is not a failure: stopped ends the loop without the toast and
        // without leaving the mode.
        bool stopped = !enabled() || !pointerInImage() || !m_pointerLockCenterScreen;
        for (int attempt = 1; !stopped && !warped && attempt <= kRecenterTries; ++attempt) {
            // Checked again on every try, and the centre read afresh, since both can change during
            // the wait.
            if (!enabled() || !pointerInImage() || !m_pointerLockCenterScreen || !m_context) {
                stopped = true;
                break;
            }
            const QPointF centre = *m_pointerLockCenterScreen;
            warped = m_context->platformFFI().ffiBind().mainSetCursorPosition(toI32(centre.x()),
                                                                              toI32(centre.y()));
            if (!warped && attempt < kRecenterTries) {
                co_await reactive::delay(scaled(kRecenterRetryMs), this);
                if (!self)
                    co_return;
            }
        }
        if (warped) {
            // The move the warp causes is not the user's.
            m_skipNextMove = true;
        } else if (!stopped) {
            // Reached only when every try was refused. The guard is lowered before the cleanup, so
            // it is not still up when the disabled hook runs.
            m_recenterInProgress = false;
            disableWithCleanup();
            toast(QStringLiteral("rel-mouse-lock-failed-tip"));
        }
    } catch (const std::exception &e) {
        qCWarning(lcInput).noquote()
            << "[RelMouse] Unexpected error in _recenterMouse: " + errorText(e) + "\n";
    }
    if (self)
        m_recenterInProgress = false;
}

// The centre has to be computed first, because the warp reads it and does nothing without one.
QCoro::Task<void> RelativeMouseModel::engage()
{
    QPointer<RelativeMouseModel> self(this);
    co_await updatePointerLockCenter();
    if (self)
        co_await recenterMouse();
}

void RelativeMouseModel::ensurePointerLockEngaged()
{
    if (!enabled())
        return;
    setPointerInImage(true);
    // Called for every move, so it returns early once all is in place. As long as no clip is
    // applied it starts a new engage each time, and the warps then hold the pointer in the
    // picture.
    if (m_pointerLockCenterLocal && m_pointerLockCenterScreen && m_cursorClipApplied)
        return;
    try {
        reactive::spawn(engage(), "[RelMouse] engage");
    } catch (const std::exception &e) {
        qCWarning(lcInput).noquote()
            << "[RelMouse] updatePointerLockCenter failed: " + errorText(e) + "\n";
        disableWithCleanup();
    }
}

// ---- Motion and buttons ----

bool RelativeMouseModel::handleRelativeMouseMove(QPointF localPosition)
{
    if (!enabled())
        return false;
    ensurePointerLockEngaged();
    // The first move after a warp only sets the new starting point. For a pointer warped from x =
    // 790 to 400 the peer would otherwise receive a jump of -390.
    if (m_skipNextMove) {
        m_skipNextMove = false;
        m_lastPointerPosition = localPosition;
        return true;
    }
    const std::optional<QPointF> previous = m_lastPointerPosition;
    m_lastPointerPosition = localPosition;
    // Without an earlier position there is no difference to send. The answer is still true: the
    // mode has taken the move.
    if (!previous)
        return true;
    const QPointF delta = localPosition - *previous;
    if (delta.x() == 0 && delta.y() == 0)
        return true;
    sendRelativeMouseMove(delta.x(), delta.y());
    return true;
}

void RelativeMouseModel::sendRelativeMouseMove(double dx, double dy)
{
    // Two moves of 0.6 give nothing at first, then 1 with 0.2 left over.
    const std::optional<RelativeMouseDelta> whole = m_accumulator.add(dx, dy);
    if (!whole)
        return;
    m_pendingDeltaX += whole->dx;
    m_pendingDeltaY += whole->dy;
    // A running flush is not restarted: the peer gets one message per interval with the sum.
    if (!m_flushTimer.isActive())
        m_flushTimer.start(scaled(kFlushIntervalMs));
}

QCoro::Task<void> RelativeMouseModel::flushPendingDelta()
{
    QPointer<RelativeMouseModel> self(this);
    // Opposite moves within one interval, such as 3 and -3, cancel out and leave nothing to send.
    if (m_pendingDeltaX == 0 && m_pendingDeltaY == 0)
        co_return;
    const MouseMessage msg = motion(m_pendingDeltaX, m_pendingDeltaY);
    // Cleared before the wait, so motion that arrives while the message is under way starts a new
    // sum and is not lost.
    m_pendingDeltaX = 0;
    m_pendingDeltaY = 0;
    const bool sent = co_await sendMouseMessageToSession(msg);
    if (self && sent)
        recenterIfNearEdge();
}

double RelativeMouseModel::calculateEdgeThreshold(QSizeF size)
{
    // The shorter side is scaled by the factor and then held between the two bounds.
    return std::clamp(std::min(size.width(), size.height()) * kEdgeThresholdFactor,
                      kMinEdgeThreshold, kMaxEdgeThreshold);
}

void RelativeMouseModel::recenterIfNearEdge()
{
    if (!m_lastPointerPosition || !m_imageSize)
        return;
    // If the margin is 50 on a picture 800 wide, an x of 40 or 760 recentres and 400 does not.
    const double t = calculateEdgeThreshold(*m_imageSize);
    const QPointF p = *m_lastPointerPosition;
    if (p.x() < t || p.x() > m_imageSize->width() - t || p.y() < t ||
        p.y() > m_imageSize->height() - t)
        reactive::spawn(recenterMouse(), "[RelMouse] recentre");
}

QCoro::Task<void> RelativeMouseModel::sendRelativeMouseButton(MouseEventMap map)
{
    if (!enabled())
        co_return;
    ensurePointerLockEngaged();
    QString type;
    if (map.type == QLatin1String("mousedown"))
        type = QStringLiteral("down");
    else if (map.type == QLatin1String("mouseup"))
        type = QStringLiteral("up");
    const QString button = mouseButtonName(map.buttons);
    // An event of another type, or one whose buttons have no name, has engaged the lock by now but
    // sends nothing.
    if (type.isEmpty() || button.isEmpty())
        co_return;
    MouseMessage msg;
    msg.insert(QStringLiteral("type"), type);
    msg.insert(QStringLiteral("buttons"), button);
    co_await sendMouseMessageToSession(std::move(msg));
}

// ---- Keys ----

bool RelativeMouseModel::handleKeyEvent(const RemoteKeyEvent &event, bool altPressed,
                                        bool commandPressed, bool ctrlPressed)
{
    return handleExitShortcut(altPressed, commandPressed, ctrlPressed,
                              event.kind == RemoteKeyEvent::Kind::down,
                              event.kind == RemoteKeyEvent::Kind::up, event.logicalKey);
}

// The unnamed parameters, the command key and key-up, play no part in the decision.
bool RelativeMouseModel::handleExitShortcut(bool altPressed, bool, bool ctrlPressed, bool isKeyDown,
                                            bool, quint64 logicalKey)
{
    if (!(m_inputs.keyboardPerm && m_inputs.keyboardPerm()) ||
        (m_inputs.isCamera && m_inputs.isCamera()) || !enabled())
        return false;
    if (!isKeyDown)
        return false;
    const bool isCtrl =
        logicalKey == LogicalKeys::controlLeft || logicalKey == LogicalKeys::controlRight;
    const bool isAlt = logicalKey == LogicalKeys::altLeft || logicalKey == LogicalKeys::altRight;
    // Either order works: the key going down is one of the pair and the other must already be
    // held, as when Ctrl is pressed while Alt is down.
    if ((isCtrl && altPressed) || (isAlt && ctrlPressed)) {
        setRelativeMouseMode(false);
        return true;
    }
    return false;
}

// ---- The image and the window ----

void RelativeMouseModel::updateImageWidgetSize(QSizeF size)
{
    // While the mode is on the local centre follows at once; the screen centre and the clip wait
    // for the next updatePointerLockCenter.
    m_imageSize = size;
    if (enabled())
        m_pointerLockCenterLocal = QPointF(size.width() / 2, size.height() / 2);
}

void RelativeMouseModel::updatePointerRegionTopLeftGlobal(const InputPointerEvent &event)
{
    // The difference is the picture's corner: a position of 310, 220 with a local one of 300, 200
    // gives 10, 20.
    m_pointerRegionTopLeftGlobal = event.position - event.localPosition;
}

void RelativeMouseModel::onEnterOrLeaveImage(bool enter)
{
    if (!enabled())
        return;
    // Set before engage starts, since both the clip and the warp test it.
    setPointerInImage(enter);
    if (enter)
        reactive::spawn(engage(), "[RelMouse] engage on enter");
    else
        releaseCursorClip();
}

void RelativeMouseModel::onWindowFocus()
{
    if (!enabled())
        return;
    if (!m_imageSize) {
        disableWithCleanup();
        return;
    }
    // With the pointer marked as outside, the update below computes the centre without confining
    // it.
    setPointerInImage(false);
    releaseCursorClip();
    // No warp: the next relative move engages again.
    reactive::spawn(updatePointerLockCenter(), "[RelMouse] lock centre on focus");
}

void RelativeMouseModel::onWindowBlur()
{
    if (!enabled())
        return;
    // The mode itself stays on; losing focus only lets the pointer go, and the next relative move
    // engages again.
    setPointerInImage(false);
    releaseCursorClip();
}

} // namespace lv
