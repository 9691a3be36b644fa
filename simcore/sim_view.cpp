// Displays and view settings of the stand-in core: switching displays, changing the resolution,
// virtual displays, the sizes the front end reports, the per-peer view, quality and codec
// settings, the toggle options with privacy mode and input blocking, and per-session options.

#include "generated_operations.h"
#include "sim_forward.h"
#include "sim_options.h"
#include "sim_session.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace lvsim {

namespace ops = lv::ops;

namespace {

// The on/off options the front end flips; kept per peer as "Y" or "".
const std::set<std::string> kToggles = {"show-quality-monitor",
                                        "disable-audio",
                                        "enable-file-copy-paste",
                                        "disable-clipboard",
                                        "lock-after-session-end",
                                        "i444",
                                        "privacy-mode",
                                        "show-remote-cursor",
                                        "follow-remote-cursor",
                                        "follow-remote-window",
                                        "zoom-cursor",
                                        "view-only",
                                        "show-my-cursor",
                                        "allow_swap_key",
                                        "swap-left-right-mouse",
                                        "hide-toolbar",
                                        "collapse_toolbar",
                                        "terminal-persistent"};

// Bounds both styles of virtual display: the count stays within 0 to 4, and a numbered display
// must have an index from 1 to 4.
constexpr int kMaxVirtualDisplays = 4;

std::optional<int> decimal(const std::string &s)
{
    int out = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be one number that fits an int: "12" and "-5" parse, while "", "12px",
    // "+5" and an overflowing value give no result.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return out;
}

// A per-peer text setting with its reader (null when unset, or the fallback) and writer.
void textSetting(int getOp, int setOp, const char *key, const char *fallback)
{
    // The handlers keep the raw key and fallback pointers, so both must outlive the registration;
    // the callers pass string literals.
    setInlineHandler(getOp, [key, fallback](const Request &r) -> json {
        const std::string peer = peerOf(r);
        if (peer.empty())
            return nullptr;
        const std::string v = sessionPeerOption(peer, key);
        // An empty stored value counts as unset, so writing "" brings the fallback back.
        return !v.empty() ? json(v) : fallback ? json(fallback) : json();
    });
    setInlineHandler(setOp, [key](const Request &r) -> json {
        if (const std::string peer = peerOf(r); !peer.empty())
            setSessionPeerOption(peer, key, r.text(1));
        return nullptr;
    });
}

// Base displays come from the peer's description; virtual ones follow them, 1920 x 1080 each.
void rebuildVirtualDisplays(Connection &conn)
{
    // Old virtual entries go first, so repeated calls do not pile them up and the right edge below
    // is measured from the base displays alone. The connection's mutex must be held, as this
    // rewrites the shared display list.
    std::erase_if(conn.displays, [](const DisplayInfo &d) { return d.isVirtual; });
    const size_t count = conn.amyuniCount + conn.numberedVirtual.size();
    // Virtual displays are lined up to the right of the furthest base edge. With base displays
    // 1920 wide at x 0 and 1920, the first virtual one starts at 3840 and the next at 5760.
    int x = 0;
    for (const auto &d : conn.displays)
        x = std::max(x, d.x + d.width);
    for (size_t i = 0; i < count; ++i) {
        DisplayInfo v;
        v.x = x;
        v.isVirtual = true;
        // A virtual display has no size of its own: it takes any size it is asked for.
        v.originalWidth = 0;
        v.originalHeight = 0;
        x += v.width;
        conn.displays.push_back(v);
    }
    const std::string mode = conn.peer.value("virtual_displays", std::string());
    // The two modes report different shapes: the numbered one publishes the list of indices, such
    // as [1, 3], the counted one a single number.
    if (mode == "numbered")
        conn.platformAdditions["lumivane_virtual_displays"] = conn.numberedVirtual;
    else if (mode == "counted")
        conn.platformAdditions["amyuni_virtual_displays"] = conn.amyuniCount;
}

// Reads the display list, so call it with the connection's mutex held and send the returned event
// after letting go.
ordered_json syncPeerInfo(const Connection &conn)
{
    ordered_json e;
    e["name"] = "sync_peer_info";
    e["displays"] = displaysText(conn);
    return e;
}

// The event carries no state, only its name. The state itself is read from the connection through
// toggleState, so it must be updated before this is posted.
void emitPrivacyMode(Connection &conn)
{
    ordered_json e;
    e["name"] = "update_privacy_mode";
    emitAll(conn, e);
}

// The value goes to two places: the peer's stored options, which toggleState reads back, and the
// live connection's map, which needs the mutex.
void setToggle(const Bound &b, const std::string &name, bool on)
{
    setSessionPeerOption(b.conn->peerId, name, on ? "Y" : "");
    std::lock_guard lock(b.conn->mutex);
    b.conn->toggles[name] = on;
}

bool toggleState(const Bound &b, const std::string &name)
{
    // Privacy mode belongs to the live connection and is not read from the peer's stored options,
    // unlike the other toggles, which are on only when the stored text is exactly "Y".
    if (name == "privacy-mode") {
        std::lock_guard lock(b.conn->mutex);
        return b.conn->privacyMode;
    }
    return sessionPeerOption(b.conn->peerId, name) == "Y";
}

} // namespace

// Handlers that need a live session look it up first and do nothing if it is not found. Those that
// announce a change alter the connection under its mutex, then emit once the lock is released,
// mostly from work posted to run later.
void installViewHandlers()
{
    // The session is argument 1 here, not the first argument as in the other handlers, and the
    // display list is argument 2.
    setInlineHandler(ops::session_switch_display, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r, 1));
        if (!b)
            return nullptr;
        std::vector<int> wanted;
        if (r.args.size() > 2 && r.args[2].is_array())
            for (const auto &d : r.args[2])
                if (d.is_number_integer())
                    wanted.push_back(d.get<int>());
        Connection *conn = b.conn.get();
        postAfterAnswer(b.conn, [conn, view = b.view, wanted] {
            std::vector<ordered_json> events;
            {
                std::lock_guard lock(conn->mutex);
                std::vector<int> valid;
                // Checked when the posted work runs, because the display list may have changed
                // since the request. Duplicates and indices out of range are dropped in order:
                // with two displays, [1, 1, 5] becomes [1].
                for (int d : wanted)
                    if (d >= 0 && size_t(d) < conn->displays.size() &&
                        std::find(valid.begin(), valid.end(), d) == valid.end())
                        valid.push_back(d);
                // With nothing valid left, the view keeps the displays it had and no event is
                // sent.
                if (valid.empty())
                    return;
                view->displays = valid;
                // Only a switch to a single display moves the connection's current one; showing
                // several at once leaves it as it was.
                if (valid.size() == 1)
                    conn->currentDisplay = valid[0];
                // The events are built while the lock protects the displays they describe, and are
                // sent after the block ends so that emitting does not happen under the mutex.
                for (int d : valid)
                    events.push_back(displayEvent(*conn, d));
                if (conn->phase == Phase::Connected)
                    scheduleFrames(*view, std::chrono::steady_clock::now());
            }
            for (const auto &e : events)
                emitTo(*conn, view, e);
        });
        return nullptr;
    });

    setInlineHandler(ops::session_change_resolution, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return nullptr;
        // The fallbacks of -1 and 0 lie outside the accepted ranges, so a missing argument ends in
        // an error and not in a change to some display.
        const int64_t display = intArg(r, 1, -1);
        const int64_t width = intArg(r, 2, 0);
        const int64_t height = intArg(r, 3, 0);
        if (width < 1 || height < 1 || width > kMaxDisplaySide || height > kMaxDisplaySide)
            throw SyncError{"Invalid resolution " + std::to_string(width) + "x" +
                            std::to_string(height)};
        {
            // The lock is held for this check alone, which lets a bad index be reported to the
            // caller at once. The posted work takes the lock again for the change.
            std::lock_guard lock(b.conn->mutex);
            if (display < 0 || size_t(display) >= b.conn->displays.size())
                throw SyncError{"Invalid display " + std::to_string(display)};
        }
        Connection *conn = b.conn.get();
        postAfterAnswer(b.conn, [conn, display, width, height] {
            ordered_json e;
            {
                std::lock_guard lock(conn->mutex);
                // The index was valid when the request came in, but removing virtual displays in
                // between can shorten the list, so it is tested again before use.
                if (size_t(display) >= conn->displays.size())
                    return;
                auto &d = conn->displays[size_t(display)];
                d.width = int(width);
                d.height = int(height);
                e = syncPeerInfo(*conn);
                // Every view with a slot for this display is marked for a refresh, not just the
                // one that asked, since all of them show the resized display.
                for (auto &v : conn->views)
                    if (auto it = v->slots.find(int(display)); it != v->slots.end())
                        it->second->refreshWanted = true;
            }
            emitAll(*conn, e);
        });
        return nullptr;
    });

    setInlineHandler(ops::session_set_size, [](const Request &r) -> json {
        if (Bound b = findSession(sessionArg(r))) {
            std::lock_guard lock(b.conn->mutex);
            // Sizes belong to the view, not the connection, and are keyed by the display index as
            // text. A later report for the same display replaces the earlier one.
            b.view->sizes[std::to_string(intArg(r, 1))] = {intArg(r, 2), intArg(r, 3)};
        }
        return nullptr;
    });

    setInlineHandler(ops::session_toggle_virtual_display, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return nullptr;
        const int64_t index = intArg(r, 1, 0);
        const bool on = boolArg(r, 2);
        Connection *conn = b.conn.get();
        postAfterAnswer(b.conn, [conn, index, on] {
            ordered_json additions, peerInfo;
            {
                std::lock_guard lock(conn->mutex);
                const std::string mode = conn->peer.value("virtual_displays", std::string());
                if (mode == "counted") {
                    // In counted mode, index -1 with off removes all displays and index 0 adds or
                    // removes one. The clamp makes adding to 4 or removing from 0 leave the count
                    // alone. Any other index ends here without an event.
                    if (index == -1 && !on)
                        conn->amyuniCount = 0;
                    else if (index == 0)
                        conn->amyuniCount =
                            std::clamp(conn->amyuniCount + (on ? 1 : -1), 0, kMaxVirtualDisplays);
                    else
                        return;
                } else if (mode == "numbered") {
                    auto &list = conn->numberedVirtual;
                    if (index == -1 && !on)
                        list.clear();
                    else if (index >= 1 && index <= kMaxVirtualDisplays) {
                        // Removing the index before adding it makes repeated requests harmless:
                        // turning on 2 with [1, 2] still gives [1, 2]. Turning it on with [1, 3]
                        // gives [1, 2, 3] once sorted.
                        std::erase(list, int(index));
                        if (on)
                            list.push_back(int(index));
                        std::sort(list.begin(), list.end());
                    } else {
                        return;
                    }
                } else {
                    return; // this peer has no virtual displays
                }
                // Must run before the two events are filled in, because it updates both the
                // platform additions and the display list they report.
                rebuildVirtualDisplays(*conn);
                additions["name"] = "sync_platform_additions";
                // The additions are sent as JSON text inside the event, not as a nested object.
                additions["platform_additions"] = conn->platformAdditions.dump();
                peerInfo = syncPeerInfo(*conn);
            }
            emitAll(*conn, additions);
            emitAll(*conn, peerInfo);
        });
        return nullptr;
    });

    setSyncHandler(
        ops::session_get_use_all_my_displays_for_the_remote_session, [](const Request &r) -> json {
            const std::string peer = peerOf(r);
            return peer.empty() ? json()
                                : textOrNull(sessionPeerOption(
                                      peer, "use_all_my_displays_for_the_remote_session"));
        });
    setInlineHandler(
        ops::session_set_use_all_my_displays_for_the_remote_session, [](const Request &r) -> json {
            if (const std::string peer = peerOf(r); !peer.empty())
                setSessionPeerOption(peer, "use_all_my_displays_for_the_remote_session", r.text(1));
            return nullptr;
        });
    setSyncHandler(ops::session_get_displays_as_individual_windows, [](const Request &r) -> json {
        const std::string peer = peerOf(r);
        return peer.empty() ? json()
                            : textOrNull(sessionPeerOption(peer, "displays_as_individual_windows"));
    });
    setInlineHandler(ops::session_set_displays_as_individual_windows, [](const Request &r) -> json {
        if (const std::string peer = peerOf(r); !peer.empty())
            setSessionPeerOption(peer, "displays_as_individual_windows", r.text(1));
        return nullptr;
    });

    // View and quality, per peer.
    textSetting(ops::session_get_view_style, ops::session_set_view_style, "view_style", "original");
    textSetting(ops::session_get_scroll_style, ops::session_set_scroll_style, "scroll_style",
                "scrollauto");
    textSetting(ops::session_get_image_quality, ops::session_set_image_quality, "image_quality",
                "balanced");
    setInlineHandler(ops::session_get_edge_scroll_edge_thickness, [](const Request &r) -> json {
        const std::string peer = peerOf(r);
        // Without a peer, or when the stored text is not a whole number, the answer is null; no
        // default thickness is supplied.
        const auto v = decimal(peer.empty() ? "" : sessionPeerOption(peer, "edge-thickness"));
        return v ? json(*v) : json();
    });
    setInlineHandler(ops::session_set_edge_scroll_edge_thickness, [](const Request &r) -> json {
        if (const std::string peer = peerOf(r); !peer.empty())
            setSessionPeerOption(peer, "edge-thickness", std::to_string(intArg(r, 1)));
        return nullptr;
    });
    setInlineHandler(ops::session_get_custom_image_quality, [](const Request &r) -> json {
        const std::string peer = peerOf(r);
        const auto v = decimal(peer.empty() ? "" : sessionPeerOption(peer, "custom_image_quality"));
        // The quality is answered as a list of one number, so a stored "70" is returned as [70].
        return v ? json::array({*v}) : json();
    });
    setInlineHandler(ops::session_set_custom_image_quality, [](const Request &r) -> json {
        if (const std::string peer = peerOf(r); !peer.empty())
            setSessionPeerOption(peer, "custom_image_quality", std::to_string(intArg(r, 1)));
        return nullptr;
    });
    setInlineHandler(ops::session_set_custom_fps, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return nullptr;
        const int64_t fps = intArg(r, 1, 30);
        // The rate is stored as given, even out of range. Only a value from 1 to 120 with the
        // custom quality chosen reaches the live connection: 200 is remembered, but the current
        // pace stays.
        setSessionPeerOption(b.conn->peerId, "custom-fps", std::to_string(fps));
        // A custom rate paces the frames while the custom quality is chosen.
        if (sessionPeerOption(b.conn->peerId, "image_quality") == "custom" && fps >= 1 &&
            fps <= 120) {
            std::lock_guard lock(b.conn->mutex);
            b.conn->fps = int(fps);
        }
        // Called whether or not the rate changed, and after the lock taken above is released.
        b.conn->wake();
        return nullptr;
    });
    setInlineHandler(ops::session_alternative_codecs, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        json codecs;
        if (b) {
            std::lock_guard lock(b.conn->mutex);
            codecs = b.conn->peer.value("codecs", json());
        }
        // The fixed set stands in when the session is unknown or the peer's description holds no
        // codec object. Either way the answer is JSON text.
        if (!codecs.is_object())
            codecs = {{"vp8", true}, {"av1", true}, {"h264", false}, {"h265", false}};
        return codecs.dump();
    });
    setInlineHandler(ops::session_change_prefer_codec, [](const Request &) -> json {
        return nullptr; // the call record is what tests read; no codec runs here
    });

    // Toggles, and the two input-blocking commands that travel the same way.
    setInlineHandler(ops::session_toggle_option, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return nullptr;
        const std::string name = r.text(1);
        Connection *conn = b.conn.get();
        // These two names set a state and do not flip it, so sending "block-input" twice leaves
        // input blocked. They are not in kToggles and are not stored for the peer.
        if (name == "block-input" || name == "unblock-input") {
            const bool block = name == "block-input";
            {
                std::lock_guard lock(conn->mutex);
                conn->inputBlocked = block;
            }
            conn->post([conn, block] {
                ordered_json e;
                e["name"] = "update_block_input_state";
                e["input_state"] = block ? "on" : "off";
                emitAll(*conn, e);
            });
        } else if (name == "privacy-mode") {
            {
                std::lock_guard lock(conn->mutex);
                // This branch has to come before the kToggles test: the name is in that set too,
                // but setToggle would write it to the stored options, where toggleState does not
                // look for it.
                conn->privacyMode = !conn->privacyMode;
                conn->privacyImpl = conn->privacyMode ? "privacy_mode_impl_mag" : "";
            }
            conn->post([conn] { emitPrivacyMode(*conn); });
        } else if (kToggles.contains(name)) {
            // The new value is the opposite of the stored one, so an option never set counts as
            // off and turns on first. Names outside kToggles are ignored.
            setToggle(b, name, !toggleState(b, name));
        }
        return nullptr;
    });
    setInlineHandler(ops::session_get_toggle_option, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        const std::string name = r.text(1);
        // An unknown session or option gives null here, whereas the synchronous variant below
        // answers false for both.
        if (!b || !kToggles.contains(name))
            return nullptr;
        return toggleState(b, name);
    });
    setSyncHandler(ops::session_get_toggle_option_sync, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        const std::string name = r.text(1);
        return b && kToggles.contains(name) && toggleState(b, name);
    });
    // Sets the state it is given, with an implementation named by the caller, while toggling
    // "privacy-mode" as an option flips the state and uses a fixed implementation name.
    setInlineHandler(ops::session_toggle_privacy_mode, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return nullptr;
        const std::string impl = r.text(1);
        const bool on = boolArg(r, 2);
        {
            std::lock_guard lock(b.conn->mutex);
            b.conn->privacyMode = on;
            // Cleared when privacy mode goes off, so reading "privacy-mode-impl-key" does not
            // return the name of one no longer in use.
            b.conn->privacyImpl = on ? impl : "";
        }
        Connection *conn = b.conn.get();
        conn->post([conn] { emitPrivacyMode(*conn); });
        return nullptr;
    });

    // Options.
    setInlineHandler(ops::session_get_option, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b)
            return nullptr;
        const std::string key = r.text(1);
        // This one key is answered from the live connection; the rest come from the peer's stored
        // options.
        if (key == "privacy-mode-impl-key") {
            std::lock_guard lock(b.conn->mutex);
            return textOrNull(b.conn->privacyImpl);
        }
        return textOrNull(sessionPeerOption(b.conn->peerId, key));
    });
    setInlineHandler(ops::session_peer_option, [](const Request &r) -> json {
        // Any key is accepted, with no check against kToggles.
        if (const std::string peer = peerOf(r); !peer.empty())
            setSessionPeerOption(peer, r.text(1), r.text(2));
        return nullptr;
    });
    setInlineHandler(ops::session_get_peer_option, [](const Request &r) -> json {
        const std::string peer = peerOf(r);
        // A missing peer gives an empty string here, not null as in the neighbouring getters.
        return peer.empty() ? std::string() : sessionPeerOption(peer, r.text(1));
    });
    setInlineHandler(ops::session_get_vellum_option, [](const Request &r) -> json {
        const std::string peer = peerOf(r);
        if (peer.empty())
            return nullptr;
        // The document nests peer, then key, then text. Each level is checked to be an object
        // first, because value() throws on other types, and a stored value that is not a string
        // reads as null.
        const json all = storeRead(doc::kPeerVellumOptions);
        const json mine = all.is_object() ? all.value(peer, json::object()) : json::object();
        const json v = mine.is_object() ? mine.value(r.text(1), json()) : json();
        return v.is_string() ? v : json();
    });
    setInlineHandler(ops::session_set_vellum_option, [](const Request &r) -> json {
        const std::string peer = peerOf(r);
        if (peer.empty())
            return nullptr;
        const std::string key = r.text(1), value = r.text(2);
        // The callback captures the handler's locals by reference, so it has to run before this
        // handler returns. Reading and changing the document in one callback keeps the other
        // peers' entries.
        storeUpdate([&](json &d) {
            // Indexing creates a null entry when none exists, and the check below turns it into an
            // object. A value of any other type is replaced and its content lost.
            json &all = d[doc::kPeerVellumOptions];
            if (!all.is_object())
                all = json::object();
            json &mine = all[peer];
            if (!mine.is_object())
                mine = json::object();
            mine[key] = value;
        });
        return nullptr;
    });
    setSyncHandler(ops::session_get_common_sync, [](const Request &r) -> json {
        Bound b = findSession(sessionArg(r));
        if (!b || r.text(1) != "is_screenshot_supported")
            return nullptr;
        std::lock_guard lock(b.conn->mutex);
        // A peer that says nothing about screenshots counts as supporting them; a value that is
        // not a boolean counts as no. The answer is the text "true" or "false", not a boolean.
        const json v = b.conn->peer.value("screenshot", json(true));
        return v.is_boolean() && v.get<bool>() ? "true" : "false";
    });
}

// Session operations have no handlers until this has run, so call it before requests are
// dispatched.
void installSessionSubsystems()
{
    installSessionHandlers();
    installFrameHandlers();
    installViewHandlers();
    installInputHandlers();
    installForwardHandlers();
    installFileHandlers();
    installTerminalHandlers();
    installSessionExtrasHandlers();
}

} // namespace lvsim
