#pragma once

#include "bridge/wire_abi.h"
#include "bridge/wire_value.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class QObject;
class QThread;

namespace lv::bridge {

// What reached a port: the copied value, or the text of why the posted object could not be read.
struct PostedMessage
{
    WireValue value;
    QString readError; // non-empty when the object could not be read
};

// The receivers of everything the core posts. Port ids are unique in the process (all windows
// share one loaded core and one post function), but each port belongs to one window: its messages
// are delivered on the thread of that window's context object, one at a time, in arrival order.
class PortRegistry
{
public:
    using Handler = std::function<void(PostedMessage)>;

    static PortRegistry &instance();

    // Opens a port whose messages go to handler on context's thread. A single-use port closes
    // itself before its first message is handed over. A port closed from this side instead
    // (close, closeAllFor) runs abandoned, so that whoever waits for its message learns that none
    // will come. abandoned is always queued: to context's thread while that thread runs, else to
    // the application's thread; with no application left it is dropped unrun.
    int64_t open(QObject *context, QString name, bool singleUse, Handler handler,
                 std::function<void()> abandoned = {});
    void close(int64_t port);
    // Closes every port delivering to context (the window is going away).
    void closeAllFor(const QObject *context);
    bool isOpen(int64_t port) const;
    QString name(int64_t port) const;
    size_t openCount() const;

    // What the calling thread counts for the short watch its event loop keeps for a due reply
    // before it blocks: replies due (open single-use ports of its contexts, opened on it) and
    // messages queued to it, not yet run or dropped.
    struct ThreadCounts
    {
        int due = 0;
        int queued = 0;
    };
    static ThreadCounts countsOfThisThread();

    // The post function handed to the core. Looks the port up first and answers false for an
    // unknown or closed port without reading obj; otherwise copies obj before returning and
    // queues its delivery, also when the core posts from inside a call on the window's thread.
    static bool post(int64_t port, PostedObject *obj);

private:
    // What one thread knows of the replies it waits for, and the mark that counts a queued
    // message off its thread (reply_port.cpp).
    struct ThreadReplies;
    class QueuedMark;

    // One per context: open while the context may receive messages. The core's threads queue a
    // message to a context only while holding its gate, and closeAllFor closes the gate before
    // the context goes, so nothing is ever queued to a context being destroyed. The registry's
    // own lock is held only to look a port up: the window's thread, which opens a port for every
    // call, never waits for a core thread's queueing.
    struct Gate
    {
        QPointer<QObject> context;
        QPointer<QThread> thread; // context's, kept for when context is already gone
        std::mutex mutex;
        bool closed = false;
        // context's thread's, when the gate was made on that thread; counts what is queued to it
        std::shared_ptr<ThreadReplies> replies;
    };

    struct Entry
    {
        std::shared_ptr<Gate> gate; // its context's; null for a port without a context
        QString name;
        bool singleUse = false;
        Handler handler;
        std::function<void()> abandoned;
        // Set for a single-use port of a thread that watches for its reply; counted there as due
        // for as long as the entry lives.
        std::shared_ptr<ThreadReplies> due;

        Entry() = default;
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;
        ~Entry();
    };

    std::shared_ptr<Entry> find(int64_t port) const;
    void deliver(int64_t port, PostedMessage message);
    static void abandon(Entry &entry);

    mutable std::mutex m_mutex;
    std::unordered_map<int64_t, std::shared_ptr<Entry>> m_ports;
    std::unordered_map<const QObject *, std::shared_ptr<Gate>> m_gates;
    int64_t m_nextId = 1;
};

} // namespace lv::bridge
