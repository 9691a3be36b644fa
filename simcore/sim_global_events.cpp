// The global event streams and the lvsim_global_event hook.

#include "sim_global_events.h"

#include "generated_operations.h"
#include "sim_core.h"

#include <map>
#include <mutex>
#include <optional>

namespace lvsim {

namespace {

// One open stream per app type: a window that starts its stream again replaces the old one.
std::mutex g_globalEventsMutex;
std::map<std::string, int64_t> g_streams;

} // namespace

int postGlobalEventText(const std::string &text, const AppTypeFilter &to)
{
    // Posting under the lock keeps the events of all senders in one order for every window.
    std::lock_guard lock(g_globalEventsMutex);
    int delivered = 0;
    for (auto it = g_streams.begin(); it != g_streams.end();) {
        if (to && !to(it->first)) {
            ++it;
            continue;
        }
        if (Responder(lv::ops::start_global_event_stream, it->second).item(text)) {
            ++delivered;
            ++it;
        } else {
            it = g_streams.erase(it);
        }
    }
    return delivered;
}

int postGlobalEvent(const nlohmann::json &event, const AppTypeFilter &to)
{
    return postGlobalEventText(event.dump(-1, ' ', false, json::error_handler_t::replace), to);
}

bool isMainWindow(const std::string &appType)
{
    return appType == "main";
}

bool isRemoteWindow(const std::string &appType)
{
    return appType == "remote" || appType.rfind("remote,", 0) == 0;
}

bool listensToAppearance(const std::string &appType)
{
    return !isMainWindow(appType);
}

void installGlobalEventHandlers()
{
    setAsyncHandler(lv::ops::start_global_event_stream, [](const Request &r, const Responder &s) {
        const std::string appType =
            !r.args.empty() && r.args[0].is_string() ? r.args[0].get<std::string>() : "";
        std::optional<int64_t> previous;
        {
            std::lock_guard lock(g_globalEventsMutex);
            auto it = g_streams.find(appType);
            if (it != g_streams.end())
                previous = it->second;
            g_streams[appType] = s.port();
        }
        if (previous)
            Responder(lv::ops::start_global_event_stream, *previous).close();
    });
}

} // namespace lvsim

extern "C" {

// Posts an event text to the global streams of one app type (null or "" = every stream) and
// answers how many streams took it. The text is passed as it is, so tests can send malformed
// events too.
__attribute__((visibility("default"))) int lvsim_global_event(const char *appType,
                                                              const char *eventText)
{
    const std::string type = appType ? appType : "";
    return lvsim::postGlobalEventText(eventText ? eventText : "", [type](const std::string &t) {
        return type.empty() || t == type;
    });
}

} // extern "C"
