// Configuration of the simulation; see sim_config.h.

#include "sim_config.h"
#include "sim_dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace lvsim {

namespace {

std::mutex g_configMutex;
json g_config;
bool g_loaded = false;

// The scenario file, or an empty object. A file that cannot be read or is not a JSON object is
// reported once and ignored, so a typo never half-applies a scenario.
json readScenario()
{
    const char *path = std::getenv("LUMIVANE_SIM_SCENARIO");
    if (!path || !*path)
        return json::object();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "[simcore] scenario file cannot be read: %s\n", path);
        return json::object();
    }
    std::stringstream text;
    text << in.rdbuf();
    json scenario = json::parse(text.str(), nullptr, false);
    if (!scenario.is_object()) {
        std::fprintf(stderr, "[simcore] scenario file is not a JSON object: %s\n", path);
        return json::object();
    }
    return scenario;
}

json &loaded()
{
    if (!g_loaded) {
        g_config = readScenario();
        g_loaded = true;
    }
    return g_config;
}

} // namespace

json configValue(const std::string &key, const json &fallback)
{
    std::lock_guard lock(g_configMutex);
    const json &config = loaded();
    auto it = config.find(key);
    return it == config.end() || it->is_null() ? fallback : *it;
}

std::string configText(const std::string &key, const std::string &fallback)
{
    const json value = configValue(key);
    return value.is_string() ? value.get<std::string>() : fallback;
}

bool configFlag(const std::string &key, bool fallback)
{
    const json value = configValue(key);
    return value.is_boolean() ? value.get<bool>() : fallback;
}

json configEntry(const std::string &section, const std::string &key, const json &fallback)
{
    const json object = configValue(section);
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? fallback : *it;
}

bool takeFailure(const std::string &name)
{
    std::lock_guard lock(g_configMutex);
    json &config = loaded();
    auto failures = config.find("failures");
    if (failures == config.end() || !failures->is_object())
        return false;
    auto count = failures->find(name);
    if (count == failures->end() || !count->is_number_integer() || count->get<int64_t>() <= 0)
        return false;
    *count = count->get<int64_t>() - 1;
    return true;
}

bool mergeConfiguration(const std::string &text)
{
    json patch = json::parse(text, nullptr, false);
    if (!patch.is_object())
        return false;
    std::lock_guard lock(g_configMutex);
    loaded().merge_patch(patch);
    return true;
}

void resetConfiguration()
{
    std::lock_guard lock(g_configMutex);
    g_config = readScenario();
    g_loaded = true;
}

} // namespace lvsim

extern "C" {

// Merges a JSON object into the simulation's configuration until the next lvsim_reset (members
// set to null are removed). Answers 0, or -1 when the text is not a JSON object.
LVSIM_EXPORT int lvsim_configure(const char *configJson)
{
    return configJson && lvsim::mergeConfiguration(configJson) ? 0 : -1;
}

} // extern "C"
