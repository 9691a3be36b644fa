/*
 * Turns raw pointer events into taps, long presses, double taps, pans and scales by letting
 * recognizers compete for each pointer in a shared GestureArena. dispatchGestureEvent drives it:
 * on a down event recognizers join the arena and add routes, later events reach them through those
 * routes, and the arena calls back acceptGesture or rejectGesture. Deadlines and pauses run on the
 * arena's timers, whose callbacks change the same state as the events do. Many methods can be
 * re-entered through an arena callback, so they clear or copy their own state before they resolve
 * an entry.
 */
#include "ui/gestures/touch_gesture_recognizers.h"

#include <QLineF>

#include <exception>

namespace lv {

Q_LOGGING_CATEGORY(lcTouch, "lv.touch")

namespace {

double distance(QPointF a, QPointF b)
{
    return QLineF(a, b).length();
}

bool endsSequence(const GesturePointerEvent &event)
{
    return event.phase == GesturePointerPhase::up || event.phase == GesturePointerPhase::cancel;
}

} // namespace

// Feeds one event through the whole system; the order of the steps is what the recognizers rely
// on. On a down event they join first, so the same event already reaches their new routes, and
// only then is the pointer's arena closed to further members. On an up event they see the lift
// before the sweep, which gives them the chance to call hold. A cancel is only routed.
void dispatchGestureEvent(GestureArena &arena, const std::vector<GestureRecognizer *> &recognizers,
                          const GesturePointerEvent &event)
{
    // Overdue timers go first, so a deadline that passed before this event takes effect before the
    // event is judged. A long press whose time is up is accepted here even if the event is the
    // finger lifting.
    arena.timers().fireDue();
    if (event.phase == GesturePointerPhase::down)
        for (GestureRecognizer *recognizer : recognizers)
            recognizer->addPointer(event);
    arena.route(event);
    if (event.phase == GesturePointerPhase::down)
        arena.close(event.pointer);
    else if (event.phase == GesturePointerPhase::up)
        arena.sweep(event.pointer);
    arena.drainDeferred();
}

// ---- GestureRecognizer ----

GestureRecognizer::GestureRecognizer(GestureArena &arena)
    : m_arena(arena)
{}

GestureRecognizer::~GestureRecognizer()
{
    // The arena was given this pointer along with route callbacks that capture it, so both must be
    // withdrawn before the object is gone.
    m_arena.forget(this);
}

void GestureRecognizer::addPointer(const GesturePointerEvent &event)
{
    // The kind is stored before the check, so it is known even for pointers that are then refused,
    // and callbacks can ask for it as early as the down event.
    m_kinds[event.pointer] = event.kind;
    if (isPointerAllowed(event))
        addAllowedPointer(event);
}

bool GestureRecognizer::isPointerAllowed(const GesturePointerEvent &) const
{
    // Every device and every button combination.
    return true;
}

void GestureRecognizer::acceptGesture(int) {}

void GestureRecognizer::dispose() {}

// Gives nullopt for a pointer that did not pass through addPointer on this recognizer.
std::optional<PointerDeviceKind> GestureRecognizer::kindForPointer(int pointer) const
{
    const auto it = m_kinds.find(pointer);
    if (it == m_kinds.end())
        return std::nullopt;
    return it->second;
}

// ---- OneSequenceGestureRecognizer ----

void OneSequenceGestureRecognizer::rejectGesture(int) {}

// Gives up the open entries before removing the routes. The tracked set is cleared directly, so
// didStopTrackingLastPointer is not called from this loop.
void OneSequenceGestureRecognizer::dispose()
{
    resolve(GestureDisposition::rejected);
    for (int pointer : m_tracked)
        m_arena.removeRoute(pointer, this);
    m_tracked.clear();
}

// Joins the contest for the pointer and subscribes to its events. Both are undone separately: the
// route by stopTrackingPointer, the entry by resolve, so a recognizer can stop listening while its
// entry is still undecided.
void OneSequenceGestureRecognizer::startTrackingPointer(int pointer)
{
    m_arena.addRoute(pointer, this,
                     [this](const GesturePointerEvent &event) { handleEvent(event); });
    m_tracked.insert(pointer);
    m_entries[pointer] = m_arena.add(pointer, this);
}

void OneSequenceGestureRecognizer::stopTrackingPointer(int pointer)
{
    // Makes a repeated call harmless. This matters because a rejection can stop the pointer and
    // the up event then tries to stop it again.
    if (!m_tracked.count(pointer))
        return;
    m_arena.removeRoute(pointer, this);
    m_tracked.erase(pointer);
    // The pointer is erased before this test, so the hook runs exactly when the set becomes empty,
    // and a nested call for the same pointer returns early.
    if (m_tracked.empty())
        didStopTrackingLastPointer(pointer);
}

void OneSequenceGestureRecognizer::stopTrackingIfPointerNoLongerDown(
    const GesturePointerEvent &event)
{
    if (endsSequence(event))
        stopTrackingPointer(event.pointer);
}

// Settles the entries of all pointers at once and forgets them. A later call therefore affects
// only pointers added since, which ScaleGestureRecognizer uses to claim fingers that join a
// running gesture.
void OneSequenceGestureRecognizer::resolve(GestureDisposition disposition)
{
    std::map<int, GestureArenaEntry> entries;
    // Swapped out before the loop because resolving can call back into this recognizer; a nested
    // resolve then finds an empty map instead of changing the one being walked.
    entries.swap(m_entries);
    for (const auto &[pointer, entry] : entries)
        entry.resolve(disposition);
}

// ---- PrimaryPointerGestureRecognizer ----

PrimaryPointerGestureRecognizer::PrimaryPointerGestureRecognizer(
    GestureArena &arena, std::optional<int> deadlineMs, std::optional<double> preAcceptSlop,
    std::optional<double> postAcceptSlop)
    : OneSequenceGestureRecognizer(arena)
    , m_deadlineMs(deadlineMs)
    , m_preAcceptSlop(preAcceptSlop)
    , m_postAcceptSlop(postAcceptSlop)
{}

// The first pointer to arrive in the ready state becomes the primary one and starts the deadline.
// Further fingers are tracked and enter their own arenas, but they change neither the primary
// pointer nor its start position.
void PrimaryPointerGestureRecognizer::addAllowedPointer(const GesturePointerEvent &event)
{
    startTrackingPointer(event.pointer);
    if (m_state != State::ready)
        return;
    m_state = State::possible;
    m_primary = event.pointer;
    m_initialPosition = event.position;
    m_gestureAccepted = false;
    if (m_deadlineMs)
        m_timer = m_arena.timers().start(*m_deadlineMs, [this] {
            // The handle is cleared first because the timer has already fired; didExceedDeadline
            // may go on to call stopTimer.
            m_timer = 0;
            didExceedDeadline();
        });
}

// Filters events for the subclass: handlePrimaryPointer sees only the primary pointer, only while
// the gesture is still possible, and no move that went too far.
void PrimaryPointerGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    if (m_state == State::possible && m_primary && event.pointer == *m_primary) {
        const double moved = distance(event.position, m_initialPosition);
        // One of the two limits applies at a time, depending on whether the gesture is accepted;
        // an unset limit allows any distance. The comparison is strict, so with a limit of 18 a
        // move of exactly 18 passes and 18.1 rejects.
        const bool prePast = !m_gestureAccepted && m_preAcceptSlop && moved > *m_preAcceptSlop;
        const bool postPast = m_gestureAccepted && m_postAcceptSlop && moved > *m_postAcceptSlop;
        if (event.phase == GesturePointerPhase::move && (prePast || postPast)) {
            resolve(GestureDisposition::rejected);
            // Rejecting comes first, since stopping the last pointer puts the state back to ready,
            // and a rejection arriving after that would no longer match State::possible.
            stopTrackingPointer(*m_primary);
        } else {
            handlePrimaryPointer(event);
        }
    }
    // Must come after the subclass has handled the event: for the last finger it ends in
    // didStopTrackingLastPointer, which sets the state to ready.
    stopTrackingIfPointerNoLongerDown(event);
}

// Stops the deadline and switches from the pre-accept to the post-accept limit. A subclass that
// needs the deadline's work done must do it itself, as the tap does with checkDown.
void PrimaryPointerGestureRecognizer::acceptGesture(int pointer)
{
    if (m_primary && pointer == *m_primary) {
        stopTimer();
        m_gestureAccepted = true;
    }
}

void PrimaryPointerGestureRecognizer::rejectGesture(int pointer)
{
    if (m_primary && pointer == *m_primary && m_state == State::possible) {
        stopTimer();
        // Defunct makes handleEvent ignore the rest of the touch. It lasts until every tracked
        // finger is gone, so a new finger cannot start a gesture halfway through a lost one.
        m_state = State::defunct;
    }
}

// m_primary is left set, so an arena decision that arrives after the finger was lifted can still
// be matched to its pointer.
void PrimaryPointerGestureRecognizer::didStopTrackingLastPointer(int)
{
    stopTimer();
    m_state = State::ready;
}

void PrimaryPointerGestureRecognizer::dispose()
{
    stopTimer();
    OneSequenceGestureRecognizer::dispose();
}

void PrimaryPointerGestureRecognizer::stopTimer()
{
    m_arena.timers().cancel(m_timer);
}

// ---- TapGestureRecognizer ----

TapGestureRecognizer::TapGestureRecognizer(GestureArena &arena, int deadlineMs)
    : PrimaryPointerGestureRecognizer(arena, deadlineMs, kTouchSlop, kTouchSlop)
{}

bool TapGestureRecognizer::isPointerAllowed(const GesturePointerEvent &event) const
{
    // A recognizer without callbacks stays out of the arena, so it cannot win a pointer that
    // another one could use.
    if (event.buttons != kPrimaryPointerButton || (!onTapDown && !onTapUp && !onTap))
        return false;
    return PrimaryPointerGestureRecognizer::isPointerAllowed(event);
}

void TapGestureRecognizer::addAllowedPointer(const GesturePointerEvent &event)
{
    if (state() == State::ready) {
        // A previous tap whose arena never decided is given up.
        if (m_down && m_up)
            reset();
        m_down = event;
    }
    // m_down is empty if the tap was lost while another finger is still tracked; extra fingers are
    // then not taken in.
    if (m_down)
        PrimaryPointerGestureRecognizer::addAllowedPointer(event);
}

// A tap needs both the lift and the arena win, in either order. Here the lift is recorded and
// checkUp tried; if the win is still missing, acceptGesture tries again later.
void TapGestureRecognizer::handlePrimaryPointer(const GesturePointerEvent &event)
{
    if (event.phase == GesturePointerPhase::up) {
        m_up = event;
        checkUp();
    } else if (event.phase == GesturePointerPhase::cancel) {
        resolve(GestureDisposition::rejected);
        // On cancel and on a change of buttons the tap is given up. A change of buttons also stops
        // tracking by hand, because unlike a cancel it does not end the pointer's sequence.
        reset();
    } else if (m_down && event.buttons != m_down->buttons) {
        resolve(GestureDisposition::rejected);
        if (primaryPointer())
            stopTrackingPointer(*primaryPointer());
    }
}

// Reports the press once the finger has rested long enough, without claiming the arena. The tap
// can still be lost after onTapDown has run.
void TapGestureRecognizer::didExceedDeadline()
{
    checkDown();
}

void TapGestureRecognizer::resolve(GestureDisposition disposition)
{
    PrimaryPointerGestureRecognizer::resolve(disposition);
}

void TapGestureRecognizer::acceptGesture(int pointer)
{
    PrimaryPointerGestureRecognizer::acceptGesture(pointer);
    if (primaryPointer() && pointer == *primaryPointer()) {
        // If the win comes before the deadline, the press has not been reported yet. Calling
        // checkDown here keeps onTapDown ahead of onTapUp and onTap.
        checkDown();
        m_wonArenaForPrimaryPointer = true;
        checkUp();
    }
}

void TapGestureRecognizer::rejectGesture(int pointer)
{
    PrimaryPointerGestureRecognizer::rejectGesture(pointer);
    if (primaryPointer() && pointer == *primaryPointer())
        reset();
}

// Reached from both the deadline and the win; m_sentTapDown keeps the callback to one call per
// tap.
void TapGestureRecognizer::checkDown()
{
    if (m_sentTapDown || !m_down)
        return;
    m_sentTapDown = true;
    if (onTapDown)
        onTapDown(TapDownDetails{m_down->position, m_down->localPosition,
                                 kindForPointer(m_down->pointer)});
}

void TapGestureRecognizer::checkUp()
{
    if (!m_wonArenaForPrimaryPointer || !m_up || !m_down)
        return;
    // The values are copied and the state is reset before the callbacks run, so a callback that
    // leads back into this recognizer finds it ready for a new tap. The kind is read first because
    // reset clears m_down.
    const GesturePointerEvent up = *m_up;
    const std::optional<PointerDeviceKind> kind = kindForPointer(m_down->pointer);
    reset();
    if (onTapUp)
        onTapUp(TapUpDetails{up.position, up.localPosition, kind});
    if (onTap)
        onTap();
}

void TapGestureRecognizer::reset()
{
    m_sentTapDown = false;
    m_wonArenaForPrimaryPointer = false;
    m_up.reset();
    m_down.reset();
}

// ---- LongPressGestureRecognizer ----

LongPressGestureRecognizer::LongPressGestureRecognizer(GestureArena &arena, int durationMs)
    : PrimaryPointerGestureRecognizer(arena, durationMs, kTouchSlop, std::nullopt)
{}

bool LongPressGestureRecognizer::isPointerAllowed(const GesturePointerEvent &event) const
{
    if (event.buttons != kPrimaryPointerButton ||
        (!onLongPressDown && !onLongPress && !onLongPressMoveUpdate && !onLongPressUp))
        return false;
    return PrimaryPointerGestureRecognizer::isPointerAllowed(event);
}

// The base class passes a pre-accept limit only, with no limit after acceptance. A finger that
// drifts too far before the time is up loses, but afterwards it may move freely and is reported
// through onLongPressMoveUpdate.
void LongPressGestureRecognizer::handlePrimaryPointer(const GesturePointerEvent &event)
{
    switch (event.phase) {
    case GesturePointerPhase::up:
        if (m_longPressAccepted) {
            if (onLongPressUp)
                onLongPressUp();
        } else {
            // Lifted before the time was up.
            resolve(GestureDisposition::rejected);
        }
        reset();
        break;
    case GesturePointerPhase::cancel:
        reset();
        break;
    case GesturePointerPhase::down:
        // Remembered so that a change of buttons before the time is up can be noticed. The down
        // event does arrive here, since dispatchGestureEvent routes it right after addPointer.
        m_initialButtons = event.buttons;
        if (onLongPressDown)
            onLongPressDown(LongPressDownDetails{event.position, event.localPosition,
                                                 kindForPointer(event.pointer)});
        break;
    case GesturePointerPhase::move:
        // Once the long press is accepted, a change of buttons no longer ends it.
        if (m_initialButtons && event.buttons != *m_initialButtons && !m_longPressAccepted) {
            resolve(GestureDisposition::rejected);
            if (primaryPointer())
                stopTrackingPointer(*primaryPointer());
        } else if (m_longPressAccepted && onLongPressMoveUpdate) {
            onLongPressMoveUpdate(LongPressMoveUpdateDetails{event.position, event.localPosition});
        }
        break;
    }
}

// The deadline is what makes a long press, so this claims the arena outright instead of waiting to
// win it.
void LongPressGestureRecognizer::didExceedDeadline()
{
    resolve(GestureDisposition::accepted);
    m_longPressAccepted = true;
    // Marks the gesture accepted in the base class, which turns off the pre-accept limit. Without
    // it the next move beyond the touch slop would reject a long press that has already begun.
    if (primaryPointer())
        PrimaryPointerGestureRecognizer::acceptGesture(*primaryPointer());
    if (onLongPress)
        onLongPress();
}

void LongPressGestureRecognizer::resolve(GestureDisposition disposition)
{
    // Losing after acceptance, for example through dispose, must also clear the accepted flag, or
    // the next touch would be treated as a long press from the start.
    if (disposition == GestureDisposition::rejected && m_longPressAccepted)
        reset();
    PrimaryPointerGestureRecognizer::resolve(disposition);
}

void LongPressGestureRecognizer::reset()
{
    m_longPressAccepted = false;
    m_initialButtons.reset();
}

// ---- TapTracker ----

TapTracker::TapTracker(GestureArena &arena, const GesturePointerEvent &down,
                       GestureArenaMember *member)
    : pointer(down.pointer)
    , entry(arena.add(down.pointer, member))
    , downPosition(down.position)
    , downButtons(down.buttons)
{
    // Captures the flag's pointer instead of this, because the tracker may have been dropped by
    // the time the timer fires.
    arena.timers().start(kDoubleTapMinTimeMs, [elapsed = minTimeElapsed] { *elapsed = true; });
}

void TapTracker::startTrackingPointer(GestureArena &arena, const void *owner,
                                      GestureArena::Route route)
{
    // The tracking flag pairs each added route with one removal, so several clean-up paths may
    // stop the same tracker.
    if (tracking)
        return;
    tracking = true;
    arena.addRoute(pointer, owner, std::move(route));
}

void TapTracker::stopTrackingPointer(GestureArena &arena, const void *owner)
{
    if (!tracking)
        return;
    tracking = false;
    arena.removeRoute(pointer, owner);
}

// Measured from where the finger landed, not from the previous event, so a slow drift adds up. A
// distance equal to the tolerance still counts as within.
bool TapTracker::isWithinGlobalTolerance(const GesturePointerEvent &event, double tolerance) const
{
    return distance(event.position, downPosition) <= tolerance;
}

// ---- TapSequenceRecognizer ----

void TapSequenceRecognizer::rejectGesture(int pointer)
{
    // Holds its own reference, as reject erases the tracker from the map. The first tap is looked
    // up separately because registerFirstTap has already taken it out of the map.
    std::shared_ptr<TapTracker> tracker;
    if (const auto it = m_trackers.find(pointer); it != m_trackers.end())
        tracker = it->second;
    else if (m_firstTap && m_firstTap->pointer == pointer)
        tracker = m_firstTap;
    if (tracker)
        reject(tracker);
}

void TapSequenceRecognizer::startTap(const GesturePointerEvent &event)
{
    auto tracker = std::make_shared<TapTracker>(m_arena, event, this);
    m_trackers[event.pointer] = tracker;
    tracker->startTrackingPointer(m_arena, this,
                                  [this](const GesturePointerEvent &e) { handleEvent(e); });
}

void TapSequenceRecognizer::rejectTrackers()
{
    // Copies: rejecting one changes the map.
    std::vector<std::shared_ptr<TapTracker>> copy;
    for (const auto &[pointer, tracker] : m_trackers)
        copy.push_back(tracker);
    for (const auto &tracker : copy)
        reject(tracker);
}

// ---- DoubleTapGestureRecognizer ----

bool DoubleTapGestureRecognizer::isPointerAllowed(const GesturePointerEvent &event) const
{
    // While a first tap is waiting, any button is let through here; addAllowedPointer compares it
    // with the first tap and starts over if it differs.
    if (!m_firstTap &&
        (event.buttons != kPrimaryPointerButton || (!onDoubleTapDown && !onDoubleTap)))
        return false;
    return GestureRecognizer::isPointerAllowed(event);
}

// A second touch has three outcomes. Too far away, it is ignored and the first tap keeps waiting;
// too soon or with another button, it becomes a new first tap; otherwise it is followed as the
// second tap.
void DoubleTapGestureRecognizer::addAllowedPointer(const GesturePointerEvent &event)
{
    if (m_firstTap) {
        if (!m_firstTap->isWithinGlobalTolerance(event, kDoubleTapSlop))
            return; // too far from the first tap
        if (!m_firstTap->hasElapsedMinTime() || !m_firstTap->hasSameButton(event)) {
            // Touch screens often report one touch twice in quick succession: start anew.
            reset();
            trackTap(event);
            return;
        }
        if (onDoubleTapDown)
            onDoubleTapDown(
                TapDownDetails{event.position, event.localPosition, kindForPointer(event.pointer)});
    }
    trackTap(event);
}

void DoubleTapGestureRecognizer::trackTap(const GesturePointerEvent &event)
{
    // The timeout covers only the gap between the first lift and the next press, so it stops once
    // a new touch is followed.
    m_arena.timers().cancel(m_doubleTapTimer);
    startTap(event);
}

void DoubleTapGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    const auto it = m_trackers.find(event.pointer);
    if (it == m_trackers.end())
        return;
    const std::shared_ptr<TapTracker> tracker = it->second;
    if (event.phase == GesturePointerPhase::up) {
        // Whether this lift is the first or the second depends only on whether a first tap is
        // stored; several fingers down at once are handled by registerFirstTap, which rejects the
        // others.
        if (!m_firstTap)
            registerFirstTap(tracker);
        else
            registerSecondTap(tracker);
    } else if (event.phase == GesturePointerPhase::move) {
        if (!tracker->isWithinGlobalTolerance(event, kTouchSlop))
            reject(tracker);
    } else if (event.phase == GesturePointerPhase::cancel) {
        reject(tracker);
    }
}

// Erased from the map before resolving, so a rejectGesture callback for the same pointer does not
// find it there again.
void DoubleTapGestureRecognizer::reject(std::shared_ptr<TapTracker> tracker)
{
    m_trackers.erase(tracker->pointer);
    tracker->entry.resolve(GestureDisposition::rejected);
    tracker->stopTrackingPointer(m_arena, this);
    // The sequence ends when the first tap itself is lost, or when no candidate for the second is
    // left. If the second finger slides away, the map becomes empty and reset releases the first
    // pointer's arena at once, without waiting for the timeout.
    if (m_firstTap && (tracker == m_firstTap || m_trackers.empty()))
        reset();
}

void DoubleTapGestureRecognizer::reset()
{
    m_arena.timers().cancel(m_doubleTapTimer);
    if (m_firstTap) {
        const std::shared_ptr<TapTracker> tracker = m_firstTap;
        // Cleared before reject, whose check on m_firstTap would otherwise call reset again.
        m_firstTap.reset();
        reject(tracker);
        // Released only after the entry was rejected, so this recognizer has already withdrawn
        // when the held arena is let go.
        m_arena.release(tracker->pointer);
    }
    rejectTrackers();
}

void DoubleTapGestureRecognizer::registerFirstTap(std::shared_ptr<TapTracker> tracker)
{
    if (!m_doubleTapTimer)
        m_doubleTapTimer = m_arena.timers().start(kDoubleTapTimeoutMs, [this] {
            m_doubleTapTimer = 0;
            reset();
        });
    // Runs while the up event is being routed, before dispatchGestureEvent sweeps the arena. The
    // hold keeps the pointer undecided, so a single tap has to wait to see whether a second one
    // follows.
    m_arena.hold(tracker->pointer);
    tracker->stopTrackingPointer(m_arena, this);
    m_trackers.erase(tracker->pointer);
    // The order matters twice. The tracker is already out of the map, so it is not rejected with
    // the others, and m_firstTap is still unset, so reject does not see an empty map and reset the
    // tap just registered.
    rejectTrackers();
    m_firstTap = tracker;
}

void DoubleTapGestureRecognizer::registerSecondTap(std::shared_ptr<TapTracker> tracker)
{
    // Both taps have their own arena, so both entries must be claimed to keep the touches from
    // being taken as single taps.
    m_firstTap->entry.resolve(GestureDisposition::accepted);
    tracker->entry.resolve(GestureDisposition::accepted);
    tracker->stopTrackingPointer(m_arena, this);
    m_trackers.erase(tracker->pointer);
    if (onDoubleTap)
        onDoubleTap();
    // m_firstTap is still set at this point, so reset also releases the hold on the first pointer.
    reset();
}

// ---- HoldTapMoveGestureRecognizer ----

bool HoldTapMoveGestureRecognizer::isPointerAllowed(const GesturePointerEvent &event) const
{
    if (!m_firstTap && (event.buttons != kPrimaryPointerButton ||
                        (!onHoldDragStart && !onHoldDragUpdate && !onHoldDragEnd)))
        return false;
    return GestureRecognizer::isPointerAllowed(event);
}

void HoldTapMoveGestureRecognizer::addAllowedPointer(const GesturePointerEvent &event)
{
    if (m_firstTap) {
        if (!m_firstTap->isWithinGlobalTolerance(event, kDoubleTapSlop))
            return;
        // After the reset the touch goes on to trackTap and counts as a new first tap.
        if (!m_firstTap->hasElapsedMinTime() || !m_firstTap->hasSameButton(event))
            reset();
    }
    trackTap(event);
}

void HoldTapMoveGestureRecognizer::trackTap(const GesturePointerEvent &event)
{
    m_arena.timers().cancel(m_firstTapUpTimer);
    m_arena.timers().cancel(m_secondTapDownTimer);
    // Kept only to tell resolveHold the device kind, since that can run from a timer with no event
    // at hand.
    m_lastDownEvent = event;
    startTap(event);
}

// The gesture is a tap followed by a press that is held or dragged. The first tap is registered
// when it lifts, but the second already when it lands, because its hold time begins there.
void HoldTapMoveGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    const auto it = m_trackers.find(event.pointer);
    if (it == m_trackers.end())
        return;
    const std::shared_ptr<TapTracker> tracker = it->second;
    switch (event.phase) {
    case GesturePointerPhase::up:
        if (!m_firstTap && !m_secondTap) {
            registerFirstTap(tracker);
        } else if (m_firstTap && !m_secondTap) {
            reject(tracker);
        } else if (m_secondTap && m_secondTap->pointer == event.pointer && onHoldDragEnd) {
            onHoldDragEnd(DragEndDetails{});
            m_secondTap.reset();
            m_isStart = false;
        }
        break;
    case GesturePointerPhase::down:
        if (m_firstTap && !m_secondTap)
            registerSecondTap(tracker);
        break;
    case GesturePointerPhase::move:
        // This also applies after the drag has started, so moves that stay within the touch slop
        // of the landing point give no update.
        if (tracker->isWithinGlobalTolerance(event, kTouchSlop))
            break;
        if (m_firstTap && m_firstTap->pointer == event.pointer) {
            reject(tracker);
        } else if (m_secondTap && m_secondTap->pointer == event.pointer) {
            // Leaving the slop starts the drag at once, without waiting for the hold timer. If the
            // timer got there first, m_isStart is set and onHoldDragStart is not repeated.
            if (!m_isStart)
                resolveHold();
            if (onHoldDragUpdate)
                onHoldDragUpdate(
                    DragUpdateDetails{event.delta, event.position, event.localPosition});
        }
        break;
    case GesturePointerPhase::cancel:
        reject(tracker);
        break;
    }
}

void HoldTapMoveGestureRecognizer::registerFirstTap(std::shared_ptr<TapTracker> tracker)
{
    // If no second press arrives in time, the reset rejects the first tap and releases its arena
    // to the other recognizers.
    m_firstTapUpTimer = m_arena.timers().start(kDoubleTapTimeoutMs, [this] {
        m_firstTapUpTimer = 0;
        reset();
    });
    m_arena.hold(tracker->pointer);
    tracker->stopTrackingPointer(m_arena, this);
    m_trackers.erase(tracker->pointer);
    m_firstTap = tracker;
}

void HoldTapMoveGestureRecognizer::registerSecondTap(std::shared_ptr<TapTracker> tracker)
{
    m_arena.timers().cancel(m_firstTapUpTimer);
    m_firstTap->stopTrackingPointer(m_arena, this);
    m_firstTap.reset();
    // From here the drag begins in one of two ways: this timer runs out with the finger resting,
    // or the finger moves beyond the slop.
    if (!m_arena.timers().isActive(m_secondTapDownTimer))
        m_secondTapDownTimer = m_arena.timers().start(kDoubleTapTimeoutMs, [this] {
            m_secondTapDownTimer = 0;
            resolveHold();
        });
    m_arena.hold(tracker->pointer);
    m_secondTap = tracker;
}

void HoldTapMoveGestureRecognizer::resolveHold()
{
    m_arena.timers().cancel(m_secondTapDownTimer);
    // Copies: accepting may reject this recognizer elsewhere, which forgets the taps.
    const std::shared_ptr<TapTracker> first = m_firstTap;
    const std::shared_ptr<TapTracker> second = m_secondTap;
    if (first)
        first->entry.resolve(GestureDisposition::accepted);
    if (second)
        second->entry.resolve(GestureDisposition::accepted);
    // Set after the entries are resolved, because a rejection during those calls would clear it.
    m_isStart = true;
    // The start positions are left at their defaults; only the device kind is filled in.
    if (onHoldDragStart)
        onHoldDragStart(DragStartDetails{
            {}, {}, m_lastDownEvent ? kindForPointer(m_lastDownEvent->pointer) : std::nullopt});
}

// Losing any tracker drops the whole sequence. reject and reset call each other, but this ends:
// reject erases the tracker from the map before calling reset, and reset clears m_firstTap before
// calling reject, so each round has less left to reject.
void HoldTapMoveGestureRecognizer::reject(std::shared_ptr<TapTracker> tracker)
{
    try {
        m_isStart = false;
        m_trackers.erase(tracker->pointer);
        tracker->entry.resolve(GestureDisposition::rejected);
        tracker->stopTrackingPointer(m_arena, this);
        reset();
    } catch (const std::exception &error) {
        qCWarning(lcTouch) << "Failed to _reject:" << error.what();
    }
}

void HoldTapMoveGestureRecognizer::reset()
{
    m_isStart = false;
    m_arena.timers().cancel(m_firstTapUpTimer);
    m_arena.timers().cancel(m_secondTapDownTimer);
    if (m_firstTap) {
        const std::shared_ptr<TapTracker> tracker = m_firstTap;
        m_firstTap.reset();
        reject(tracker);
        m_arena.release(tracker->pointer);
    }
    m_firstTap.reset();
    m_secondTap.reset();
    rejectTrackers();
}

// ---- DoubleFinerTapGestureRecognizer ----

bool DoubleFinerTapGestureRecognizer::isPointerAllowed(const GesturePointerEvent &event) const
{
    if (event.buttons != kPrimaryPointerButton || (!onDoubleFinerTapDown && !onDoubleFinerTap))
        return false;
    return GestureRecognizer::isPointerAllowed(event);
}

// The first finger opens a time window, and the result is judged only when it closes. A finger
// that lands while it is open triggers onDoubleFinerTapDown; the first one does not.
void DoubleFinerTapGestureRecognizer::addAllowedPointer(const GesturePointerEvent &event)
{
    qCDebug(lcTouch) << "addAllowedPointer";
    if (!m_tapWindowOpen) {
        m_tapWindowOpen = true;
        m_firstDownEvent = event;
        if (!m_arena.timers().isActive(m_tapWindowTimer))
            m_tapWindowTimer = m_arena.timers().start(kDoubleTapTimeoutMs, [this] {
                m_tapWindowTimer = 0;
                timeoutCheck();
            });
    } else if (onDoubleFinerTapDown) {
        onDoubleFinerTapDown(
            TapDownDetails{event.position, event.localPosition, kindForPointer(event.pointer)});
    }
    trackTap(event);
}

void DoubleFinerTapGestureRecognizer::trackTap(const GesturePointerEvent &event)
{
    auto tracker = std::make_shared<TapTracker>(m_arena, event, this);
    m_trackers[event.pointer] = tracker;
    tracker->startTrackingPointer(m_arena, this,
                                  [this](const GesturePointerEvent &e) { handleEvent(e); });
    // Each pointer's arena is held because its finger may lift, and so be swept, well before the
    // window closes.
    m_arena.hold(event.pointer);
}

void DoubleFinerTapGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    const auto it = m_trackers.find(event.pointer);
    if (it == m_trackers.end())
        return;
    const std::shared_ptr<TapTracker> tracker = it->second;
    if (event.phase == GesturePointerPhase::up) {
        qCDebug(lcTouch) << "PointerUpEvent";
        // Only counted here; the tracker stays in the map so that its entry can still be resolved
        // when the window closes. A finger that slid too far is no longer in the map, so its lift
        // is not counted.
        m_upPointers.insert(event.pointer);
    } else if (event.phase == GesturePointerPhase::move) {
        if (!tracker->isWithinGlobalTolerance(event, kTouchSlop))
            reject(tracker);
    } else if (event.phase == GesturePointerPhase::cancel) {
        reject(tracker);
    }
}

// Drops this finger alone; the window and the other fingers carry on.
void DoubleFinerTapGestureRecognizer::reject(std::shared_ptr<TapTracker> tracker)
{
    m_trackers.erase(tracker->pointer);
    tracker->entry.resolve(GestureDisposition::rejected);
    tracker->stopTrackingPointer(m_arena, this);
}

void DoubleFinerTapGestureRecognizer::timeoutCheck()
{
    m_tapWindowOpen = false;
    // Counts fingers that were lifted, not those that landed. Two taps of two fingers give 2 and
    // succeed; if one of them is still down the count is 1, and with three lifted it is 3, so both
    // cases end in reset.
    if (m_upPointers.size() == 2)
        resolveTap();
    else
        reset();
    m_upPointers.clear();
}

void DoubleFinerTapGestureRecognizer::resolveTap()
{
    if (onDoubleFinerTap)
        onDoubleFinerTap(TapDownDetails{
            {}, {}, m_firstDownEvent ? kindForPointer(m_firstDownEvent->pointer) : std::nullopt});
    // Copied because resolving can call back into rejectGesture, which erases from the map.
    std::vector<std::shared_ptr<TapTracker>> copy;
    for (const auto &[pointer, tracker] : m_trackers)
        copy.push_back(tracker);
    for (const auto &tracker : copy)
        tracker->entry.resolve(GestureDisposition::accepted);
    // The accepted trackers are still in the map, so this removes their routes and empties it for
    // the next window.
    reset();
}

void DoubleFinerTapGestureRecognizer::reset()
{
    m_arena.timers().cancel(m_tapWindowTimer);
    std::vector<std::shared_ptr<TapTracker>> copy;
    for (const auto &[pointer, tracker] : m_trackers)
        copy.push_back(tracker);
    for (const auto &tracker : copy)
        reject(tracker);
}

void DoubleFinerTapGestureRecognizer::rejectGesture(int pointer)
{
    // The tracker is passed by value, which keeps it alive after reject erases the map element.
    if (const auto it = m_trackers.find(pointer); it != m_trackers.end())
        reject(it->second);
}

void DoubleFinerTapGestureRecognizer::dispose()
{
    reset();
}

// ---- ScaleGestureRecognizer ----

void ScaleGestureRecognizer::addAllowedPointer(const GesturePointerEvent &event)
{
    startTrackingPointer(event.pointer);
    m_positions[event.pointer] = event.position;
    m_localPositions[event.pointer] = event.localPosition;
    m_pointerQueue.push_back(event.pointer);
    // The kind of the newest pointer decides which thresholds apply to the whole gesture.
    m_kind = event.kind;
    if (m_state == State::ready) {
        m_state = State::possible;
        m_initialSpan = 0;
        m_currentSpan = 0;
        // With no previous focal point, the first update gives a delta of zero instead of a jump
        // from the last gesture.
        m_currentFocalPoint.reset();
    }
}

// A move continues the gesture, while a finger landing or leaving changes what the numbers are
// based on. In that case update runs first with the new set of fingers, and reconfigure then takes
// its result as the new baseline.
void ScaleGestureRecognizer::handleEvent(const GesturePointerEvent &event)
{
    bool didChangeConfiguration = false;
    bool shouldStartIfAccepted = false;
    switch (event.phase) {
    case GesturePointerPhase::move:
        m_positions[event.pointer] = event.position;
        m_localPositions[event.pointer] = event.localPosition;
        shouldStartIfAccepted = true;
        break;
    case GesturePointerPhase::down:
        m_positions[event.pointer] = event.position;
        m_localPositions[event.pointer] = event.localPosition;
        didChangeConfiguration = true;
        shouldStartIfAccepted = true;
        break;
    case GesturePointerPhase::up:
    case GesturePointerPhase::cancel:
        forgetPointer(event.pointer);
        didChangeConfiguration = true;
        break;
    }
    update();
    // If the change of fingers has just ended a running gesture, the state machine is skipped for
    // this event; the next move starts it again.
    if (!didChangeConfiguration || reconfigure())
        advanceStateMachine(shouldStartIfAccepted);
    stopTrackingIfPointerNoLongerDown(event);
}

void ScaleGestureRecognizer::forgetPointer(int pointer)
{
    m_positions.erase(pointer);
    m_localPositions.erase(pointer);
    std::erase(m_pointerQueue, pointer);
}

// The focal point is the average position and the span is the average distance from it. Fingers at
// (0,0) and (100,0) give a focal point of (50,0) and a span of 50; at (0,0) and (200,0) the span
// is 100, so the scale is 2. With no fingers left everything falls to zero, avoiding a division by
// zero.
void ScaleGestureRecognizer::update()
{
    const std::optional<QPointF> previous = m_currentFocalPoint;
    const int count = int(m_positions.size());
    QPointF focal;
    QPointF localFocal;
    for (const auto &[pointer, position] : m_positions)
        focal += position;
    for (const auto &[pointer, position] : m_localPositions)
        localFocal += position;
    if (count > 0) {
        focal /= count;
        localFocal /= count;
    }
    m_currentFocalPoint = focal;
    m_localFocalPoint = localFocal;
    m_delta = previous ? focal - *previous : QPointF();
    double deviation = 0;
    for (const auto &[pointer, position] : m_positions)
        deviation += distance(focal, position);
    m_currentSpan = count > 0 ? deviation / count : 0;
}

// Ends the current stretch but keeps the arena win by going back to accepted. When one of two
// fingers lifts during a scale, onEnd runs now, and the next move brings onStart and an onUpdate
// with one finger.
bool ScaleGestureRecognizer::reconfigure()
{
    m_initialFocalPoint = m_currentFocalPoint.value_or(QPointF());
    m_initialSpan = m_currentSpan;
    if (m_state == State::started) {
        if (onEnd)
            onEnd(ScaleEndDetails{});
        m_state = State::accepted;
        return false;
    }
    return true;
}

void ScaleGestureRecognizer::advanceStateMachine(bool shouldStartIfAccepted)
{
    if (m_state == State::ready)
        m_state = State::possible;
    if (m_state == State::possible) {
        // A mouse is steadier than a finger, so much smaller movements count: more than 1 in span
        // or more than 2 in focal point.
        const bool precise = m_kind == PointerDeviceKind::mouse;
        const double spanSlop = precise ? 1.0 : kTouchSlop;
        const double panSlop = precise ? 2.0 : kPanSlop;
        const double spanDelta = std::abs(m_currentSpan - m_initialSpan);
        const double focalDelta =
            distance(m_currentFocalPoint.value_or(QPointF()), m_initialFocalPoint);
        if (spanDelta > spanSlop || focalDelta > panSlop)
            resolve(GestureDisposition::accepted);
    } else if (m_state == State::accepted || m_state == State::started) {
        // Entries resolved earlier are already gone, so this claims only the pointers that have
        // joined since.
        resolve(GestureDisposition::accepted);
    }
    if (m_state == State::accepted && shouldStartIfAccepted) {
        m_state = State::started;
        dispatchOnStart();
    }
    if (m_state == State::started && onUpdate) {
        // A single finger has a span of 0, so its scale stays at 1. An initial span of 50 that
        // grows to 75 gives 1.5.
        const double scale = m_initialSpan > 0 ? m_currentSpan / m_initialSpan : 1.0;
        onUpdate(ScaleUpdateDetails{int(m_positions.size()),
                                    m_currentFocalPoint.value_or(QPointF()), m_localFocalPoint,
                                    m_delta, scale});
    }
}

void ScaleGestureRecognizer::dispatchOnStart()
{
    if (onStart)
        onStart(ScaleStartDetails{m_currentFocalPoint.value_or(QPointF())});
}

void ScaleGestureRecognizer::acceptGesture(int)
{
    // Runs once for each pointer won, but only the first win starts the gesture; later ones find
    // it started.
    if (m_state == State::possible) {
        m_state = State::started;
        dispatchOnStart();
    }
}

// Losing one pointer removes only that finger; the gesture can go on with the rest.
void ScaleGestureRecognizer::rejectGesture(int pointer)
{
    forgetPointer(pointer);
    stopTrackingPointer(pointer);
}

void ScaleGestureRecognizer::didStopTrackingLastPointer(int)
{
    // Still possible means the fingers left without passing a threshold, so the open entries are
    // given up. If this calls back into rejectGesture, the pointer is no longer tracked and
    // stopTrackingPointer returns at once.
    if (m_state == State::possible)
        resolve(GestureDisposition::rejected);
    m_state = State::ready;
}

// ---- CustomTouchGestureRecognizer ----

CustomTouchGestureRecognizer::CustomTouchGestureRecognizer(GestureArena &arena)
    : ScaleGestureRecognizer(arena)
{
    qCDebug(lcTouch) << "CustomTouchGestureRecognizer init";
    // The base class callbacks are taken over to sort updates by finger count, so assigning
    // onUpdate or onEnd from outside would disconnect that sorting. They capture this, which ties
    // them to this object.
    onUpdate = [this](const ScaleUpdateDetails &details) {
        onUpdateGesture(details);
    };
    onEnd = [this](const ScaleEndDetails &details) {
        onEndGesture(details);
    };
}

// Chooses the gesture by finger count and passes the update on. While a switch is still waiting
// for its timer, m_currentState is unchanged, so updates keep going to the previous gesture's
// callback.
void CustomTouchGestureRecognizer::onUpdateGesture(const ScaleUpdateDetails &details)
{
    // Each update restarts the wait, so a delayed switch happens only after a pause in the
    // updates. It also stops the timer set by onEndGesture, which keeps the old state when fingers
    // are merely added or lifted.
    m_arena.timers().cancel(m_debounceTimer);
    if (details.pointerCount == 1 && m_currentState != GestureState::oneFingerPan) {
        onOneFingerStartDebounce(details);
    } else if (details.pointerCount == 2 && m_currentState != GestureState::twoFingerScale) {
        onTwoFingerStartDebounce(details);
    } else if (details.pointerCount == 3 &&
               m_currentState != GestureState::threeFingerVerticalDrag) {
        m_currentState = GestureState::threeFingerVerticalDrag;
        qCDebug(lcTouch) << "start threeFingerScale";
    }
    const DragUpdateDetails drag{details.focalPointDelta, details.focalPoint,
                                 details.localFocalPoint};
    switch (m_currentState) {
    case GestureState::none:
        break;
    case GestureState::oneFingerPan:
        if (onOneFingerPanUpdate)
            onOneFingerPanUpdate(drag);
        break;
    case GestureState::twoFingerScale:
        if (onTwoFingerScaleUpdate)
            onTwoFingerScaleUpdate(details);
        break;
    case GestureState::threeFingerVerticalDrag:
        if (onThreeFingerVerticalDragUpdate)
            onThreeFingerVerticalDragUpdate(drag);
        break;
    }
}

// Going down to one finger from a larger gesture is delayed, so the last finger of a lifting pair
// does not immediately start a pan. From none there is nothing to wait for and the pan starts
// directly.
void CustomTouchGestureRecognizer::onOneFingerStartDebounce(const ScaleUpdateDetails &details)
{
    // The details are captured by value because the timer can run this long after the update has
    // been handled.
    auto start = [this, details] {
        m_currentState = GestureState::oneFingerPan;
        if (onOneFingerPanStart)
            onOneFingerPanStart(
                DragStartDetails{details.focalPoint, details.localFocalPoint, std::nullopt});
    };
    if (m_currentState == GestureState::none) {
        start();
        qCDebug(lcTouch) << "start oneFingerPan";
        return;
    }
    m_debounceTimer = m_arena.timers().start(kCustomTouchDebounceMs, [this, start] {
        m_debounceTimer = 0;
        start();
        qCDebug(lcTouch) << "debounce start oneFingerPan";
    });
}

void CustomTouchGestureRecognizer::onTwoFingerStartDebounce(const ScaleUpdateDetails &details)
{
    auto start = [this, focal = details.focalPoint] {
        m_currentState = GestureState::twoFingerScale;
        if (onTwoFingerScaleStart)
            onTwoFingerScaleStart(ScaleStartDetails{focal});
    };
    // Only a drop from three fingers waits. Going from one finger to two starts the scale at once,
    // as a finger was added rather than lifted.
    if (m_currentState == GestureState::threeFingerVerticalDrag) {
        m_debounceTimer = m_arena.timers().start(kCustomTouchDebounceMs, [this, start] {
            m_debounceTimer = 0;
            start();
            qCDebug(lcTouch) << "debounce start twoFingerScale";
        });
        return;
    }
    start();
    qCDebug(lcTouch) << "start twoFingerScale";
}

// Also runs when the number of fingers changes during a gesture, since reconfigure calls onEnd
// then. A second finger landing during a pan gives onOneFingerPanEnd here, and the next update
// starts the scale.
void CustomTouchGestureRecognizer::onEndGesture(const ScaleEndDetails &details)
{
    qCDebug(lcTouch) << "ScaleGestureRecognizer onEnd";
    m_arena.timers().cancel(m_debounceTimer);
    switch (m_currentState) {
    case GestureState::twoFingerScale:
        qCDebug(lcTouch) << "TwoFingerState.scale onEnd";
        if (onTwoFingerScaleEnd)
            onTwoFingerScaleEnd(details);
        break;
    case GestureState::oneFingerPan:
        qCDebug(lcTouch) << "OneFingerState.pan onEnd";
        if (onOneFingerPanEnd)
            onOneFingerPanEnd(DragEndDetails{details.velocity});
        break;
    case GestureState::threeFingerVerticalDrag:
        qCDebug(lcTouch) << "ThreeFingerState.vertical onEnd";
        if (onThreeFingerVerticalDragEnd)
            onThreeFingerVerticalDragEnd();
        break;
    case GestureState::none:
        break;
    }
    // The state is kept for a moment instead of being cleared now. When one of two fingers lifts,
    // the next update still sees twoFingerScale and waits, where none would start a pan
    // immediately.
    m_debounceTimer = m_arena.timers().start(kCustomTouchDebounceMs, [this] {
        m_debounceTimer = 0;
        m_currentState = GestureState::none;
    });
}

void CustomTouchGestureRecognizer::rejectGesture(int pointer)
{
    ScaleGestureRecognizer::rejectGesture(pointer);
    // Runs for each rejected pointer, but the state is cleared below, so one pan is cancelled only
    // once.
    if (m_currentState == GestureState::oneFingerPan && onOneFingerPanCancel)
        onOneFingerPanCancel();
    m_currentState = GestureState::none;
}

void CustomTouchGestureRecognizer::dispose()
{
    // The timer's callback captures this and could otherwise start a gesture after disposal.
    m_arena.timers().cancel(m_debounceTimer);
    ScaleGestureRecognizer::dispose();
}

} // namespace lv
