/*
 * Decides which member gets each pointer, delivers pointer events to routes and runs timeouts.
 * Members join with add(); close() ends the joining, after which resolve() or sweep() settles the
 * contest. A settled arena leaves m_arenas before its members are called, so a member calling back
 * finds nothing left to settle twice. A win by being the last one left is queued in m_deferred and
 * granted by drainDeferred(), which also runs after each batch of fired timers.
 */
#include "ui/gestures/gesture_arena.h"

#include "reactive/clock.h"

#include <algorithm>

namespace lv {

GestureArenaMember::~GestureArenaMember() = default;

void GestureArenaEntry::resolve(GestureDisposition disposition) const
{
    if (arena)
        arena->resolve(pointer, member, disposition);
}

GestureTimers::GestureTimers()
{
    m_wake.setSingleShot(true);
    connect(&m_wake, &QTimer::timeout, this, [this] { fireDue(); });
}

GestureTimers::Id GestureTimers::start(int ms, std::function<void()> callback)
{
    const Id id = m_nextId++;
    m_pending[id] = Pending{Clock::current().monotonicMs() + ms, std::move(callback)};
    reschedule();
    return id;
}

void GestureTimers::cancel(Id &id)
{
    // Ids start at 1, so 0 can stand for no timer.
    if (id)
        m_pending.erase(id);
    id = 0;
    reschedule();
}

bool GestureTimers::isActive(Id id) const
{
    return id && m_pending.count(id);
}

void GestureTimers::fireDue()
{
    bool fired = false;
    // Searches afresh on every round because a callback may start or cancel timers; one started
    // with 0 ms fires in this same batch. On equal deadlines the strict comparison keeps the lower
    // id, so the timer started first runs first.
    for (;;) {
        const qint64 now = Clock::current().monotonicMs();
        auto due = m_pending.end();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
            if (it->second.deadline <= now &&
                (due == m_pending.end() || it->second.deadline < due->second.deadline))
                due = it;
        if (due == m_pending.end())
            break;
        // The entry is gone before its callback runs, so isActive() already answers false inside
        // it and the same owner can start a new timer.
        std::function<void()> callback = std::move(due->second.callback);
        m_pending.erase(due);
        callback();
        fired = true;
    }
    // A callback may have left a pointer with one member; with no pointer event under way, this is
    // where that win gets granted.
    if (fired && m_afterFiring)
        m_afterFiring();
    reschedule();
}

void GestureTimers::reschedule()
{
    if (m_pending.empty()) {
        m_wake.stop();
        return;
    }
    qint64 earliest = m_pending.begin()->second.deadline;
    for (const auto &[id, pending] : m_pending)
        earliest = std::min(earliest, pending.deadline);
    // Converts clock time to system time, with 1 ms added against the division rounding down: 250
    // left at a secondMs() of 1000 waits 251 ms, at 500 it waits 126 ms. An overdue timer counts
    // as 0 left and wakes after 1 ms. The upper bound keeps the value within int.
    const qint64 left = std::max<qint64>(0, earliest - Clock::current().monotonicMs());
    // A clock that a test steps by hand does not move while the system timer runs; the queue
    // then only fires when the test runs what is due.
    m_wake.start(int(std::min<qint64>(left * Clock::current().secondMs() / 1000 + 1, 1 << 30)));
}

GestureArena::GestureArena()
{
    m_timers.setAfterFiring([this] { drainDeferred(); });
}

GestureArena::~GestureArena() = default;

GestureArenaEntry GestureArena::add(int pointer, GestureArenaMember *member)
{
    m_arenas[pointer].members.push_back(member);
    return GestureArenaEntry{this, pointer, member};
}

void GestureArena::close(int pointer)
{
    auto it = m_arenas.find(pointer);
    if (it == m_arenas.end())
        return;
    it->second.isOpen = false;
    tryToResolveArena(pointer, it->second);
}

void GestureArena::sweep(int pointer)
{
    auto it = m_arenas.find(pointer);
    if (it == m_arenas.end())
        return;
    // A held arena stays whole; release() repeats the sweep.
    if (it->second.isHeld) {
        it->second.hasPendingSweep = true;
        return;
    }
    // Works on a copy, since the members' callbacks may change m_arenas. Here the winner hears
    // first, unlike in resolveInFavorOf().
    const std::vector<GestureArenaMember *> members = it->second.members;
    m_arenas.erase(it);
    if (members.empty())
        return;
    members.front()->acceptGesture(pointer);
    for (size_t i = 1; i < members.size(); ++i)
        members[i]->rejectGesture(pointer);
}

void GestureArena::hold(int pointer)
{
    auto it = m_arenas.find(pointer);
    if (it != m_arenas.end())
        it->second.isHeld = true;
}

void GestureArena::release(int pointer)
{
    auto it = m_arenas.find(pointer);
    if (it == m_arenas.end())
        return;
    // Must be cleared before sweep(), which would otherwise only postpone itself again.
    it->second.isHeld = false;
    if (it->second.hasPendingSweep)
        sweep(pointer);
}

void GestureArena::resolve(int pointer, GestureArenaMember *member, GestureDisposition disposition)
{
    auto it = m_arenas.find(pointer);
    if (it == m_arenas.end())
        return; // already resolved
    State &state = it->second;
    auto pos = std::find(state.members.begin(), state.members.end(), member);
    if (pos == state.members.end())
        return;
    if (disposition == GestureDisposition::rejected) {
        state.members.erase(pos);
        member->rejectGesture(pointer);
        // rejectGesture() may have removed the arena, leaving state dangling, so it is looked up
        // again. An arena still open is left for close() to settle.
        auto again = m_arenas.find(pointer);
        if (again != m_arenas.end() && !again->second.isOpen)
            tryToResolveArena(pointer, again->second);
    } else if (state.isOpen) {
        // The first to accept while others may still join is remembered until close(): if B
        // accepts and then C does, B stays the winner.
        if (!state.eagerWinner)
            state.eagerWinner = member;
    } else {
        resolveInFavorOf(pointer, member);
    }
}

// Settles nothing: an arena cut down to one or no member stays until a later close(), resolve() or
// sweep() deals with it.
void GestureArena::forget(GestureArenaMember *member)
{
    for (auto &[pointer, state] : m_arenas) {
        std::erase(state.members, member);
        if (state.eagerWinner == member)
            state.eagerWinner = nullptr;
    }
}

// May erase the arena, so the caller must not use state afterwards. With three members on a closed
// arena and no early acceptance, the first rejection changes nothing and the second queues the
// pointer for the one left.
void GestureArena::tryToResolveArena(int pointer, State &state)
{
    if (state.members.size() == 1) {
        // Left alone, the member wins once the current event has been handled: another member
        // may still join the arena meanwhile.
        m_deferred.push_back(pointer);
    } else if (state.members.empty()) {
        m_arenas.erase(pointer);
    } else if (state.eagerWinner) {
        resolveInFavorOf(pointer, state.eagerWinner);
    }
}

void GestureArena::resolveByDefault(int pointer)
{
    auto it = m_arenas.find(pointer);
    // The arena may have been settled or changed size since the pointer was queued.
    if (it == m_arenas.end() || it->second.members.size() != 1)
        return;
    GestureArenaMember *winner = it->second.members.front();
    m_arenas.erase(it);
    winner->acceptGesture(pointer);
}

void GestureArena::resolveInFavorOf(int pointer, GestureArenaMember *member)
{
    auto it = m_arenas.find(pointer);
    if (it == m_arenas.end())
        return;
    const std::vector<GestureArenaMember *> members = it->second.members;
    m_arenas.erase(it);
    // The losers hear first, so they can let go of the pointer before the winner acts on it.
    for (GestureArenaMember *other : members)
        if (other != member)
            other->rejectGesture(pointer);
    member->acceptGesture(pointer);
}

void GestureArena::drainDeferred()
{
    // The pointer is taken off the queue before it is resolved, because acceptGesture() may queue
    // further ones; the loop goes on until those are done too.
    while (!m_deferred.empty()) {
        const int pointer = m_deferred.front();
        m_deferred.erase(m_deferred.begin());
        resolveByDefault(pointer);
    }
}

void GestureArena::addRoute(int pointer, const void *owner, Route route)
{
    auto &routes = m_routes[pointer];
    for (auto &[o, r] : routes)
        if (o == owner) {
            // The owner keeps its place in the order, but the new pointer marks a different
            // handler: a route() under way skips the replaced one.
            r = std::make_shared<Route>(std::move(route));
            return;
        }
    routes.emplace_back(owner, std::make_shared<Route>(std::move(route)));
}

void GestureArena::removeRoute(int pointer, const void *owner)
{
    auto it = m_routes.find(pointer);
    if (it == m_routes.end())
        return;
    std::erase_if(it->second, [owner](const auto &entry) { return entry.first == owner; });
    if (it->second.empty())
        m_routes.erase(it);
}

void GestureArena::route(const GesturePointerEvent &event)
{
    auto it = m_routes.find(event.pointer);
    if (it == m_routes.end())
        return;
    // The copy shares ownership of the handlers, so one that removes its own route stays alive
    // until it returns. A route added during the delivery is not in the copy and first hears the
    // next event.
    const auto routes = it->second;
    for (const auto &[owner, handler] : routes) {
        // A handler may remove the routes after it; those no longer get the event.
        auto now = m_routes.find(event.pointer);
        if (now == m_routes.end())
            return;
        const bool still =
            std::any_of(now->second.begin(), now->second.end(),
                        [&h = handler](const auto &entry) { return entry.second == h; });
        if (still)
            (*handler)(event);
    }
}

} // namespace lv
