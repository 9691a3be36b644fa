// Everything the core hands back, read as the bridge reads it: posted objects of any shape,
// replies, synchronous results, session stream items and every result decoder. Input bytes
// describe a PostedObject tree; whatever they describe must be read or refused, never crash.

#include "bridge/core_call_exception.h"
#include "bridge/decoders.h"
#include "bridge/event_to_ui.h"
#include "bridge/lumivane_platform.h"
#include "bridge/wire_value.h"
#include "support/posted_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// A cursor over the borrowed input. m_pos never passes m_size, and an exhausted input keeps giving
// zero bytes and empty vectors, so a tree can be finished from however few bytes there are.
class Reader
{
public:
    Reader(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {}

    bool empty() const { return m_pos >= m_size; }
    uint8_t byte() { return empty() ? 0 : m_data[m_pos++]; }
    std::vector<uint8_t> bytes(size_t n)
    {
        // With 3 bytes left, a request for 200 returns those 3. The inner min keeps the unsigned
        // subtraction from wrapping.
        n = std::min(n, m_size - std::min(m_pos, m_size));
        std::vector<uint8_t> out(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The external view in build() borrows bytes that belong to another object, so its release
// callback must free nothing.
void noRelease(intptr_t, void *) {}

PostedObject *build(Reader &in, lvtest::PostedBuilder &b, int depth, int &budget)
{
    // The budget is shared by reference across the whole tree, which bounds its total size, while
    // depth bounds the recursion. Past either limit a node becomes null without consuming input.
    if (--budget < 0 || depth > 10)
        return b.null();
    const uint8_t tag = in.byte();
    switch (tag % 10) {
    case 0:
        return b.null();
    case 1:
        return b.boolean(in.byte() & 1);
    case 2: {
        const uint32_t hi = in.byte();
        const uint32_t lo = in.byte();
        return b.i32(int32_t(hi << 24 | lo) - 128);
    }
    case 3: {
        int64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | in.byte();
        return b.i64(v);
    }
    case 4: {
        int64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | in.byte();
        // The eight bytes are taken as a raw bit pattern, so NaNs, infinities and denormals occur
        // too.
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return b.f64(d);
    }
    case 5: {
        auto raw = in.bytes(in.byte());
        // Passing c_str() ends the text at its first NUL; the bytes before it need not be valid
        // UTF-8.
        return b.str(std::string(raw.begin(), raw.end()).c_str());
    }
    case 6: {
        std::vector<PostedObject *> items;
        const int n = in.byte() % 8;
        // At most 7 children; the list ends early once the input runs out.
        for (int i = 0; i < n && !in.empty(); ++i)
            items.push_back(build(in, b, depth + 1, budget));
        return b.list(std::move(items));
    }
    case 7:
    case 8: {
        const int32_t type = in.byte() % 14;
        auto raw = in.bytes(in.byte());
        const int size = lv::bridge::typedElementSize(type);
        // Must be computed before raw is moved from. A partial last element is dropped: 7 bytes of
        // 4-byte elements give length 1. An element size of 0 gives length 0 instead of a division
        // by zero.
        const int64_t length = size ? int64_t(raw.size()) / size : 0;
        PostedObject *o = b.bytes(type, std::move(raw), length);
        if (tag % 10 == 8) {
            // Same memory, but viewed in place with a release function.
            return b.external(type, o->value.as_typed_data.values, length, nullptr, &noRelease);
        }
        return o;
    }
    default:
        // Kinds run from -20 to 235, negative ones included.
        return b.kind(int32_t(in.byte()) - 20);
    }
}

// Swallows only the bridge's two refusal exceptions; any other exception escapes and ends the run
// as a failure.
template <typename Fn> void guarded(Fn &&fn)
{
    try {
        fn();
    } catch (const lv::bridge::BridgeException &) {
    } catch (const lv::bridge::CoreCallException &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace lv::bridge;
    Reader in(data, size);
    lvtest::PostedBuilder b;
    int budget = 256;
    PostedObject *root = build(in, b, 0, budget);

    guarded([&] { (void)LumivanePlatform::readSyncResult(root); });

    PostedMessage message;
    try {
        message.value = WireValue::fromPosted(root);
    } catch (const BridgeException &e) {
        // A refused tree does not end the run: value stays default-constructed, and both
        // replyValue and the decoders still receive the message's contents.
        message.readError = e.text();
    }
    const WireValue &v = message.value;
    (void)v.debugText();
    guarded([&] {
        const WireValue reply = LumivanePlatform::replyValue(message);
        guarded([&] { (void)EventToUI::fromWire(reply).toString(); });
    });
    // Each decoder has its own guard, so one refusing the value does not keep the rest from trying
    // it.
    guarded([&] { wire2apiUnit(v); });
    guarded([&] { (void)wire2apiString(v); });
    guarded([&] { (void)wire2apiOptString(v); });
    guarded([&] { (void)wire2apiBool(v); });
    guarded([&] { (void)wire2apiOptBoxAutoaddBool(v); });
    guarded([&] { (void)wire2apiI32(v); });
    guarded([&] { (void)wire2apiOptBoxAutoaddI32(v); });
    guarded([&] { (void)wire2apiI64(v); });
    guarded([&] { (void)wire2apiUsize(v); });
    guarded([&] { (void)wire2apiF64(v); });
    guarded([&] { (void)wire2apiStringList(v); });
    guarded([&] { (void)wire2apiOptInt32List(v); });
    guarded([&] { (void)wire2apiEventToUi(v); });
    return 0;
}
