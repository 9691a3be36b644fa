#pragma once

// The simulation's configuration: what the simulated machine, accounts, peers and build look
// like. Built from the defaults each subsystem passes as fallbacks, the scenario file named by
// LUMIVANE_SIM_SCENARIO, and whatever tests merge in with lvsim_configure.

#include <nlohmann/json.hpp>

#include <string>

namespace lvsim {

using json = nlohmann::json;

// The value of a top-level configuration key, or fallback when it is missing or null.
json configValue(const std::string &key, const json &fallback = nullptr);
// The same for a text or flag; a value of another type counts as missing.
std::string configText(const std::string &key, const std::string &fallback = {});
bool configFlag(const std::string &key, bool fallback = false);
// A key of a configuration object, e.g. configEntry("traits", "incoming_only").
json configEntry(const std::string &section, const std::string &key,
                 const json &fallback = nullptr);

// Counts down the configured failures of name ("failures": {name: n}); true while some are left.
bool takeFailure(const std::string &name);

// Merges a JSON object into the configuration (a null member removes the key). False when the
// text is not a JSON object; nothing changes then.
bool mergeConfiguration(const std::string &text);
// Back to the scenario file alone.
void resetConfiguration();

} // namespace lvsim
