#include "bridge/reply_port.h"

#include "bridge/core_call_exception.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

namespace lv::bridge {

namespace {

using Clock = std::chrono::steady_clock;

// How long after a call its thread watches for the reply before its event loop sleeps.
constexpr auto kWatchForReply = std::chrono::microseconds(50);
// The most watches left out after watches in vain, so that a thread whose replies come late (or
// need its own processor) watches for at most about one call in this many.
constexpr unsigned kMaxWatchBackOff = 64;

void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Queues fn to thread's event loop while that thread runs (and has one), else to the
// application's thread. Never runs fn at once: the caller may hold the registry's lock or be
// inside a window's destructor. Without an application no event loop will turn again, so fn is
// dropped unrun.
void runOnLivingThread(QThread *thread, std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QObject *receiver = app;
    if (thread && thread != app->thread() && thread->isRunning()) {
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread))
            receiver = dispatcher;
    }
    QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}

} // namespace

// A window's thread that has just made a call usually has nothing else to do until the reply
// comes, and the core answers most calls within microseconds. Sleeping in the event loop's poll
// and being woken by the reply's post costs more than that: the processor the thread slept on
// has gone idle and must be brought back. So when the event loop is about to block shortly after
// a call, the thread first watches for a message queued to it. It watches only while a reply is
// due (a single-use port of the thread is open), nothing is queued to it yet and the last call
// is at most kWatchForReply old; a thread waiting for a slow answer, or for nothing, sleeps as
// before. The message itself still arrives as a queued event, in its order among the others.
struct PortRegistry::ThreadReplies
{
    // Messages queued to the thread's contexts and not yet run or dropped. It may dip below zero
    // for a moment: a message can be run before its post has counted it.
    std::atomic<int> queued{0};
    std::atomic<int> due{0}; // open single-use ports of the thread's contexts
    // Read and written by the thread itself only.
    Clock::time_point watchUntil;
    QPointer<QAbstractEventDispatcher> hooked;
    unsigned skipWatches = 0; // watches left out after one in vain
    unsigned backOff = 1;     // how many to leave out after the next one in vain

    static const std::shared_ptr<ThreadReplies> &current()
    {
        thread_local const auto replies = std::make_shared<ThreadReplies>();
        return replies;
    }

    // A call made on this thread opened its reply port.
    static void replyAwaited(const std::shared_ptr<ThreadReplies> &self)
    {
        self->watchUntil = Clock::now() + kWatchForReply;
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher || self->hooked == dispatcher)
            return;
        self->hooked = dispatcher;
        QObject::connect(
            dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
            [self] { self->watchBeforeBlocking(); }, Qt::DirectConnection);
    }

    void watchBeforeBlocking()
    {
        if (due.load(std::memory_order_relaxed) <= 0 ||
            queued.load(std::memory_order_acquire) != 0 || Clock::now() >= watchUntil)
            return;
        if (skipWatches > 0) {
            --skipWatches;
            return;
        }
        // No yield: a system call costs about as much as the wait itself.
        for (unsigned turn = 1; queued.load(std::memory_order_acquire) == 0; ++turn) {
            relax();
            if (turn % 16 != 0)
                continue;
            if (due.load(std::memory_order_relaxed) <= 0)
                return;
            if (Clock::now() >= watchUntil) {
                // The reply did not come while this thread held its processor: the core may be
                // waiting for this very processor (the machine is busy), or be slow to answer.
                // The next watches are left out, more after every watch in vain, and then tried
                // again.
                skipWatches = backOff;
                backOff = std::min(backOff * 2, kMaxWatchBackOff);
                return;
            }
        }
        backOff = 1;
    }
};

// Rides along with a queued message and counts it off its thread once it has run or was dropped.
class PortRegistry::QueuedMark
{
public:
    explicit QueuedMark(std::shared_ptr<ThreadReplies> replies)
        : m_replies(std::move(replies))
    {}
    QueuedMark(QueuedMark &&other) noexcept = default;
    QueuedMark(const QueuedMark &) = delete;
    QueuedMark &operator=(const QueuedMark &) = delete;
    QueuedMark &operator=(QueuedMark &&) = delete;
    ~QueuedMark()
    {
        if (m_replies)
            m_replies->queued.fetch_sub(1, std::memory_order_release);
    }

private:
    std::shared_ptr<ThreadReplies> m_replies;
};

PortRegistry::Entry::~Entry()
{
    if (due)
        due->due.fetch_sub(1, std::memory_order_relaxed);
}

PortRegistry &PortRegistry::instance()
{
    // Never destroyed: the core may still post from its threads while the process exits.
    static auto *registry = new PortRegistry;
    return *registry;
}

int64_t PortRegistry::open(QObject *context, QString name, bool singleUse, Handler handler,
                           std::function<void()> abandoned)
{
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->singleUse = singleUse;
    entry->handler = std::move(handler);
    entry->abandoned = std::move(abandoned);
    const std::shared_ptr<ThreadReplies> &here = ThreadReplies::current();
    bool awaited = false;
    int64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        if (context) {
            // A gate left by a context that went without closing its ports (a new one may have
            // its address) is replaced.
            std::shared_ptr<Gate> &gate = m_gates[context];
            if (!gate || !gate->context) {
                gate = std::make_shared<Gate>();
                gate->context = context;
                gate->thread = context->thread();
                if (gate->thread == QThread::currentThread())
                    gate->replies = here;
            }
            entry->gate = gate;
            if (singleUse && gate->replies == here) {
                here->due.fetch_add(1, std::memory_order_relaxed);
                entry->due = here;
                awaited = true;
            }
        }
        id = m_nextId++;
        m_ports.emplace(id, std::move(entry));
    }
    if (awaited)
        ThreadReplies::replyAwaited(here);
    return id;
}

void PortRegistry::close(int64_t port)
{
    std::shared_ptr<Entry> gone;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_ports.find(port);
        if (it == m_ports.end())
            return;
        gone = std::move(it->second);
        m_ports.erase(it);
    }
    abandon(*gone);
    // gone (and the handler's captures) dies here, outside the lock.
}

void PortRegistry::closeAllFor(const QObject *context)
{
    std::vector<std::shared_ptr<Entry>> gone;
    std::shared_ptr<Gate> gate;
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_gates.find(context); it != m_gates.end()) {
            gate = std::move(it->second);
            m_gates.erase(it);
        }
        for (auto it = m_ports.begin(); it != m_ports.end();) {
            const Gate *owner = it->second->gate.get();
            if (!owner || !owner->context || owner->context == context) {
                gone.push_back(std::move(it->second));
                it = m_ports.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (gate) {
        // Waits for a message being queued to the context right now; none follows.
        std::lock_guard gateLock(gate->mutex);
        gate->closed = true;
    }
    for (const auto &entry : gone)
        abandon(*entry);
}

void PortRegistry::abandon(Entry &entry)
{
    if (entry.abandoned)
        runOnLivingThread(entry.gate ? entry.gate->thread.data() : nullptr,
                          std::exchange(entry.abandoned, {}));
}

std::shared_ptr<PortRegistry::Entry> PortRegistry::find(int64_t port) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_ports.find(port);
    return it == m_ports.end() ? nullptr : it->second;
}

bool PortRegistry::isOpen(int64_t port) const
{
    return find(port) != nullptr;
}

QString PortRegistry::name(int64_t port) const
{
    auto entry = find(port);
    return entry ? entry->name : QString();
}

size_t PortRegistry::openCount() const
{
    std::lock_guard lock(m_mutex);
    return m_ports.size();
}

PortRegistry::ThreadCounts PortRegistry::countsOfThisThread()
{
    const ThreadReplies &here = *ThreadReplies::current();
    return {here.due.load(std::memory_order_relaxed), here.queued.load(std::memory_order_acquire)};
}

bool PortRegistry::post(int64_t port, PostedObject *obj)
{
    PortRegistry &self = instance();
    const std::shared_ptr<Entry> entry = self.find(port);
    if (!entry)
        return false;

    PostedMessage message;
    try {
        message.value = WireValue::fromPosted(obj);
    } catch (...) {
        message.readError = describeException(std::current_exception());
    }

    Gate *gate = entry->gate.get();
    if (!gate)
        return false;
    std::lock_guard lock(gate->mutex);
    // While the gate is open its context is whole (closeAllFor closes it first). A port closed
    // after the look-up drops the message on delivery.
    QObject *context = gate->closed ? nullptr : gate->context.data();
    if (!context)
        return false;
    QMetaObject::invokeMethod(
        context,
        [port, message = std::move(message), mark = QueuedMark(gate->replies)]() mutable {
            instance().deliver(port, std::move(message));
        },
        Qt::QueuedConnection);
    // Counted once it is queued, so that a thread watching for it finds it when it stops.
    if (gate->replies)
        gate->replies->queued.fetch_add(1, std::memory_order_release);
    return true;
}

void PortRegistry::deliver(int64_t port, PostedMessage message)
{
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_ports.find(port);
        if (it == m_ports.end())
            return; // closed after the post: a closed port receives nothing more
        entry = it->second;
        if (entry->singleUse)
            m_ports.erase(it);
    }
    entry->handler(std::move(message));
}

} // namespace lv::bridge
