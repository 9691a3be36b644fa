#pragma once

// The contest over each touch pointer among the gesture recognizers of one touch region. Every
// recognizer that wants a pointer enters its arena; the first member to accept wins and every
// other member is rejected; a member left alone wins; when the pointer goes up the arena is
// swept (its first member wins) unless a member holds it, in which case the sweep waits for the
// release. Recognizers follow the pointers they track through routes, and count their timeouts
// on the installed clock, so a test steps a whole gesture by stepping the clock.

#include "models/input/input_model.h"

#include <QObject>
#include <QPointF>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace lv {

enum class GesturePointerPhase { down, move, up, cancel };

// The primary button bit of a pointer's buttons; a touching finger or pen tip presses it.
inline constexpr int kPrimaryPointerButton = 1;

// One pointer event as the recognizers see it: positions in logical pixels, global on the
// screen and local in the touch region's coordinates.
struct GesturePointerEvent
{
    int pointer = 0;
    GesturePointerPhase phase = GesturePointerPhase::down;
    PointerDeviceKind kind = PointerDeviceKind::touch;
    int buttons = kPrimaryPointerButton;
    QPointF position;
    QPointF localPosition;
    // The change of the global position since this pointer's previous event.
    QPointF delta;
};

enum class GestureDisposition { accepted, rejected };

class GestureArenaMember
{
public:
    virtual ~GestureArenaMember();
    virtual void acceptGesture(int pointer) = 0;
    virtual void rejectGesture(int pointer) = 0;
};

class GestureArena;

// A member's place in one pointer's arena.
struct GestureArenaEntry
{
    GestureArena *arena = nullptr;
    int pointer = 0;
    GestureArenaMember *member = nullptr;
    void resolve(GestureDisposition disposition) const;
};

// One-shot timers counted on the installed clock's monotonic time. A system timer wakes the
// queue when the time should have come; every pointer event first runs what is due, so a
// gesture's timeouts and its events keep their order whichever clock runs.
class GestureTimers : public QObject
{
public:
    using Id = quint64;
    GestureTimers();
    Id start(int ms, std::function<void()> callback);
    // Cancels the timer and sets id to 0; nothing when it is 0 or has fired.
    void cancel(Id &id);
    bool isActive(Id id) const;
    // Runs the timers whose time has come, earliest first.
    void fireDue();
    // Called after every batch of fired timers.
    void setAfterFiring(std::function<void()> afterFiring)
    {
        m_afterFiring = std::move(afterFiring);
    }

private:
    struct Pending
    {
        qint64 deadline;
        std::function<void()> callback;
    };
    void reschedule();

    std::map<Id, Pending> m_pending;
    Id m_nextId = 1;
    QTimer m_wake;
    std::function<void()> m_afterFiring;
};

class GestureArena
{
public:
    GestureArena();
    ~GestureArena();
    GestureArena(const GestureArena &) = delete;
    GestureArena &operator=(const GestureArena &) = delete;

    GestureArenaEntry add(int pointer, GestureArenaMember *member);
    void close(int pointer);
    void sweep(int pointer);
    void hold(int pointer);
    void release(int pointer);
    void resolve(int pointer, GestureArenaMember *member, GestureDisposition disposition);
    // Takes a member out of every arena without telling it (it is going away).
    void forget(GestureArenaMember *member);
    bool hasArena(int pointer) const { return m_arenas.count(pointer) != 0; }

    // Pointer routes: one handler per owner and pointer.
    using Route = std::function<void(const GesturePointerEvent &)>;
    void addRoute(int pointer, const void *owner, Route route);
    void removeRoute(int pointer, const void *owner);
    void route(const GesturePointerEvent &event);

    GestureTimers &timers() { return m_timers; }
    // Runs the resolutions that wait until the current event or timer has been handled.
    void drainDeferred();

private:
    struct State
    {
        std::vector<GestureArenaMember *> members;
        bool isOpen = true;
        bool isHeld = false;
        bool hasPendingSweep = false;
        GestureArenaMember *eagerWinner = nullptr;
    };
    void tryToResolveArena(int pointer, State &state);
    void resolveByDefault(int pointer);
    void resolveInFavorOf(int pointer, GestureArenaMember *member);

    std::map<int, State> m_arenas;
    std::map<int, std::vector<std::pair<const void *, std::shared_ptr<Route>>>> m_routes;
    std::vector<int> m_deferred;
    GestureTimers m_timers;
};

} // namespace lv
