// The stand-in core's runtime: the worker thread, the post function, call dispatch, and the
// record of calls that tests read through the lvsim_ exports.

#include "sim_core.h"
#include "sim_config.h"
#include "sim_dispatch.h"
#include "sim_session.h"

#include "generated_operations.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lvsim {

namespace {

using lv::ops::kOperationCount;
using lv::ops::kOperations;

// Calls kept per operation for tests; older ones are dropped so a long run stays small.
constexpr size_t kMaxRecordedCalls = 256;

std::atomic<LvPostFn> g_post{nullptr};
// What the inline handler running on this thread asked to run once its call is answered.
thread_local std::vector<std::function<void()>> *t_afterAnswer = nullptr;
std::atomic<int64_t> g_outstandingSyncResults{0};

class CoreThread
{
public:
    ~CoreThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    bool isCurrent() const { return std::this_thread::get_id() == m_id.load(); }

    // The caller only queues: the thread is woken only when it sleeps, and after the lock is let
    // go, so that a caller sending many calls does not wait on the thread taking them.
    void run(std::function<void()> task)
    {
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            if (!m_thread.joinable()) {
                m_thread = std::thread([this] { loop(); });
                m_id = m_thread.get_id();
            }
            m_tasks.push_back(std::move(task));
            m_queued.store(true, std::memory_order_release);
            wake = m_sleeping;
            m_sleeping = false;
        }
        if (wake)
            m_wake.notify_one();
    }

private:
    // How long the thread stays awake after its last task, watching for the next one before it
    // sleeps. Calls come in bursts (a window asks its questions one after the other, each once
    // the last is answered), and one that finds the thread awake is taken at once, where waking
    // a thread that sleeps on an idle processor costs tens of microseconds. Bounded: a core left
    // alone goes to sleep after it.
    static constexpr auto kStayAwake = std::chrono::microseconds(50);

    static void relax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    // Gives the processor up now and then, so that a thread waiting for this one's processor
    // (the window's thread that is about to make the next call) is not held up by the watch.
    void stayAwakeBriefly() const
    {
        const auto until = std::chrono::steady_clock::now() + kStayAwake;
        for (unsigned i = 1; !m_queued.load(std::memory_order_acquire); ++i) {
            if (i % 16 != 0) {
                relax();
                continue;
            }
            if (std::chrono::steady_clock::now() >= until)
                return;
            std::this_thread::yield();
        }
    }

    // Takes what was queued a batch at a time and runs it in order.
    void loop()
    {
        std::deque<std::function<void()>> batch;
        for (;;) {
            stayAwakeBriefly();
            {
                std::unique_lock lock(m_mutex);
                while (!m_stopping && m_tasks.empty()) {
                    m_sleeping = true;
                    m_wake.wait(lock);
                }
                m_sleeping = false;
                if (m_tasks.empty())
                    return;
                batch.swap(m_tasks);
                m_queued.store(false, std::memory_order_relaxed);
            }
            for (auto &task : batch)
                task();
            batch.clear();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::atomic<bool> m_queued{false}; // tasks wait in m_tasks; read without the lock
    bool m_sleeping = false;
    std::thread m_thread;
    std::atomic<std::thread::id> m_id;
    bool m_stopping = false;
};

struct State
{
    std::mutex mutex;
    std::vector<AsyncHandler> asyncHandlers = std::vector<AsyncHandler>(kOperationCount);
    std::vector<SyncHandler> syncHandlers = std::vector<SyncHandler>(kOperationCount);
    std::vector<InlineHandler> inlineHandlers = std::vector<InlineHandler>(kOperationCount);
    std::vector<std::function<void()>> resetHooks;
    std::vector<std::function<void()>> drainHooks;
    std::vector<std::function<void(json &)>> redactors =
        std::vector<std::function<void(json &)>>(kOperationCount);
    std::mutex callsMutex; // guards calls
    std::vector<std::deque<json>> calls = std::vector<std::deque<json>>(kOperationCount);
    std::map<int, json> scripts;
    std::map<int, std::vector<int64_t>> openStreams;
    // Asynchronous calls a script without an answer keeps waiting, until a test answers them.
    std::map<int, std::vector<Responder>> waiting;
};

State &state()
{
    static State s;
    return s;
}

CoreThread &coreThread()
{
    static CoreThread t;
    return t;
}

void ensureInstalled()
{
    static std::once_flag once;
    std::call_once(once, [] { installHandlers(); });
}

void record(int op, const json &args)
{
    State &s = state();
    std::function<void(json &)> redact;
    {
        std::lock_guard lock(s.mutex);
        redact = s.redactors[size_t(op)];
    }
    // Copied, and the oldest let go, outside the lock that every call takes.
    json copy = args;
    if (redact)
        redact(copy);
    json dropped;
    {
        std::lock_guard lock(s.callsMutex);
        auto &calls = s.calls[size_t(op)];
        calls.push_back(std::move(copy));
        if (calls.size() > kMaxRecordedCalls) {
            dropped = std::move(calls.front());
            calls.pop_front();
        }
    }
}

json scriptFor(int op)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.scripts.find(op);
    return it == s.scripts.end() ? json() : it->second;
}

// Whether a script says how its calls are answered; without that they wait.
bool scriptAnswers(const json &script)
{
    return script.contains("error") || script.contains("raw") || script.contains("items") ||
           script.contains("value");
}

// Answers a call the way a test scripted it.
void answerScripted(const json &script, const Responder &r)
{
    if (script.contains("error")) {
        const json &e = script["error"];
        r.error(e.value("code", ""), e.value("message", ""), e.value("details", json()));
    } else if (script.contains("raw")) {
        post(r.port(), encodeGeneric(script["raw"]));
    } else if (script.contains("items")) {
        for (const auto &item : script["items"])
            r.item(item);
        if (script.value("close", false))
            r.close();
    } else if (script.contains("value")) {
        r.ok(script["value"]);
    }
}

// How the scenario's "fail_operations" makes a call of op fail, as a real core's call can fail:
//   "error"        an error reply [1, code, message, details]; a synchronous call answers failed
//   "closed"       the reply port is closed without an answer ([2]); a synchronous call fails
//   "wrong_kind"   an answer whose value is not of the operation's result type
//   "unsupported"  a reply of a kind the reply protocol does not know; a synchronous call fails
//   "never_answer" the call is taken and never answered, as by a core that hangs: the reply port
//                  stays open until its caller gives up; a synchronous call, which would block
//                  its caller's thread for good, fails instead
// None when op is not failed. An unknown form is reported once on stderr and ignored.
enum class FailureForm { None, Error, Closed, WrongKind, Unsupported, NeverAnswer };

FailureForm failureForm(int op)
{
    const json form = configEntry("fail_operations", kOperations[op].name);
    if (form.is_null())
        return FailureForm::None;
    const std::string text = form.is_string() ? form.get<std::string>() : form.dump();
    if (text == "error")
        return FailureForm::Error;
    if (text == "closed")
        return FailureForm::Closed;
    if (text == "wrong_kind")
        return FailureForm::WrongKind;
    if (text == "unsupported")
        return FailureForm::Unsupported;
    if (text == "never_answer")
        return FailureForm::NeverAnswer;
    static std::mutex reportedMutex;
    static std::set<std::string> reported;
    std::lock_guard lock(reportedMutex);
    if (reported.insert(kOperations[op].name).second)
        std::fprintf(stderr, "[simcore] fail_operations: unknown form for %s ignored: %.100s\n",
                     kOperations[op].name, text.c_str());
    return FailureForm::None;
}

const char *failureFormName(FailureForm form)
{
    switch (form) {
    case FailureForm::Error:
        return "error";
    case FailureForm::Closed:
        return "closed";
    case FailureForm::WrongKind:
        return "wrong_kind";
    case FailureForm::Unsupported:
        return "unsupported";
    case FailureForm::NeverAnswer:
        return "never_answer";
    case FailureForm::None:
        break;
    }
    return "none";
}

// A value the front end cannot read as a result of this type (for "()" any value will do).
json wrongKindValue(const char *resultType)
{
    const std::string t = resultType;
    if (t.starts_with("String") || t.starts_with("List"))
        return 7;
    return "not a value of this kind";
}

std::string failureMessage(int op)
{
    return std::string(kOperations[op].name) + " failed in the core";
}

void answerFailure(FailureForm form, const Responder &r)
{
    switch (form) {
    case FailureForm::Closed:
        r.close();
        break;
    case FailureForm::WrongKind:
        post(r.port(), encodeList({encodeGeneric(0),
                                   encodeGeneric(wrongKindValue(kOperations[r.op()].resultType))}));
        break;
    case FailureForm::Unsupported:
        post(r.port(), encodeGeneric(json::array({9, failureMessage(r.op())})));
        break;
    case FailureForm::NeverAnswer:
        break;
    case FailureForm::Error:
    case FailureForm::None:
        r.error(kCoreErrorCode, failureMessage(r.op()));
        break;
    }
}

int opIndex(const char *name)
{
    if (!name)
        return -1;
    for (int i = 0; i < kOperationCount; ++i)
        if (std::strcmp(kOperations[i].name, name) == 0)
            return i;
    return -1;
}

char *copyText(const std::string &s)
{
    char *out = static_cast<char *>(std::malloc(s.size() + 1));
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

} // namespace

bool post(int64_t port, PostedObject *obj)
{
    LvPostFn fn = g_post.load();
    const bool delivered = fn && fn(port, obj);
    freePosted(obj);
    return delivered;
}

bool Responder::ok(const json &value) const
{
    return post(m_port,
                encodeList({encodeGeneric(0), encodeResult(kOperations[m_op].resultType, value)}));
}

bool Responder::error(const std::string &code, const std::string &message,
                      const json &details) const
{
    return post(m_port, encodeGeneric(json::array({1, code, message, details})));
}

bool Responder::close() const
{
    return post(m_port, encodeGeneric(json::array({2})));
}

void setAsyncHandler(int op, AsyncHandler handler)
{
    std::lock_guard lock(state().mutex);
    state().asyncHandlers[size_t(op)] = std::move(handler);
}

void setSyncHandler(int op, SyncHandler handler)
{
    std::lock_guard lock(state().mutex);
    state().syncHandlers[size_t(op)] = std::move(handler);
}

void setInlineHandler(int op, InlineHandler handler)
{
    std::lock_guard lock(state().mutex);
    state().inlineHandlers[size_t(op)] = std::move(handler);
}

void setCallRedactor(int op, std::function<void(json &)> redact)
{
    std::lock_guard lock(state().mutex);
    state().redactors[size_t(op)] = std::move(redact);
}

void onReset(std::function<void()> hook)
{
    std::lock_guard lock(state().mutex);
    state().resetHooks.push_back(std::move(hook));
}

void onDrain(std::function<void()> hook)
{
    std::lock_guard lock(state().mutex);
    state().drainHooks.push_back(std::move(hook));
}

void afterAnswer(std::function<void()> task)
{
    if (t_afterAnswer)
        t_afterAnswer->push_back(std::move(task));
    else
        runOnCoreThread(std::move(task));
}

void runOnCoreThread(std::function<void()> task)
{
    coreThread().run(std::move(task));
}

void waitForCoreThread()
{
    if (coreThread().isCurrent())
        return;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    runOnCoreThread([&] {
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

void dispatch(int op, int64_t port, json args)
{
    ensureInstalled();
    const auto &info = kOperations[op];
    const Responder responder(op, port);
    AsyncHandler handler;
    InlineHandler inlineHandler;
    {
        std::lock_guard lock(state().mutex);
        handler = state().asyncHandlers[size_t(op)];
        inlineHandler = state().inlineHandlers[size_t(op)];
        if (info.mode == lv::ops::CallMode::Stream)
            state().openStreams[op].push_back(port);
    }

    const json script = scriptFor(op);
    if (!script.is_null()) {
        record(op, args);
        if (info.mode == lv::ops::CallMode::Async && !scriptAnswers(script)) {
            std::lock_guard lock(state().mutex);
            state().waiting[op].push_back(responder);
            return;
        }
        // "inline" answers from inside the call, on the caller's thread, as a core may.
        if (script.value("inline", false))
            answerScripted(script, responder);
        else
            runOnCoreThread([script, responder] { answerScripted(script, responder); });
        return;
    }

    if (const FailureForm form = failureForm(op); form != FailureForm::None) {
        record(op, args);
        if (op == lv::ops::session_close)
            noteFailedSessionClose(Request{op, args}, failureFormName(form));
        runOnCoreThread([form, responder] { answerFailure(form, responder); });
        return;
    }

    if (inlineHandler) {
        record(op, args);
        Request request{op, std::move(args)};
        std::vector<std::function<void()>> later;
        struct Collect
        {
            explicit Collect(std::vector<std::function<void()>> *into) { t_afterAnswer = into; }
            ~Collect() { t_afterAnswer = nullptr; }
        };
        try {
            json answer;
            {
                const Collect collect(&later);
                answer = inlineHandler(request);
            }
            runOnCoreThread([responder, answer = std::move(answer), later = std::move(later)] {
                responder.ok(answer);
                for (const auto &task : later)
                    task();
            });
        } catch (const SyncError &e) {
            // A refused call reaches no peer.
            runOnCoreThread(
                [responder, message = e.message] { responder.error(kCoreErrorCode, message); });
        }
        return;
    }
    // The rest is the core thread's, as a core's calls are its workers': the caller only hands
    // the call over, and it is recorded and handled there, in the order the calls came.
    runOnCoreThread(
        [op, args = std::move(args), handler = std::move(handler), responder, &info]() mutable {
            record(op, args);
            if (handler)
                handler(Request{op, std::move(args)}, responder);
            else if (info.mode == lv::ops::CallMode::Async)
                responder.ok(defaultResult(info.resultType));
            // A stream without a handler stays open: tests feed it with lvsim_stream_post.
        });
}

WireSyncReturn dispatchSync(int op, json args)
{
    ensureInstalled();
    record(op, args);
    const auto &info = kOperations[op];
    json result;
    bool ok = true;

    const json script = scriptFor(op);
    if (!script.is_null() && script.contains("raw")) {
        ++g_outstandingSyncResults;
        return encodeGeneric(script["raw"]);
    }
    const FailureForm form = script.is_null() ? failureForm(op) : FailureForm::None;
    if (form == FailureForm::WrongKind) {
        ++g_outstandingSyncResults;
        return encodeList({encodeGeneric(wrongKindValue(info.resultType)), encodeGeneric(true)});
    }
    if (form != FailureForm::None) {
        // A synchronous call has no reply to close: every other form is a failed call.
        result = failureMessage(op);
        ok = false;
    } else if (!script.is_null()) {
        if (script.contains("error")) {
            result = script["error"].value("message", "");
            ok = false;
        } else {
            result = script.value("value", json());
        }
    } else {
        SyncHandler handler;
        {
            std::lock_guard lock(state().mutex);
            handler = state().syncHandlers[size_t(op)];
        }
        if (handler) {
            try {
                result = handler(Request{op, std::move(args)});
            } catch (const SyncError &e) {
                result = e.message;
                ok = false;
            }
        } else {
            result = defaultResult(info.resultType);
        }
    }

    PostedObject *value = ok ? encodeResult(info.resultType, result) : encodeGeneric(result);
    PostedObject *okObj = encodeGeneric(ok);
    ++g_outstandingSyncResults;
    return encodeList({value, okObj});
}

} // namespace lvsim

using namespace lvsim;

extern "C" {

LVSIM_EXPORT void store_ui_post_cobject(LvPostFn post)
{
    ensureInstalled();
    g_post.store(post);
}

LVSIM_EXPORT void free_WireSyncReturn(WireSyncReturn ret)
{
    if (!ret)
        return;
    --g_outstandingSyncResults;
    freePosted(ret);
}

// ---- Test control. The application never calls these. ----

// Forgets recorded calls, scripts and open streams, and gives every simulated subsystem its
// reset (configuration back to the scenario, attempts and counters dropped). The option stores
// are kept: lvsim_reload starts from another data directory.
LVSIM_EXPORT void lvsim_reset(void)
{
    ensureInstalled();
    // Calls handed over before the reset are recorded first, so that it forgets them too.
    waitForCoreThread();
    State &s = state();
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(s.mutex);
        {
            std::lock_guard callsLock(s.callsMutex);
            for (auto &c : s.calls)
                c.clear();
        }
        s.scripts.clear();
        s.openStreams.clear();
        s.waiting.clear();
        hooks = s.resetHooks;
    }
    for (const auto &hook : hooks)
        hook();
}

// Scripts the answer of an operation until reset: {"value": v}, {"error": {"code", "message",
// "details"}}, {"raw": posted value}, {"items": [...], "close": bool} for streams; "inline": true
// answers from inside the call; a script without an answer ({}) keeps the calls waiting until
// lvsim_answer_waiting. A null or empty text removes the script. Answers 0, or -1 for an unknown
// operation or text that is not a JSON object.
LVSIM_EXPORT int lvsim_script(const char *op, const char *scriptJson)
{
    const int index = opIndex(op);
    if (index < 0)
        return -1;
    State &s = state();
    if (!scriptJson || !*scriptJson) {
        std::lock_guard lock(s.mutex);
        s.scripts.erase(index);
        return 0;
    }
    json script = json::parse(scriptJson, nullptr, false);
    if (!script.is_object())
        return -1;
    std::lock_guard lock(s.mutex);
    s.scripts[index] = std::move(script);
    return 0;
}

// Answers every asynchronous call of an operation that a script without an answer ("{}") kept
// waiting, as scriptJson says (the forms of lvsim_script), from the core's thread in the order
// the calls came; later calls follow the operation's script as before. Answers how many calls
// it answered, or -1 for an unknown operation or text that is not a JSON object.
LVSIM_EXPORT int lvsim_answer_waiting(const char *op, const char *scriptJson)
{
    const int index = opIndex(op);
    if (index < 0 || !scriptJson)
        return -1;
    json script = json::parse(scriptJson, nullptr, false);
    if (!script.is_object())
        return -1;
    std::vector<Responder> calls;
    {
        std::lock_guard lock(state().mutex);
        auto it = state().waiting.find(index);
        if (it != state().waiting.end()) {
            calls = std::move(it->second);
            state().waiting.erase(it);
        }
    }
    for (const Responder &r : calls)
        runOnCoreThread([script, r] { answerScripted(script, r); });
    return int(calls.size());
}

// The recorded argument lists of an operation's calls, oldest first, as a JSON text to be
// released with lvsim_free. Null for an unknown operation.
LVSIM_EXPORT char *lvsim_calls(const char *op)
{
    const int index = opIndex(op);
    if (index < 0)
        return nullptr;
    // Calls handed to the core's thread before this read are recorded there first.
    waitForCoreThread();
    json out = json::array();
    {
        std::lock_guard lock(state().callsMutex);
        for (const auto &c : state().calls[size_t(index)])
            out.push_back(c);
    }
    return copyText(out.dump(-1, ' ', false, json::error_handler_t::replace));
}

LVSIM_EXPORT void lvsim_free(char *text)
{
    std::free(text);
}

// Posts an item to every open stream of the operation, from the core's thread, or ends them
// ("close" true). Answers how many streams were addressed.
static int streamPost(const char *op, const char *itemJson, bool closeStreams)
{
    const int index = opIndex(op);
    if (index < 0)
        return -1;
    json item = itemJson ? json::parse(itemJson, nullptr, false) : json();
    std::vector<int64_t> ports;
    {
        std::lock_guard lock(state().mutex);
        ports = state().openStreams[index];
        if (closeStreams)
            state().openStreams.erase(index);
    }
    for (int64_t port : ports) {
        runOnCoreThread([index, port, item, closeStreams] {
            const Responder r(index, port);
            const bool delivered = closeStreams ? r.close() : r.item(item);
            if (!delivered) {
                std::lock_guard lock(state().mutex);
                auto &open = state().openStreams[index];
                std::erase(open, port);
            }
        });
    }
    return int(ports.size());
}

LVSIM_EXPORT int lvsim_stream_post(const char *op, const char *itemJson)
{
    return streamPost(op, itemJson, false);
}

LVSIM_EXPORT int lvsim_stream_close(const char *op)
{
    return streamPost(op, nullptr, true);
}

// Synchronous results handed out and not yet released with free_WireSyncReturn.
LVSIM_EXPORT int64_t lvsim_outstanding_sync_results(void)
{
    return g_outstandingSyncResults.load();
}

// Waits until the core's thread, and then every session's worker, has run everything queued
// before this call.
LVSIM_EXPORT void lvsim_drain(void)
{
    ensureInstalled();
    waitForCoreThread();
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(state().mutex);
        hooks = state().drainHooks;
    }
    for (const auto &hook : hooks)
        hook();
}

} // extern "C"
