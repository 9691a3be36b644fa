// This machine as the core knows it: its ID and UUID, the product's names and version, the
// one-time password, the local service's state, its last error, the theme and the mouse time.

#include "generated_operations.h"
#include "sim_config.h"
#include "sim_core.h"
#include "sim_global_events.h"
#include "sim_options.h"
#include "sim_subsystems.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>

namespace lvsim {

namespace ops = lv::ops;

namespace {

constexpr int kDefaultPasswordLength = 6;
constexpr int kMaxPasswordLength = 64;

// Guards the three values below and the engine behind rng(). It is not recursive, so a function
// that locks it must not be called with it held.
std::mutex g_identityMutex;
std::string g_temporaryPassword;
bool g_serviceStarted = false;
double g_mouseTime = 0;

// The engine is seeded once, on the first call. Drawing from it changes its state without any
// locking of its own, so callers hold g_identityMutex.
std::mt19937_64 &rng()
{
    static std::mt19937_64 engine{std::random_device{}()};
    return engine;
}

// The alphabet must not be empty: size() - 1 would wrap round to a huge index. Both ends of the
// range are included, hence the - 1.
std::string randomText(size_t length, const std::string &alphabet)
{
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (size_t i = 0; i < length; ++i)
        out += alphabet[pick(rng())];
    return out;
}

// The identity is made on first use and kept in the document, so it survives restarts.
std::string identityField(const char *field)
{
    // Fast path: an identity already stored is returned without an update. A field that is missing
    // or not a string counts as not made yet.
    const json identity = storeRead(doc::kIdentity);
    if (identity.is_object() && identity.value(field, json()).is_string())
        return identity[field].get<std::string>();
    std::string made;
    storeUpdate([&](json &d) {
        json &id = d[doc::kIdentity];
        if (!id.is_object())
            id = json::object();
        if (id.value(field, json()).is_string()) { // another thread was first
            made = id[field].get<std::string>();
            return;
        }
        // Taken inside the store's update, so the order is store first, mutex second. Code holding
        // this mutex should not call into the store.
        std::lock_guard lock(g_identityMutex);
        // An ID is nine digits and never starts with 0, so it keeps its length when read as a
        // number. Any other field name gets a UUID.
        if (std::string(field) == "id") {
            std::uniform_int_distribution<int> first(1, 9);
            made = std::to_string(first(rng())) + randomText(8, "0123456789");
        } else {
            std::uniform_int_distribution<uint32_t> word;
            // 36 characters of UUID text and the terminating null.
            char text[37];
            const uint32_t a = word(rng()), b = word(rng()), c = word(rng()), d2 = word(rng());
            // Lays out a random (version 4) UUID: the literal 4 is the version, and the mask with
            // 0x8000 sets the variant, so the fourth group starts with 8, 9, a or b. With c =
            // 0xffff1234 that group is bfff, and 1234 begins the last one.
            std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%04x%08x", a, b >> 16, b & 0xfff,
                          (c >> 16 & 0x3fff) | 0x8000, c & 0xffff, d2);
            made = text;
        }
        id[field] = made;
    });
    return made;
}

int passwordLength()
{
    const std::string text = optionText(doc::kGlobalOptions, kTemporaryPasswordLength);
    try {
        size_t used = 0;
        const int n = std::stoi(text, &used);
        // The whole text must be a number from 1 to 64: "8" gives 8, while "8x" (used is 1, size
        // 2), "0" and "65" fall through to 6. An empty or overflowing text makes stoi throw and
        // ends at the same default.
        if (used == text.size() && n > 0 && n <= kMaxPasswordLength)
            return n;
    } catch (...) {
    }
    return kDefaultPasswordLength;
}

std::string newTemporaryPassword()
{
    // Both options are read before the mutex is taken, which keeps store access outside it.
    const bool numeric = optionText(doc::kGlobalOptions, kNumericOneTimePassword) == "Y";
    const size_t length = size_t(passwordLength());
    std::lock_guard lock(g_identityMutex);
    g_temporaryPassword =
        randomText(length, numeric ? "0123456789" : "abcdefghijkmnpqrstuvwxyz23456789");
    return g_temporaryPassword;
}

json connectStatus()
{
    int status = 0;
    // A stopped service reports -1 whether or not it was started, and the forced status below
    // cannot replace that. Otherwise 1 means started and 0 not started.
    if (optionText(doc::kGlobalOptions, kStopService) == "Y") {
        status = -1;
    } else {
        std::lock_guard lock(g_identityMutex);
        status = g_serviceStarted ? 1 : 0;
    }
    // A scenario may hold the service in any state, e.g. a server that is not reachable.
    const json forced = configEntry("service", "status_num");
    if (forced.is_number_integer() && status != -1)
        status = forced.get<int>();
    json out = {{"status_num", status}};
    const json videos = configEntry("service", "video_conn_count", 0);
    out["video_conn_count"] = videos.is_number_integer() ? videos.get<int>() : 0;
    return out;
}

} // namespace

// The mode is stored before the event is posted, so a listener that reads the option back finds
// the new value.
void changeTheme(const std::string &mode)
{
    setOptionText(doc::kLocalOptions, "theme", mode);
    postGlobalEvent({{"name", "theme"}, {"dark", mode}}, listensToAppearance);
}

void installIdentityHandlers()
{
    setInlineHandler(ops::main_get_my_id,
                     [](const Request &) -> json { return identityField("id"); });
    setInlineHandler(ops::main_get_uuid,
                     [](const Request &) -> json { return identityField("uuid"); });
    setInlineHandler(ops::main_get_version,
                     [](const Request &) -> json { return configText("version", "1.3.2"); });
    setInlineHandler(ops::main_get_build_date, [](const Request &) -> json {
        return configText("build_date", "2024-06-01 12:00");
    });
    // Two operations serve the app name, one inline and one synchronous; their fallbacks must stay
    // the same.
    setInlineHandler(ops::main_get_app_name,
                     [](const Request &) -> json { return configText("app_name", "Lumivane"); });
    setSyncHandler(ops::main_get_app_name_sync,
                   [](const Request &) -> json { return configText("app_name", "Lumivane"); });
    setSyncHandler(ops::main_uri_prefix_sync,
                   [](const Request &) -> json { return configText("uri_prefix", "lumivane://"); });

    setInlineHandler(ops::main_get_temporary_password, [](const Request &) -> json {
        {
            // The inner scope releases the mutex before newTemporaryPassword() locks it again;
            // holding it across that call would deadlock.
            std::lock_guard lock(g_identityMutex);
            if (!g_temporaryPassword.empty())
                return g_temporaryPassword;
        }
        return newTemporaryPassword();
    });
    // The new password is not returned here; the caller fetches it with
    // main_get_temporary_password.
    setInlineHandler(ops::main_update_temporary_password, [](const Request &) -> json {
        newTemporaryPassword();
        return nullptr;
    });

    setInlineHandler(ops::main_start_service, [](const Request &) -> json {
        std::lock_guard lock(g_identityMutex);
        g_serviceStarted = true;
        return nullptr;
    });
    // Answers with the status as JSON text, not as an object.
    setInlineHandler(ops::main_get_connect_status,
                     [](const Request &) -> json { return connectStatus().dump(); });
    setInlineHandler(ops::main_get_error,
                     [](const Request &) -> json { return configEntry("service", "error", ""); });
    setSyncHandler(ops::main_is_installed,
                   [](const Request &) -> json { return configFlag("installed", false); });
    setSyncHandler(ops::main_hide_dock, [](const Request &) -> json { return true; });
    setInlineHandler(ops::main_is_using_public_server,
                     [](const Request &) -> json { return configFlag("public_server", true); });
    setInlineHandler(ops::option_synced, [](const Request &) -> json { return true; });

    // The latest remote mouse input is what the scenario says ("mouse_time", milliseconds since
    // the epoch); checking takes a fresh reading of it.
    setInlineHandler(ops::main_check_mouse_time, [](const Request &) -> json {
        const json t = configValue("mouse_time", 0);
        std::lock_guard lock(g_identityMutex);
        g_mouseTime = t.is_number() ? t.get<double>() : 0;
        return nullptr;
    });
    // Returns the reading kept by the last check, or 0 if there was none since the start or a
    // reset.
    setInlineHandler(ops::main_get_mouse_time, [](const Request &) -> json {
        std::lock_guard lock(g_identityMutex);
        return g_mouseTime;
    });

    setInlineHandler(ops::main_change_theme, [](const Request &r) -> json {
        // A missing or non-text argument becomes an empty mode, which is still stored and
        // announced.
        changeTheme(!r.args.empty() && r.args[0].is_string() ? r.args[0].get<std::string>() : "");
        return nullptr;
    });

    // An emptied password makes the next request generate a new one. The ID and UUID are not
    // touched here, as they live in the document.
    onReset([] {
        std::lock_guard lock(g_identityMutex);
        g_temporaryPassword.clear();
        g_serviceStarted = false;
        g_mouseTime = 0;
    });
}

} // namespace lvsim
