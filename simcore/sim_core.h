#pragma once

// The stand-in core's runtime: its own worker thread, the post function the front end handed
// over, posted values, the handlers of operations, and what tests may ask of it.

#include "bridge/wire_abi.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lvsim {

using json = nlohmann::json;

// Answers one asynchronous or streaming call. Copyable; usable from any thread, at any time.
class Responder
{
public:
    Responder(int op, int64_t port)
        : m_op(op)
        , m_port(port)
    {}

    int op() const { return m_op; }
    int64_t port() const { return m_port; }

    // [0, value], the value encoded as the operation's result type. Answers whether the front
    // end still listened.
    bool ok(const json &value = nullptr) const;
    // [1, code, message, details]
    bool error(const std::string &code, const std::string &message,
               const json &details = nullptr) const;
    // A stream item ([0, item]) and the stream's end ([2]).
    bool item(const json &value) const { return ok(value); }
    bool close() const;

private:
    int m_op;
    int64_t m_port;
};

// A failure a synchronous handler reports: the front end receives [message, false].
struct SyncError
{
    std::string message;
};

struct Request
{
    int op = 0;
    json args; // the decoded arguments, in the operation's order

    // The argument at index when it is a text, otherwise an empty text.
    std::string text(size_t index) const
    {
        return args.is_array() && index < args.size() && args[index].is_string()
                   ? args[index].get<std::string>()
                   : std::string();
    }
};

using AsyncHandler = std::function<void(const Request &, const Responder &)>;
using SyncHandler = std::function<json(const Request &)>;
// Computes an asynchronous answer at the moment of the call, on the caller's thread; the answer
// is posted from the core's thread. Stores use it so that calls take effect in call order: a
// synchronous read made right after an asynchronous write already sees it. Throwing SyncError
// answers the call with an error.
using InlineHandler = std::function<json(const Request &)>;

// From inside an inline handler: runs task on the core's thread right after the call's answer has
// been posted. A request the core passes on to the peer is accepted first; what the peer sends
// back comes over the network afterwards, never before the answer. Outside an inline handler the
// task is simply queued to the core's thread.
void afterAnswer(std::function<void()> task);

// Registers the behaviour of an operation, replacing the default (record the call and answer the
// result type's default value). Asynchronous and streaming handlers run on the core's thread.
void setAsyncHandler(int op, AsyncHandler handler);
void setSyncHandler(int op, SyncHandler handler);
void setInlineHandler(int op, InlineHandler handler);

// Rewrites the arguments of op before they enter the call record that tests read, so that a
// secret (a token, a password) passed to the core is never kept there.
void setCallRedactor(int op, std::function<void(json &args)> redact);

// Runs hook whenever a test resets the core (lvsim_reset), after calls and scripts are forgotten.
void onReset(std::function<void()> hook);
// Runs hook in lvsim_drain after the core's thread has caught up: a subsystem with threads of its
// own lets them catch up too.
void onDrain(std::function<void()> hook);

// The error code of a failure reported by an inline handler.
inline constexpr const char *kCoreErrorCode = "CORE_ERROR";

// Installs the behaviour of every simulated subsystem (sim_handlers.cpp). Runs once, before the
// first call the core receives.
void installHandlers();

// Runs task on the core's worker thread, after the tasks queued before it.
void runOnCoreThread(std::function<void()> task);
// Waits until the core's thread has run what was queued to it before; at once on that thread.
void waitForCoreThread();

// Encoding of values into what the core posts and returns.
PostedObject *encodeResult(const char *resultType, const json &value);
PostedObject *encodeGeneric(const json &value);
PostedObject *encodeList(std::vector<PostedObject *> items);
void freePosted(PostedObject *obj);
json defaultResult(const char *resultType);

// Posts obj to port through the front end's post function and frees it afterwards.
bool post(int64_t port, PostedObject *obj);

} // namespace lvsim
