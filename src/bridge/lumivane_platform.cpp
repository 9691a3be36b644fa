/*
 * Carries arguments to the core and brings its answers back in three modes. An asynchronous call
 * opens a port whose handler reads the reply with replyValue(). A synchronous call runs
 * invokeSync(), then readSyncResult(), and releases the result at the end. A stream keeps its port
 * until a close message, an error or cancel(). Replies and stream items share parseReply(), while
 * synchronous results have a form of their own. StreamCore holds what a stream's handler and
 * subscription share: listened is set once, and active is true while items may be delivered.
 */
#include "bridge/lumivane_platform.h"

#include "generated_operations.h"

#include <QMetaObject>

#include <cstring>
#include <limits>
#include <vector>

namespace lv::bridge {

namespace {

constexpr auto kPortNamePrefix = "LumivaneImpl/";

// The core's allocators take an int32_t length, so a longer list is refused before alloc() casts
// its size.
void checkCount(qsizetype count, const char *what)
{
    if (count > std::numeric_limits<int32_t>::max())
        throw BridgeException(QStringLiteral("%1 of %2 elements is too long for the core")
                                  .arg(QLatin1String(what))
                                  .arg(count));
}

enum class ReplyKind { Value, Close };

// Reads a reply or stream message; throws for an error reply or an unknown tag.
ReplyKind parseReply(const PostedMessage &message, WireValue &value)
{
    if (!message.readError.isEmpty())
        throw BridgeException(message.readError);
    const WireValue &raw = message.value;
    const bool isList = raw.type() == WireValue::Type::List;
    const WireValue::List empty;
    const WireValue::List &l = isList ? raw.toList() : empty;
    const bool tagged = !l.isEmpty() && l[0].type() == WireValue::Type::Int;
    // A value that is not a list, an empty list and a tag that is not an integer all become -1 and
    // reach the default branch. [0, "x"] yields "x", [1, "E", "msg"] throws with code E and
    // message msg, and [2] is the close message.
    switch (tagged ? l[0].toInt() : -1) {
    case 0:
        // A bare [0] is a success without a value; the caller's value is left as it was.
        if (l.size() > 1)
            value = l[1];
        return ReplyKind::Value;
    case 1: {
        // A missing field becomes an empty text and a field of another type its debug text, so an
        // incomplete error reply still arrives as a CoreCallException.
        auto text = [&](int i) {
            if (l.size() <= i)
                return QString();
            return l[i].type() == WireValue::Type::String ? l[i].toString() : l[i].debugText();
        };
        throw CoreCallException(text(1), text(2), l.size() > 3 ? l[3] : WireValue());
    }
    case 2:
        return ReplyKind::Close;
    default:
        throw BridgeException(
            QStringLiteral("Unsupported message, action=%1 raw=%2")
                .arg(l.isEmpty() ? QStringLiteral("null") : l[0].debugText(), raw.debugText()));
    }
}

} // namespace

LumivanePlatform::LumivanePlatform(LumivaneWire wire, BridgeScope &scope)
    : m_wire(std::move(wire))
    , m_scope(&scope)
{}

QByteArray LumivanePlatform::prepareString(const QString &s)
{
    QByteArray utf8 = s.toUtf8();
    // The check follows the conversion because the list counts UTF-8 bytes, not QChars: "é" is one
    // QChar but two bytes.
    checkCount(utf8.size(), "A text");
    return utf8;
}

std::optional<QByteArray> LumivanePlatform::prepareOptString(const std::optional<QString> &s)
{
    if (!s)
        return std::nullopt;
    return prepareString(*s);
}

QByteArray LumivanePlatform::prepareUuid(const QUuid &id)
{
    // Needs no length check: the RFC 4122 form is 16 bytes, in big-endian order, even for a null
    // QUuid.
    return id.toRfc4122();
}

QByteArray LumivanePlatform::prepareBytes(const QByteArray &bytes)
{
    checkCount(bytes.size(), "A byte list");
    return bytes;
}

QList<qint32> LumivanePlatform::prepareInt32List(const QList<qint32> &list)
{
    checkCount(list.size(), "An integer list");
    return list;
}

uintptr_t LumivanePlatform::prepareUsize(qint64 v)
{
    // The cast would turn a negative number into a huge one: -1 would become the largest
    // uintptr_t.
    if (v < 0)
        throw BridgeException(QStringLiteral("%1 is not a valid usize").arg(v));
    return uintptr_t(v);
}

uint32_t LumivanePlatform::prepareU32(qint64 v)
{
    // 4294967295 passes; 4294967296 throws instead of wrapping to 0.
    if (v < 0 || v > qint64(std::numeric_limits<uint32_t>::max()))
        throw BridgeException(QStringLiteral("%1 is not a valid u32").arg(v));
    return uint32_t(v);
}

wire_uint_8_list *LumivanePlatform::alloc(const QByteArray &bytes)
{
    // The cast relies on the size having passed a prepare function first.
    wire_uint_8_list *list = m_wire.newUint8List(int32_t(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(list->ptr, bytes.constData(), size_t(bytes.size()));
    return list;
}

wire_uint_8_list *LumivanePlatform::alloc(const std::optional<QByteArray> &bytes)
{
    return bytes ? alloc(*bytes) : nullptr;
}

wire_int_32_list *LumivanePlatform::alloc(const QList<qint32> &list)
{
    wire_int_32_list *out = m_wire.newInt32List(int32_t(list.size()));
    // memcpy counts bytes, not elements: a list of 3 copies 12 bytes.
    if (!list.isEmpty())
        std::memcpy(out->ptr, list.constData(), size_t(list.size()) * sizeof(int32_t));
    return out;
}

int64_t LumivanePlatform::openReplyPort(int op, PortRegistry::Handler handler,
                                        std::function<void(std::exception_ptr)> abandoned)
{
    // Named once per operation: every call opens a port, and the name is shared, not rebuilt.
    static const std::vector<QString> names = [] {
        std::vector<QString> all;
        all.reserve(size_t(ops::kOperationCount));
        for (int i = 0; i < ops::kOperationCount; ++i)
            all.push_back(QString::fromLatin1(kPortNamePrefix) +
                          QLatin1String(ops::kOperations[i].name));
        return all;
    }();
    // op has to lie between 0 and kOperationCount - 1, as it indexes the table of names directly.
    const QString &name = names[size_t(op)];
    // Owns its name and callback, because it may run long after this function has returned.
    auto failure = [name, abandoned = std::move(abandoned)] {
        abandoned(std::make_exception_ptr(BridgeException(
            QStringLiteral("The reply port %1 was closed before the core answered").arg(name))));
    };
    return PortRegistry::instance().open(m_scope, name, true, std::move(handler),
                                         std::move(failure));
}

WireValue LumivanePlatform::replyValue(const PostedMessage &message)
{
    WireValue value;
    // A close message is a normal end for a stream, but a single call needs a value or an error to
    // complete its future.
    if (parseReply(message, value) == ReplyKind::Close)
        throw BridgeException(QStringLiteral("The core closed the reply without an answer"));
    return value;
}

WireSyncReturn LumivanePlatform::invokeSync(int op,
                                            const std::function<WireSyncReturn(void *)> &invoke)
{
    // A failed lookup and an exception from invoke take the same route, so the caller sees only
    // CoreCallException. No result exists yet, so there is nothing to release.
    try {
        return invoke(m_wire.operation(op));
    } catch (...) {
        rethrowAsSyncAbort(std::current_exception());
    }
}

void LumivanePlatform::rethrowAsSyncAbort(std::exception_ptr e)
{
    // An exception_ptr cannot be inspected directly, so it is rethrown to learn its type. A
    // CoreCallException passes unchanged, which keeps an EXECUTE_SYNC error from being relabelled
    // as an abort.
    try {
        std::rethrow_exception(e);
    } catch (const CoreCallException &) {
        throw;
    } catch (...) {
        // No stack trace is kept in this build; the failure's own text says where it came from.
        throw CoreCallException(QStringLiteral("EXECUTE_SYNC_ABORT"), describeException(e));
    }
}

WireValue LumivanePlatform::readSyncResult(WireSyncReturn ret)
{
    try {
        // The expected form is [value, ok], with the payload first, unlike a reply: [5, true]
        // returns 5, and ["no", false] throws EXECUTE_SYNC with the message "no".
        const WireValue result = WireValue::fromPosted(ret);
        if (result.type() != WireValue::Type::List || result.toList().size() != 2)
            throw BridgeException(
                QStringLiteral("Invalid synchronous result %1").arg(result.debugText()));
        const WireValue &value = result.toList().at(0);
        const WireValue &ok = result.toList().at(1);
        if (ok.type() != WireValue::Type::Bool)
            throw BridgeException(
                QStringLiteral("Invalid synchronous result %1").arg(result.debugText()));
        if (!ok.toBool())
            throw CoreCallException(QStringLiteral("EXECUTE_SYNC"),
                                    value.type() == WireValue::Type::String ? value.toString()
                                                                            : value.debugText());
        return value;
    } catch (...) {
        rethrowAsSyncAbort(std::current_exception());
    }
}

void LumivanePlatform::releaseSyncResult(WireSyncReturn ret)
{
    // Runs in the destructor of the guard in callSync(), possibly while another exception unwinds,
    // where a second one escaping would terminate the program. A missing export is therefore only
    // logged.
    try {
        m_wire.freeWireSyncReturn(ret);
    } catch (const std::exception &e) {
        qWarning("Failed to release a synchronous result: %s", e.what());
    }
}

StreamSubscription LumivanePlatform::listenStream(std::shared_ptr<detail::StreamCore> core,
                                                  std::function<void(const WireValue &)> onValue,
                                                  StreamErrorFn onError, StreamDoneFn onDone)
{
    if (core->listened)
        throw BridgeException(QStringLiteral("Stream has already been listened to"));
    // Set before anything below can fail and not reset afterwards, so a stream whose start failed
    // or that was cancelled cannot be listened to again.
    core->listened = true;

    const QString opName = QLatin1String(ops::kOperations[core->operation].name);
    core->portName = QString::fromLatin1(kPortNamePrefix) + opName + QLatin1Char('_') +
                     QString::number(m_scope->takeStreamCounter(opName));

    // Ends the stream with an error: the port closes and nothing but the end follows.
    auto fail = [core, onError, onDone](std::exception_ptr e) {
        PortRegistry::instance().close(core->port);
        // Cleared before the callbacks run, so a cancel() made inside onError or onDone finds the
        // stream already ended and does nothing.
        core->active = false;
        if (onError)
            onError(e);
        if (onDone)
            onDone();
    };

    std::weak_ptr<detail::StreamCore> weak = core;
    core->port = PortRegistry::instance().open(
        m_scope, core->portName, false, [weak, onValue, onDone, fail](PostedMessage message) {
            // A message that reaches the handler after the stream has ended or been cancelled is
            // dropped.
            auto core = weak.lock();
            if (!core || !core->active)
                return;
            try {
                WireValue value;
                if (parseReply(message, value) == ReplyKind::Close) {
                    PortRegistry::instance().close(core->port);
                    core->active = false;
                    if (onDone)
                        onDone();
                    return;
                }
                // An exception from onValue is treated like an error reply: it ends the stream
                // instead of skipping the one item.
                onValue(value);
            } catch (...) {
                fail(std::current_exception());
            }
        });
    // Has to precede start(): the core can post as soon as it knows the port, and the handler
    // drops items while active is false.
    core->active = true;

    try {
        void *entry = m_wire.operation(core->operation);
        core->start(entry, core->port);
    } catch (...) {
        // The stream reports it as its error when it is listened to; deliver it like every other
        // stream event, from the event loop, never from inside listen().
        core->active = false;
        PortRegistry::instance().close(core->port);
        // With m_scope as context object, Qt discards the queued call if the scope is destroyed
        // first. The exception is captured now because current_exception() refers to it only
        // inside this catch block.
        QMetaObject::invokeMethod(
            m_scope, [fail, e = std::current_exception()] { fail(e); }, Qt::QueuedConnection);
    }
    return StreamSubscription(core);
}

StreamSubscription detail::listen(const std::shared_ptr<StreamCore> &core,
                                  std::function<void(const WireValue &)> onValue,
                                  StreamErrorFn onError, StreamDoneFn onDone)
{
    // The core keeps the platform's address, set in stream(), so the platform has to be alive when
    // the stream is listened to.
    return core->platform->listenStream(core, std::move(onValue), std::move(onError),
                                        std::move(onDone));
}

void StreamSubscription::cancel()
{
    // An empty or already ended subscription is left alone, so cancel() can be repeated. It calls
    // neither onError nor onDone.
    if (!m_core || !m_core->active)
        return;
    m_core->active = false;
    PortRegistry::instance().close(m_core->port);
}

} // namespace lv::bridge
