// Input of the stand-in core: every mouse, pointer, key, text and input-source message of a
// session kept in order with its decoded arguments, what the synthetic desktop shows of it, and
// the session's input settings (keyboard mode, trackpad speed, reverse wheel).
//
// A test that runs the program in another process cannot read the log in memory: when
// LUMIVANE_SIM_INPUT_LOG names a file, every entry (and every session's opening and closing) is
// also appended to it as one JSON line, each line with its own write so that lines from the
// core's threads never mix and a reader sees whole lines as soon as they happened. A line is an
// entry as lvsim_session_input_log describes it with the session's "peer" added, or
// {"kind": "session_open", "session", "type" (the connection kind's number), "peer"} or
// {"kind": "session_close", "session", "peer"} (with "failed" and the form when
// "fail_operations" failed the close). Terminal calls are entries too
// (sim_terminal.cpp): "terminal_open", "terminal_input" (with "data"), "terminal_resize" (with
// "rows" and "cols") and "terminal_close", each with its "terminal" id.
//
// Chat and voice calls with the peer are kept in the same order: "chat" (with "text"),
// "voice_call_request" and "voice_call_close". The peer answers a chat message with the next of
// its configured "chat_replies" (texts, one per message, in order; none once they are used up)
// and a call request as its "voice_call" says: "accept" starts the call, "refuse" ends it, and
// anything else leaves the request waiting.

#include "generated_operations.h"
#include "sim_dispatch.h"
#include "sim_session.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace lvsim {

namespace ops = lv::ops;

namespace {

// Oldest entries are dropped beyond this, so a long session stays small.
constexpr size_t kMaxInputLog = 10000;
constexpr size_t kMaxTyped = 64;
constexpr const char *kInputFileVariable = "LUMIVANE_SIM_INPUT_LOG";

// The input file: opened at its first line, closed again by a reset so that the next line
// follows the variable as it is then.
std::mutex g_inputFileMutex;
int g_inputFile = -1;
bool g_inputFileOpened = false;

void openInputFile()
{
    g_inputFileOpened = true;
    const char *path = std::getenv(kInputFileVariable);
    if (!path || !*path)
        return;
    // Typed text is private to its user: the file is the user's alone.
    g_inputFile = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (g_inputFile < 0)
        std::fprintf(stderr, "[simcore] input file cannot be opened: %s: %s\n", path,
                     std::strerror(errno));
}

void closeInputFile()
{
    std::lock_guard lock(g_inputFileMutex);
    if (g_inputFile >= 0)
        ::close(g_inputFile);
    g_inputFile = -1;
    g_inputFileOpened = false;
}

std::optional<int> decimal(const json &v)
{
    if (!v.is_string())
        return std::nullopt;
    const std::string &s = v.get_ref<const std::string &>();
    int out = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return out;
}

void appendTyped(Connection &conn, const std::string &text)
{
    conn.typed += text;
    if (conn.typed.size() > kMaxTyped)
        conn.typed.erase(0, conn.typed.size() - kMaxTyped);
}

// The character a named key types, for the picture; none for keys that type nothing.
std::string keyText(const std::string &name)
{
    if (name.size() == 4 && name.starts_with("VK_") &&
        ((name[3] >= 'A' && name[3] <= 'Z') || (name[3] >= '0' && name[3] <= '9')))
        return name.substr(3);
    if (name == "VK_SPACE")
        return " ";
    if (name.size() == 1)
        return name; // the soft keyboard sends typed characters as they are
    return {};
}

// A session's input goes as a core sends it: the caller only hands the call over, the core's
// thread passes it to the session's connection worker, and the decoding, the log and what the
// desktop shows happen there, after the input handed over before it. The call is answered once
// the worker has handled it; at once for an unknown or closed session. The worker runs only while
// its connection does, so it may hold the connection by address.
void queueInput(const Request &r, std::optional<Responder> reply, InputWork work)
{
    Bound b = findSession(sessionArg(r));
    Connection *conn = b ? b.conn.get() : nullptr;
    if (!conn || !conn->post([conn, sessionId = b.view->sessionId, request = r, reply, work] {
            work(request, *conn, sessionId);
            if (reply)
                reply->ok();
        })) {
        if (reply)
            reply->ok();
    }
}

// Logs one input message of a session, on its worker.
void logInput(Connection &conn, const std::string &sessionId, json entry)
{
    entry["session"] = sessionId;
    std::lock_guard lock(conn.mutex);
    appendInput(conn, std::move(entry));
}

json decodedMessage(const std::string &text, const char *kind)
{
    json entry = {{"kind", kind}};
    json msg = json::parse(text, nullptr, false);
    if (msg.is_object()) {
        entry["msg"] = std::move(msg);
    } else {
        // Kept as received: bad input is recorded, never lost.
        entry["raw"] = text;
        entry["error"] = "not a JSON object";
    }
    return entry;
}

void echoCursor(Connection &conn, int x, int y)
{
    ordered_json e;
    e["name"] = "cursor_position";
    e["x"] = std::to_string(x);
    e["y"] = std::to_string(y);
    Connection *c = &conn;
    conn.post([c, e] { emitAll(*c, e); });
}

} // namespace

// The handlers of the input operations: asynchronous ones are handed to the core's thread by
// the dispatcher; a synchronous one answers at once and hands its input over the same way, so
// that it keeps its place among the rest.
void setInputHandler(int op, InputWork work)
{
    if (lv::ops::kOperations[op].mode == lv::ops::CallMode::Sync) {
        setSyncHandler(op, [work](const Request &r) -> json {
            runOnCoreThread([r, work] { queueInput(r, std::nullopt, work); });
            return nullptr;
        });
    } else {
        setAsyncHandler(
            op, [work](const Request &r, const Responder &reply) { queueInput(r, reply, work); });
    }
}

void writeInputFileLine(json entry, const std::string &peerId)
{
    std::lock_guard lock(g_inputFileMutex);
    if (!g_inputFileOpened)
        openInputFile();
    if (g_inputFile < 0)
        return;
    entry["peer"] = peerId;
    const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
    // O_APPEND puts each write at the end whoever else writes; a short write (a full disk) is
    // continued, an error drops the rest of the line.
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(g_inputFile, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

void appendInput(Connection &conn, json entry)
{
    writeInputFileLine(entry, conn.peerId);
    conn.inputLog.push_back(std::move(entry));
    if (conn.inputLog.size() > kMaxInputLog)
        conn.inputLog.erase(conn.inputLog.begin());
}

void installInputHandlers()
{
    onReset(closeInputFile);
    setInputHandler(ops::session_send_mouse,
                    [](const Request &r, Connection &conn, const std::string &sid) {
                        json entry = decodedMessage(r.text(1), "mouse");
                        const json msg = entry.value("msg", json());
                        logInput(conn, sid, std::move(entry));
                        if (!msg.is_object())
                            return;
                        const std::string type = msg.value("type", json("")).is_string()
                                                     ? msg.value("type", std::string())
                                                     : std::string("?");
                        const auto x = decimal(msg.value("x", json()));
                        const auto y = decimal(msg.value("y", json()));
                        if (!x || !y)
                            return;
                        std::optional<std::pair<int, int>> moved;
                        {
                            std::lock_guard lock(conn.mutex);
                            if (type.empty()) {
                                conn.pointerX = *x;
                                conn.pointerY = *y;
                                moved = std::pair{*x, *y};
                            } else if (type == "move_relative" && conn.pointerX >= 0) {
                                conn.pointerX += *x;
                                conn.pointerY += *y;
                            }
                        }
                        // The peer reports its pointer only when its own user moves it; tests can
                        // make it echo.
                        if (moved && echoesCursor(conn.peerId))
                            echoCursor(conn, moved->first, moved->second);
                    });
    setInputHandler(ops::session_send_pointer,
                    [](const Request &r, Connection &conn, const std::string &sid) {
                        logInput(conn, sid, decodedMessage(r.text(1), "pointer"));
                    });
    setInputHandler(ops::session_input_string,
                    [](const Request &r, Connection &conn, const std::string &sid) {
                        const std::string value = r.text(1);
                        logInput(conn, sid, {{"kind", "text"}, {"value", value}});
                        std::lock_guard lock(conn.mutex);
                        appendTyped(conn, value);
                    });
    setInputHandler(ops::session_input_key,
                    [](const Request &r, Connection &conn, const std::string &sid) {
                        const std::string name = r.text(1);
                        const bool down = boolArg(r, 2), press = boolArg(r, 3);
                        logInput(conn, sid,
                                 {{"kind", "key"},
                                  {"name", name},
                                  {"down", down},
                                  {"press", press},
                                  {"alt", boolArg(r, 4)},
                                  {"ctrl", boolArg(r, 5)},
                                  {"shift", boolArg(r, 6)},
                                  {"command", boolArg(r, 7)}});
                        if (down || press) {
                            std::lock_guard lock(conn.mutex);
                            appendTyped(conn, keyText(name));
                        }
                    });
    setInputHandler(ops::session_handle_vellum_key_event,
                    [](const Request &r, Connection &conn, const std::string &sid) {
                        const std::string character = r.text(1);
                        const bool down = boolArg(r, 4);
                        logInput(conn, sid,
                                 {{"kind", "vellum_key"},
                                  {"character", character},
                                  {"usb_hid", intArg(r, 2)},
                                  {"lock_modes", intArg(r, 3)},
                                  {"down", down}});
                        if (down && character != "vellum_key") {
                            std::lock_guard lock(conn.mutex);
                            appendTyped(conn, character);
                        }
                    });
    setInputHandler(ops::session_handle_vellum_raw_key_event,
                    [](const Request &r, Connection &conn, const std::string &sid) {
                        logInput(conn, sid,
                                 {{"kind", "raw_key"},
                                  {"name", r.text(1)},
                                  {"platform_code", intArg(r, 2)},
                                  {"position_code", intArg(r, 3)},
                                  {"lock_modes", intArg(r, 4)},
                                  {"down", boolArg(r, 5)}});
                    });
    setInputHandler(ops::session_enter_or_leave,
                    [](const Request &r, Connection &conn, const std::string &sid) {
                        logInput(conn, sid, {{"kind", "enter_or_leave"}, {"enter", boolArg(r, 1)}});
                    });
    // Commands that act on the whole connection are kept in the same log, in order.
    setInputHandler(ops::session_ctrl_alt_del,
                    [](const Request &, Connection &conn, const std::string &sid) {
                        logInput(conn, sid, {{"kind", "ctrl_alt_del"}});
                    });
    setInputHandler(ops::session_lock_screen,
                    [](const Request &, Connection &conn, const std::string &sid) {
                        logInput(conn, sid, {{"kind", "lock_screen"}});
                    });
    setInputHandler(ops::session_restart_remote_device,
                    [](const Request &, Connection &conn, const std::string &sid) {
                        logInput(conn, sid, {{"kind", "restart_remote_device"}});
                    });
    setInputHandler(ops::session_switch_sides,
                    [](const Request &, Connection &conn, const std::string &sid) {
                        logInput(conn, sid, {{"kind", "switch_sides"}});
                    });
    setInputHandler(ops::session_send_selected_session_id,
                    [](const Request &r, Connection &conn, const std::string &sid) {
                        logInput(conn, sid, {{"kind", "selected_session"}, {"sid", r.text(1)}});
                    });

    setInputHandler(
        ops::session_send_chat, [](const Request &r, Connection &conn, const std::string &sid) {
            logInput(conn, sid, {{"kind", "chat"}, {"text", r.text(1)}});
            std::string reply;
            {
                std::lock_guard lock(conn.mutex);
                const json replies = conn.peer.value("chat_replies", json());
                if (replies.is_array() && conn.chatsAnswered < replies.size()) {
                    const json &next = replies[conn.chatsAnswered++];
                    if (next.is_string())
                        reply = next.get<std::string>();
                }
            }
            if (!reply.empty())
                emitAll(conn, ordered_json{{"name", "chat_client_mode"}, {"text", reply}});
        });
    setInputHandler(ops::session_request_voice_call, [](const Request &, Connection &conn,
                                                        const std::string &sid) {
        logInput(conn, sid, {{"kind", "voice_call_request"}});
        json answer;
        {
            std::lock_guard lock(conn.mutex);
            answer = conn.peer.value("voice_call", json());
            conn.voiceCall = Connection::VoiceCall::Waiting;
        }
        emitAll(conn, ordered_json{{"name", "on_voice_call_waiting"}});
        if (answer == "accept") {
            {
                std::lock_guard lock(conn.mutex);
                conn.voiceCall = Connection::VoiceCall::Connected;
            }
            emitAll(conn, ordered_json{{"name", "on_voice_call_started"}});
        } else if (answer == "refuse") {
            {
                std::lock_guard lock(conn.mutex);
                conn.voiceCall = Connection::VoiceCall::None;
            }
            emitAll(conn, ordered_json{{"name", "on_voice_call_closed"}, {"reason", "refused"}});
        }
    });
    setInputHandler(ops::session_close_voice_call, [](const Request &, Connection &conn,
                                                      const std::string &sid) {
        logInput(conn, sid, {{"kind", "voice_call_close"}});
        bool inCall = false;
        {
            std::lock_guard lock(conn.mutex);
            inCall = conn.voiceCall != Connection::VoiceCall::None;
            conn.voiceCall = Connection::VoiceCall::None;
        }
        if (inCall)
            emitAll(conn, ordered_json{{"name", "on_voice_call_closed"}, {"reason", ""}});
    });

    // Input settings, kept per peer.
    setInlineHandler(ops::session_get_keyboard_mode, [](const Request &r) -> json {
        const std::string peer = peerOf(r);
        return peer.empty() ? json() : textOrNull(sessionPeerOption(peer, "keyboard_mode"));
    });
    setInlineHandler(ops::session_set_keyboard_mode, [](const Request &r) -> json {
        if (const std::string peer = peerOf(r); !peer.empty())
            setSessionPeerOption(peer, "keyboard_mode", r.text(1));
        return nullptr;
    });
    setSyncHandler(ops::session_is_keyboard_mode_supported, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return false;
        json modes;
        {
            std::lock_guard lock(b.conn->mutex);
            modes = b.conn->peer.value("keyboard_modes", json());
        }
        if (!modes.is_array())
            modes = json::array({"legacy", "map", "translate"});
        const std::string mode = r.text(1);
        for (const auto &m : modes)
            if (m.is_string() && m.get<std::string>() == mode)
                return true;
        return false;
    });
    setInlineHandler(ops::session_get_trackpad_speed, [](const Request &r) -> json {
        const std::string peer = peerOf(r);
        if (peer.empty())
            return nullptr;
        const auto v = decimal(json(sessionPeerOption(peer, "trackpad-speed")));
        return v ? json(*v) : json();
    });
    setInlineHandler(ops::session_set_trackpad_speed, [](const Request &r) -> json {
        if (const std::string peer = peerOf(r); !peer.empty())
            setSessionPeerOption(peer, "trackpad-speed", std::to_string(intArg(r, 1, 100)));
        return nullptr;
    });
    setSyncHandler(ops::session_get_reverse_mouse_wheel_sync, [](const Request &r) -> json {
        const std::string peer = peerOf(r);
        return peer.empty() ? json() : textOrNull(sessionPeerOption(peer, "reverse_mouse_wheel"));
    });
    setInlineHandler(ops::session_set_reverse_mouse_wheel, [](const Request &r) -> json {
        if (const std::string peer = peerOf(r); !peer.empty())
            setSessionPeerOption(peer, "reverse_mouse_wheel", r.text(1));
        return nullptr;
    });
}

} // namespace lvsim

using namespace lvsim;

extern "C" {

// The input a session's connection received, oldest first, as a JSON text to be freed with
// lvsim_free: each entry {"kind", "session", ...decoded arguments}. Kinds: "mouse" and "pointer"
// ({"msg": object}, or {"raw": text, "error"} for a message that is not a JSON object), "text"
// {"value"}, "key" {"name", "down", "press", "alt", "ctrl", "shift", "command"}, "vellum_key"
// {"character", "usb_hid", "lock_modes", "down"}, "raw_key" {"name", "platform_code",
// "position_code", "lock_modes", "down"}, "enter_or_leave" {"enter"}, "os_password" {"empty"},
// "selected_session" {"sid"}, and the commands "ctrl_alt_del", "lock_screen",
// "restart_remote_device", "switch_sides". Null for an unknown or closed session.
LVSIM_EXPORT char *lvsim_session_input_log(const char *sessionId)
{
    Bound b = findSession(sessionId ? sessionId : "");
    if (!b)
        return nullptr;
    // What was handed to the session before this read is in the log.
    b.conn->runAndWait([] {});
    std::string text;
    {
        std::lock_guard lock(b.conn->mutex);
        text = b.conn->inputLog.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    char *out = static_cast<char *>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

} // extern "C"
