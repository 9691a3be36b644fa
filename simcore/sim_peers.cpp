// Peers as the core keeps them: records, recent and favourite peers, peers on the local network,
// their online state, the last remote ID, relay markers, and the cached address books and groups.

#include "sim_peers.h"

#include "generated_operations.h"
#include "sim_config.h"
#include "sim_core.h"
#include "sim_global_events.h"
#include "sim_options.h"
#include "sim_subsystems.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

namespace lvsim {

namespace ops = lv::ops;
using ordered = nlohmann::ordered_json;

namespace {

// Keeps the recent list to a size a real store would keep.
constexpr size_t kMaxRecent = 100;
// A trailing marker on a typed ID asks for the connection to go through a relay.
constexpr const char *kRelayMarker = "/r";

// Guards only g_newStored. The persisted document has its own lock inside storeRead and
// storeUpdate, and no function here holds both at once.
std::mutex g_peersMutex;
std::vector<std::string> g_newStored; // since the last main_get_new_stored_peers

// Gives "" for a missing key, a value that is not a string or an input that is not an object, so
// callers can pass unchecked JSON and test for empty alone.
std::string text(const json &object, const char *key)
{
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The result is an object even when the record is missing or of another type. Callers rely on
// that, because value() on JSON that is not an object throws.
json storedRecord(const std::string &id)
{
    json record = storeReadEntry(doc::kPeers, id);
    return record.is_object() ? record : json::object();
}

// The simulated peer of that ID from the configuration ("peers": {id: {...}}).
json configuredPeer(const std::string &id)
{
    json peer = configEntry("peers", id, json::object());
    return peer.is_object() ? peer : json::object();
}

// Entries that are not strings are dropped, and anything but an array, null included, gives an
// empty list.
std::vector<std::string> idList(const json &list)
{
    std::vector<std::string> ids;
    if (list.is_array())
        for (const auto &v : list)
            if (v.is_string())
                ids.push_back(v.get<std::string>());
    return ids;
}

std::string joinIds(const std::vector<std::string> &ids)
{
    std::string out;
    for (const auto &id : ids)
        out += (out.empty() ? "" : ",") + id;
    return out;
}

// An option of a peer from its stored record, else from its simulated configuration.
std::string optionOf(const json &record, const json &conf, const std::string &key)
{
    // An empty stored value counts as unset and falls through to the configuration, so storing ""
    // cannot hide a configured option.
    if (std::string v = text(record.value("options", json::object()), key.c_str()); !v.empty())
        return v;
    // A simulated peer may come with options of its own, e.g. an alias.
    if (std::string v = text(conf.value("options", json::object()), key.c_str()); !v.empty())
        return v;
    // The alias alone may also stand at the top level of the configured peer, outside its
    // "options".
    return key == "alias" ? text(conf, "alias") : std::string();
}

// A peer in the form the peer lists read, keys in their order. The password is never given out.
ordered peerObject(const std::string &id, const json &extra = json::object())
{
    const json conf = configuredPeer(id);
    const json record = storedRecord(id);
    const json info = record.value("info", json::object());
    // The first non-empty text wins: the caller's entry, then what the peer reported when it
    // connected, then the configuration. An empty hostname in a local network entry therefore
    // doesn't hide a stored one.
    auto pick = [&](const char *key) {
        for (const json *source : {&extra, &info, &conf})
            if (std::string v = text(*source, key); !v.empty())
                return v;
        return std::string();
    };
    const auto option = [&](const char *key) {
        return optionOf(record, conf, key);
    };
    // The alias turns the order round: a stored or configured one beats the alias of the caller's
    // entry, which is only the last resort.
    std::string alias = option("alias");
    if (alias.empty())
        alias = text(extra, "alias");
    // value() needs extra to be an object; the default argument is one, and loadPeerLists checks
    // its entries before passing them.
    json tags = extra.value("tags", conf.value("tags", json::array()));
    ordered p;
    p["id"] = id;
    p["hash"] = "";
    p["password"] = "";
    p["username"] = pick("username");
    p["hostname"] = pick("hostname");
    p["platform"] = pick("platform");
    p["alias"] = alias;
    p["tags"] = tags.is_array() ? tags : json::array();
    // The option is stored as "Y", but the lists carry the words "true" and "false" as text, not
    // as JSON booleans.
    p["forceAlwaysRelay"] = option("force-always-relay") == "Y" ? "true" : "false";
    p["rdpPort"] = option("rdp_port");
    p["rdpUsername"] = option("rdp_username");
    p["loginName"] = pick("loginName");
    p["device_group_name"] = pick("device_group_name");
    p["note"] = pick("note");
    p["same_server"] = nullptr;
    return p;
}

// Newest first, because notePeerConnected inserts at the front.
std::vector<std::string> recentIds()
{
    return idList(storeRead(doc::kRecent));
}

ordered peerList(const std::vector<std::string> &ids)
{
    // Starting from an explicit array makes an empty list dump as [] rather than null.
    ordered list = ordered::array();
    for (const auto &id : ids)
        list.push_back(peerObject(id));
    return list;
}

// Only a JSON true counts as online. A peer that is not configured, or whose "online" is a text,
// is offline.
bool isOnline(const std::string &id)
{
    const json online = configuredPeer(id).value("online", json(false));
    return online.is_boolean() && online.get<bool>();
}

void postPeerList(const char *eventName, const ordered &peers, const std::vector<std::string> &ids)
{
    // The list travels as JSON text inside the event, next to its IDs joined by commas, such as
    // "11,22".
    postGlobalEvent({{"name", eventName}, {"peers", peers.dump()}, {"ids", joinIds(ids)}});
}

void loadPeerLists()
{
    const std::vector<std::string> recent = recentIds();
    const std::vector<std::string> favorites = idList(configValue("favorites", json::array()));
    std::vector<std::string> lanIds;
    ordered lan = ordered::array();
    const json lanPeers = configValue("lan_peers", json::array());
    if (lanPeers.is_array()) {
        for (const auto &p : lanPeers) {
            if (!p.is_object() || text(p, "id").empty())
                continue; // a malformed entry is skipped, the others still load
            // Both lists grow together, so lanIds names the peers of lan in the same order.
            lanIds.push_back(text(p, "id"));
            lan.push_back(peerObject(lanIds.back(), p));
        }
    }
    postPeerList("load_recent_peers", peerList(recent), recent);
    postPeerList("load_fav_peers", peerList(favorites), favorites);
    postPeerList("load_lan_peers", lan, lanIds);

    // A peer may stand in several lists but is reported once. With recent 1,2, favourites 2,3 and
    // local network 1, the peers looked up are 1, 2 and 3.
    std::set<std::string> seen;
    std::vector<std::string> onlines, offlines;
    const std::vector<std::string> *lists[] = {&recent, &favorites, &lanIds};
    for (const auto *ids : lists)
        for (const auto &id : *ids)
            if (seen.insert(id).second)
                (isOnline(id) ? onlines : offlines).push_back(id);
    postGlobalEvent({{"name", "callback_query_onlines"},
                     {"onlines", joinIds(onlines)},
                     {"offlines", joinIds(offlines)}});
}

void saveCache(const char *member, const std::string &text)
{
    // The text is stored as it came, without parsing, and cacheText hands back the same text.
    storeUpdate([&](json &d) { d[member] = text; });
}

void clearCache(const char *member)
{
    storeUpdate([&](json &d) { d.erase(member); });
}

std::string cacheText(const char *member)
{
    const json v = storeRead(member);
    return v.is_string() ? v.get<std::string>() : std::string();
}

// The document arrives as one text argument, so it is replaced whole rather than field by field.
void redactDocument(json &args)
{
    if (!args.empty())
        args[0] = "<redacted>"; // the cache holds the peers' password hashes
}

} // namespace

void notePeerConnected(const std::string &id, const json &info)
{
    if (id.empty())
        return;
    bool isNew = false;
    // The record, the recent list and the last ID change in one update and are saved together. The
    // callback runs under the store's lock, which is not recursive, so it must work on d and never
    // call storeRead or storeUpdate.
    storeUpdate([&](json &d) {
        json &peers = d[doc::kPeers];
        if (!peers.is_object())
            peers = json::object();
        // Must be asked before peers[id] below, which inserts the entry when it is missing.
        isNew = !peers.contains(id);
        json &record = peers[id];
        if (!record.is_object())
            record = json::object();
        if (info.is_object()) {
            // Built afresh, so a field the peer no longer reports disappears instead of keeping
            // its old value. Info that is not an object leaves the stored info alone.
            json kept = json::object();
            for (const char *key : {"username", "hostname", "platform"})
                if (info.contains(key) && info[key].is_string())
                    kept[key] = info[key];
            record["info"] = kept;
        }
        std::vector<std::string> recent = idList(d.value(doc::kRecent, json::array()));
        // Removing the ID first keeps it unique: with 1,2,3 stored, connecting to 2 gives 2,1,3.
        std::erase(recent, id);
        recent.insert(recent.begin(), id);
        // A new ID on a full list makes 101 entries, and the cut drops the one connected longest
        // ago.
        if (recent.size() > kMaxRecent)
            recent.resize(kMaxRecent);
        d[doc::kRecent] = recent;
        d[doc::kLastRemoteId] = id;
    });
    // Done after the update has returned, so the store's lock is already released when this one is
    // taken.
    if (isNew) {
        std::lock_guard lock(g_peersMutex);
        g_newStored.push_back(id);
    }
}

// Applies no secret filter; the handler for main_get_peer_option_sync checks the key before it
// calls this.
std::string peerOption(const std::string &id, const std::string &key)
{
    return optionOf(storedRecord(id), configuredPeer(id), key);
}

void setPeerOption(const std::string &id, const std::string &key, const std::string &value)
{
    storeUpdate([&](json &d) {
        json &peers = d[doc::kPeers];
        if (!peers.is_object())
            peers = json::object();
        // Indexing creates a missing record, so an option can be set for a peer that has never
        // connected.
        json &options = peers[id]["options"];
        if (!options.is_object())
            options = json::object();
        // Erasing the stored value lets a configured one show again through optionOf.
        if (value.empty())
            options.erase(key);
        else
            options[key] = value;
    });
}

void installPeerHandlers()
{
    setSyncHandler(ops::main_get_peer_option_sync, [](const Request &r) -> json {
        const std::string key = r.text(1);
        // A secret key reads as "", just like an unset option.
        return isSecretKey(key) ? std::string() : peerOption(r.text(0), key);
    });
    setSyncHandler(ops::main_get_peer_sync, [](const Request &r) -> json {
        const std::string id = r.text(0);
        const json record = storedRecord(id);
        const json conf = configuredPeer(id);
        json out = json::object();
        // The configuration fills only the fields the stored info lacks. Unlike in peerObject, a
        // stored empty text stays.
        json info = record.value("info", json::object());
        for (const char *key : {"username", "hostname", "platform"})
            if (!info.contains(key) && conf.contains(key) && conf[key].is_string())
                info[key] = conf[key];
        if (!info.empty())
            out["info"] = info;
        // Stored forwards replace the configured ones as a whole; the two lists are not merged.
        json forwards = record.value("port_forwards", conf.value("port_forwards", json()));
        if (forwards.is_array())
            out["port_forwards"] = forwards;
        // Only stored options are listed, without the secret ones: "alias" passes, while a key
        // containing "password" is left out. A peer with nothing to show gives "{}".
        json options = json::object();
        const json stored = record.value("options", json::object());
        for (const auto &[k, v] : stored.items())
            if (!isSecretKey(k))
                options[k] = v;
        if (!options.empty())
            out["options"] = options;
        return out.dump();
    });
    setInlineHandler(ops::main_load_recent_peers, [](const Request &) -> json {
        loadPeerLists();
        return nullptr;
    });
    setInlineHandler(ops::main_load_recent_peers_for_ab, [](const Request &r) -> json {
        // Parsing with exceptions off turns malformed text into a value that is not an array, so
        // it ends in the same error as any other wrong type.
        const json filter = json::parse(r.text(0), nullptr, false);
        if (!filter.is_array())
            throw SyncError{"the filter is not a JSON list of peer IDs"};
        const std::vector<std::string> wanted = idList(filter);
        // The result keeps the order of the recent list, not of the filter. A filter that names no
        // IDs selects all recent peers.
        std::vector<std::string> ids;
        for (const auto &id : recentIds())
            if (wanted.empty() || std::find(wanted.begin(), wanted.end(), id) != wanted.end())
                ids.push_back(id);
        return peerList(ids).dump();
    });
    setInlineHandler(ops::main_get_new_stored_peers, [](const Request &) -> json {
        // Copying and clearing under one lock reports each noted ID once; one added meanwhile
        // waits for the next call.
        std::lock_guard lock(g_peersMutex);
        const json ids = g_newStored;
        g_newStored.clear();
        return ids.dump();
    });
    setInlineHandler(ops::main_get_last_remote_id, [](const Request &) -> json {
        const json id = storeRead(doc::kLastRemoteId);
        return id.is_string() ? id.get<std::string>() : std::string();
    });
    setInlineHandler(ops::main_handle_relay_id, [](const Request &r) -> json {
        std::string id = r.text(0);
        const std::string marker = kRelayMarker;
        // One marker is removed, and only if something stands before it: "123/r" becomes "123",
        // while "/r" alone stays as typed.
        if (id.size() > marker.size() && id.ends_with(marker))
            id.resize(id.size() - marker.size());
        return id;
    });

    setInlineHandler(ops::main_save_ab, [](const Request &r) -> json {
        saveCache(doc::kAbCache, r.text(0));
        return nullptr;
    });
    setInlineHandler(ops::main_load_ab,
                     [](const Request &) -> json { return cacheText(doc::kAbCache); });
    setInlineHandler(ops::main_clear_ab, [](const Request &) -> json {
        clearCache(doc::kAbCache);
        return nullptr;
    });
    setInlineHandler(ops::main_save_group, [](const Request &r) -> json {
        saveCache(doc::kGroupCache, r.text(0));
        return nullptr;
    });
    setInlineHandler(ops::main_load_group,
                     [](const Request &) -> json { return cacheText(doc::kGroupCache); });
    setInlineHandler(ops::main_clear_group, [](const Request &) -> json {
        clearCache(doc::kGroupCache);
        return nullptr;
    });
    setCallRedactor(ops::main_save_ab, redactDocument);
    setCallRedactor(ops::main_save_group, redactDocument);

    // Clears only the list in memory; the records and caches in the persisted document stay.
    onReset([] {
        std::lock_guard lock(g_peersMutex);
        g_newStored.clear();
    });
}

} // namespace lvsim

extern "C" {

// Plays a session reaching its peer's information, as the session subsystem does: infoJson is
// an object with "username", "hostname", "platform" (null or malformed keeps no info).
__attribute__((visibility("default"))) void lvsim_peer_connected(const char *id,
                                                                 const char *infoJson)
{
    const nlohmann::json info =
        infoJson ? nlohmann::json::parse(infoJson, nullptr, false) : nlohmann::json();
    // Malformed JSON is turned into null here, which notePeerConnected takes as no info. A null id
    // becomes "", for which it does nothing.
    lvsim::notePeerConnected(id ? id : "", info.is_object() ? info : nlohmann::json());
}

} // extern "C"
