/*
 * Plays the core's side of the C interface: the bridge finds these functions by name through
 * lookup(), and each operation called becomes a FakeCall in the current FakeCore. Argument lists
 * are allocated here, filled by the caller and freed while the call is recorded. Being plain
 * functions, the exports reach their state through s_current, so a FakeCore must be alive while
 * operations are called. Answers go the other way: a test passes the recorded port to post(), or
 * sets syncReturn beforehand.
 */
#include "fake_core.h"

#include <cstring>

namespace lvtest {

// Not owned. The constructor sets it and the destructor clears it, so keep to one FakeCore at a
// time.
FakeCore *FakeCore::s_current = nullptr;

namespace {

// Takes ownership: the bytes are copied, then the array and its struct are freed, so l is dead
// afterwards. A null pointer gives nullopt while a list of length 0 gives an empty QByteArray,
// which lets a test tell the two apart.
std::optional<QByteArray> take(wire_uint_8_list *l)
{
    if (!l)
        return std::nullopt;
    QByteArray out(reinterpret_cast<const char *>(l->ptr), l->len);
    delete[] l->ptr;
    delete l;
    return out;
}

// Takes ownership as take() does, but l must point to a list, since there is no value here for
// null.
QList<int32_t> takeInts(wire_int_32_list *l)
{
    QList<int32_t> out;
    for (int32_t i = 0; i < l->len; ++i)
        out << l->ptr[i];
    delete[] l->ptr;
    delete l;
    return out;
}

// Sorts the arguments by kind, keeping their order within each kind. A display switch with
// isDesktop true and the values 0 and 2 is recorded as lists {session id}, numbers {1} and
// intLists {{0, 2}}. The synchronous exports record through here too, with port 0.
void asyncCall(const char *op, int64_t port, std::vector<wire_uint_8_list *> lists,
               std::vector<uint64_t> numbers = {}, std::vector<wire_int_32_list *> intLists = {})
{
    FakeCall c;
    c.op = op;
    c.port = port;
    for (auto *l : lists)
        c.lists.push_back(take(l));
    for (auto *l : intLists)
        c.intLists.push_back(takeInts(l));
    c.numbers = std::move(numbers);
    FakeCore::current().record(std::move(c));
}

extern "C" {

// The contents are uninitialised until the caller fills them. One element more than asked is
// allocated but not counted: for len 4 there are 5 bytes and l->len is 4. Allocation has to stay
// new and new[] to match the deletes in take().
wire_uint_8_list *fake_new_uint_8_list_0(int32_t len)
{
    auto *l = new wire_uint_8_list;
    l->ptr = new uint8_t[size_t(len) + 1];
    l->len = len;
    return l;
}

wire_int_32_list *fake_new_int_32_list_0(int32_t len)
{
    auto *l = new wire_int_32_list;
    l->ptr = new int32_t[size_t(len) + 1];
    l->len = len;
    return l;
}

// Only counts and frees nothing, so a test can check that a result was released exactly once and
// can still read it afterwards.
void fake_free_WireSyncReturn(WireSyncReturn ret)
{
    FakeCore::current().released[ret]++;
}

void fake_store_ui_post_cobject(LvPostFn fn)
{
    FakeCore::current().postFunction = fn;
}

void fake_main_get_option(int64_t port, wire_uint_8_list *key)
{
    asyncCall("main_get_option", port, {key});
}

void fake_main_set_option(int64_t port, wire_uint_8_list *key, wire_uint_8_list *value)
{
    asyncCall("main_set_option", port, {key, value});
}

void fake_main_http_request(int64_t port, wire_uint_8_list *url, wire_uint_8_list *method,
                            wire_uint_8_list *body, wire_uint_8_list *header)
{
    asyncCall("main_http_request", port, {url, method, body, header});
}

void fake_cm_get_click_time(int64_t port)
{
    asyncCall("cm_get_click_time", port, {});
}

void fake_plugin_event(int64_t port, wire_uint_8_list *id, wire_uint_8_list *peer,
                       wire_uint_8_list *event)
{
    asyncCall("plugin_event", port, {id, peer, event});
}

void fake_session_switch_display(int64_t port, bool isDesktop, wire_uint_8_list *sessionId,
                                 wire_int_32_list *value)
{
    asyncCall("session_switch_display", port, {sessionId}, {uint64_t(isDesktop)}, {value});
}

void fake_session_set_size(int64_t port, wire_uint_8_list *sessionId, uintptr_t display,
                           uintptr_t width, uintptr_t height)
{
    asyncCall("session_set_size", port, {sessionId}, {display, width, height});
}

void fake_session_open_terminal(int64_t port, wire_uint_8_list *sessionId, int32_t terminalId,
                                uint32_t rows, uint32_t cols)
{
    // Going through uint32_t stops sign extension: a terminalId of -1 is recorded as 4294967295,
    // not as a 64-bit value with all bits set.
    asyncCall("session_open_terminal", port, {sessionId},
              {uint64_t(uint32_t(terminalId)), rows, cols});
}

void fake_start_global_event_stream(int64_t port, wire_uint_8_list *appType)
{
    asyncCall("start_global_event_stream", port, {appType});
}

void fake_session_start(int64_t port, wire_uint_8_list *sessionId, wire_uint_8_list *id)
{
    asyncCall("session_start", port, {sessionId, id});
}

WireSyncReturn fake_main_get_local_option(wire_uint_8_list *key)
{
    // Recording runs onCall before syncReturn is read, so a callback can still choose the result
    // of this very call.
    asyncCall("main_get_local_option", 0, {key});
    return FakeCore::current().syncReturn;
}

WireSyncReturn fake_get_double_click_time()
{
    asyncCall("get_double_click_time", 0, {});
    return FakeCore::current().syncReturn;
}

} // extern "C"

// The keys are the exact names the bridge asks for. Operations carry the prefix "wire_" here but
// not in FakeCall::op, so a new export needs both spellings right.
const std::map<std::string, void *> &fakeExports()
{
    static const std::map<std::string, void *> exports = {
        {"new_uint_8_list_0", reinterpret_cast<void *>(&fake_new_uint_8_list_0)},
        {"new_int_32_list_0", reinterpret_cast<void *>(&fake_new_int_32_list_0)},
        {"free_WireSyncReturn", reinterpret_cast<void *>(&fake_free_WireSyncReturn)},
        {"store_ui_post_cobject", reinterpret_cast<void *>(&fake_store_ui_post_cobject)},
        {"wire_main_get_option", reinterpret_cast<void *>(&fake_main_get_option)},
        {"wire_main_set_option", reinterpret_cast<void *>(&fake_main_set_option)},
        {"wire_main_http_request", reinterpret_cast<void *>(&fake_main_http_request)},
        {"wire_cm_get_click_time", reinterpret_cast<void *>(&fake_cm_get_click_time)},
        {"wire_plugin_event", reinterpret_cast<void *>(&fake_plugin_event)},
        {"wire_session_switch_display", reinterpret_cast<void *>(&fake_session_switch_display)},
        {"wire_session_set_size", reinterpret_cast<void *>(&fake_session_set_size)},
        {"wire_session_open_terminal", reinterpret_cast<void *>(&fake_session_open_terminal)},
        {"wire_start_global_event_stream",
         reinterpret_cast<void *>(&fake_start_global_event_stream)},
        {"wire_session_start", reinterpret_cast<void *>(&fake_session_start)},
        {"wire_main_get_local_option", reinterpret_cast<void *>(&fake_main_get_local_option)},
        {"wire_get_double_click_time", reinterpret_cast<void *>(&fake_get_double_click_time)},
    };
    return exports;
}

} // namespace

FakeCore::FakeCore()
{
    s_current = this;
}

FakeCore::~FakeCore()
{
    s_current = nullptr;
}

FakeCore &FakeCore::current()
{
    return *s_current;
}

lv::bridge::LookupFn FakeCore::lookup()
{
    // Captures this, so the function must not be called once the FakeCore is gone.
    return [this](const char *name) -> void * {
        lookupCounts[name]++;
        auto fail = failLookups.find(name);
        // With failLookups["wire_plugin_event"] = 2, the first two lookups return null and the
        // third finds the function; lookupCounts then says 3, as failures count too.
        if (fail != failLookups.end() && fail->second > 0) {
            fail->second--;
            return nullptr;
        }
        auto it = fakeExports().find(name);
        return it == fakeExports().end() ? nullptr : it->second;
    };
}

void FakeCore::record(FakeCall call)
{
    // Stored before the callback, so last() is already this call inside onCall. The callback's
    // reference points into calls and may dangle once another call is recorded.
    calls.push_back(std::move(call));
    if (onCall)
        onCall(calls.back());
}

bool FakeCore::post(int64_t port, PostedObject *obj) const
{
    // False until the bridge has stored its post function; after that, whatever that function
    // returns.
    return postFunction && postFunction(port, obj);
}

} // namespace lvtest
