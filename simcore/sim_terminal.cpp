// Remote terminals of the stand-in core. A terminal connection's peer runs one small shell per
// terminal id: it echoes what is typed, edits the line (backspace, Ctrl+C, Ctrl+D), and runs a
// handful of built-in commands when Enter comes, deterministically, so that tests can read what
// they typed back. Everything a shell does runs on its connection's worker thread, after the
// calls handed over before it; its output goes to the session's stream as "terminal_response"
// events whose "data" is Base64, in pieces of at most kChunkBytes.
//
// Kept terminals: when a session ends while the peer's toggle "terminal-persistent" is on, its
// shells stay with the peer (detached) instead of ending. The first terminal the next session
// opens for that peer reports the kept ids in its "opened" answer ("persistent_sessions"), and
// opening a kept id attaches that shell again. A reset of the core forgets them all.
//
// Built-in commands: echo, colors (two rows of coloured blocks), seq N [M], size (the
// rows and columns last reported), clear, pwd, whoami, hostname, true, false, exit [N], help.
// "$?" in an argument is the last exit code. Anything else answers "command not found" (127).

#include "generated_operations.h"
#include "sim_session.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <set>

namespace lvsim {

namespace ops = lv::ops;

namespace {

constexpr size_t kChunkBytes = 32 * 1024;
// seq prints at most this many lines, so that a test's typo cannot fill the machine.
constexpr long long kMaxSeqLines = 10'000'000;
// A line longer than this is cut: the shell never keeps unbounded input.
constexpr size_t kMaxLine = 4096;

std::string termBase64(const std::string &in)
{
    static const char *alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v =
            (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<long long> termNumber(const std::string &s)
{
    long long out = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return out;
}

struct Shell
{
    int id = 0;
    int rows = 24;
    int cols = 80;
    int lastExit = 0;
    std::string line;
    // Inside an escape sequence the terminal sent (a cursor key): 0 none, 1 after ESC, 2 in a
    // control sequence, 3 after ESC O.
    int escape = 0;
    // The session the shell is attached to; empty while it is kept for the peer.
    std::string session;
};

// The shells of every peer, by terminal id. The store's lock is never held while emitting.
struct TerminalStore
{
    std::mutex mutex;
    std::map<std::string, std::map<int, std::shared_ptr<Shell>>> byPeer;
    // Sessions whose first open already reported the kept terminals.
    std::set<std::string> reported;
};

TerminalStore &store()
{
    static TerminalStore s;
    return s;
}

ordered_json response(int terminalId, const char *type)
{
    ordered_json e;
    e["name"] = "terminal_response";
    e["type"] = type;
    e["terminal_id"] = terminalId;
    return e;
}

void emitData(Connection &conn, const std::shared_ptr<View> &view, int terminalId,
              const std::string &bytes)
{
    for (size_t at = 0; at < bytes.size(); at += kChunkBytes) {
        ordered_json e = response(terminalId, "data");
        e["data"] = termBase64(bytes.substr(at, kChunkBytes));
        emitTo(conn, view, e);
    }
}

void emitError(Connection &conn, const std::shared_ptr<View> &view, int terminalId,
               const std::string &message)
{
    ordered_json e = response(terminalId, "error");
    e["message"] = message;
    emitTo(conn, view, e);
}

std::string peerField(Connection &conn, const char *key)
{
    std::lock_guard lock(conn.mutex);
    const json v = conn.peer.value(key, json());
    return v.is_string() ? v.get<std::string>() : std::string();
}

std::string prompt(Connection &conn)
{
    return peerField(conn, "username") + "@" + peerField(conn, "hostname") + ":~$ ";
}

// Splits a command line into words; quotes group, "$?" becomes the last exit code.
std::vector<std::string> words(const std::string &line, int lastExit)
{
    std::vector<std::string> out;
    std::string cur;
    bool inWord = false;
    char quote = 0;
    for (char c : line) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                cur += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                out.push_back(cur);
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    if (inWord)
        out.push_back(cur);
    for (auto &w : out) {
        for (size_t at = w.find("$?"); at != std::string::npos; at = w.find("$?", at))
            w.replace(at, 2, std::to_string(lastExit));
    }
    return out;
}

// What a command prints, and the exit code it ends the shell with (exit only).
struct CommandResult
{
    std::string output;
    std::optional<int> exitShell;
};

CommandResult runCommand(Connection &conn, Shell &shell, const std::string &line)
{
    CommandResult r;
    const std::vector<std::string> w = words(line, shell.lastExit);
    if (w.empty())
        return r;
    const std::string &cmd = w[0];
    int code = 0;
    if (cmd == "echo") {
        for (size_t i = 1; i < w.size(); ++i)
            r.output += (i > 1 ? " " : "") + w[i];
        r.output += "\r\n";
    } else if (cmd == "colors") {
        for (int c = 0; c < 8; ++c)
            r.output += "\x1b[4" + std::to_string(c) + "m      ";
        r.output += "\x1b[0m\r\n";
        for (int c = 0; c < 8; ++c)
            r.output += "\x1b[10" + std::to_string(c) + "m      ";
        r.output += "\x1b[0m\r\n";
    } else if (cmd == "seq") {
        const auto a = w.size() > 1 ? termNumber(w[1]) : std::nullopt;
        const auto b = w.size() > 2 ? termNumber(w[2]) : std::nullopt;
        if (!a || (w.size() > 2 && !b) || w.size() > 3) {
            r.output = "seq: usage: seq LAST | seq FIRST LAST\r\n";
            code = 1;
        } else {
            const long long first = b ? *a : 1;
            const long long last = std::min(b ? *b : *a, first + kMaxSeqLines - 1);
            for (long long i = first; i <= last; ++i)
                r.output += std::to_string(i) + "\r\n";
        }
    } else if (cmd == "size") {
        r.output = std::to_string(shell.rows) + " " + std::to_string(shell.cols) + "\r\n";
    } else if (cmd == "clear") {
        r.output = "\x1b[H\x1b[2J";
    } else if (cmd == "pwd") {
        r.output = "/home/" + peerField(conn, "username") + "\r\n";
    } else if (cmd == "whoami") {
        r.output = peerField(conn, "username") + "\r\n";
    } else if (cmd == "hostname") {
        r.output = peerField(conn, "hostname") + "\r\n";
    } else if (cmd == "true") {
        code = 0;
    } else if (cmd == "false") {
        code = 1;
    } else if (cmd == "exit") {
        const auto n = w.size() > 1 ? termNumber(w[1]) : std::optional<long long>(shell.lastExit);
        r.output = "logout\r\n";
        r.exitShell = n ? int(*n & 0xff) : 2;
        return r;
    } else if (cmd == "help") {
        r.output = "commands: echo colors seq size clear pwd whoami hostname true false exit "
                   "help\r\n";
    } else {
        r.output = "sh: " + cmd + ": command not found\r\n";
        code = 127;
    }
    shell.lastExit = code;
    return r;
}

void endShell(const std::string &peer, int terminalId)
{
    std::lock_guard lock(store().mutex);
    auto p = store().byPeer.find(peer);
    if (p != store().byPeer.end())
        p->second.erase(terminalId);
}

// Feeds typed bytes to a shell: what it echoes and prints, and its exit when it ended.
CommandResult feed(Connection &conn, Shell &shell, const std::string &data)
{
    CommandResult out;
    for (char ch : data) {
        const auto c = (unsigned char)ch;
        if (shell.escape == 1) {
            shell.escape = c == '[' ? 2 : c == 'O' ? 3 : 0;
            continue;
        }
        if (shell.escape == 2) {
            if (c >= 0x40 && c <= 0x7e)
                shell.escape = 0;
            continue;
        }
        if (shell.escape == 3) {
            shell.escape = 0;
            continue;
        }
        if (c == 0x1b) {
            shell.escape = 1;
        } else if (c == '\r' || c == '\n') {
            out.output += "\r\n";
            const std::string line = std::exchange(shell.line, {});
            CommandResult r = runCommand(conn, shell, line);
            out.output += r.output;
            if (r.exitShell) {
                out.exitShell = r.exitShell;
                return out;
            }
            out.output += prompt(conn);
        } else if (c == 0x7f || c == 0x08) {
            if (shell.line.empty())
                continue;
            // A whole UTF-8 character goes.
            while (!shell.line.empty() && ((unsigned char)shell.line.back() & 0xc0) == 0x80)
                shell.line.pop_back();
            if (!shell.line.empty())
                shell.line.pop_back();
            out.output += "\b \b";
        } else if (c == 0x03) {
            shell.line.clear();
            shell.lastExit = 130;
            out.output += "^C\r\n" + prompt(conn);
        } else if (c == 0x04) {
            if (shell.line.empty()) {
                out.output += "logout\r\n";
                out.exitShell = shell.lastExit;
                return out;
            }
        } else if (c >= 0x20 || c == '\t') {
            if (shell.line.size() < kMaxLine) {
                shell.line += ch;
                out.output += ch;
            }
        }
    }
    return out;
}

std::shared_ptr<Shell> attachedShell(const std::string &peer, const std::string &session, int id)
{
    std::lock_guard lock(store().mutex);
    auto p = store().byPeer.find(peer);
    if (p == store().byPeer.end())
        return nullptr;
    auto it = p->second.find(id);
    if (it == p->second.end() || it->second->session != session)
        return nullptr;
    return it->second;
}

// Terminal calls go to the session's input log (and the input file) like its other input.
void logTerminal(Connection &conn, json entry)
{
    std::lock_guard lock(conn.mutex);
    appendInput(conn, std::move(entry));
}

// Hands a terminal call to the session's worker and answers it once the worker handled it; a
// call for an unknown or closed session is answered at once and does nothing, as the session's
// other input is.
void onWorker(const Request &r, const Responder &reply,
              std::function<void(Connection &, const std::shared_ptr<View> &)> work)
{
    Bound b = findSession(sessionArg(r));
    Connection *conn = b ? b.conn.get() : nullptr;
    if (!conn || !conn->post([conn, view = b.view, reply, work = std::move(work)] {
            work(*conn, view);
            reply.ok();
        })) {
        reply.ok();
    }
}

void openTerminal(Connection &conn, const std::shared_ptr<View> &view, int id, int rows, int cols)
{
    bool connected;
    {
        std::lock_guard lock(conn.mutex);
        connected = conn.phase == Phase::Connected && view->kind == ConnKind::Terminal;
    }
    if (!connected) {
        ordered_json e = response(id, "opened");
        e["success"] = false;
        e["message"] = "No terminal connection";
        emitTo(conn, view, e);
        return;
    }
    bool reattached = false;
    std::vector<int> kept;
    {
        std::lock_guard lock(store().mutex);
        auto &shells = store().byPeer[conn.peerId];
        auto it = shells.find(id);
        if (it != shells.end()) {
            reattached = true;
            it->second->session = view->sessionId;
        } else {
            auto shell = std::make_shared<Shell>();
            shell->id = id;
            shell->session = view->sessionId;
            shells[id] = shell;
        }
        auto &shell = *shells[id];
        if (rows >= 1 && cols >= 1) {
            shell.rows = rows;
            shell.cols = cols;
        }
        if (store().reported.insert(view->sessionId).second) {
            for (const auto &[otherId, other] : shells)
                if (otherId != id && other->session.empty())
                    kept.push_back(otherId);
        }
    }
    ordered_json e = response(id, "opened");
    e["success"] = true;
    e["message"] = "";
    e["service_id"] = "sim-terminal-" + std::to_string(id);
    e["persistent_sessions"] = kept;
    emitTo(conn, view, e);
    emitData(conn, view, id, (reattached ? "\r\n" : "") + prompt(conn));
}

} // namespace

void detachTerminals(Connection &conn, const std::string &sessionId)
{
    const bool keep = sessionPeerOption(conn.peerId, "terminal-persistent") == "Y";
    std::lock_guard lock(store().mutex);
    store().reported.erase(sessionId);
    auto p = store().byPeer.find(conn.peerId);
    if (p == store().byPeer.end())
        return;
    for (auto it = p->second.begin(); it != p->second.end();) {
        if (it->second->session != sessionId) {
            ++it;
        } else if (keep) {
            it->second->session.clear();
            ++it;
        } else {
            it = p->second.erase(it);
        }
    }
}

void installTerminalHandlers()
{
    setAsyncHandler(ops::session_open_terminal, [](const Request &r, const Responder &reply) {
        const int id = int(intArg(r, 1));
        const int rows = int(intArg(r, 2));
        const int cols = int(intArg(r, 3));
        onWorker(r, reply, [id, rows, cols](Connection &conn, const std::shared_ptr<View> &view) {
            logTerminal(conn, {{"kind", "terminal_open"},
                               {"session", view->sessionId},
                               {"terminal", id},
                               {"rows", rows},
                               {"cols", cols}});
            openTerminal(conn, view, id, rows, cols);
        });
    });
    setAsyncHandler(ops::session_send_terminal_input, [](const Request &r, const Responder &reply) {
        const int id = int(intArg(r, 1));
        const std::string data = r.text(2);
        onWorker(r, reply, [id, data](Connection &conn, const std::shared_ptr<View> &view) {
            logTerminal(conn, {{"kind", "terminal_input"},
                               {"session", view->sessionId},
                               {"terminal", id},
                               {"data", data}});
            const auto shell = attachedShell(conn.peerId, view->sessionId, id);
            if (!shell) {
                emitError(conn, view, id, "Terminal " + std::to_string(id) + " is not open");
                return;
            }
            const CommandResult r = feed(conn, *shell, data);
            emitData(conn, view, id, r.output);
            if (r.exitShell) {
                endShell(conn.peerId, id);
                ordered_json e = response(id, "closed");
                e["exit_code"] = *r.exitShell;
                emitTo(conn, view, e);
            }
        });
    });
    setAsyncHandler(ops::session_resize_terminal, [](const Request &r, const Responder &reply) {
        const int id = int(intArg(r, 1));
        const int rows = int(intArg(r, 2));
        const int cols = int(intArg(r, 3));
        onWorker(r, reply, [id, rows, cols](Connection &conn, const std::shared_ptr<View> &view) {
            logTerminal(conn, {{"kind", "terminal_resize"},
                               {"session", view->sessionId},
                               {"terminal", id},
                               {"rows", rows},
                               {"cols", cols}});
            if (const auto shell = attachedShell(conn.peerId, view->sessionId, id);
                shell && rows >= 1 && cols >= 1) {
                std::lock_guard lock(store().mutex);
                shell->rows = rows;
                shell->cols = cols;
            }
        });
    });
    setAsyncHandler(ops::session_close_terminal, [](const Request &r, const Responder &reply) {
        const int id = int(intArg(r, 1));
        onWorker(r, reply, [id](Connection &conn, const std::shared_ptr<View> &view) {
            logTerminal(
                conn, {{"kind", "terminal_close"}, {"session", view->sessionId}, {"terminal", id}});
            if (!attachedShell(conn.peerId, view->sessionId, id))
                return;
            endShell(conn.peerId, id);
            ordered_json e = response(id, "closed");
            e["exit_code"] = 0;
            emitTo(conn, view, e);
        });
    });
    onReset([] {
        std::lock_guard lock(store().mutex);
        store().byPeer.clear();
        store().reported.clear();
    });
}

} // namespace lvsim
