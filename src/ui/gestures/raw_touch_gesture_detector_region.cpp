/*
 * Turns the touch and pen events Qt delivers to the region into gestures, and the gestures into
 * cursor moves, clicks, drags, scroll steps and pinch messages for the session. event() hands each
 * touch or tablet event to a handler that gives the contact a pointer number of the region's own
 * and passes it to dispatch(), which tells the input model first and the recognizers in the arena
 * second. The callbacks set in makeGestures() lead back to the on... handlers, many of them
 * coroutines started through reactive::spawn. The handlers share the last device kind, the
 * deferred tap, the touch-down position and the pan and held-button flags, so one gesture's start
 * decides what a later callback may send. The session can go away at any time, so handlers check
 * m_ffi directly or through inside() and moveCursor().
 */
#include "ui/gestures/raw_touch_gesture_detector_region.h"

#include "models/display/cursor_model.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "reactive/clock.h"
#include "reactive/tasks.h"

#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <cmath>

namespace lv {

namespace {

// A pan that starts this soon after its finger touched down inside the picture first presses
// where the finger touched down.
constexpr qint64 kPanAfterTouchDownMs = 500;

// Packs the three buttons into bits 1, 2 and 4, so left and right held together give 1 | 2 = 3.
// Other buttons are dropped.
int tabletButtons(Qt::MouseButtons buttons)
{
    int bits = 0;
    if (buttons & Qt::LeftButton)
        bits |= 1;
    if (buttons & Qt::RightButton)
        bits |= 2;
    if (buttons & Qt::MiddleButton)
        bits |= 4;
    return bits;
}

// The fallback covers both a missing device and a pointer type that is neither pen nor eraser:
// touch events pass touch, tablet events pass stylus.
PointerDeviceKind kindOf(const QPointingDevice *device, PointerDeviceKind fallback)
{
    if (!device)
        return fallback;
    switch (device->pointerType()) {
    case QPointingDevice::PointerType::Pen:
        return PointerDeviceKind::stylus;
    case QPointingDevice::PointerType::Eraser:
        return PointerDeviceKind::invertedStylus;
    default:
        return fallback;
    }
}

} // namespace

RawTouchGestureDetectorRegion::RawTouchGestureDetectorRegion(FFI *ffi, QWidget *child,
                                                             bool isCamera, QWidget *parent)
    : QWidget(parent)
    , m_ffi(ffi)
    , m_child(child)
    , m_isCamera(isCamera)
    , m_arena(std::make_unique<GestureArena>())
{
    setObjectName(QStringLiteral("RawTouchGestureDetectorRegion"));
    // Without this attribute Qt delivers no touch events to the widget, and handleTouch would not
    // run.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The child may be null; the region then works without a layout. Adding it to the layout makes
    // the region its parent, and so its owner.
    if (child) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
    }
    // Needs m_arena, which the initializer list has already built, as each recognizer is
    // constructed on it.
    makeGestures();
}

RawTouchGestureDetectorRegion::~RawTouchGestureDetectorRegion()
{
    // Every recognizer lets go of its pointers and timers before the arena goes.
    m_tap->dispose();
    m_doubleTap->dispose();
    m_longPress->dispose();
    m_holdTapMove->dispose();
    m_doubleFinerTap->dispose();
    m_custom->dispose();
    // The recognizers were built on *m_arena, so they are destroyed here in reverse order of
    // creation, while the arena member still exists.
    m_custom.reset();
    m_doubleFinerTap.reset();
    m_holdTapMove.reset();
    m_longPress.reset();
    m_doubleTap.reset();
    m_tap.reset();
}

// Builds the recognizers and ties their callbacks to the handlers. The lambdas capture this
// unguarded, which holds because the region owns the recognizers and disposes of them in its
// destructor. Handlers that are coroutines go through reactive::spawn, since a callback cannot
// await them.
void RawTouchGestureDetectorRegion::makeGestures()
{
    m_tap = std::make_unique<TapGestureRecognizer>(*m_arena, kPressTimeoutMs);
    m_tap->onTapDown = [this](const TapDownDetails &d) {
        onTapDown(d);
    };
    m_tap->onTapUp = [this](const TapUpDetails &d) {
        reactive::spawn(onTapUp(d), "touch tap up");
    };
    // The click is sent from onTapUp, which has the position, so nothing is left to do here.
    m_tap->onTap = [] {
    };

    m_doubleTap = std::make_unique<DoubleTapGestureRecognizer>(*m_arena);
    m_doubleTap->onDoubleTapDown = [this](const TapDownDetails &d) {
        onDoubleTapDown(d);
    };
    m_doubleTap->onDoubleTap = [this] {
        reactive::spawn(onDoubleTap(), "touch double tap");
    };

    m_longPress = std::make_unique<LongPressGestureRecognizer>(*m_arena, kLongPressTimeoutMs);
    m_longPress->onLongPressDown = [this](const LongPressDownDetails &d) {
        reactive::spawn(onLongPressDown(d), "touch long press down");
    };
    m_longPress->onLongPressUp = [this] {
        reactive::spawn(onLongPressUp(), "touch long press up");
    };
    m_longPress->onLongPress = [this] {
        reactive::spawn(onLongPress(), "touch long press");
    };
    m_longPress->onLongPressMoveUpdate = [this](const LongPressMoveUpdateDetails &d) {
        onLongPressMoveUpdate(d);
    };

    m_holdTapMove = std::make_unique<HoldTapMoveGestureRecognizer>(*m_arena);
    // The hold-drag only claims its touches; it sends nothing.
    m_holdTapMove->onHoldDragStart = [this](const DragStartDetails &d) {
        m_lastDeviceKind = d.kind;
    };
    m_holdTapMove->onHoldDragUpdate = [](const DragUpdateDetails &) {
    };
    m_holdTapMove->onHoldDragEnd = [](const DragEndDetails &) {
    };

    m_doubleFinerTap = std::make_unique<DoubleFinerTapGestureRecognizer>(*m_arena);
    m_doubleFinerTap->onDoubleFinerTap = [this](const TapDownDetails &d) {
        reactive::spawn(onDoubleFinerTap(d), "touch two-finger tap");
    };
    m_doubleFinerTap->onDoubleFinerTapDown = [this](const TapDownDetails &d) {
        onDoubleFinerTapDown(d);
    };

    m_custom = std::make_unique<CustomTouchGestureRecognizer>(*m_arena);
    m_custom->onOneFingerPanStart = [this](const DragStartDetails &d) {
        reactive::spawn(onOneFingerPanStart(d), "touch pan start");
    };
    m_custom->onOneFingerPanUpdate = [this](const DragUpdateDetails &d) {
        reactive::spawn(onOneFingerPanUpdate(d), "touch pan update");
    };
    m_custom->onOneFingerPanEnd = [this](const DragEndDetails &) {
        reactive::spawn(onOneFingerPanEnd(), "touch pan end");
    };
    m_custom->onOneFingerPanCancel = [this] {
        m_panStarted = false;
    };
    m_custom->onTwoFingerScaleStart = [this](const ScaleStartDetails &) {
        // A second finger makes the gesture a pinch: dropping the deferred tap keeps a later
        // onTapUp from pressing the button for it.
        m_pendingTapDown.reset();
    };
    m_custom->onTwoFingerScaleUpdate = [this](const ScaleUpdateDetails &d) {
        reactive::spawn(onTwoFingerScaleUpdate(d), "touch pinch update");
    };
    m_custom->onTwoFingerScaleEnd = [this](const ScaleEndDetails &) {
        reactive::spawn(onTwoFingerScaleEnd(), "touch pinch end");
    };
    // Android peers scroll with a one-finger drag of their own; toward them the three-finger
    // drag does nothing. The peer is asked at each drag, as its information may come late.
    m_custom->onThreeFingerVerticalDragUpdate = [this](const DragUpdateDetails &d) {
        if (!isAndroid())
            onThreeFingerVerticalDragUpdate(d);
    };
    m_custom->onThreeFingerVerticalDragEnd = [this] {
        reactive::spawn(onThreeFingerVerticalDragEnd(), "touch three-finger end");
    };
}

void RawTouchGestureDetectorRegion::runDueTimers()
{
    m_arena->timers().fireDue();
}

// The order matters: overdue timeouts are settled first, then listeners and the input model learn
// of the pointer, and only then can a recognizer start a handler that sends clicks through that
// model.
void RawTouchGestureDetectorRegion::dispatch(GesturePointerEvent event)
{
    // Timeouts that came before this event go first.
    m_arena->timers().fireDue();
    if (event.phase == GesturePointerPhase::down)
        emit pointerDown();
    forwardToInputModel(event);
    dispatchGestureEvent(*m_arena,
                         {m_tap.get(), m_doubleTap.get(), m_longPress.get(), m_holdTapMove.get(),
                          m_doubleFinerTap.get(), m_custom.get()},
                         event);
}

void RawTouchGestureDetectorRegion::forwardToInputModel(const GesturePointerEvent &event)
{
    if (!m_ffi)
        return;
    InputModel *input = m_ffi->inputModel;
    InputPointerEvent pointer;
    pointer.kind = event.kind;
    pointer.buttons = event.buttons;
    // event.position is global and is mapped to the window here, while localPosition was already
    // put into the origin's coordinates by toLocal().
    pointer.position = window()->mapFromGlobal(event.position);
    pointer.localPosition = event.localPosition;
    switch (event.phase) {
    case GesturePointerPhase::down:
        input->onPointDownImage(pointer);
        break;
    case GesturePointerPhase::move:
        input->onPointMoveImage(pointer);
        break;
    case GesturePointerPhase::up:
    // A cancelled contact ends like a lifted one for the model, so it is not left with a pointer
    // down.
    case GesturePointerPhase::cancel:
        input->onPointUpImage(pointer);
        break;
    }
}

bool RawTouchGestureDetectorRegion::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return handleTouch(event);
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        // A tablet event that handleTablet declines, such as a hover move, goes on to the base
        // class, whose default leaves it ignored; Qt can then make a mouse event of it.
        return handleTablet(event) || QWidget::event(event);
    default:
        return QWidget::event(event);
    }
}

bool RawTouchGestureDetectorRegion::handleTouch(QEvent *event)
{
    auto *touch = static_cast<QTouchEvent *>(event);
    // Fingers on a touchpad move the pointer and scroll; the pointer region handles those.
    if (touch->device() && touch->device()->type() == QInputDevice::DeviceType::TouchPad) {
        event->ignore();
        return false;
    }
    const PointerDeviceKind kind = kindOf(touch->pointingDevice(), PointerDeviceKind::touch);
    if (event->type() == QEvent::TouchCancel) {
        // The map is emptied before the dispatches, so the loop runs over a local copy and
        // whatever a callback does to m_touches cannot disturb it.
        const auto touches = std::exchange(m_touches, {});
        for (const auto &[id, tracked] : touches)
            dispatch(GesturePointerEvent{tracked.pointer, GesturePointerPhase::cancel, kind, 0,
                                         tracked.last, toLocal(tracked.last), QPointF()});
        event->accept();
        return true;
    }
    for (const QEventPoint &point : touch->points()) {
        const QPointF global = point.globalPosition();
        switch (point.state()) {
        case QEventPoint::State::Pressed: {
            // Qt's point ids may come back for a later finger, so each touch-down gets a fresh
            // number. The counter is shared with the pen, which keeps finger and pen numbers
            // apart.
            const int pointer = m_nextPointer++;
            m_touches[point.id()] = Tracked{pointer, global};
            dispatch(GesturePointerEvent{pointer, GesturePointerPhase::down, kind,
                                         kPrimaryPointerButton, global, toLocal(global),
                                         QPointF()});
            break;
        }
        case QEventPoint::State::Updated: {
            auto it = m_touches.find(point.id());
            // A point whose press was not seen, or which a cancel already ended, is skipped, and
            // so is one that has not moved since its last event.
            if (it == m_touches.end() || it->second.last == global)
                break;
            const QPointF delta = global - it->second.last;
            it->second.last = global;
            dispatch(GesturePointerEvent{it->second.pointer, GesturePointerPhase::move, kind,
                                         kPrimaryPointerButton, global, toLocal(global), delta});
            break;
        }
        case QEventPoint::State::Released: {
            auto it = m_touches.find(point.id());
            if (it == m_touches.end())
                break;
            // Copied before the erase, which invalidates the iterator, and erased before the
            // dispatch, so handlers find the finger already gone. The delta covers what is left
            // since the last move: last at (100, 50) and lifted at (103, 50) gives (3, 0).
            const Tracked tracked = it->second;
            m_touches.erase(it);
            dispatch(GesturePointerEvent{tracked.pointer, GesturePointerPhase::up, kind, 0, global,
                                         toLocal(global), global - tracked.last});
            break;
        }
        default:
            break;
        }
    }
    // Accepting the touch begin is what makes Qt keep sending this widget the updates and the end
    // of the sequence.
    event->accept();
    return true;
}

bool RawTouchGestureDetectorRegion::handleTablet(QEvent *event)
{
    auto *tablet = static_cast<QTabletEvent *>(event);
    const PointerDeviceKind kind = kindOf(tablet->pointingDevice(), PointerDeviceKind::stylus);
    const QPointF global = tablet->globalPosition();
    switch (event->type()) {
    case QEvent::TabletPress:
        // One pen contact is tracked at a time. A further press during it starts no new pointer
        // but is still accepted below.
        if (!m_pen) {
            m_pen = Tracked{m_nextPointer++, global};
            dispatch(GesturePointerEvent{m_pen->pointer, GesturePointerPhase::down, kind,
                                         tabletButtons(tablet->buttons()), global, toLocal(global),
                                         QPointF()});
        }
        break;
    case QEvent::TabletMove: {
        // A pen hovering above the screen points like a mouse.
        if (!m_pen)
            return false;
        const QPointF delta = global - m_pen->last;
        m_pen->last = global;
        if (!delta.isNull())
            dispatch(GesturePointerEvent{m_pen->pointer, GesturePointerPhase::move, kind,
                                         tabletButtons(tablet->buttons()), global, toLocal(global),
                                         delta});
        break;
    }
    case QEvent::TabletRelease: {
        if (!m_pen)
            return false;
        // m_pen is cleared before the up is dispatched, so the stroke is already over for anything
        // the callbacks trigger.
        const Tracked pen = *std::exchange(m_pen, std::nullopt);
        dispatch(GesturePointerEvent{pen.pointer, GesturePointerPhase::up, kind, 0, global,
                                     toLocal(global), global - pen.last});
        break;
    }
    default:
        return false;
    }
    event->accept();
    return true;
}

// Gives the coordinates the cursor model expects: those of the origin set with setLocalOrigin, or
// the region's own when none is set or it has been destroyed.
QPointF RawTouchGestureDetectorRegion::toLocal(QPointF global) const
{
    const QWidget *origin = m_localOrigin ? m_localOrigin.data() : this;
    return origin->mapFromGlobal(global);
}

// Judges by the kind the latest down or start callback stored. Before the first one the optional
// is empty, equals none of these, and the answer is false.
bool RawTouchGestureDetectorRegion::isTouchBased() const
{
    return m_lastDeviceKind == PointerDeviceKind::touch ||
           m_lastDeviceKind == PointerDeviceKind::stylus ||
           m_lastDeviceKind == PointerDeviceKind::invertedStylus;
}

bool RawTouchGestureDetectorRegion::isAndroid() const
{
    return m_ffi && m_ffi->ffiModel->pi().platform == QLatin1String("Android");
}

// True also means m_ffi is alive; callers rely on that and use m_ffi right afterwards without
// checking it again.
bool RawTouchGestureDetectorRegion::inside(QPointF local) const
{
    return m_ffi && m_ffi->cursorModel->isInRemoteRect(local);
}

// Like inside(), a true result implies a live m_ffi. False means the session is gone or the cursor
// model did not accept the move.
bool RawTouchGestureDetectorRegion::moveCursor(QPointF local) const
{
    return m_ffi && m_ffi->cursorModel->move(local.x(), local.y());
}

void RawTouchGestureDetectorRegion::onTapDown(const TapDownDetails &details)
{
    m_lastDeviceKind = details.kind;
    if (!isTouchBased())
        return;
    m_lastPosition = details.localPosition;
    // Nothing is pressed yet. The stored details wait for onTapUp to press, or for a pan or pinch
    // start to take them away.
    m_pendingTapDown = details;
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onTapUp(TapUpDetails details)
{
    // Taken out before any early return, so a tap that ends here cannot leave its press behind for
    // the next one.
    const std::optional<TapDownDetails> pending = std::exchange(m_pendingTapDown, std::nullopt);
    if (!isTouchBased() || !moveCursor(details.localPosition))
        co_return;
    // The model may be destroyed while a send is awaited, so it is held weakly and checked again
    // before the release.
    QPointer<InputModel> input = m_ffi->inputModel;
    m_leftHeld = false;
    // The press is made only if no pan or pinch took the deferred tap and no pan is running;
    // otherwise just the release below is sent.
    if (pending && !m_panStarted) {
        co_await input->tapDown(MouseButtons::left);
        if (!input)
            co_return;
    }
    co_await input->tapUp(MouseButtons::left);
}

void RawTouchGestureDetectorRegion::onDoubleTapDown(const TapDownDetails &details)
{
    m_lastDeviceKind = details.kind;
    if (!isTouchBased())
        return;
    m_lastPosition = details.localPosition;
    // Places the cursor now, as onDoubleTap sends its two clicks without moving it.
    moveCursor(m_lastPosition);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onDoubleTap()
{
    if (!isTouchBased() || !m_ffi)
        co_return;
    if (m_ffi->ffiModel->touchMode() && m_ffi->cursorModel->gestureBlocked())
        co_return;
    if (!inside(m_lastPosition))
        co_return;
    QPointer<InputModel> input = m_ffi->inputModel;
    co_await input->tap(MouseButtons::left);
    if (input)
        co_await input->tap(MouseButtons::left);
}

// Notes where and when the finger touched down, which onLongPress and onOneFingerPanStart use
// later. The details come by value because a coroutine can outlive the callback that passed them.
QCoro::Task<void> RawTouchGestureDetectorRegion::onLongPressDown(LongPressDownDetails details)
{
    m_lastDeviceKind = details.kind;
    if (!isTouchBased())
        co_return;
    m_lastPosition = details.localPosition;
    m_longPressPosition = details.localPosition;
    if (!inside(m_longPressPosition))
        co_return;
    // Stored only for a touch inside the picture; onOneFingerPanStart compares it with
    // kPanAfterTouchDownMs.
    m_longPressDownTime = Clock::current().now().toMSecsSinceEpoch();
    if (isAndroid()) {
        moveCursor(m_longPressPosition);
        // Set before the await, so a gesture that ends while the press is still being sent already
        // knows there is a button to release.
        m_leftHeld = true;
        co_await m_ffi->inputModel->tapDown(MouseButtons::left);
    }
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onLongPress()
{
    // Toward an Android peer onLongPressDown has already pressed left, so no right click is added.
    if (!isTouchBased() || isAndroid())
        co_return;
    if (moveCursor(m_longPressPosition))
        co_await m_ffi->inputModel->tap(MouseButtons::right);
}

void RawTouchGestureDetectorRegion::onLongPressMoveUpdate(const LongPressMoveUpdateDetails &details)
{
    // Only toward Android is the left button held during a long press, so only there does moving
    // the finger drag. Positions outside the picture leave the cursor where it was.
    if (!isAndroid() || !isTouchBased())
        return;
    if (inside(details.localPosition))
        moveCursor(details.localPosition);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onLongPressUp()
{
    if (!isTouchBased() || !m_ffi)
        co_return;
    m_leftHeld = false;
    co_await m_ffi->inputModel->tapUp(MouseButtons::left);
}

void RawTouchGestureDetectorRegion::onDoubleFinerTapDown(const TapDownDetails &details)
{
    m_lastDeviceKind = details.kind;
    if (!isTouchBased())
        return;
    m_doubleFingerTapPosition = details.localPosition;
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onDoubleFinerTap(TapDownDetails details)
{
    m_lastDeviceKind = details.kind;
    // The position kept by onDoubleFinerTapDown decides whether the click is sent, not the one in
    // details.
    if (!isTouchBased() || !inside(m_doubleFingerTapPosition))
        co_return;
    co_await m_ffi->inputModel->tap(MouseButtons::right);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onOneFingerPanStart(DragStartDetails details)
{
    const std::optional<TapDownDetails> pending = std::exchange(m_pendingTapDown, std::nullopt);
    // A pan's details may lack a device kind; the kind from the preceding touch-down then stays in
    // force.
    if (details.kind)
        m_lastDeviceKind = details.kind;
    if (!isTouchBased() || !m_ffi)
        co_return;
    if (pending)
        moveCursor(pending->localPosition);
    const QPointF start = details.localPosition;
    // Returning here leaves m_panStarted as it was, false after an earlier pan's end, and
    // onOneFingerPanUpdate ignores moves while it is false.
    if (m_ffi->cursorModel->shouldBlock(start.x(), start.y()) || !inside(start))
        co_return;
    m_panStarted = true;
    reactive::spawn(m_ffi->cursorModel->trySetRemoteWindowCoords(), "remote window coords");
    // A drag should grab what lay under the finger at first contact, not where the pan was
    // recognized. Touched down at 10000 ms and panning at 10300 ms, the difference is 300, below
    // 500, so the cursor goes back to the touch-down point for the press; at 10600 ms it does not.
    if (Clock::current().now().toMSecsSinceEpoch() - m_longPressDownTime < kPanAfterTouchDownMs)
        moveCursor(m_longPressPosition);
    // The region itself may be destroyed during the await. self has to be tested before m_ffi,
    // because m_ffi is a member of the region.
    QPointer<RawTouchGestureDetectorRegion> self = this;
    if (!m_ffi->inputModel->relativeMouseMode().value()) {
        co_await m_ffi->inputModel->sendMouse(QStringLiteral("down"), MouseButtons::left);
        if (!self || !m_ffi)
            co_return;
    }
    // Comes after the press, so the peer sees the button go down at the earlier point and then a
    // drag to the pan's start.
    moveCursor(start);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onOneFingerPanUpdate(DragUpdateDetails details)
{
    if (!isTouchBased() || !m_ffi)
        co_return;
    const QPointF at = details.localPosition;
    if (m_ffi->cursorModel->shouldBlock(at.x(), at.y()) || !m_panStarted)
        co_return;
    // Relative mode needs only the distance moved; otherwise the cursor model gets the absolute
    // position as well.
    if (m_ffi->inputModel->relativeMouseMode().value())
        co_await m_ffi->inputModel->sendMobileRelativeMouseMove(details.delta.x(),
                                                                details.delta.y());
    else
        co_await m_ffi->cursorModel->updatePan(details.delta, at, true);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onOneFingerPanEnd()
{
    // Cleared ahead of the checks: left set, it would keep onTapUp from pressing for later taps.
    m_panStarted = false;
    if (!isTouchBased() || !m_ffi)
        co_return;
    m_ffi->cursorModel->clearRemoteWindowCoords();
    if (!m_ffi->inputModel->relativeMouseMode().value()) {
        m_leftHeld = false;
        co_await m_ffi->inputModel->sendMouse(QStringLiteral("up"), MouseButtons::left);
    }
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onTwoFingerScaleUpdate(ScaleUpdateDetails details)
{
    if (!isTouchBased() || !m_ffi)
        co_return;
    // Sends the change since the last update in thousandths: from 1.0 to 1.25 gives 250, and back
    // to 1.0 gives -250.
    const int v = int(std::trunc((details.scale - m_lastScale) * 1000));
    m_lastScale = details.scale;
    // Zero is not sent as a change, because onTwoFingerScaleEnd uses zero to mark the end of the
    // pinch.
    if (v != 0 && !m_isCamera)
        co_await m_ffi->inputModel->sendTouchScale(v);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onTwoFingerScaleEnd()
{
    if (!isTouchBased() || m_isCamera || !m_ffi)
        co_return;
    QPointer<InputModel> input = m_ffi->inputModel;
    // The left release sent below covers a held press too, so onThreeFingerVerticalDragEnd must
    // not release it again.
    m_leftHeld = false;
    co_await input->sendTouchScale(0);
    // Ends a left press that a one-finger pan made before the second finger came down.
    if (input)
        co_await input->sendMouse(QStringLiteral("up"), MouseButtons::left);
}

void RawTouchGestureDetectorRegion::onThreeFingerVerticalDragUpdate(
    const DragUpdateDetails &details)
{
    // Gathers a quarter of each vertical movement until it passes 1 either way, so slow drags
    // still scroll. Two moves of 3 pixels give 0.75 and then 1.5, which is one step; a single move
    // of exactly 4 gives 1.0 and no step yet.
    m_scrollIntegral += details.delta.y() / 4;
    int step = 0;
    if (m_scrollIntegral > 1)
        step = 1;
    else if (m_scrollIntegral < -1)
        step = -1;
    if (step == 0 || !m_ffi)
        return;
    // At most one step per update; the excess goes with the reset.
    m_scrollIntegral = 0;
    reactive::spawn(m_ffi->inputModel->scroll(step), "touch scroll");
}

// Does nothing unless onLongPressDown left the button held. The flag is read and cleared in one
// go, so the release is sent once.
QCoro::Task<void> RawTouchGestureDetectorRegion::onThreeFingerVerticalDragEnd()
{
    // The three fingers took the touches from the long press, whose release never comes: the
    // press its touch-down made ends with the drag.
    if (!std::exchange(m_leftHeld, false) || !m_ffi)
        co_return;
    co_await m_ffi->inputModel->tapUp(MouseButtons::left);
}

} // namespace lv
