#pragma once

// The global event streams: one per window, keyed by the app type the window started it with
// ("main", "cm", "remote,3", "file transfer", ...).

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace lvsim {

using AppTypeFilter = std::function<bool(const std::string &appType)>;

// Posts the event's JSON text to the streams whose app type passes the filter (all without one).
// Answers how many streams took it; streams the front end stopped listening to are dropped.
int postGlobalEvent(const nlohmann::json &event, const AppTypeFilter &to = {});
int postGlobalEventText(const std::string &text, const AppTypeFilter &to = {});

// Windows that follow the theme and language through global events: all but the main one.
bool listensToAppearance(const std::string &appType);
// The main window's stream, and the streams of remote-desktop windows ("remote,<id>").
bool isMainWindow(const std::string &appType);
bool isRemoteWindow(const std::string &appType);

void installGlobalEventHandlers();

} // namespace lvsim
