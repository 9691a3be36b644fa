#pragma once

// The core's persisted state: one JSON document in <data dir>/options.json, holding every option
// store, the peer records, the recent peers, the address-book and group caches and this
// machine's identity. Reads and writes are thread-safe; every write is saved at once.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace lvsim {

using json = nlohmann::json;

// Members of the persisted document.
namespace doc {
inline constexpr const char *kGlobalOptions = "options";
inline constexpr const char *kLocalOptions = "local_options";
inline constexpr const char *kVellumOptions = "vellum_options";
inline constexpr const char *kPeerVellumOptions = "peer_vellum_options";
inline constexpr const char *kPeers = "peers";
inline constexpr const char *kRecent = "recent";
inline constexpr const char *kLastRemoteId = "last_remote_id";
inline constexpr const char *kAbCache = "ab";
inline constexpr const char *kGroupCache = "group";
inline constexpr const char *kIdentity = "identity";
// The plug-ins' own options: {id: {"shared": {key: value}, "peers": {peer: {key: value}}}}.
inline constexpr const char *kPluginOptions = "plugin_options";
} // namespace doc

// The directory of the document: LUMIVANE_DATA_DIR, else $XDG_DATA_HOME/lumivane, else
// ~/.local/share/lumivane.
std::string dataDirectory();

// A copy of a top-level member of the document (null when missing).
json storeRead(const std::string &member);
// A copy of one entry of a top-level object member (null when either is missing): the peers'
// records are read one at a time without copying all of them.
json storeReadEntry(const std::string &member, const std::string &key);
// Changes the document under the store's lock and saves it atomically afterwards.
void storeUpdate(const std::function<void(json &doc)> &change);
// Forgets what is in memory; the next use reads the document of the (possibly changed) data
// directory again.
void storeReload();

// A text option of one of the option stores ("" when unset or not a text).
std::string optionText(const char *store, const std::string &key);
void setOptionText(const char *store, const std::string &key, const std::string &value);

// The local option that holds the interface language the user chose ("" or "default": the
// system's); writing a new value tells the windows.
inline constexpr const char *kLanguageKey = "lang";

// Global option keys other subsystems read.
inline constexpr const char *kStopService = "stop-service";
inline constexpr const char *kTemporaryPasswordLength = "temporary-password-length";
inline constexpr const char *kNumericOneTimePassword = "allow-numeric-one-time-password";

// True for a key whose value is a secret (token, signed-in user, any password).
bool isSecretKey(const std::string &key);

void installOptionHandlers();

} // namespace lvsim
