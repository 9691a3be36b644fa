#pragma once

#include "bridge/wire_value.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace lv::bridge {

class LumivanePlatform;

namespace detail {

// The untyped half of a stream: what starts it and the port it listens on once started.
struct StreamCore
{
    LumivanePlatform *platform = nullptr;
    int operation = 0;
    std::function<void(void *entry, int64_t port)> start; // passes the arguments to the core
    bool listened = false;
    bool active = false;
    int64_t port = 0;
    QString portName;
};

} // namespace detail

// A listener's hold on a stream; cancel() closes the port, after which nothing more arrives.
class StreamSubscription
{
public:
    StreamSubscription() = default;
    explicit StreamSubscription(std::shared_ptr<detail::StreamCore> core)
        : m_core(std::move(core))
    {}

    void cancel();
    bool isActive() const { return m_core && m_core->active; }
    QString portName() const { return m_core ? m_core->portName : QString(); }

private:
    std::shared_ptr<detail::StreamCore> m_core;
};

using StreamErrorFn = std::function<void(std::exception_ptr)>;
using StreamDoneFn = std::function<void()>;

namespace detail {
// Starts the stream: onValue receives each decoded reply value and may throw to fail the stream.
StreamSubscription listen(const std::shared_ptr<StreamCore> &core,
                          std::function<void(const WireValue &)> onValue, StreamErrorFn onError,
                          StreamDoneFn onDone);
} // namespace detail

// A stream of a streaming core operation. It starts when listened to (once): items, then either
// the end or one error followed by the end, all on the window's thread.
template <typename T> class Stream
{
public:
    using Decoder = T (*)(const WireValue &);

    Stream(std::shared_ptr<detail::StreamCore> core, Decoder decode)
        : m_core(std::move(core))
        , m_decode(decode)
    {}

    StreamSubscription listen(std::function<void(T)> onItem, StreamErrorFn onError = {},
                              StreamDoneFn onDone = {})
    {
        return detail::listen(
            m_core,
            [decode = m_decode, onItem = std::move(onItem)](const WireValue &v) {
                T item = decode(v);
                if (onItem)
                    onItem(std::move(item));
            },
            std::move(onError), std::move(onDone));
    }

private:
    std::shared_ptr<detail::StreamCore> m_core;
    Decoder m_decode;
};

} // namespace lv::bridge
