#pragma once

// The recognizers of the touch region over the remote image. They only classify gestures and
// call their callbacks; what a gesture does to the session is the region's business.
// - TapGestureRecognizer, DoubleTapGestureRecognizer, LongPressGestureRecognizer: the usual
//   tap, double tap and long press.
// - HoldTapMoveGestureRecognizer: a tap followed by a second touch that is held and dragged.
// - DoubleFinerTapGestureRecognizer: a tap with two fingers.
// - CustomTouchGestureRecognizer: sorts a continuous touch into a one-finger pan, a two-finger
//   scale or a three-finger vertical drag.
// All of them take part in the region's GestureArena.

#include "ui/gestures/gesture_arena.h"

#include <QLoggingCategory>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace lv {

Q_DECLARE_LOGGING_CATEGORY(lcTouch)

// The distances and times of touch gestures, in logical pixels and milliseconds.
inline constexpr double kTouchSlop = 18;
inline constexpr double kPanSlop = 2 * kTouchSlop;
inline constexpr double kDoubleTapSlop = 100;
inline constexpr int kDoubleTapTimeoutMs = 300;
inline constexpr int kDoubleTapMinTimeMs = 40;
inline constexpr int kPressTimeoutMs = 100;
inline constexpr int kLongPressTimeoutMs = 500;
inline constexpr int kCustomTouchDebounceMs = 200;

struct TapDownDetails
{
    QPointF globalPosition;
    QPointF localPosition;
    std::optional<PointerDeviceKind> kind;
};
struct TapUpDetails
{
    QPointF globalPosition;
    QPointF localPosition;
    std::optional<PointerDeviceKind> kind;
};
struct LongPressDownDetails
{
    QPointF globalPosition;
    QPointF localPosition;
    std::optional<PointerDeviceKind> kind;
};
struct LongPressMoveUpdateDetails
{
    QPointF globalPosition;
    QPointF localPosition;
};
struct DragStartDetails
{
    QPointF globalPosition;
    QPointF localPosition;
    std::optional<PointerDeviceKind> kind;
};
struct DragUpdateDetails
{
    QPointF delta;
    QPointF globalPosition;
    QPointF localPosition;
};
struct DragEndDetails
{
    QPointF velocity;
};
struct ScaleStartDetails
{
    QPointF focalPoint;
};
struct ScaleUpdateDetails
{
    int pointerCount = 0;
    QPointF focalPoint;
    QPointF localFocalPoint;
    QPointF focalPointDelta;
    double scale = 1.0;
};
struct ScaleEndDetails
{
    QPointF velocity;
};

class GestureRecognizer : public GestureArenaMember
{
public:
    explicit GestureRecognizer(GestureArena &arena);
    ~GestureRecognizer() override;
    GestureRecognizer(const GestureRecognizer &) = delete;
    GestureRecognizer &operator=(const GestureRecognizer &) = delete;

    // A pointer went down over the region.
    void addPointer(const GesturePointerEvent &event);
    virtual bool isPointerAllowed(const GesturePointerEvent &event) const;
    virtual void addAllowedPointer(const GesturePointerEvent &event) = 0;
    void acceptGesture(int pointer) override;
    virtual void dispose();

protected:
    std::optional<PointerDeviceKind> kindForPointer(int pointer) const;
    GestureArena &m_arena;

private:
    std::map<int, PointerDeviceKind> m_kinds;
};

// Follows a sequence of pointers with one route and one arena entry each.
class OneSequenceGestureRecognizer : public GestureRecognizer
{
public:
    using GestureRecognizer::GestureRecognizer;
    void rejectGesture(int pointer) override;
    void dispose() override;

protected:
    virtual void handleEvent(const GesturePointerEvent &event) = 0;
    virtual void didStopTrackingLastPointer(int pointer) = 0;
    void startTrackingPointer(int pointer);
    void stopTrackingPointer(int pointer);
    void stopTrackingIfPointerNoLongerDown(const GesturePointerEvent &event);
    // Resolves every entry of this sequence.
    virtual void resolve(GestureDisposition disposition);

private:
    std::map<int, GestureArenaEntry> m_entries;
    std::set<int> m_tracked;
};

// Follows the first pointer of a sequence, with an optional deadline and the distances beyond
// which it gives up.
class PrimaryPointerGestureRecognizer : public OneSequenceGestureRecognizer
{
public:
    PrimaryPointerGestureRecognizer(GestureArena &arena, std::optional<int> deadlineMs,
                                    std::optional<double> preAcceptSlop,
                                    std::optional<double> postAcceptSlop);
    void addAllowedPointer(const GesturePointerEvent &event) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;
    void dispose() override;

protected:
    enum class State { ready, possible, defunct };
    virtual void handlePrimaryPointer(const GesturePointerEvent &event) = 0;
    virtual void didExceedDeadline() {}
    void handleEvent(const GesturePointerEvent &event) override;
    void didStopTrackingLastPointer(int pointer) override;
    std::optional<int> primaryPointer() const { return m_primary; }
    State state() const { return m_state; }

private:
    void stopTimer();

    std::optional<int> m_deadlineMs;
    std::optional<double> m_preAcceptSlop;
    std::optional<double> m_postAcceptSlop;
    State m_state = State::ready;
    std::optional<int> m_primary;
    QPointF m_initialPosition;
    bool m_gestureAccepted = false;
    GestureTimers::Id m_timer = 0;
};

class TapGestureRecognizer : public PrimaryPointerGestureRecognizer
{
public:
    explicit TapGestureRecognizer(GestureArena &arena, int deadlineMs = kPressTimeoutMs);
    std::function<void(const TapDownDetails &)> onTapDown;
    std::function<void(const TapUpDetails &)> onTapUp;
    std::function<void()> onTap;

    bool isPointerAllowed(const GesturePointerEvent &event) const override;
    void addAllowedPointer(const GesturePointerEvent &event) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

protected:
    void handlePrimaryPointer(const GesturePointerEvent &event) override;
    void didExceedDeadline() override;
    void resolve(GestureDisposition disposition) override;

private:
    void checkDown();
    void checkUp();
    void reset();

    std::optional<GesturePointerEvent> m_down;
    std::optional<GesturePointerEvent> m_up;
    bool m_sentTapDown = false;
    bool m_wonArenaForPrimaryPointer = false;
};

class LongPressGestureRecognizer : public PrimaryPointerGestureRecognizer
{
public:
    explicit LongPressGestureRecognizer(GestureArena &arena, int durationMs = kLongPressTimeoutMs);
    std::function<void(const LongPressDownDetails &)> onLongPressDown;
    std::function<void()> onLongPress;
    std::function<void(const LongPressMoveUpdateDetails &)> onLongPressMoveUpdate;
    std::function<void()> onLongPressUp;

    bool isPointerAllowed(const GesturePointerEvent &event) const override;
    void acceptGesture(int) override {}

protected:
    void handlePrimaryPointer(const GesturePointerEvent &event) override;
    void didExceedDeadline() override;
    void resolve(GestureDisposition disposition) override;

private:
    void reset();

    bool m_longPressAccepted = false;
    std::optional<int> m_initialButtons;
};

// Follows one pointer of the multi-tap recognizers.
struct TapTracker
{
    TapTracker(GestureArena &arena, const GesturePointerEvent &down, GestureArenaMember *member);
    int pointer;
    GestureArenaEntry entry;
    QPointF downPosition;
    int downButtons;
    // Set once 40 ms have passed since the tracker was made; never cancelled.
    std::shared_ptr<bool> minTimeElapsed = std::make_shared<bool>(false);
    bool tracking = false;

    void startTrackingPointer(GestureArena &arena, const void *owner, GestureArena::Route route);
    void stopTrackingPointer(GestureArena &arena, const void *owner);
    bool isWithinGlobalTolerance(const GesturePointerEvent &event, double tolerance) const;
    bool hasElapsedMinTime() const { return *minTimeElapsed; }
    bool hasSameButton(const GesturePointerEvent &event) const
    {
        return event.buttons == downButtons;
    }
};

// What the double tap and the hold-tap-move share: a tracker per pointer down, and the first tap
// held in the arena while the second is awaited.
class TapSequenceRecognizer : public GestureRecognizer
{
public:
    using GestureRecognizer::GestureRecognizer;
    void rejectGesture(int pointer) override;
    void dispose() override { reset(); }

protected:
    virtual void handleEvent(const GesturePointerEvent &event) = 0;
    virtual void reject(std::shared_ptr<TapTracker> tracker) = 0;
    virtual void reset() = 0;
    // Follows the pointer that went down with a tracker of its own.
    void startTap(const GesturePointerEvent &event);
    // Rejects every tracked pointer.
    void rejectTrackers();

    std::map<int, std::shared_ptr<TapTracker>> m_trackers;
    std::shared_ptr<TapTracker> m_firstTap;
};

class DoubleTapGestureRecognizer : public TapSequenceRecognizer
{
public:
    using TapSequenceRecognizer::TapSequenceRecognizer;
    std::function<void(const TapDownDetails &)> onDoubleTapDown;
    std::function<void()> onDoubleTap;

    bool isPointerAllowed(const GesturePointerEvent &event) const override;
    void addAllowedPointer(const GesturePointerEvent &event) override;

private:
    void trackTap(const GesturePointerEvent &event);
    void handleEvent(const GesturePointerEvent &event) override;
    void reject(std::shared_ptr<TapTracker> tracker) override;
    void reset() override;
    void registerFirstTap(std::shared_ptr<TapTracker> tracker);
    void registerSecondTap(std::shared_ptr<TapTracker> tracker);

    GestureTimers::Id m_doubleTapTimer = 0;
};

class HoldTapMoveGestureRecognizer : public TapSequenceRecognizer
{
public:
    using TapSequenceRecognizer::TapSequenceRecognizer;
    std::function<void(const DragStartDetails &)> onHoldDragStart;
    std::function<void(const DragUpdateDetails &)> onHoldDragUpdate;
    std::function<void(const DragEndDetails &)> onHoldDragEnd;

    bool isPointerAllowed(const GesturePointerEvent &event) const override;
    void addAllowedPointer(const GesturePointerEvent &event) override;

    bool isStarted() const { return m_isStart; }

private:
    void trackTap(const GesturePointerEvent &event);
    void handleEvent(const GesturePointerEvent &event) override;
    void registerFirstTap(std::shared_ptr<TapTracker> tracker);
    void registerSecondTap(std::shared_ptr<TapTracker> tracker);
    void resolveHold();
    void reject(std::shared_ptr<TapTracker> tracker) override;
    void reset() override;

    std::shared_ptr<TapTracker> m_secondTap;
    GestureTimers::Id m_firstTapUpTimer = 0;
    GestureTimers::Id m_secondTapDownTimer = 0;
    bool m_isStart = false;
    std::optional<GesturePointerEvent> m_lastDownEvent;
};

class DoubleFinerTapGestureRecognizer : public GestureRecognizer
{
public:
    using GestureRecognizer::GestureRecognizer;
    std::function<void(const TapDownDetails &)> onDoubleFinerTapDown;
    std::function<void(const TapDownDetails &)> onDoubleFinerTap;

    bool isPointerAllowed(const GesturePointerEvent &event) const override;
    void addAllowedPointer(const GesturePointerEvent &event) override;
    void rejectGesture(int pointer) override;
    void dispose() override;

private:
    void trackTap(const GesturePointerEvent &event);
    void handleEvent(const GesturePointerEvent &event);
    void reject(std::shared_ptr<TapTracker> tracker);
    void timeoutCheck();
    void resolveTap();
    void reset();

    std::map<int, std::shared_ptr<TapTracker>> m_trackers;
    bool m_tapWindowOpen = false;
    std::optional<GesturePointerEvent> m_firstDownEvent;
    GestureTimers::Id m_tapWindowTimer = 0;
    std::set<int> m_upPointers;
};

// A continuous touch of any number of pointers: their focal point, spread and scale.
class ScaleGestureRecognizer : public OneSequenceGestureRecognizer
{
public:
    using OneSequenceGestureRecognizer::OneSequenceGestureRecognizer;
    std::function<void(const ScaleStartDetails &)> onStart;
    std::function<void(const ScaleUpdateDetails &)> onUpdate;
    std::function<void(const ScaleEndDetails &)> onEnd;

    void addAllowedPointer(const GesturePointerEvent &event) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

protected:
    void handleEvent(const GesturePointerEvent &event) override;
    void didStopTrackingLastPointer(int pointer) override;

private:
    enum class State { ready, possible, accepted, started };
    void update();
    bool reconfigure();
    void advanceStateMachine(bool shouldStartIfAccepted);
    void dispatchOnStart();
    void forgetPointer(int pointer);

    State m_state = State::ready;
    std::vector<int> m_pointerQueue;
    std::map<int, QPointF> m_positions;
    std::map<int, QPointF> m_localPositions;
    std::optional<QPointF> m_currentFocalPoint;
    QPointF m_localFocalPoint;
    QPointF m_initialFocalPoint;
    QPointF m_delta;
    double m_initialSpan = 0;
    double m_currentSpan = 0;
    PointerDeviceKind m_kind = PointerDeviceKind::touch;
};

enum class GestureState { none, oneFingerPan, twoFingerScale, threeFingerVerticalDrag };

class CustomTouchGestureRecognizer : public ScaleGestureRecognizer
{
public:
    explicit CustomTouchGestureRecognizer(GestureArena &arena);
    std::function<void(const DragStartDetails &)> onOneFingerPanStart;
    std::function<void(const DragUpdateDetails &)> onOneFingerPanUpdate;
    std::function<void(const DragEndDetails &)> onOneFingerPanEnd;
    std::function<void()> onOneFingerPanCancel;
    std::function<void(const ScaleStartDetails &)> onTwoFingerScaleStart;
    std::function<void(const ScaleUpdateDetails &)> onTwoFingerScaleUpdate;
    std::function<void(const ScaleEndDetails &)> onTwoFingerScaleEnd;
    std::function<void(const DragUpdateDetails &)> onThreeFingerVerticalDragUpdate;
    std::function<void()> onThreeFingerVerticalDragEnd;

    void rejectGesture(int pointer) override;
    void dispose() override;
    GestureState currentState() const { return m_currentState; }

private:
    void onUpdateGesture(const ScaleUpdateDetails &details);
    void onEndGesture(const ScaleEndDetails &details);
    void onOneFingerStartDebounce(const ScaleUpdateDetails &details);
    void onTwoFingerStartDebounce(const ScaleUpdateDetails &details);

    GestureState m_currentState = GestureState::none;
    GestureTimers::Id m_debounceTimer = 0;
};

// Hands one pointer event to the recognizers of a region: a down enters the recognizers (in
// their order, which is the order of their arena membership) and closes the pointer's arena,
// every event goes along the pointer's routes, an up sweeps the arena. Timeouts that came before
// the event run first.
void dispatchGestureEvent(GestureArena &arena, const std::vector<GestureRecognizer *> &recognizers,
                          const GesturePointerEvent &event);

} // namespace lv
