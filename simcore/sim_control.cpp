// Control of the stand-in core from another process. A test that runs the program in a process
// of its own cannot call the lvsim_ hooks; when LUMIVANE_SIM_CONTROL names a FIFO, a thread of the
// core reads it, one JSON object a line, and does what the line says, as the world outside the
// program would (a peer, the connecting side, the user's settings elsewhere):
//   {"hook": "change_theme", "dark": "light" | "dark" | "system"}  the user switched the theme
//   {"hook": "global_event", "app_type": text, "event": {...}}     as lvsim_global_event
//   {"hook": "cm", "command": {...}}                               as lvsim_cm
//   {"hook": "session_event", "session": id, "event": {...}}       as lvsim_session_event
//   {"hook": "configure", "config": {...}}                         as lvsim_configure (a core
//       whose failures change while the program runs: "fail_operations")
//   {"hook": "write_calls", "file": path}                          the call record, written to
//       path as one JSON object (operation name -> its recorded argument lists, oldest first;
//       operations never called left out); it appears under that name only once complete
// A line that is not one of these is reported on stderr and dropped; the lines after it still
// count. A line counts once its end ('\n') has arrived. The core keeps both ends of the FIFO open
// for as long as it runs: were it to close its end whenever the last writer had gone, a line
// written in the moment before that close would be lost, and a writer that came before it opened
// the FIFO again would find nobody reading.

#include "sim_config.h"
#include "sim_core.h"
#include "sim_global_events.h"
#include "sim_subsystems.h"

#include "generated_operations.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

extern "C" int lvsim_cm(const char *commandJson);
extern "C" int lvsim_session_event(const char *sessionId, const char *text);
extern "C" char *lvsim_calls(const char *op);
extern "C" void lvsim_free(char *text);

namespace lvsim {

namespace {

constexpr const char *kControlVariable = "LUMIVANE_SIM_CONTROL";
constexpr size_t kMaxControlLine = 1 << 20;

// A test in another process reads what the core was asked, as a test in the process reads it
// through lvsim_calls; the record keeps no secrets (see the call redactors).
void writeCalls(const std::string &path)
{
    json all = json::object();
    for (int i = 0; i < lv::ops::kOperationCount; ++i) {
        char *text = lvsim_calls(lv::ops::kOperations[i].name);
        if (!text)
            continue;
        json calls = json::parse(text, nullptr, false);
        lvsim_free(text);
        if (calls.is_array() && !calls.empty())
            all[lv::ops::kOperations[i].name] = std::move(calls);
    }
    const std::string body = all.dump(-1, ' ', false, json::error_handler_t::replace);
    const std::string part = path + ".part";
    std::FILE *file = std::fopen(part.c_str(), "wb");
    const bool written = file && std::fwrite(body.data(), 1, body.size(), file) == body.size();
    if (file && std::fclose(file) != 0)
        std::fprintf(stderr, "[simcore] call record not closed: %s\n", part.c_str());
    if (!written || std::rename(part.c_str(), path.c_str()) != 0)
        std::fprintf(stderr, "[simcore] call record not written: %s: %s\n", path.c_str(),
                     std::strerror(errno));
}

void runControlLine(const std::string &line)
{
    const json command = json::parse(line, nullptr, false);
    const std::string hook = command.is_object() && command.value("hook", json()).is_string()
                                 ? command.value("hook", std::string())
                                 : std::string();
    if (hook == "change_theme" && command.value("dark", json()).is_string()) {
        changeTheme(command.value("dark", std::string()));
    } else if (hook == "global_event" && command.value("event", json()).is_object()) {
        const json type = command.value("app_type", json(""));
        const std::string appType = type.is_string() ? type.get<std::string>() : std::string();
        postGlobalEvent(command["event"], [appType](const std::string &t) {
            return appType.empty() || t == appType;
        });
    } else if (hook == "cm" && command.value("command", json()).is_object()) {
        lvsim_cm(command["command"].dump().c_str());
    } else if (hook == "session_event" && command.value("session", json()).is_string() &&
               command.value("event", json()).is_object()) {
        lvsim_session_event(command.value("session", std::string()).c_str(),
                            command["event"].dump().c_str());
    } else if (hook == "configure" && command.value("config", json()).is_object()) {
        mergeConfiguration(command["config"].dump());
    } else if (hook == "write_calls" && command.value("file", json()).is_string() &&
               !command.value("file", std::string()).empty()) {
        writeCalls(command.value("file", std::string()));
    } else {
        std::fprintf(stderr, "[simcore] control line dropped: %.200s\n", line.c_str());
    }
}

void readControl(std::string path)
{
    const auto report = [&path](const char *what) {
        std::fprintf(stderr, "[simcore] control FIFO %s: %s: %s\n", what, path.c_str(),
                     std::strerror(errno));
    };
    // Opened at once, writer or not; the core's own writer then keeps the reads from ever ending
    // when a test's writer closes its end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        report("cannot be opened");
        return;
    }
    const int keep = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const int flags = ::fcntl(fd, F_GETFL);
    if (keep < 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        report("cannot be held open");
        ::close(fd);
        if (keep >= 0)
            ::close(keep);
        return;
    }
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            report("cannot be read");
            break;
        }
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            runControlLine(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        // A line without an end that grows past any sensible command is dropped.
        if (pending.size() > kMaxControlLine)
            pending.clear();
    }
    ::close(keep);
    ::close(fd);
}

} // namespace

void startControlChannel()
{
    static bool started = false;
    if (std::exchange(started, true))
        return;
    const char *path = std::getenv(kControlVariable);
    if (!path || !*path)
        return;
    // Lives as long as the process; it holds nothing that needs freeing.
    std::thread(readControl, std::string(path)).detach();
}

} // namespace lvsim
