// Signing in through an identity provider, the account server's address, the proxy switch and
// this device's description. The states an attempt goes through come from the configuration
// ("sign_in": {provider: [state, ...]}) or from lvsim_account_auth_push; every poll answers the
// next state and then repeats the last one. A state that completes the sign-in with a token leaves
// the token in the local option "access_token", as the real core does.

#include "generated_operations.h"
#include "sim_config.h"
#include "sim_core.h"
#include "sim_options.h"
#include "sim_subsystems.h"

#include <mutex>
#include <optional>
#include <vector>

#include <unistd.h>

namespace lvsim {

namespace ops = lv::ops;

namespace {

struct Attempt
{
    std::string provider;
    std::vector<json> states;
    size_t next = 0;
    bool tokenKept = false;
};

std::mutex g_accountsMutex;
std::optional<Attempt> g_attempt;

// A state with every key the sign-in dialog reads; unknown members are dropped so a scenario
// cannot smuggle anything else through.
json normalizedState(const json &in)
{
    auto member = [&](const char *key, const json &fallback) {
        auto it = in.find(key);
        return it == in.end() ? fallback : *it;
    };
    json state = {{"state_msg", member("state_msg", "")},
                  {"failed_msg", member("failed_msg", "")},
                  {"url", member("url", nullptr)},
                  {"url_launched", member("url_launched", nullptr)},
                  {"auth_body", member("auth_body", nullptr)}};
    for (const char *key : {"state_msg", "failed_msg"})
        if (!state[key].is_string())
            state[key] = "";
    return state;
}

std::string hostName()
{
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 && *name ? name : "unknown";
}

} // namespace

void installAccountHandlers()
{
    setInlineHandler(ops::main_account_auth, [](const Request &r) -> json {
        Attempt attempt;
        attempt.provider =
            !r.args.empty() && r.args[0].is_string() ? r.args[0].get<std::string>() : std::string();
        const json states = configEntry("sign_in", attempt.provider);
        if (states.is_array()) {
            for (const auto &s : states)
                if (s.is_object())
                    attempt.states.push_back(normalizedState(s));
        } else {
            attempt.states.push_back(normalizedState(
                {{"failed_msg", "No such identity provider: " + attempt.provider}}));
        }
        std::lock_guard lock(g_accountsMutex);
        g_attempt = std::move(attempt);
        return nullptr;
    });
    setInlineHandler(ops::main_account_auth_result, [](const Request &) -> json {
        std::lock_guard lock(g_accountsMutex);
        if (!g_attempt || g_attempt->states.empty())
            return "";
        Attempt &a = *g_attempt;
        const json &state = a.states[std::min(a.next, a.states.size() - 1)];
        if (a.next < a.states.size())
            ++a.next;
        // A completed sign-in leaves its token with the core, as the real one keeps it.
        const json &body = state["auth_body"];
        if (!a.tokenKept && body.is_object() && body.value("type", json()) == "access_token" &&
            body.contains("access_token") && body["access_token"].is_string()) {
            a.tokenKept = true;
            setOptionText(doc::kLocalOptions, "access_token",
                          body["access_token"].get<std::string>());
        }
        return state.dump();
    });
    setInlineHandler(ops::main_account_auth_cancel, [](const Request &) -> json {
        std::lock_guard lock(g_accountsMutex);
        g_attempt.reset();
        return nullptr;
    });

    setInlineHandler(ops::main_get_api_server,
                     [](const Request &) -> json { return configText("api_server", ""); });
    setInlineHandler(ops::main_get_proxy_status,
                     [](const Request &) -> json { return configFlag("proxy", false); });
    setSyncHandler(ops::main_get_login_device_info, [](const Request &) -> json {
        json info = configValue("device_info");
        if (!info.is_object())
            info = {{"os", "linux"}, {"type", "client"}, {"name", hostName()}};
        return info.dump();
    });

    onReset([] {
        std::lock_guard lock(g_accountsMutex);
        g_attempt.reset();
    });
}

} // namespace lvsim

extern "C" {

// Adds a state to the running sign-in attempt, answered by a later poll. Answers 0, or -1 when
// no attempt runs or the text is not a JSON object.
__attribute__((visibility("default"))) int lvsim_account_auth_push(const char *stateJson)
{
    using namespace lvsim;
    const json state = stateJson ? json::parse(stateJson, nullptr, false) : json();
    if (!state.is_object())
        return -1;
    std::lock_guard lock(g_accountsMutex);
    if (!g_attempt)
        return -1;
    g_attempt->states.push_back(normalizedState(state));
    return 0;
}

} // extern "C"
