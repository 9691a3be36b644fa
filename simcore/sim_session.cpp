// Session lifecycle of the stand-in core: adding sessions, their event streams, the connect
// sequence a simulated peer plays (sign-in, permissions, peer information, cursor, frames),
// reconnects, tabs handed to another window, closing, and sign-in and elevation answers.

#include "sim_session.h"

#include "generated_operations.h"
#include "sim_config.h"
#include "sim_forward.h"
#include "sim_peers.h"
#include "sim_subsystems.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <random>
#include <set>

namespace lvsim {

namespace ops = lv::ops;

namespace {

// Fallbacks resolvePeer uses when a configured peer names no platform or version, or gives one
// that is not a string.
constexpr const char *kDefaultPlatform = "Windows";
constexpr const char *kDefaultVersion = "1.4.2";
// Stands in for a non-empty secret in the arguments that redactArg rewrites.
constexpr const char *kRedacted = "<redacted>";

// Everything the core keeps about sessions. A closed view goes with its close, as a real core
// frees a session; only one whose frame the front end is still reading stays, until that frame
// is handed back.
struct Registry
{
    // Guards the members below and is taken before a connection's mutex wherever both are held, as
    // in session_close, retireIfUnused and session_add_sync. Code holding a connection's lock must
    // let go of it before coming here, or two threads can wait for each other. A view's "closed"
    // flag is set with both locks held, so holding either one is enough to read it.
    std::mutex mutex;
    // Keyed by session ID. An entry can outlive its close while a frame is lent, so lookups have
    // to test "closed" as well as presence.
    std::map<std::string, std::shared_ptr<View>> views;
    // Several session IDs can lead to the same connection, one per view added through
    // session_add_existed_sync. A close leaves its entry here; retireIfUnused removes the
    // connection's entries together once its last view is gone.
    std::map<std::string, std::shared_ptr<Connection>> connOfView;
    std::vector<std::shared_ptr<Connection>> retired; // stopped connections, joined later
    // Remembered credentials and trusted devices, by peer: memory only, never written.
    std::map<std::string, std::string> rememberedPassword;
    std::set<std::string> trustedPeers;
    // By peer ID, then by option key. It takes the options whose key contains "password"; the
    // others go to the peer records.
    std::map<std::string, std::map<std::string, std::string>> secretPeerOptions;
    std::set<std::string> echoCursor;
    std::string currentSessionId;

    ~Registry() { stopAll(); }

    // Collects the connections under the lock but stops them after releasing it. stop() joins the
    // worker, and a worker in the middle of a task may itself be waiting for the registry's lock.
    // A connection listed twice does no harm, since a second stop() finds no thread left to join.
    void stopAll()
    {
        std::vector<std::shared_ptr<Connection>> conns;
        {
            std::lock_guard lock(mutex);
            for (auto &[id, c] : connOfView)
                conns.push_back(c);
            for (auto &c : retired)
                conns.push_back(c);
        }
        for (auto &c : conns)
            c->stop();
    }
};

Registry &registry()
{
    static Registry r;
    return r;
}

// Made as the library loads: statics go in the reverse order they were made, so the registry then
// outlives the core's thread, which at exit still finishes an input or a call that looks a session
// up.
[[maybe_unused]] const Registry &g_registryAtLoad = registry();

std::string randomHex(size_t bytes)
{
    // One generator per thread, seeded once, so concurrent callers share no generator state and
    // need no lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        const auto b = unsigned(rng() & 0xff);
        // Two digits per byte, high half first: 0xaf becomes "af", so 16 bytes give 32 characters.
        out += digits[b >> 4];
        out += digits[b & 0xf];
    }
    return out;
}

// Brings the spellings of an ID to one form, which the registry's maps and the comparisons with a
// connection's peerId rely on: "123 456/r" becomes "123456". A bare "/r" is left as it is, since
// stripping it would leave no ID. The relay request is lost here, so session_add_sync reads it
// from the raw argument.
std::string normalizedPeerId(std::string id)
{
    std::erase(id, ' ');
    // A trailing relay marker asks for a relayed connection to the same peer.
    if (id.size() > 2 && id.ends_with("/r"))
        id.resize(id.size() - 2);
    return id;
}

// Yields the fallback for a non-object, a missing key and a value of another type alike, so a
// mistyped setting acts like an absent one instead of throwing.
std::string jsonText(const json &object, const char *key, const std::string &fallback = {})
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Accepts JSON booleans alone: the text "true" or the number 1 gives the fallback.
bool jsonFlag(const json &object, const char *key, bool fallback = false)
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Despite the name, a value out of range is not pulled to the nearest limit but replaced by the
// fallback: a width of 0 or of kMaxDisplaySide + 1 gives 1920 where configuredDisplays asks for a
// width.
int clampSide(const json &v, int fallback)
{
    if (!v.is_number_integer())
        return fallback;
    const auto n = v.get<int64_t>();
    return n >= 1 && n <= kMaxDisplaySide ? int(n) : fallback;
}

// The simulated peer of an ID: its configuration with the defaults filled in.
json resolvePeer(const std::string &id)
{
    json conf = configEntry("peers", id, json::object());
    // An entry that is not an object counts as an empty one, so what this returns is an object and
    // callers can use value() on it without a check.
    if (!conf.is_object())
        conf = json::object();
    json peer = conf;
    // Written over the copied entry, so these four keys hold strings from here on. Other keys keep
    // whatever the configuration gave them and need a type check where they are read.
    peer["platform"] = jsonText(conf, "platform", kDefaultPlatform);
    peer["version"] = jsonText(conf, "version", kDefaultVersion);
    peer["username"] = jsonText(conf, "username", "user");
    peer["hostname"] = jsonText(conf, "hostname", "sim-" + id);
    return peer;
}

// Builds the display list from the peer's "displays" entries, skipping those that are not objects.
// Displays without an "x" are laid out side by side from left to right, and the result holds at
// least one display, so index 0 can be relied on.
std::vector<DisplayInfo> configuredDisplays(const json &peer)
{
    std::vector<DisplayInfo> out;
    const json list = peer.value("displays", json::array());
    int nextX = 0;
    if (list.is_array()) {
        for (const auto &d : list) {
            if (!d.is_object())
                continue;
            DisplayInfo info;
            info.width = clampSide(d.value("width", json()), 1920);
            info.height = clampSide(d.value("height", json()), 1080);
            info.x = d.value("x", json()).is_number_integer() ? d["x"].get<int>() : nextX;
            info.y = d.value("y", json()).is_number_integer() ? d["y"].get<int>() : 0;
            info.originalWidth = info.width;
            info.originalHeight = info.height;
            // A display the peer made up (an indirect display) has no original size.
            if (d.value("virtual", false) == true) {
                info.originalWidth = 0;
                info.originalHeight = 0;
            }
            // A scale outside 1 to 4, or one that is not a number, is ignored and the display
            // keeps its default scale.
            if (const json scale = d.value("scale", json());
                scale.is_number() && scale.get<double>() >= 1 && scale.get<double>() <= 4) {
                info.scale = scale.get<double>();
                // A scaled display's original size is counted in its desktop's units.
                if (info.originalWidth > 0) {
                    info.originalWidth = int(info.width / info.scale);
                    info.originalHeight = int(info.height / info.scale);
                }
            }
            // The next display without an "x" starts at this one's right edge. Two such displays
            // of widths 1920 and 1280 land at 0 and 1920. An explicit "x" moves the starting point
            // for those after it.
            nextX = info.x + info.width;
            out.push_back(info);
        }
    }
    if (out.empty())
        out.push_back(DisplayInfo{});
    return out;
}

// Turns the flags of a session_add_sync call into one kind. The first set flag in this order wins,
// so file transfer beats camera, port forwarding and terminal; with none set it is an ordinary
// desktop session. Argument 5 is not looked at here: the handler stores it as the view's isRdp.
ConnKind kindFromFlags(const Request &r)
{
    if (boolArg(r, 2))
        return ConnKind::FileTransfer;
    if (boolArg(r, 3))
        return ConnKind::ViewCamera;
    if (boolArg(r, 4))
        return ConnKind::PortForward;
    if (boolArg(r, 6))
        return ConnKind::Terminal;
    return ConnKind::Default;
}

int connTypeNumber(ConnKind kind)
{
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added later without a number. The return after the switch satisfies the path where no case
    // matches.
    switch (kind) {
    case ConnKind::Default:
        return LV_CONN_DEFAULT;
    case ConnKind::FileTransfer:
        return LV_CONN_FILE_TRANSFER;
    case ConnKind::ViewCamera:
        return LV_CONN_VIEW_CAMERA;
    case ConnKind::PortForward:
        return LV_CONN_PORT_FORWARD;
    case ConnKind::Terminal:
        return LV_CONN_TERMINAL;
    }
    return LV_CONN_DEFAULT;
}

// Tells the views that get an image from the rest. sendEstablished uses it to decide whether to
// announce the wait for an image and send a cursor shape.
bool showsDesktop(ConnKind kind)
{
    return kind == ConnKind::Default || kind == ConnKind::ViewCamera;
}

// Joins the connections whose last view has closed. The list is swapped out under the lock and
// stopped outside it, as a retired worker may still need the registry to finish its task.
// session_add_sync calls this first, so leftovers of earlier sessions go when a new one is added.
void reapRetired()
{
    std::vector<std::shared_ptr<Connection>> done;
    {
        std::lock_guard lock(registry().mutex);
        done.swap(registry().retired);
    }
    for (auto &c : done)
        c->stop();
}

// A connection whose last view closed stops; it is joined from a caller's thread later.
void retireIfUnused(Connection &conn)
{
    // Runs at the end of a close, on the connection's own worker, which cannot join itself. Moving
    // the reference from connOfView to "retired" keeps the connection alive until another thread
    // joins it.
    std::shared_ptr<Connection> keep;
    {
        std::lock_guard lock(registry().mutex);
        {
            std::lock_guard connLock(conn.mutex);
            // A view may have been added since the close, and then the connection has to go on.
            // Views are added with the registry lock held, so the answer stays true after the
            // connection's lock is released here.
            if (!conn.views.empty())
                return;
        }
        for (auto it = registry().connOfView.begin(); it != registry().connOfView.end();) {
            if (it->second.get() == &conn) {
                keep = it->second;
                it = registry().connOfView.erase(it);
            } else {
                ++it;
            }
        }
        // Pushed once after the loop, however many session IDs led to the connection.
        if (keep)
            registry().retired.push_back(keep);
    }
}

// A permission the peer's configuration leaves out, or gives as something other than a boolean, is
// granted. The values are the texts "true" and "false", not JSON booleans.
ordered_json permissionEvent(const json &peer)
{
    ordered_json e;
    e["name"] = "permission";
    const json granted = peer.value("permissions", json::object());
    for (const char *key :
         {"keyboard", "clipboard", "audio", "file", "restart", "recording", "block_input"})
        e[key] = jsonFlag(granted, key, true) ? "true" : "false";
    return e;
}

ordered_json peerInfoEvent(Connection &conn)
{
    // displaysText and resolutionsText read the connection without locking, so the lock is held
    // across the whole assembly. sendEstablished calls this with the lock released.
    std::lock_guard lock(conn.mutex);
    const json &peer = conn.peer;
    ordered_json e;
    e["name"] = "peer_info";
    e["version"] = jsonText(peer, "version");
    e["username"] = jsonText(peer, "username");
    e["hostname"] = jsonText(peer, "hostname");
    e["platform"] = jsonText(peer, "platform");
    e["sas_enabled"] = jsonFlag(peer, "sas_enabled") ? "true" : "false";
    e["current_display"] = std::to_string(conn.currentDisplay);
    e["displays"] = displaysText(conn);
    json features = peer.value("features", json::object());
    if (!features.is_object())
        features = json::object();
    // A configured "privacy_mode" is kept as given, even when false. Otherwise the feature follows
    // the platform and is on for "Windows" alone.
    if (!features.contains("privacy_mode"))
        features["privacy_mode"] = jsonText(peer, "platform") == "Windows";
    // "features", like "displays", "resolutions" and "platform_additions", is JSON packed into a
    // string, so the receiver has to parse it a second time.
    e["features"] = features.dump();
    e["resolutions"] = resolutionsText(conn, conn.currentDisplay);
    e["platform_additions"] = conn.platformAdditions.dump();
    return e;
}

// A small arrow, 16 x 16 RGBA, as the peer's cursor shape.
ordered_json cursorDataEvent()
{
    constexpr int kSide = 16;
    json colors = json::array();
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // The shape lies left of the diagonal x = y and below a falling limit, x + y / 2 < 14,
            // with integer division. In row 10 that leaves x from 0 to 8. In row 15, where y / 2
            // is 7, it leaves x from 0 to 6.
            const bool inside = x <= y && x + y / 2 < kSide - 2;
            // The first column, the diagonal and the last pixel before the limit make a black
            // outline around white. Row 15 is black at x = 0 and, as 6 + 7 = 13, at x = 6, with
            // white between.
            const bool edge = inside && (x == 0 || x == y || x + y / 2 == kSide - 3);
            const int v = edge ? 0 : 255;
            // Red, green, blue and alpha in turn, 16 * 16 * 4 = 1024 numbers in total. Pixels
            // outside the arrow are zero in all four, so fully transparent.
            colors.push_back(inside ? v : 0);
            colors.push_back(inside ? v : 0);
            colors.push_back(inside ? v : 0);
            colors.push_back(inside ? 255 : 0);
        }
    }
    ordered_json e;
    e["name"] = "cursor_data";
    // Must stay the same as the ID in cursorIdEvent, which selects the shape sent here.
    e["id"] = "1";
    e["hotx"] = "0";
    e["hoty"] = "0";
    e["width"] = std::to_string(kSide);
    e["height"] = std::to_string(kSide);
    e["colors"] = colors;
    return e;
}

ordered_json cursorIdEvent()
{
    ordered_json e;
    e["name"] = "cursor_id";
    e["id"] = "1";
    return e;
}

// The cursor shape and the display description a view needs to show a display.
void sendDisplayInit(Connection &conn, const std::shared_ptr<View> &view, int display)
{
    // The event is built under the lock and sent after it, because emitTo takes the connection's
    // lock itself. A display the peer does not have ends the function before anything is sent, the
    // cursor included.
    ordered_json sw;
    {
        std::lock_guard lock(conn.mutex);
        if (display < 0 || size_t(display) >= conn.displays.size())
            return;
        sw = displayEvent(conn, display);
    }
    emitTo(conn, view, sw);
    emitTo(conn, view, cursorDataEvent());
    emitTo(conn, view, cursorIdEvent());
}

// Declared ahead because advanceSignIn ends in it.
void sendEstablished(Connection &conn);

// Decides what the peer asks for next, from where the sign-in stands. Worker thread.
void advanceSignIn(Connection &conn)
{
    json peer;
    std::string given;
    bool skip, secondFactorDone, osLoginDone;
    {
        // Works on copies, so no lock is held while events go out or while the registry is asked
        // for trusted peers.
        std::lock_guard lock(conn.mutex);
        peer = conn.peer;
        given = conn.givenPassword;
        skip = conn.skipSignIn;
        secondFactorDone = conn.secondFactorDone;
        osLoginDone = conn.osLoginDone;
    }
    // Called before the matching prompt is sent, so whoever reacts to the prompt finds the session
    // in the phase that accepts the answer.
    auto setPhase = [&](Phase p) {
        std::lock_guard lock(conn.mutex);
        conn.phase = p;
    };
    if (jsonFlag(peer, "offline")) {
        setPhase(Phase::Offline);
        emitAll(conn, msgbox("error", "Connection Error", "Remote desktop is offline"));
        return;
    }
    const std::string wanted = jsonText(peer, "password");
    // "skip" is set for a session that joined with a valid token and passes over the three sign-in
    // gates, but not over the offline check above. A peer without a configured password asks for
    // none.
    if (!skip && !wanted.empty() && given != wanted) {
        setPhase(Phase::WantPassword);
        // An empty password means nobody has answered yet, so the first prompt carries no error. A
        // remembered password that no longer fits is not empty and leads to the "Wrong Password"
        // prompt straight away.
        if (given.empty())
            emitAll(conn, msgbox("input-password", "Password Required", ""));
        else
            emitAll(conn, msgbox("re-input-password", "Password Error", "Wrong Password"));
        return;
    }
    bool trusted;
    {
        // Taken with the connection's lock already released, in keeping with the order of registry
        // first.
        std::lock_guard lock(registry().mutex);
        trusted = registry().trustedPeers.contains(conn.peerId);
    }
    if (!skip && !secondFactorDone && !trusted && !jsonText(peer, "second_factor_code").empty()) {
        setPhase(Phase::WantSecondFactor);
        emitAll(conn, msgbox("input-2fa", "2FA", ""));
        return;
    }
    // The gate exists only when "os_login" is an object; session_login compares the answer with
    // its "username" and "password".
    if (!skip && !osLoginDone && peer.value("os_login", json()).is_object()) {
        setPhase(Phase::WantOsLogin);
        emitAll(conn, msgbox("session-login", "Login", ""));
        return;
    }
    sendEstablished(conn);
}

// The peer accepted: its permissions and information, then the cursor, then frames.
void sendEstablished(Connection &conn)
{
    json peer;
    bool desktop = false;
    {
        std::lock_guard lock(conn.mutex);
        conn.phase = Phase::Connected;
        // The remainder lies in 0 to 999999999, so after adding 1 the ID is in 1 to 1000000000 and
        // cannot be 0. A reconnect that gets this far draws a new one.
        conn.connSessionId = std::to_string(std::random_device{}() % 1000000000u + 1);
        peer = conn.peer;
        // One desktop or camera view is enough, because emitAll sends the same events to the
        // connection's views without regard to their kind.
        for (const auto &v : conn.views)
            desktop = desktop || showsDesktop(v->kind);
    }
    notePeerConnected(conn.peerId, json{{"username", jsonText(peer, "username")},
                                        {"hostname", jsonText(peer, "hostname")},
                                        {"platform", jsonText(peer, "platform")}});
    emitAll(conn, permissionEvent(peer));
    emitAll(conn, peerInfoEvent(conn));
    if (desktop)
        emitAll(conn, msgbox("success", "Successful", "Connected, waiting for image..."));
    ordered_json ready;
    ready["name"] = "connection_ready";
    ready["secure"] = "true";
    bool relayed;
    {
        std::lock_guard lock(conn.mutex);
        // Relayed when the session asked for it or the peer's configuration says so. "direct" is
        // the opposite, sent as text.
        relayed = conn.forceRelay || jsonFlag(peer, "relay");
    }
    ready["direct"] = relayed ? "false" : "true";
    ready["stream_type"] = "";
    emitAll(conn, ready);
    if (desktop) {
        emitAll(conn, cursorDataEvent());
        emitAll(conn, cursorIdEvent());
    }
    bool files = false;
    {
        std::lock_guard lock(conn.mutex);
        for (const auto &v : conn.views)
            files = files || v->kind == ConnKind::FileTransfer;
    }
    // Saved transfer jobs are of use to a file transfer view, so they are sent only if the
    // connection has one.
    if (files)
        emitSavedJobs(conn);
    const auto now = std::chrono::steady_clock::now();
    // Frames are scheduled last. They are made by this same worker between tasks, so none can
    // overtake the permission, peer and cursor events sent above.
    std::lock_guard lock(conn.mutex);
    conn.nextQualityReport = now + std::chrono::milliseconds(conn.qualityIntervalMs);
    for (auto &v : conn.views)
        scheduleFrames(*v, now);
}

// Starts, or starts again, the connection to the peer. Worker thread.
void beginConnect(Connection &conn)
{
    // Read anew for each connect, so a configuration changed since the last one takes effect on a
    // reconnect. The lookups come before the connection's lock is taken.
    json peer = resolvePeer(conn.peerId);
    json frames = configValue("frames", json::object());
    std::lock_guard lock(conn.mutex);
    conn.peer = peer;
    conn.displays = configuredDisplays(peer);
    const json additions = peer.value("platform_additions", json::object());
    // Rebuilt from the configuration, which drops what an earlier connect added; the virtual
    // display entries below are then put back.
    conn.platformAdditions = additions.is_object() ? additions : json::object();
    // numberedVirtual and amyuniCount belong to the connection and are not reset here, so after a
    // reconnect the peer still reports the virtual displays it had.
    const std::string vd = jsonText(peer, "virtual_displays");
    if (vd == "numbered") {
        conn.platformAdditions["idd_impl"] = "lumivane_idd";
        conn.platformAdditions["lumivane_virtual_displays"] = conn.numberedVirtual;
    } else if (vd == "counted") {
        conn.platformAdditions["idd_impl"] = "amyuni_idd";
        conn.platformAdditions["amyuni_virtual_displays"] = conn.amyuniCount;
    }
    const json cd = peer.value("current_display", json());
    // Falls back to display 0 for a missing, negative or too large index. configuredDisplays
    // returns at least one display, so 0 exists.
    conn.currentDisplay =
        cd.is_number_integer() && cd.get<int64_t>() >= 0 && cd.get<size_t>() < conn.displays.size()
            ? cd.get<int>()
            : 0;
    // Looks for the key in the peer's entry first, then in the shared "frames" settings. A peer
    // value that is present but not an integer gives the fallback without trying "frames". An
    // integer is limited to the range: an "fps" of 2000 becomes 1000.
    auto number = [&](const char *key, int fallback, int lo, int hi) {
        json v = peer.value(key, frames.is_object() ? frames.value(key, json()) : json());
        if (!v.is_number_integer())
            return fallback;
        return std::clamp(v.get<int>(), lo, hi);
    };
    conn.fps = number("fps", 30, 0, 1000);
    conn.qualityIntervalMs = number("quality_interval_ms", 1000, 0, 3600000);
    conn.bottomMarkRows = number("bottom_mark_rows", 0, 0, 64);
    if (conn.phase == Phase::Connected || conn.phase == Phase::Offline)
        conn.phase = Phase::Idle;
    // The new display list can be shorter than the old one. A view without displays, or whose
    // first display no longer exists, moves to the current display.
    for (auto &v : conn.views)
        if (v->displays.empty() || v->displays[0] >= int(conn.displays.size()))
            v->displays = {conn.currentDisplay};
}

void connectTask(Connection &conn)
{
    beginConnect(conn);
    advanceSignIn(conn);
}

std::shared_ptr<View> newView(const std::string &sessionId, ConnKind kind)
{
    auto v = std::make_shared<View>();
    v->sessionId = sessionId;
    v->kind = kind;
    return v;
}

// Binds an existing view to a newly opened stream. Worker thread.
void openStream(Connection &conn, const std::shared_ptr<View> &view, const Responder &stream,
                std::optional<std::vector<int>> displays)
{
    std::optional<Responder> old;
    bool firstStart;
    Phase phase;
    bool closed;
    {
        std::lock_guard lock(conn.mutex);
        // The close may have been queued ahead of this start, after the caller looked the session
        // up.
        closed = view->closed;
    }
    if (closed) {
        stream.error(kCoreErrorCode, "The session is closed");
        stream.close();
        return;
    }
    {
        std::lock_guard lock(conn.mutex);
        old = view->stream;
        view->stream = stream;
        // A view added to a connection that is signing in or connected must not start it over, nor
        // must a view that already had a stream.
        firstStart = !old.has_value() && conn.phase == Phase::Idle;
        phase = conn.phase;
        if (displays) {
            std::vector<int> valid;
            // Indexes the peer does not have are dropped. If none is left, the view keeps the
            // displays it had, or gets the current one if it had none.
            for (int d : *displays)
                if (d >= 0 && size_t(d) < conn.displays.size())
                    valid.push_back(d);
            if (!valid.empty())
                view->displays = valid;
        }
        if (view->displays.empty())
            view->displays = {conn.currentDisplay};
        // A connected peer does not go through sendEstablished again for this view, so its frames
        // are scheduled here. In other phases that function does it once sign-in ends.
        if (phase == Phase::Connected)
            scheduleFrames(*view, std::chrono::steady_clock::now());
    }
    // The session went on in another window: the stream it had there ends, without "close".
    if (old)
        old->close();
    if (firstStart)
        connectTask(conn);
}

// Finds a running connection that session_add_existed_sync can share. Views of other kinds, such
// as file transfer, do not qualify, and a camera view matches only a request for the camera. With
// several matches the lowest session ID wins, as the map is sorted.
Bound findConnectionOf(const std::string &peerId, bool camera)
{
    std::lock_guard lock(registry().mutex);
    for (auto &[id, view] : registry().views) {
        if (view->closed)
            continue;
        const bool isCamera = view->kind == ConnKind::ViewCamera;
        if ((view->kind == ConnKind::Default || isCamera) && isCamera == camera) {
            auto it = registry().connOfView.find(id);
            if (it != registry().connOfView.end() && it->second->peerId == peerId)
                return Bound{view, it->second};
        }
    }
    return {};
}

void redactArg(json &args, size_t index)
{
    // An empty string stays empty, so a record still shows whether a secret was given at all.
    // Missing positions and values that are not strings are left alone.
    if (args.is_array() && index < args.size() && args[index].is_string() &&
        !args[index].get<std::string>().empty())
        args[index] = kRedacted;
}

// The answers a test scripted for an elevation request, or the stand-in's own.
void elevationAnswer(Connection &conn, const char *how, bool accepted)
{
    json peer;
    {
        std::lock_guard lock(conn.mutex);
        peer = conn.peer;
    }
    const json scripted = peer.value("elevation_msgboxes", json::object());
    // A script for this way of elevating ("direct" or "logon") replaces the normal answer
    // entirely, whatever "accepted" says. An empty array therefore means the peer does not answer.
    if (scripted.is_object() && scripted.contains(how) && scripted[how].is_array()) {
        for (const auto &box : scripted[how]) {
            if (!box.is_object())
                continue;
            emitAll(conn, msgbox(jsonText(box, "type"), jsonText(box, "title"),
                                 jsonText(box, "text"), jsonText(box, "hasRetry") == "true"));
        }
        return;
    }
    if (accepted) {
        ordered_json e;
        e["name"] = "portable_service_running";
        e["running"] = "true";
        emitAll(conn, e);
    } else {
        emitAll(conn, msgbox("elevation-error", "Elevation Error", "Wrong username or password"));
    }
}

} // namespace

// ---- Connection ----

Connection::Connection(std::string id)
    : peerId(std::move(id))
{
    // Started in the body, not in the initialiser list, because run() uses the mutex and the queue
    // at once and the members are constructed by then.
    m_thread = std::thread([this] { run(); });
}

Connection::~Connection()
{
    // Joins the worker so that it cannot outlive the members it uses. The last reference must not
    // be dropped on the worker itself: stop() cannot join there, and destroying a joinable
    // std::thread ends the program. The registry's "retired" list exists to prevent that.
    stop();
}

// Queues a task for the worker, which runs tasks one by one in the order posted. This is what lets
// handlers on other threads change a session without racing its events. Returns false once the
// connection is stopping, and the task is then dropped. It takes the connection's lock, so callers
// do not hold it.
bool Connection::post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex);
        if (m_stopping)
            return false;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

bool Connection::runAndWait(std::function<void()> task)
{
    // On the worker itself the task runs at once. Queued, it would wait for the very thread that
    // is waiting for it.
    if (std::this_thread::get_id() == m_thread.get_id()) {
        task();
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    if (!post([task = std::move(task), done] {
            task();
            done->set_value();
        }))
        return false;
    // A stop drops queued tasks; their promise then reports a broken promise.
    try {
        finished.get();
        return true;
    } catch (const std::future_error &) {
        return false;
    }
}

void Connection::wake()
{
    // The empty task is what ends the wait in run(), whose condition would ignore a bare
    // notification. With the queue empty again, run() calls produceFrames and works out the next
    // due time afresh.
    post([] {});
}

// Lets a running task finish but discards those still queued. A repeated call is fine, because a
// joined thread is no longer joinable. Called on the worker itself it only sets the flag, and
// run() returns after the current task. Callers must hold neither this connection's lock nor the
// registry's while it joins.
void Connection::stop()
{
    {
        std::lock_guard lock(mutex);
        m_stopping = true;
        m_tasks.clear();
    }
    m_wake.notify_one();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

// The worker's loop: queued tasks first, then frames, then sleep until the next frame is due or a
// task arrives. Tasks and frames take turns on this one thread, so a task never sees a frame half
// made.
void Connection::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        if (m_stopping)
            return;
        if (!m_tasks.empty()) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Tasks take the connection's lock themselves, and other threads must be able to post
            // while one runs.
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        lock.unlock();
        const auto next = produceFrames(*this);
        lock.lock();
        // A task or a stop may have arrived while produceFrames ran without the lock. It is dealt
        // with before sleeping.
        if (m_stopping || !m_tasks.empty())
            continue;
        // The maximum time point means no frame is due, so the wait has no deadline.
        if (next == std::chrono::steady_clock::time_point::max())
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        else
            m_wake.wait_until(lock, next, [this] { return m_stopping || !m_tasks.empty(); });
    }
}

// ---- Shared helpers ----

void postAfterAnswer(const std::shared_ptr<Connection> &conn, std::function<void()> task)
{
    // Holds the connection weakly, so a waiting callback does not prolong its life; if it is gone
    // by then, the task is dropped. The callback is mutable because it moves the task out, which
    // makes it good for a single run.
    afterAnswer([weak = std::weak_ptr<Connection>(conn), task = std::move(task)]() mutable {
        if (const std::shared_ptr<Connection> alive = weak.lock())
            alive->post(std::move(task));
    });
}

namespace {

// Forgets a closed view once no frame of it is being read. The caller holds the registry lock,
// and the connection's lock while the view is still its connection's.
void forgetClosedView(const std::shared_ptr<View> &view)
{
    // One lent frame is enough to keep the whole view. handBackClosedFrame calls this again for
    // each frame returned, and the last one lets the view go.
    for (const auto &[d, slot] : view->slots)
        if (slot->lent)
            return;
    // The ID may since name a new session.
    if (auto it = registry().views.find(view->sessionId);
        it != registry().views.end() && it->second == view)
        registry().views.erase(it);
}

} // namespace

void handBackClosedFrame(const std::string &sessionId, int display)
{
    // A closed view's slots are no longer touched by its connection: they are the registry
    // lock's, which its close held too.
    std::lock_guard lock(registry().mutex);
    auto v = registry().views.find(sessionId);
    // An unknown session or an open one is left untouched; its slots are guarded by its
    // connection's lock, which is not held here.
    if (v == registry().views.end() || !v->second->closed)
        return;
    // This copy keeps the view, and with it "slot", valid when forgetClosedView erases the map's
    // reference.
    const std::shared_ptr<View> view = v->second;
    auto s = view->slots.find(display);
    if (s == view->slots.end() || !s->second->lent)
        return;
    FrameSlot &slot = *s->second;
    slot.lent = false;
    slot.inFlight = false;
    // Swapping with an empty vector releases the memory, while clear() would keep the capacity
    // that closedSessionFrameBytes counts.
    std::vector<uint8_t>().swap(slot.front);
    forgetClosedView(view);
}

int64_t closedSessionFrameBytes()
{
    std::lock_guard lock(registry().mutex);
    int64_t bytes = 0;
    for (const auto &[id, view] : registry().views) {
        if (!view->closed)
            continue;
        // Counts capacity, not size, so a buffer that was emptied but still holds its memory shows
        // up.
        for (const auto &[d, slot] : view->slots)
            bytes += int64_t(slot->front.capacity() + slot->back.capacity());
    }
    return bytes;
}

int64_t keptClosedSessions()
{
    std::lock_guard lock(registry().mutex);
    return std::count_if(registry().views.begin(), registry().views.end(),
                         [](const auto &entry) { return entry.second->closed; });
}

// Looks up an open session together with its connection, or returns an empty Bound, which tests
// false. The shared pointers keep both alive after the lock is released, but the session can still
// close in the meantime, so tasks posted with the result check "closed" again before they use the
// view.
Bound findSession(const std::string &sessionId)
{
    std::lock_guard lock(registry().mutex);
    auto v = registry().views.find(sessionId);
    if (v == registry().views.end() || v->second->closed)
        return {};
    auto c = registry().connOfView.find(sessionId);
    if (c == registry().connOfView.end())
        return {};
    return Bound{v->second, c->second};
}

// Lists a connection once even when several views share it. Retired connections are no longer in
// connOfView and so are left out. Callers get copies and can wait on a worker without holding the
// registry's lock.
std::vector<std::shared_ptr<Connection>> allConnections()
{
    std::lock_guard lock(registry().mutex);
    std::vector<std::shared_ptr<Connection>> out;
    for (auto &[id, c] : registry().connOfView)
        if (std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    return out;
}

std::string sessionArg(const Request &r, size_t index)
{
    return r.text(index);
}

std::string peerOf(const Request &r)
{
    Bound b = findSession(sessionArg(r));
    return b ? b.conn->peerId : std::string();
}

void noteFailedSessionClose(const Request &r, const char *form)
{
    // The peer is looked up among open sessions, so for an unknown or already closed one the line
    // is written with an empty peer ID.
    writeInputFileLine({{"kind", "session_close"}, {"session", sessionArg(r)}, {"failed", form}},
                       peerOf(r));
}

json textOrNull(const std::string &s)
{
    return s.empty() ? json() : json(s);
}

// A missing position, a text such as "5" and a fraction such as 5.0 give the fallback; nothing is
// converted or rounded.
int64_t intArg(const Request &r, size_t index, int64_t fallback)
{
    if (!r.args.is_array() || index >= r.args.size())
        return fallback;
    const json &v = r.args[index];
    if (v.is_number_integer())
        return v.get<int64_t>();
    if (v.is_number_unsigned())
        return int64_t(std::min<uint64_t>(v.get<uint64_t>(), uint64_t(INT64_MAX)));
    return fallback;
}

// True needs a JSON true at that position. A missing argument, 1 or "true" counts as false, so
// optional flags can be left out by the caller.
bool boolArg(const Request &r, size_t index)
{
    return r.args.is_array() && index < r.args.size() && r.args[index].is_boolean() &&
           r.args[index].get<bool>();
}

void emitTo(Connection &conn, const std::shared_ptr<View> &view, const ordered_json &event)
{
    // The stream is copied under the lock and used without it, so a slow receiver does not hold up
    // others who need the connection.
    std::optional<Responder> stream;
    {
        std::lock_guard lock(conn.mutex);
        if (view->closed || !view->stream)
            return;
        stream = view->stream;
    }
    // Invalid UTF-8 is replaced instead of throwing, which on the worker's thread would end the
    // program.
    const std::string text = event.dump(-1, ' ', false, json::error_handler_t::replace);
    if (!stream->item(json::array({0, text}))) {
        // The front end stopped listening: that window let the session go.
        std::lock_guard lock(conn.mutex);
        // The view may have been given a new stream while this one was failing. Comparing ports
        // makes sure that only the stream that failed is removed. The view itself stays open and
        // can be started again.
        if (view->stream && view->stream->port() == stream->port())
            view->stream.reset();
    }
}

void emitAll(Connection &conn, const ordered_json &event)
{
    // A copy of the list, since emitTo takes the connection's lock for each view and so cannot be
    // called with it held.
    std::vector<std::shared_ptr<View>> views;
    {
        std::lock_guard lock(conn.mutex);
        views = conn.views;
    }
    for (auto &v : views)
        emitTo(conn, v, event);
}

ordered_json msgbox(const std::string &type, const std::string &title, const std::string &text,
                    bool hasRetry)
{
    ordered_json e;
    e["name"] = "msgbox";
    e["type"] = type;
    e["title"] = title;
    e["text"] = text;
    e["link"] = "";
    // The field is left out when there is no retry, not sent as "false".
    if (hasRetry)
        e["hasRetry"] = "true";
    return e;
}

// Reads the display list without locking, so the caller holds the connection's lock. The values
// here are numbers, while displayEvent sends the same fields as text.
std::string displaysText(const Connection &conn)
{
    ordered_json list = ordered_json::array();
    for (const auto &d : conn.displays) {
        ordered_json o;
        o["x"] = d.x;
        o["y"] = d.y;
        o["width"] = d.width;
        o["height"] = d.height;
        o["cursor_embedded"] = 0;
        o["original_width"] = d.originalWidth;
        o["original_height"] = d.originalHeight;
        // Sent only for a display scaled above 1: a width of 3840 at scale 1.5 gives 2560.
        if (d.scale > 1)
            o["scaled_width"] = int(d.width / d.scale);
        list.push_back(o);
    }
    return list.dump();
}

std::string resolutionsText(const Connection &conn, int display)
{
    json list = json::array();
    std::vector<std::pair<int, int>> sizes = {{3840, 2160}, {2560, 1440}, {1920, 1080},
                                              {1600, 900},  {1366, 768},  {1280, 720}};
    if (display >= 0 && size_t(display) < conn.displays.size()) {
        const auto &d = conn.displays[size_t(display)];
        const std::pair<int, int> current{d.width, d.height};
        // The display's present size must be on offer even when it is not one of the common ones.
        if (std::find(sizes.begin(), sizes.end(), current) == sizes.end())
            sizes.push_back(current);
        // Drops sizes larger than the display in either direction, measured by the larger of its
        // original and its present size. A 1920 x 1080 display loses 3840 x 2160 and 2560 x 1440
        // and keeps the other four. A virtual display has an original size of 0, so its present
        // size is the limit. An index outside the list skips this step and gets all six sizes.
        std::erase_if(sizes, [&](const auto &s) {
            return s.first > std::max(d.originalWidth, d.width) ||
                   s.second > std::max(d.originalHeight, d.height);
        });
    }
    for (const auto &[w, h] : sizes)
        list.push_back(json{{"width", w}, {"height", h}});
    return json{{"resolutions", list}}.dump();
}

ordered_json displayEvent(const Connection &conn, int display)
{
    // The index is not checked here. The caller makes sure that the display exists and holds the
    // connection's lock, as sendDisplayInit does.
    const auto &d = conn.displays[size_t(display)];
    ordered_json e;
    e["name"] = "switch_display";
    e["display"] = std::to_string(display);
    e["x"] = std::to_string(d.x);
    e["y"] = std::to_string(d.y);
    e["width"] = std::to_string(d.width);
    e["height"] = std::to_string(d.height);
    e["cursor_embedded"] = "0";
    e["original_width"] = std::to_string(d.originalWidth);
    e["original_height"] = std::to_string(d.originalHeight);
    if (d.scale > 1)
        e["scaled_width"] = std::to_string(int(d.width / d.scale));
    e["resolutions"] = resolutionsText(conn, display);
    return e;
}

std::string sessionPeerOption(const std::string &peerId, const std::string &key)
{
    // The same test as in setSessionPeerOption and in the redactor of session_peer_option. The
    // three must agree, or a secret could be written to the records, shown in a call or not found
    // again.
    if (key.find("password") != std::string::npos) {
        std::lock_guard lock(registry().mutex);
        // Uses find, not the index operator, so reading an unset option does not create an empty
        // entry for the peer.
        auto p = registry().secretPeerOptions.find(peerId);
        if (p == registry().secretPeerOptions.end())
            return {};
        auto it = p->second.find(key);
        return it == p->second.end() ? std::string() : it->second;
    }
    return peerOption(peerId, key);
}

void setSessionPeerOption(const std::string &peerId, const std::string &key,
                          const std::string &value)
{
    if (key.find("password") != std::string::npos) {
        std::lock_guard lock(registry().mutex);
        // An empty value removes the entry, which reads back as "" just like an option that was
        // never set.
        if (value.empty())
            registry().secretPeerOptions[peerId].erase(key);
        else
            registry().secretPeerOptions[peerId][key] = value;
        return;
    }
    setPeerOption(peerId, key, value);
}

bool echoesCursor(const std::string &peerId)
{
    std::lock_guard lock(registry().mutex);
    return registry().echoCursor.contains(peerId);
}

// ---- Handlers ----

void installSessionHandlers()
{
    // Creates the session and its connection but does not connect: that waits for session_start,
    // which brings the stream for the events. Bad IDs and an ID already in use throw, while
    // success answers with an empty string.
    setSyncHandler(ops::session_add_sync, [](const Request &r) -> json {
        reapRetired();
        const std::string sessionId = sessionArg(r);
        const std::string peerId = normalizedPeerId(r.text(1));
        if (sessionId.empty() || peerId.empty())
            throw SyncError{"Invalid session or peer ID"};
        const ConnKind kind = kindFromFlags(r);
        const json token = r.args.size() > 11 ? r.args[11] : json();
        // Made before the lock is taken. If the ID turns out to be in use, the throw releases the
        // lock first and then destroys this connection, which joins its idle worker.
        auto conn = std::make_shared<Connection>(peerId);
        auto view = newView(sessionId, kind);
        view->isRdp = boolArg(r, 5);
        std::string password = r.text(9);
        {
            std::lock_guard lock(registry().mutex);
            // The ID of a closed view that is kept for a lent frame can be used again.
            if (auto it = registry().views.find(sessionId);
                it != registry().views.end() && !it->second->closed)
                throw SyncError{"Session " + sessionId + " already exists"};
            // A password given with the call takes precedence over a remembered one.
            if (password.empty())
                if (auto it = registry().rememberedPassword.find(peerId);
                    it != registry().rememberedPassword.end())
                    password = it->second;
            // The token of a connected session to the same peer lets this one skip sign-in, for
            // example to open a file transfer next to a running desktop. A token from a session
            // still signing in does not count.
            bool joined = false;
            if (token.is_string() && !token.get<std::string>().empty()) {
                for (auto &[id, c] : registry().connOfView) {
                    std::lock_guard connLock(c->mutex);
                    if (c->peerId == peerId && c->connToken == token.get<std::string>() &&
                        c->phase == Phase::Connected)
                        joined = true;
                }
            }
            registry().views[sessionId] = view;
            registry().connOfView[sessionId] = conn;
            std::lock_guard connLock(conn->mutex);
            conn->peer = resolvePeer(peerId);
            // A peer whose frames wait for a test's step from the start: its first frame comes
            // only when the test asks, however fast the connection is.
            const json held = conn->peer.value("frames_held", json(false));
            view->paused = held.is_boolean() && held.get<bool>();
            conn->skipSignIn = joined;
            conn->givenPassword = password;
            // The "/r" marker is read from the raw argument because peerId has already lost it.
            conn->forceRelay = boolArg(r, 8) || r.text(1).ends_with("/r");
            // A fresh token for this connection, which session_get_conn_token hands out once it is
            // connected.
            conn->connToken = randomHex(16);
            conn->views.push_back(view);
        }
        writeInputFileLine(
            {{"kind", "session_open"}, {"session", sessionId}, {"type", connTypeNumber(kind)}},
            peerId);
        return "";
    });
    setCallRedactor(ops::session_add_sync, [](json &args) {
        redactArg(args, 9);
        redactArg(args, 11);
    });

    // Adds another view to a running connection, so both share one sign-in and one worker.
    // Failures come back as a text and success as an empty one; nothing is thrown, unlike in
    // session_add_sync.
    setSyncHandler(ops::session_add_existed_sync, [](const Request &r) -> json {
        const std::string peerId = normalizedPeerId(r.text(0));
        const std::string sessionId = sessionArg(r, 1);
        const bool camera = boolArg(r, 3);
        if (sessionId.empty())
            return "Invalid session ID";
        Bound existing = findConnectionOf(peerId, camera);
        if (!existing)
            return "No running session for " + peerId;
        std::vector<int> displays;
        if (r.args.size() > 2 && r.args[2].is_array())
            for (const auto &d : r.args[2])
                if (d.is_number_integer())
                    displays.push_back(d.get<int>());
        auto view = newView(sessionId, camera ? ConnKind::ViewCamera : ConnKind::Default);
        std::lock_guard lock(registry().mutex);
        if (auto it = registry().views.find(sessionId);
            it != registry().views.end() && !it->second->closed)
            return "Session " + sessionId + " already exists";
        std::lock_guard connLock(existing.conn->mutex);
        // Displays the peer does not have are skipped. If none remains, openStream picks the
        // current display when the view is started.
        for (int d : displays)
            if (d >= 0 && size_t(d) < existing.conn->displays.size())
                view->displays.push_back(d);
        registry().views[sessionId] = view;
        registry().connOfView[sessionId] = existing.conn;
        existing.conn->views.push_back(view);
        writeInputFileLine({{"kind", "session_open"},
                            {"session", sessionId},
                            {"type", connTypeNumber(view->kind)}},
                           peerId);
        return "";
    });

    auto start = [](bool withDisplays) {
        return [withDisplays](const Request &r, const Responder &stream) {
            Bound b = findSession(sessionArg(r));
            if (!b) {
                stream.error(kCoreErrorCode, "No session " + sessionArg(r));
                stream.close();
                return;
            }
            std::optional<std::vector<int>> displays;
            if (withDisplays && r.args.size() > 2 && r.args[2].is_array()) {
                // Set even if the list turns out to hold no integers. openStream treats an empty
                // list like a missing one and keeps the view's own displays.
                displays.emplace();
                for (const auto &d : r.args[2])
                    if (d.is_number_integer())
                        displays->push_back(d.get<int>());
            }
            // A plain pointer is enough, since the worker that runs the task is joined before its
            // connection goes. A shared pointer in the connection's own queue would keep it alive
            // from within and could drop the last reference on the worker.
            Connection *conn = b.conn.get();
            b.conn->post([conn, view = b.view, stream, displays] {
                openStream(*conn, view, stream, displays);
            });
        };
    };
    setAsyncHandler(ops::session_start, start(false));
    setAsyncHandler(ops::session_start_with_displays, start(true));

    setAsyncHandler(ops::session_close, [](const Request &r, const Responder &reply) {
        Bound b = findSession(sessionArg(r));
        if (!b) {
            reply.ok(); // closing twice is harmless
            return;
        }
        Connection *conn = b.conn.get();
        // Closes on the worker, behind whatever was queued before. The view is marked closed and
        // taken off the connection first, the stream is ended next, then the helpers clean up
        // after the session, and the reply follows once that is done.
        b.conn->post([conn, view = b.view, reply] {
            std::optional<Responder> stream;
            {
                // Both locks, registry first: marking the view closed passes its slots from the
                // connection's lock to the registry's, under which handBackClosedFrame works.
                std::lock_guard registryLock(registry().mutex);
                std::lock_guard lock(conn->mutex);
                // Copied before the reset below, so "close" can still be sent once the locks are
                // released.
                stream = view->stream;
                view->closed = true;
                std::erase(conn->views, view);
                view->stream.reset();
                // A frame the front end is reading stays until it hands it back; the rest goes,
                // also a frame whose notice it has not taken yet: once closed, the session's
                // frames can no longer be had.
                for (auto &[d, slot] : view->slots) {
                    // The back buffer goes whether or not the front one is lent, since the reader
                    // holds only the front.
                    std::vector<uint8_t>().swap(slot->back);
                    if (slot->lent)
                        continue;
                    slot->inFlight = false;
                    std::vector<uint8_t>().swap(slot->front);
                }
                forgetClosedView(view);
            }
            if (stream) {
                stream->item(json::array({0, "close"}));
                stream->close();
            }
            // The session's forwards end with it.
            closePortForwardsOf(view->sessionId);
            detachTerminals(*conn, view->sessionId);
            writeInputFileLine({{"kind", "session_close"}, {"session", view->sessionId}},
                               conn->peerId);
            filesViewClosed(*conn, view->sessionId);
            extrasViewClosed(*conn, *view);
            reply.ok();
            // Comes last, because the calls above still work with the connection, and once retired
            // it may be stopped as soon as another session is added.
            retireIfUnused(*conn);
        });
    });

    setAsyncHandler(ops::session_reconnect, [](const Request &r, const Responder &reply) {
        Bound b = findSession(sessionArg(r));
        if (b) {
            Connection *conn = b.conn.get();
            const bool relay = boolArg(r, 1);
            // Starts again from Idle. The password given earlier and the finished second factor
            // and OS login are left as they are, so a peer whose demands are unchanged connects
            // without asking. The relay flag is replaced by this call's, even if the ID had asked
            // for a relay.
            b.conn->post([conn, relay] {
                {
                    std::lock_guard lock(conn->mutex);
                    conn->phase = Phase::Idle;
                    conn->forceRelay = relay;
                }
                connectTask(*conn);
            });
        }
        reply.ok();
    });

    setSyncHandler(ops::will_session_close_close_session, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return false;
        std::lock_guard lock(b.conn->mutex);
        // True for the last view, as its close retires the connection. With more views open, the
        // close ends just the one.
        return b.conn->views.size() <= 1;
    });
    setSyncHandler(ops::session_get_conn_session_id, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return "";
        std::lock_guard lock(b.conn->mutex);
        return b.conn->connSessionId;
    });
    setSyncHandler(ops::session_get_conn_token, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return nullptr;
        std::lock_guard lock(b.conn->mutex);
        // Null until the peer has accepted, in line with session_add_sync, which honours a token
        // only from a connected session.
        return b.conn->phase == Phase::Connected ? json(b.conn->connToken) : json();
    });
    setSyncHandler(ops::session_is_multi_ui_session, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return false;
        std::lock_guard lock(b.conn->mutex);
        return b.conn->views.size() > 1;
    });
    setSyncHandler(ops::peer_get_sessions_count, [](const Request &r) -> json {
        const std::string peerId = normalizedPeerId(r.text(0));
        // The type is compared with the numbers from connTypeNumber. Views are counted, not
        // connections, so two windows on one connection count as two.
        const int64_t type = intArg(r, 1, -1);
        std::lock_guard lock(registry().mutex);
        int64_t count = 0;
        for (auto &[id, view] : registry().views) {
            auto c = registry().connOfView.find(id);
            if (!view->closed && c != registry().connOfView.end() && c->second->peerId == peerId &&
                connTypeNumber(view->kind) == type)
                ++count;
        }
        return count;
    });
    setInlineHandler(ops::set_cur_session_id, [](const Request &r) -> json {
        std::lock_guard lock(registry().mutex);
        registry().currentSessionId = sessionArg(r);
        return nullptr;
    });

    // Sign-in. The answers come back as session events, from the connection's thread.
    setInlineHandler(ops::session_login, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return nullptr;
        const std::string osUser = r.text(1);
        const std::string osPassword = r.text(2);
        const std::string password = r.text(3);
        const bool remember = boolArg(r, 4);
        Connection *conn = b.conn.get();
        b.conn->post([conn, osUser, osPassword, password, remember] {
            Phase phase;
            json osLogin;
            std::string wanted;
            {
                std::lock_guard lock(conn->mutex);
                // Read on the worker, not when the call comes in, since tasks queued earlier may
                // still move the sign-in on.
                phase = conn->phase;
                osLogin = conn->peer.value("os_login", json());
                wanted = jsonText(conn->peer, "password");
                if (phase == Phase::WantPassword)
                    conn->givenPassword = password;
            }
            if (phase == Phase::WantPassword) {
                // Only the right password is remembered. The right one without "remember" also
                // forgets an earlier one, while a wrong one leaves the memory as it was. The
                // connection's lock is already released here, so taking the registry's keeps the
                // order.
                if (password == wanted) {
                    std::lock_guard lock(registry().mutex);
                    if (remember)
                        registry().rememberedPassword[conn->peerId] = password;
                    else
                        registry().rememberedPassword.erase(conn->peerId);
                }
                // Called for a wrong password too: it compares again and sends the "Wrong
                // Password" prompt.
                advanceSignIn(*conn);
            } else if (phase == Phase::WantOsLogin) {
                if (osUser == jsonText(osLogin, "username") &&
                    osPassword == jsonText(osLogin, "password")) {
                    {
                        std::lock_guard lock(conn->mutex);
                        conn->osLoginDone = true;
                    }
                    advanceSignIn(*conn);
                } else
                    emitAll(*conn, msgbox("session-re-login", "Login Error",
                                          "Wrong username or password"));
            }
        });
        return nullptr;
    });
    setCallRedactor(ops::session_login, [](json &args) {
        redactArg(args, 2);
        redactArg(args, 3);
    });
    setInlineHandler(ops::session_get_remember, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return nullptr;
        std::lock_guard lock(registry().mutex);
        return registry().rememberedPassword.contains(b.conn->peerId);
    });
    setInlineHandler(ops::session_send2fa, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return nullptr;
        const std::string code = r.text(1);
        const bool trust = boolArg(r, 2);
        Connection *conn = b.conn.get();
        b.conn->post([conn, code, trust] {
            std::string wanted;
            {
                std::lock_guard lock(conn->mutex);
                // A code that arrives when none is being asked for is ignored.
                if (conn->phase != Phase::WantSecondFactor)
                    return;
                wanted = jsonText(conn->peer, "second_factor_code");
            }
            if (code != wanted) {
                // The phase does not change, so another code can follow.
                emitAll(*conn, msgbox("input-2fa", "2FA", "Wrong 2FA Code"));
                return;
            }
            {
                std::lock_guard lock(registry().mutex);
                // Stored by peer, so later sessions to it pass over the second factor until a
                // reset.
                if (trust)
                    registry().trustedPeers.insert(conn->peerId);
            }
            {
                std::lock_guard lock(conn->mutex);
                conn->secondFactorDone = true;
            }
            advanceSignIn(*conn);
        });
        return nullptr;
    });
    setCallRedactor(ops::session_send2fa, [](json &args) { redactArg(args, 1); });
    setSyncHandler(ops::session_get_enable_trusted_devices, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return false;
        std::lock_guard lock(b.conn->mutex);
        // Without a configured "trusted_devices", the option is offered exactly when the peer asks
        // for a second factor.
        return jsonFlag(b.conn->peer, "trusted_devices",
                        !jsonText(b.conn->peer, "second_factor_code").empty());
    });
    // In order with the session's other input, on its worker. The password itself is typed on
    // the peer and not kept.
    setInputHandler(ops::session_input_os_password, [](const Request &r, Connection &conn,
                                                       const std::string &sid) {
        std::lock_guard lock(conn.mutex);
        appendInput(conn,
                    json{{"kind", "os_password"}, {"session", sid}, {"empty", r.text(1).empty()}});
    });
    setCallRedactor(ops::session_input_os_password, [](json &args) { redactArg(args, 1); });
    setInlineHandler(ops::session_elevate_direct, [](const Request &r) -> json {
        if (Bound b = findSession(sessionArg(r))) {
            Connection *conn = b.conn.get();
            b.conn->post([conn] { elevationAnswer(*conn, "direct", true); });
        }
        return nullptr;
    });
    setInlineHandler(ops::session_elevate_with_logon, [](const Request &r) -> json {
        if (Bound b = findSession(sessionArg(r))) {
            Connection *conn = b.conn.get();
            const std::string user = r.text(1);
            const std::string password = r.text(2);
            b.conn->post([conn, user, password] {
                json admin;
                {
                    std::lock_guard lock(conn->mutex);
                    admin = conn->peer.value("admin", json());
                }
                // A peer without an "admin" entry accepts any logon; otherwise both name and
                // password have to match.
                const bool ok = !admin.is_object() || (user == jsonText(admin, "username") &&
                                                       password == jsonText(admin, "password"));
                elevationAnswer(*conn, "logon", ok);
            });
        }
        return nullptr;
    });
    setCallRedactor(ops::session_elevate_with_logon, [](json &args) { redactArg(args, 2); });
    setCallRedactor(ops::session_peer_option, [](json &args) {
        // The value is hidden only when the option's key contains "password", so ordinary options
        // stay readable.
        if (args.is_array() && args.size() > 2 && args[1].is_string() &&
            args[1].get<std::string>().find("password") != std::string::npos)
            redactArg(args, 2);
    });

    setInlineHandler(ops::session_request_new_display_init_msgs, [](const Request &r) -> json {
        if (Bound b = findSession(sessionArg(r))) {
            const int display = int(intArg(r, 1, -1));
            Connection *conn = b.conn.get();
            b.conn->post([conn, view = b.view, display] {
                // The description goes out before the refresh is asked for. Both happen in one
                // task, so no frame can come between them. A missing index becomes -1, for which
                // nothing is sent.
                sendDisplayInit(*conn, view, display);
                std::lock_guard lock(conn->mutex);
                if (auto it = view->slots.find(display); it != view->slots.end())
                    it->second->refreshWanted = true;
            });
        }
        return nullptr;
    });

    // Input and closings are handled on the sessions' workers: a drain waits for them too.
    onDrain([] {
        // The empty task comes behind those already queued, so waiting for it waits for them.
        // allConnections has released the registry's lock by then, which those tasks may need.
        for (const std::shared_ptr<Connection> &conn : allConnections())
            conn->runAndWait([] {});
    });
    onReset([] {
        // Must come before the lock: it joins the workers, and one that is waiting for the
        // registry would never finish if the lock were held here. After it the maps can drop the
        // connections without any thread left running.
        registry().stopAll();
        std::lock_guard lock(registry().mutex);
        registry().views.clear();
        registry().connOfView.clear();
        registry().retired.clear();
        registry().rememberedPassword.clear();
        registry().trustedPeers.clear();
        registry().secretPeerOptions.clear();
        registry().echoCursor.clear();
        registry().currentSessionId.clear();
    });
}

json sessionStateJson(const Bound &b)
{
    std::lock_guard lock(b.conn->mutex);
    const Connection &c = *b.conn;
    // Indexed by the phase's number, so the names must follow the order of the Phase enum, and a
    // new phase needs its name at the same place.
    static const char *phases[] = {"idle",     "offline",       "want_password",
                                   "want_2fa", "want_os_login", "connected"};
    json views = json::array();
    for (const auto &v : c.views) {
        json frames = json::object();
        for (const auto &[d, slot] : v->slots)
            frames[std::to_string(d)] = {{"in_flight", slot->inFlight},
                                         {"width", slot->frontWidth},
                                         {"height", slot->frontHeight}};
        views.push_back({{"session_id", v->sessionId},
                         {"displays", v->displays},
                         {"sizes", v->sizes},
                         {"paused", v->paused},
                         {"streaming", v->stream.has_value()},
                         {"frames", frames}});
    }
    // displaysText gives a string, so it is parsed back to appear as an array and not as quoted
    // text.
    json displays = json::parse(displaysText(c));
    json counters = json::object();
    for (const auto &[d, n] : c.frameCounter)
        counters[std::to_string(d)] = n;
    return {{"peer_id", c.peerId},
            {"phase", phases[int(c.phase)]},
            {"conn_session_id", c.connSessionId},
            {"views", views},
            {"displays", displays},
            {"current_display", c.currentDisplay},
            {"platform_additions", c.platformAdditions},
            {"fps", c.fps},
            {"frame_counters", counters},
            {"pointer", {c.pointerX, c.pointerY}},
            {"typed", c.typed},
            {"toggles", c.toggles},
            {"privacy_mode", c.privacyMode},
            {"privacy_mode_impl", c.privacyImpl},
            {"input_blocked", c.inputBlocked}};
}

} // namespace lvsim

using namespace lvsim;

namespace {

char *copyOut(const json &value)
{
    // Replaces invalid UTF-8 instead of throwing, since an exception must not cross into a C
    // caller.
    const std::string s = value.dump(-1, ' ', false, json::error_handler_t::replace);
    // Allocated with malloc because the buffer is handed to a C caller. The extra byte holds the
    // terminating zero, which the copy below includes.
    char *out = static_cast<char *>(std::malloc(s.size() + 1));
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

} // namespace

extern "C" {

// Posts text as a session event on the session's stream, from the session's own thread, exactly
// as given: any text, JSON or not ("null" for a JSON null). Answers 1 when queued, 0 when the
// session is unknown or closed, -1 for a null argument.
__attribute__((visibility("default"))) int lvsim_session_event(const char *sessionId,
                                                               const char *text)
{
    if (!sessionId || !text)
        return -1;
    Bound b = findSession(sessionId);
    if (!b)
        return 0;
    Connection *conn = b.conn.get();
    // The text is copied, as the caller's pointer need not outlive the call. A result of 1 is no
    // proof of delivery: the task drops the text if the session has closed or has no stream by the
    // time it runs.
    b.conn->post([conn, view = b.view, t = std::string(text)] {
        std::optional<Responder> stream;
        {
            std::lock_guard lock(conn->mutex);
            if (view->closed || !view->stream)
                return;
            stream = view->stream;
        }
        stream->item(json::array({0, t}));
    });
    return 1;
}

// What the core knows of a session, as a JSON text to be freed with lvsim_free: {"peer_id",
// "phase", "conn_session_id", "views": [{"session_id", "displays", "sizes", "paused",
// "streaming", "frames": {display: {"in_flight", "width", "height"}}}], "displays",
// "current_display", "platform_additions", "fps", "frame_counters", "pointer": [x, y], "typed",
// "toggles", "privacy_mode", "privacy_mode_impl", "input_blocked"}. Null when unknown or closed.
__attribute__((visibility("default"))) char *lvsim_session_state(const char *sessionId)
{
    if (!sessionId)
        return nullptr;
    Bound b = findSession(sessionId);
    if (!b)
        return nullptr;
    // The input handed to the session before this read has reached it.
    b.conn->runAndWait([] {});
    // The result describes the whole connection, so a session that shares it with others sees
    // their views listed as well.
    return copyOut(sessionStateJson(b));
}

// Makes the simulated peer report its own pointer back as "cursor_position" events whenever a
// pointer move of this front end arrives (on != 0), as a peer whose user moves the mouse would.
// Off by default and after lvsim_reset.
__attribute__((visibility("default"))) void lvsim_peer_echo_cursor(const char *peerId, int on)
{
    if (!peerId)
        return;
    // The ID is stored as given and compared exactly, so it has to be in the form normalizedPeerId
    // produces, without spaces or a relay marker.
    std::lock_guard lock(registry().mutex);
    if (on)
        registry().echoCursor.insert(peerId);
    else
        registry().echoCursor.erase(peerId);
}

} // extern "C"
