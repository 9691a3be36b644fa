#include "bridge/reply_port.h"

#include "bridge/core_call_exception.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

namespace lv::bridge {

namespace {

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
    std::lock_guard lock(m_mutex);
    if (context) {
        // A gate left by a context that went without closing its ports (a new one may have its
        // address) is replaced.
        std::shared_ptr<Gate> &gate = m_gates[context];
        if (!gate || !gate->context) {
            gate = std::make_shared<Gate>();
            gate->context = context;
            gate->thread = context->thread();
        }
        entry->gate = gate;
    }
    const int64_t id = m_nextId++;
    m_ports.emplace(id, std::move(entry));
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
        [port, message = std::move(message)]() mutable {
            instance().deliver(port, std::move(message));
        },
        Qt::QueuedConnection);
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
