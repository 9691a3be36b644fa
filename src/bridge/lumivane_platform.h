#pragma once

#include "bridge/bridge_scope.h"
#include "bridge/core_call_exception.h"
#include "bridge/lumivane_wire.h"
#include "bridge/reply_port.h"
#include "bridge/stream.h"
#include "bridge/wire_value.h"
#include "reactive/future.h"

#include <QByteArray>
#include <QList>
#include <QUuid>

#include <optional>

namespace lv::bridge {

// Asynchronous calls answer with the app's awaitable future.
using reactive::Future;

// The argument encoders and the three call modes over one window's LumivaneWire. Encoding is in
// two steps so that every length is checked before the core allocates anything: prepare*() checks
// and converts (throws BridgeException when a value does not fit its native type), alloc() hands
// the prepared value to a list the core allocates and owns from then on.
class LumivanePlatform
{
public:
    LumivanePlatform(LumivaneWire wire, BridgeScope &scope);

    LumivaneWire &wire() { return m_wire; }
    BridgeScope &scope() { return *m_scope; }

    static QByteArray prepareString(const QString &s);
    static std::optional<QByteArray> prepareOptString(const std::optional<QString> &s);
    static QByteArray prepareUuid(const QUuid &id);
    static QByteArray prepareBytes(const QByteArray &bytes);
    static QList<qint32> prepareInt32List(const QList<qint32> &list);
    static uintptr_t prepareUsize(qint64 v);
    static uint32_t prepareU32(qint64 v);

    // An empty text or byte list is a list of 0 elements, never a null pointer; only an absent
    // optional text is.
    wire_uint_8_list *alloc(const QByteArray &bytes);
    wire_uint_8_list *alloc(const std::optional<QByteArray> &bytes);
    wire_int_32_list *alloc(const QList<qint32> &list);

    // Asynchronous call: the export is resolved and invoke(entry, port) passes the arguments at
    // once; the reply completes the future. Lookup and encoding failures are thrown here, before a
    // future exists. A reply port closed before the reply (its window went) fails the future, so
    // that a coroutine awaiting it resumes and is freed instead of waiting forever.
    template <typename T, typename Invoke>
    Future<T> callAsync(int op, T (*decode)(const WireValue &), Invoke &&invoke);

    // Synchronous call: every failure is a CoreCallException ("EXECUTE_SYNC" for an error the core
    // answered, "EXECUTE_SYNC_ABORT" otherwise); the core's result is released exactly once.
    template <typename T, typename Invoke>
    T callSync(int op, T (*decode)(const WireValue &), Invoke &&invoke);

    // Streaming call: start(entry, port) runs when the stream is listened to.
    template <typename T>
    Stream<T> stream(int op, T (*decode)(const WireValue &),
                     std::function<void(void *, int64_t)> start);

    // Untyped machinery behind the templates.
    int64_t openReplyPort(int op, PortRegistry::Handler handler,
                          std::function<void(std::exception_ptr)> abandoned);
    WireSyncReturn invokeSync(int op, const std::function<WireSyncReturn(void *)> &invoke);
    static WireValue readSyncResult(WireSyncReturn ret);
    void releaseSyncResult(WireSyncReturn ret);
    [[noreturn]] static void rethrowAsSyncAbort(std::exception_ptr e);
    StreamSubscription listenStream(std::shared_ptr<detail::StreamCore> core,
                                    std::function<void(const WireValue &)> onValue,
                                    StreamErrorFn onError, StreamDoneFn onDone);

    // The reply protocol: the value of a [0, value] reply; throws for [1, ...], [2] and the rest.
    static WireValue replyValue(const PostedMessage &message);

private:
    LumivaneWire m_wire;
    BridgeScope *m_scope;
};

template <typename T, typename Invoke>
Future<T> LumivanePlatform::callAsync(int op, T (*decode)(const WireValue &), Invoke &&invoke)
{
    void *entry = m_wire.operation(op);
    Future<T> future;
    const int64_t port = openReplyPort(
        op,
        [state = future.state(), decode](PostedMessage message) {
            try {
                const WireValue value = replyValue(message);
                if constexpr (std::is_void_v<T>) {
                    decode(value);
                    state->resolve({});
                } else {
                    state->resolve(decode(value));
                }
            } catch (...) {
                state->fail(std::current_exception());
            }
        },
        [state = future.state()](std::exception_ptr error) { state->fail(std::move(error)); });
    try {
        invoke(entry, port);
    } catch (...) {
        PortRegistry::instance().close(port);
        throw;
    }
    return future;
}

template <typename T, typename Invoke>
T LumivanePlatform::callSync(int op, T (*decode)(const WireValue &), Invoke &&invoke)
{
    WireSyncReturn ret = invokeSync(op, std::forward<Invoke>(invoke));
    struct Release
    {
        LumivanePlatform *self;
        WireSyncReturn ret;
        ~Release() { self->releaseSyncResult(ret); }
    } release{this, ret};
    const WireValue value = readSyncResult(ret);
    try {
        return decode(value);
    } catch (...) {
        rethrowAsSyncAbort(std::current_exception());
    }
}

template <typename T>
Stream<T> LumivanePlatform::stream(int op, T (*decode)(const WireValue &),
                                   std::function<void(void *, int64_t)> start)
{
    auto core = std::make_shared<detail::StreamCore>();
    core->platform = this;
    core->operation = op;
    core->start = std::move(start);
    return Stream<T>(std::move(core), decode);
}

} // namespace lv::bridge
