#pragma once

// Peer records and the recent-peer list, shared with the session subsystems.

#include <nlohmann/json.hpp>

#include <string>

namespace lvsim {

// A session reached its peer's information: the peer becomes the most recent one and the last
// remote ID, its record keeps "info" (username, hostname, platform), and a peer seen for the
// first time counts as newly stored.
void notePeerConnected(const std::string &id, const nlohmann::json &info);

// A per-peer option ("" when unset); secrets among them never leave the core as records.
std::string peerOption(const std::string &id, const std::string &key);
void setPeerOption(const std::string &id, const std::string &key, const std::string &value);

} // namespace lvsim
