// The option stores and their persistence. The document is saved after every write, to a
// temporary file in the data directory that is then renamed over the old one, so a crash never
// leaves half a file; it is readable by its owner only, since it holds the account token.

#include "sim_options.h"

#include "generated_operations.h"
#include "sim_config.h"
#include "sim_core.h"
#include "sim_global_events.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lvsim {

namespace fs = std::filesystem;
namespace ops = lv::ops;

namespace {

constexpr const char *kFileName = "options.json";

struct Store
{
    std::mutex mutex;
    json doc = json::object();
    bool loaded = false;
    std::string dir;
};

Store &store()
{
    static Store s;
    return s;
}

std::string textOf(const json &value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

// A file that is there but cannot be used is moved aside rather than overwritten by the next
// save, so nothing the user had is lost.
void keepUnreadable(const fs::path &file)
{
    std::error_code ec;
    fs::rename(file, fs::path(file).concat(".unreadable"), ec);
    std::fprintf(stderr, "[simcore] %s is not a JSON object; kept as %s.unreadable\n", file.c_str(),
                 file.filename().c_str());
}

void loadLocked(Store &s)
{
    if (s.loaded)
        return;
    s.loaded = true;
    s.dir = dataDirectory();
    s.doc = json::object();
    const fs::path file = fs::path(s.dir) / kFileName;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return;
    std::stringstream text;
    text << in.rdbuf();
    json doc = json::parse(text.str(), nullptr, false);
    if (doc.is_object())
        s.doc = std::move(doc);
    else
        keepUnreadable(file);
}

bool writeAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

void saveLocked(const Store &s)
{
    std::error_code ec;
    if (!fs::exists(s.dir, ec)) {
        fs::create_directories(s.dir, ec);
        fs::permissions(s.dir, fs::perms::owner_all, ec);
    }
    const std::string target = (fs::path(s.dir) / kFileName).string();
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data()); // created 0600
    if (fd < 0) {
        std::fprintf(stderr, "[simcore] cannot save options in %s: %s\n", s.dir.c_str(),
                     std::strerror(errno));
        return;
    }
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    const std::string data = s.doc.dump(1, ' ', false, json::error_handler_t::replace);
    const bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "[simcore] cannot save options in %s: %s\n", s.dir.c_str(),
                     std::strerror(errno));
        ::unlink(temp.c_str());
    }
}

json &objectMember(json &doc, const char *member)
{
    json &m = doc[member];
    if (!m.is_object())
        m = json::object();
    return m;
}

std::string argText(const Request &r, size_t i)
{
    return i < r.args.size() ? textOf(r.args[i]) : std::string();
}

// Values the front end hands over for the core's environment are kept here instead of in the
// process environment: a value from outside must never change what a library or a launched
// program of this process does (PATH, LD_PRELOAD and the like).
std::mutex g_envMutex;
std::map<std::string, std::string> g_env;

std::atomic<int64_t> g_transferJobId{0};

void redactSecretValue(json &args)
{
    if (args.size() >= 2 && args[0].is_string() && isSecretKey(args[0].get<std::string>()))
        args[1] = "<redacted>";
}

} // namespace

std::string dataDirectory()
{
    if (const char *dir = std::getenv("LUMIVANE_DATA_DIR"); dir && *dir)
        return dir;
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return (fs::path(xdg) / "lumivane").string();
    const char *home = std::getenv("HOME");
    return (fs::path(home && *home ? home : ".") / ".local/share/lumivane").string();
}

json storeRead(const std::string &member)
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    loadLocked(s);
    auto it = s.doc.find(member);
    return it == s.doc.end() ? json() : *it;
}

json storeReadEntry(const std::string &member, const std::string &key)
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    loadLocked(s);
    auto it = s.doc.find(member);
    if (it == s.doc.end() || !it->is_object())
        return json();
    auto entry = it->find(key);
    return entry == it->end() ? json() : *entry;
}

void storeUpdate(const std::function<void(json &doc)> &change)
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    loadLocked(s);
    change(s.doc);
    saveLocked(s);
}

void storeReload()
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    s.loaded = false;
    s.doc = json::object();
}

std::string optionText(const char *storeName, const std::string &key)
{
    const json options = storeRead(storeName);
    if (!options.is_object())
        return {};
    auto it = options.find(key);
    return it == options.end() ? std::string() : textOf(*it);
}

void setOptionText(const char *storeName, const std::string &key, const std::string &value)
{
    storeUpdate([&](json &d) {
        json &options = objectMember(d, storeName);
        // An empty value is the default: dropping it keeps the file to what was chosen.
        if (value.empty())
            options.erase(key);
        else
            options[key] = value;
    });
}

bool isSecretKey(const std::string &key)
{
    return key == "access_token" || key == "user_info" || key.find("password") != std::string::npos;
}

void installOptionHandlers()
{
    setInlineHandler(ops::main_get_option, [](const Request &r) -> json {
        return optionText(doc::kGlobalOptions, argText(r, 0));
    });
    setInlineHandler(ops::main_set_option, [](const Request &r) -> json {
        setOptionText(doc::kGlobalOptions, argText(r, 0), argText(r, 1));
        return nullptr;
    });
    setSyncHandler(ops::main_get_local_option, [](const Request &r) -> json {
        return optionText(doc::kLocalOptions, argText(r, 0));
    });
    setInlineHandler(ops::main_set_local_option, [](const Request &r) -> json {
        const std::string key = argText(r, 0);
        const std::string value = argText(r, 1);
        const bool languageChanged =
            key == kLanguageKey && optionText(doc::kLocalOptions, key) != value;
        setOptionText(doc::kLocalOptions, key, value);
        if (languageChanged)
            postGlobalEvent({{"name", "language"}, {"lang", value}}, listensToAppearance);
        return nullptr;
    });
    setSyncHandler(ops::get_local_vellum_option, [](const Request &r) -> json {
        return optionText(doc::kVellumOptions, argText(r, 0));
    });
    setInlineHandler(ops::set_local_vellum_option, [](const Request &r) -> json {
        setOptionText(doc::kVellumOptions, argText(r, 0), argText(r, 1));
        return nullptr;
    });
    setSyncHandler(ops::main_get_peer_vellum_option_sync, [](const Request &r) -> json {
        const json all = storeRead(doc::kPeerVellumOptions);
        const json peer = all.is_object() ? all.value(argText(r, 0), json()) : json();
        return peer.is_object() ? textOf(peer.value(argText(r, 1), json())) : std::string();
    });
    setSyncHandler(ops::main_set_peer_vellum_option_sync, [](const Request &r) -> json {
        const std::string id = argText(r, 0), key = argText(r, 1), value = argText(r, 2);
        storeUpdate([&](json &d) {
            json &peer = objectMember(objectMember(d, doc::kPeerVellumOptions), id.c_str());
            if (value.empty())
                peer.erase(key);
            else
                peer[key] = value;
        });
        return nullptr;
    });

    // Read-only stores come from the configuration: the build fixes them.
    setSyncHandler(ops::main_get_buildin_option, [](const Request &r) -> json {
        return textOf(configEntry("buildin_options", argText(r, 0)));
    });
    setSyncHandler(ops::main_get_user_default_option, [](const Request &r) -> json {
        return textOf(configEntry("user_default_options", argText(r, 0)));
    });
    setSyncHandler(ops::main_is_option_fixed, [](const Request &r) -> json {
        const json fixed = configValue("fixed_options", json::array());
        const std::string key = argText(r, 0);
        if (!fixed.is_array())
            return false;
        for (const auto &k : fixed)
            if (k.is_string() && k.get<std::string>() == key)
                return true;
        return false;
    });
    setInlineHandler(ops::main_get_common, [](const Request &r) -> json {
        return textOf(configEntry("common", argText(r, 0), ""));
    });
    setSyncHandler(ops::main_get_common_sync, [](const Request &r) -> json {
        if (argText(r, 0) == "transfer-job-id")
            return std::to_string(++g_transferJobId);
        return textOf(configEntry("common", argText(r, 0), ""));
    });

    setSyncHandler(ops::main_get_env, [](const Request &r) -> json {
        const std::string key = argText(r, 0);
        {
            std::lock_guard lock(g_envMutex);
            if (auto it = g_env.find(key); it != g_env.end())
                return it->second;
        }
        const char *value = key.empty() ? nullptr : std::getenv(key.c_str());
        return value ? std::string(value) : std::string();
    });
    setSyncHandler(ops::main_set_env, [](const Request &r) -> json {
        std::lock_guard lock(g_envMutex);
        g_env[argText(r, 0)] = argText(r, 1);
        return nullptr;
    });
    setInlineHandler(ops::main_get_home_dir, [](const Request &) -> json {
        const char *home = std::getenv("HOME");
        return std::string(home ? home : "");
    });
    // Start-up: the stores are read again, so a window that starts later sees what the others
    // saved.
    setInlineHandler(ops::main_init, [](const Request &) -> json {
        storeReload();
        return nullptr;
    });

    setCallRedactor(ops::main_set_option, redactSecretValue);
    setCallRedactor(ops::main_set_local_option, redactSecretValue);

    onReset([] {
        std::lock_guard lock(g_envMutex);
        g_env.clear();
    });
}

} // namespace lvsim

extern "C" {

// Reads the option document again from the data directory (LUMIVANE_DATA_DIR as it is now), so
// a test can point the core at a fresh temporary folder and start from clean stores.
__attribute__((visibility("default"))) void lvsim_reload(void)
{
    lvsim::storeReload();
}

} // extern "C"
