#pragma once

// The touch layer around the remote image: taps, double taps, long presses, two-finger taps,
// tap-and-hold drags, one-finger pans, two-finger pinches and three-finger vertical drags made
// with a finger or a pen become mouse clicks, button presses, cursor moves, pinch-scale messages
// and wheel steps for the peer. Touches arrive as Qt touch events, pens as tablet events; the
// mouse passes through to the pointer region inside and is not handled here. A tap's press is
// deferred to its up, so a tap that turns into a pan or a pinch presses nothing; a long press is
// a right click at the peer (a held left button toward Android peers); a one-finger pan holds
// the left button from its start to its end unless relative mouse mode is on. The camera view
// sends nothing.

#include "ui/gestures/touch_gesture_recognizers.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T> class Task;
}

namespace lv {

class FFI;

class RawTouchGestureDetectorRegion : public QWidget
{
    Q_OBJECT
public:
    RawTouchGestureDetectorRegion(FFI *ffi, QWidget *child, bool isCamera,
                                  QWidget *parent = nullptr);
    ~RawTouchGestureDetectorRegion() override;

    QWidget *child() const { return m_child; }
    // The local positions the cursor model gets are in origin's coordinates (the view the
    // canvas offsets refer to) instead of the region's own.
    void setLocalOrigin(QWidget *origin) { m_localOrigin = origin; }
    GestureArena &arena() { return *m_arena; }
    // Runs the gesture timeouts whose time has come on the installed clock.
    void runDueTimers();

    // Feeds one pointer event through the recognizers, as the touch and tablet events do.
    void dispatch(GesturePointerEvent event);

    // ---- State, for whoever shows or checks it ----
    std::optional<PointerDeviceKind> lastDeviceKind() const { return m_lastDeviceKind; }
    bool panStarted() const { return m_panStarted; }
    double lastScale() const { return m_lastScale; }
    double scrollIntegral() const { return m_scrollIntegral; }
    GestureState customState() const { return m_custom->currentState(); }
    // The recognizers, whose callbacks a caller may wrap to watch them.
    TapGestureRecognizer &tapRecognizer() { return *m_tap; }
    DoubleTapGestureRecognizer &doubleTapRecognizer() { return *m_doubleTap; }
    LongPressGestureRecognizer &longPressRecognizer() { return *m_longPress; }
    HoldTapMoveGestureRecognizer &holdTapMoveRecognizer() { return *m_holdTapMove; }
    DoubleFinerTapGestureRecognizer &doubleFinerTapRecognizer() { return *m_doubleFinerTap; }
    CustomTouchGestureRecognizer &customTouchRecognizer() { return *m_custom; }

signals:
    // A finger or pen touched down, before the recognizers hear of it.
    void pointerDown();

protected:
    bool event(QEvent *event) override;

private:
    void makeGestures();
    // The pointer region inside sees touches and pens too: a touch tells the input model the
    // pointer is no physical mouse any more.
    void forwardToInputModel(const GesturePointerEvent &event);
    bool handleTouch(QEvent *event);
    bool handleTablet(QEvent *event);
    QPointF toLocal(QPointF global) const;
    bool isTouchBased() const;
    bool isAndroid() const;
    bool inside(QPointF local) const;
    bool moveCursor(QPointF local) const;

    void onTapDown(const TapDownDetails &details);
    QCoro::Task<void> onTapUp(TapUpDetails details);
    void onDoubleTapDown(const TapDownDetails &details);
    QCoro::Task<void> onDoubleTap();
    QCoro::Task<void> onLongPressDown(LongPressDownDetails details);
    QCoro::Task<void> onLongPress();
    void onLongPressMoveUpdate(const LongPressMoveUpdateDetails &details);
    QCoro::Task<void> onLongPressUp();
    void onDoubleFinerTapDown(const TapDownDetails &details);
    QCoro::Task<void> onDoubleFinerTap(TapDownDetails details);
    QCoro::Task<void> onOneFingerPanStart(DragStartDetails details);
    QCoro::Task<void> onOneFingerPanUpdate(DragUpdateDetails details);
    QCoro::Task<void> onOneFingerPanEnd();
    QCoro::Task<void> onTwoFingerScaleUpdate(ScaleUpdateDetails details);
    QCoro::Task<void> onTwoFingerScaleEnd();
    void onThreeFingerVerticalDragUpdate(const DragUpdateDetails &details);
    QCoro::Task<void> onThreeFingerVerticalDragEnd();

    QPointer<FFI> m_ffi;
    QPointer<QWidget> m_child;
    QPointer<QWidget> m_localOrigin;
    const bool m_isCamera;
    std::unique_ptr<GestureArena> m_arena;
    std::unique_ptr<TapGestureRecognizer> m_tap;
    std::unique_ptr<DoubleTapGestureRecognizer> m_doubleTap;
    std::unique_ptr<LongPressGestureRecognizer> m_longPress;
    std::unique_ptr<HoldTapMoveGestureRecognizer> m_holdTapMove;
    std::unique_ptr<DoubleFinerTapGestureRecognizer> m_doubleFinerTap;
    std::unique_ptr<CustomTouchGestureRecognizer> m_custom;

    // Touch points and pen strokes in progress: their pointer number and last global position.
    struct Tracked
    {
        int pointer;
        QPointF last;
    };
    std::map<int, Tracked> m_touches;
    std::optional<Tracked> m_pen;
    int m_nextPointer = 1;

    std::optional<PointerDeviceKind> m_lastDeviceKind;
    std::optional<TapDownDetails> m_pendingTapDown;
    QPointF m_lastPosition;
    QPointF m_longPressPosition;
    qint64 m_longPressDownTime = 0;
    QPointF m_doubleFingerTapPosition;
    bool m_panStarted = false;
    // A long press's touch-down pressed left (toward Android peers) and nothing released it yet.
    bool m_leftHeld = false;
    double m_lastScale = 1.0;
    double m_scrollIntegral = 0;
};

} // namespace lv
