#pragma once

// Sessions of the stand-in core: a connection to a simulated peer, seen through one or more
// session IDs ("views": a tab, or the same tab after it moved to another window). Each
// connection runs a worker thread of its own that plays the peer: it signs the user in, sends
// the session events, renders the synthetic desktop and answers the frame turns.
//
// Locking: the registry lock (sessions.cpp) is taken before a connection's lock, never after.
// Nothing calls into the front end (posting, texture sinks) while holding a connection's lock.

#include "sim_core.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lvsim {

using ordered_json = nlohmann::ordered_json;

struct DisplayInfo
{
    int x = 0;
    int y = 0;
    int width = 1920;
    int height = 1080;
    int originalWidth = 1920;
    int originalHeight = 1080;
    bool isVirtual = false;
    // The peer's display scaling (above 1 on a scaled display): the front end is told the width
    // the display has for its desktop, width / scale.
    double scale = 1.0;
};

// The frames of one display for one view. The front buffer is what the front end may read
// between a frame notice and session_next_rgba; only the worker touches the back buffer.
struct FrameSlot
{
    std::vector<uint8_t> front;
    std::vector<uint8_t> back;
    int frontWidth = 0;
    int frontHeight = 0;
    bool inFlight = false;      // a notice was posted and not yet handed back
    bool lent = false;          // session_get_rgba gave the front buffer out: it is being read
    bool refreshWanted = false; // session_refresh: the next frame without waiting for the rate
    bool stepWanted = false;    // a test asked for one frame now, paused or not
    std::chrono::steady_clock::time_point nextDue{};
    // The registered pixel-buffer texture. Guarded by sinkMutex, which the worker holds for the
    // whole callback: unregistering takes it too, so it returns only once no callback runs.
    std::mutex sinkMutex;
    const LvTextureSink *sink = nullptr;
    uint64_t gpuTexture = 0; // recorded only: the stand-in draws no GPU textures
};

enum class ConnKind { Default, FileTransfer, ViewCamera, PortForward, Terminal };

// A picture of one display taken for the front end, held until it says what to do with it.
struct Screenshot
{
    int display = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// A recording of the session in progress (sim_session_extras.cpp).
struct Recording;

// One session ID bound to a connection.
struct View
{
    std::string sessionId;
    ConnKind kind = ConnKind::Default;
    bool isRdp = false;
    std::optional<Responder> stream; // set once the stream was opened
    bool closed = false;
    bool paused = false; // frames held back by a test
    std::vector<int> displays;
    std::map<int, std::unique_ptr<FrameSlot>> slots;
    json sizes = json::object(); // session_set_size, by display index
    std::optional<Screenshot> screenshot;
};

enum class Phase { Idle, Offline, WantPassword, WantSecondFactor, WantOsLogin, Connected };

class Connection
{
public:
    explicit Connection(std::string peerId);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const std::string peerId;

    // Queues work for the worker thread; it runs after the work queued before it. False once
    // the connection stopped (the task is dropped).
    bool post(std::function<void()> task);
    // Runs task on the worker thread and waits for it; false when the connection stopped.
    bool runAndWait(std::function<void()> task);
    // Wakes the worker to look at the frame turns again.
    void wake();
    // Stops the worker and waits for it. Nothing is posted afterwards.
    void stop();

    // Everything below is guarded by mutex.
    std::mutex mutex;
    json peer; // the simulated peer as configured when the connection started
    Phase phase = Phase::Idle;
    std::string givenPassword; // from session_add_sync or session_login; memory only
    bool skipSignIn = false;   // joined through the token of a running connection
    bool secondFactorDone = false;
    bool osLoginDone = false;
    bool forceRelay = false;
    std::string connSessionId;
    std::string connToken;
    std::vector<std::shared_ptr<View>> views;
    std::vector<DisplayInfo> displays;
    json platformAdditions = json::object();
    int currentDisplay = 0;
    int fps = 30;
    int qualityIntervalMs = 1000;
    int bottomMarkRows = 0;               // "bottom_mark_rows": see DesktopFacts
    std::map<int, uint64_t> frameCounter; // by display; shared by all views of the connection
    std::map<int, uint64_t> framesSinceReport;
    std::chrono::steady_clock::time_point nextQualityReport{};
    json inputLog = json::array();
    int pointerX = -1;
    int pointerY = -1;
    std::string typed;             // the tail of what was typed, for the desktop picture
    json toggles = json::object(); // toggle options that are not kept per peer
    bool privacyMode = false;
    std::string privacyImpl;
    bool inputBlocked = false;
    int amyuniCount = 0;
    size_t chatsAnswered = 0; // of the peer's "chat_replies"
    enum class VoiceCall { None, Waiting, Connected } voiceCall = VoiceCall::None;
    std::vector<int> numberedVirtual;
    // The session's extras (sim_session_extras.cpp): its recording, the audit record's GUID and
    // the last note filed under it, and the print jobs the peer sent that are not answered yet
    // (by id, their paths).
    std::shared_ptr<Recording> recording;
    std::string auditGuid;
    std::string lastAuditNote;
    std::map<int, std::string> printJobs;
    int nextPrintJob = 1;
    size_t printJobsSent = 0; // of the peer's "print_jobs", in order
    uint64_t framesDrawn = 0; // by the peer for this connection, all displays

private:
    void run();

    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

// ---- The registry (sim_session.cpp) ----

// The view and connection of a session ID; both null when unknown or closed.
struct Bound
{
    std::shared_ptr<View> view;
    std::shared_ptr<Connection> conn;
    explicit operator bool() const { return view && conn; }
};
Bound findSession(const std::string &sessionId);
std::vector<std::shared_ptr<Connection>> allConnections();
// session_next_rgba for a session that closed while the front end read its frame: the frame is
// freed, and with the session's last such frame everything the core kept of it.
void handBackClosedFrame(const std::string &sessionId, int display);
// The closed sessions the core still keeps, and the size of their frame buffers.
int64_t keptClosedSessions();
int64_t closedSessionFrameBytes();

// For a request the core passes on to the peer (from an inline handler): queues task to the
// connection's worker once the call has been answered, so that the peer's response reaches the
// front end after the answer, as it would over a network. Dropped when the connection is gone.
void postAfterAnswer(const std::shared_ptr<Connection> &conn, std::function<void()> task);

// The session ID argument of a request (the first one unless said otherwise).
std::string sessionArg(const Request &r, size_t index = 0);
// The peer of the session named by the request's first argument, or an empty text.
std::string peerOf(const Request &r);
// A text, or null when it is empty.
json textOrNull(const std::string &s);
int64_t intArg(const Request &r, size_t index, int64_t fallback = 0);
bool boolArg(const Request &r, size_t index);

// Posts an event to one view's stream, or to every started view of the connection. Called on
// the worker thread without the connection's lock. A view whose stream is gone is dropped.
void emitTo(Connection &conn, const std::shared_ptr<View> &view, const ordered_json &event);
void emitAll(Connection &conn, const ordered_json &event);
ordered_json msgbox(const std::string &type, const std::string &title, const std::string &text,
                    bool hasRetry = false);

// Display list texts as the peer information carries them. Caller holds conn.mutex.
std::string displaysText(const Connection &conn);
std::string resolutionsText(const Connection &conn, int display);
ordered_json displayEvent(const Connection &conn, int display);

// Per-peer options: non-secret ones go to the persisted peer record, secret ones (any key with
// "password" in it) stay in memory.
std::string sessionPeerOption(const std::string &peerId, const std::string &key);
void setSessionPeerOption(const std::string &peerId, const std::string &key,
                          const std::string &value);
// Whether a test made the peer report pointer moves back (lvsim_peer_echo_cursor).
bool echoesCursor(const std::string &peerId);

// ---- Frames (sim_frames.cpp) ----

// Renders and posts the frames that are due; answers when the worker should look again.
// Called on the worker thread without the connection's lock.
std::chrono::steady_clock::time_point produceFrames(Connection &conn);
// Makes every shown display of the view due at once (a new connection, a switch, a rebind).
void scheduleFrames(View &view, std::chrono::steady_clock::time_point when);
// Largest display side the stand-in accepts, so a buffer is never sized from a wild value.
inline constexpr int kMaxDisplaySide = 8192;
void countProtocolViolation(const std::string &what);

// ---- Views and options (sim_view.cpp), input (sim_input.cpp) ----

void appendInput(Connection &conn, json entry); // caller holds conn.mutex

// What an input operation does with a session's input, on the session's connection worker.
using InputWork = void (*)(const Request &r, Connection &conn, const std::string &sessionId);
// Installs op's handler: the input is handed to the session's worker after the input before it,
// and the call answered once the worker has handled it.
void setInputHandler(int op, InputWork work);
// Writes entry, with its peer added, as one line to the input file (see sim_input.cpp); nothing
// when LUMIVANE_SIM_INPUT_LOG names none. Any thread, any lock held.
void writeInputFileLine(json entry, const std::string &peerId);
// A session close that "fail_operations" failed is still written to the input file, with the form
// it failed in ("failed"): the front end asked, whatever the core then did.
void noteFailedSessionClose(const Request &r, const char *form);

// ---- File transfer (sim_files.cpp) ----

// Offers the jobs a closed file-transfer session of the peer left unfinished ("load_last_job").
// On the worker thread without the connection's lock.
void emitSavedJobs(Connection &conn);
// Saves the unfinished jobs of a closing session for the peer's next one. On the worker thread.
void filesViewClosed(Connection &conn, const std::string &sessionId);

// ---- Screenshots, recording, audit, notes and print jobs (sim_session_extras.cpp) ----

// A frame of a display was drawn: a recording in progress keeps it, and the peer's print jobs
// ("print_jobs") that are due after so many frames are sent. Worker thread, without the
// connection's lock.
void frameDrawn(Connection &conn, int display, const std::vector<uint8_t> &rgba, int width,
                int height);
// A session closed: its screenshot goes, and the recording ends with the connection's last
// session. Worker thread, without the connection's lock.
void extrasViewClosed(Connection &conn, View &view);

// Installs all of the above; called by installHandlers().
void installSessionSubsystems();
void installSessionHandlers();
void installFrameHandlers();
void installViewHandlers();
void installInputHandlers();
void installFileHandlers();
void installTerminalHandlers();
void installSessionExtrasHandlers();

// ---- Terminals (sim_terminal.cpp) ----

// The session ended: its terminals are kept for the peer when its "terminal-persistent" toggle
// is on, and end otherwise. Worker thread, without the connection's lock.
void detachTerminals(Connection &conn, const std::string &sessionId);

} // namespace lvsim
