// The build's fixed traits, the install page's operations (an installation kept in the store),
// the plug-ins (their list, UI descriptions, options kept in the option store, the events their
// controls raise and their native UI requests, as the scenario describes them), interface-text
// translation and version numbers.

#include "sim_traits.h"
#include "generated_operations.h"
#include "sim_config.h"
#include "sim_core.h"
#include "sim_global_events.h"
#include "sim_options.h"
#include "sim_session.h"
#include "sim_subsystems.h"

#include <cctype>
#include <map>

namespace lvsim {

namespace ops = lv::ops;

namespace {

constexpr int kVersionParts = 4;
constexpr int64_t kVersionPartBase = 10000;

bool trait(const char *key)
{
    const json v = configEntry("traits", key, false);
    return v.is_boolean() && v.get<bool>();
}

json stringOrNull(const json &v)
{
    return v.is_string() ? v : json();
}

json objectAt(const json &parent, const std::string &key)
{
    if (!parent.is_object())
        return json::object();
    auto it = parent.find(key);
    return it != parent.end() && it->is_object() ? *it : json::object();
}

// Windows a plug-in UI sync addresses: "main" the main window, "remote" every remote-desktop
// window, any other name the windows started with exactly that app type.
AppTypeFilter windowsOf(const std::string &syncTo)
{
    if (syncTo == "remote")
        return isRemoteWindow;
    return [syncTo](const std::string &appType) {
        return appType == syncTo;
    };
}

// The English texts of the keys the program translates that are not readable text themselves,
// those it builds at run time and the labels this core hands out (the input sources) among them.
// Configured translations win; a name that is neither is answered unchanged, as a core does.
const std::map<std::string, std::string> &englishTexts()
{
    static const std::map<std::string, std::string> texts{
        {"ScrollAuto", "Scroll automatically"},
        {"ScrollEdge", "Scroll at the edges"},
        {"Scrollbar", "Scroll bars"},
        {"accept_and_elevate_btn_tooltip",
         "Accept the connection and run with administrator rights, so that the remote user can "
         "also control windows that run with them"},
        {"agreement_tip", "By installing, you accept the licence agreement."},
        {"display_is_plugged_out_msg",
         "The display was unplugged; the session switches to another display."},
        {"dont-show-again-tip", "Do not show this again"},
        {"elevation_username_tip", "Enter a user name, or domain\\user name"},
        {"enter-2fa-title", "Two-factor authentication"},
        {"identical_file_tip", "The file is identical to the existing one."},
        {"input_source_1_tip", "Input source 1"},
        {"input_source_2_tip", "Input source 2"},
        {"login_linux_tip",
         "Sign in to an account of the remote Linux machine to start its desktop "
         "session."},
        {"no_audio_input_device_tip", "No audio input device was found."},
        {"not_close_tcp_tip", "Keep this window open while you use the forwarded ports"},
        {"note-at-conn-end-tip", "Ask for a note when a connection ends"},
        {"one-way-file-transfer-tip", "One-way file transfer is enabled on the controlled side."},
        {"os_account_desk_tip", "This account signs in to the remote system and starts its desktop "
                                "session when nobody is signed in."},
        {"preset_password_warning",
         "This build comes with a preset password: whoever knows it can take full control of "
         "this device. If you did not expect that, remove the program now."},
        {"print-incoming-job-confirm-tip",
         "The remote side sent a print job. Print it on this computer?"},
        {"pull_ab_failed_tip", "Failed to refresh the address book"},
        {"pull_group_failed_tip", "Failed to refresh the group"},
        {"push_ab_failed_tip", "Failed to sync the address book to the server"},
        {"rel-mouse-exit-{Ctrl+Alt}-tip", "Press Ctrl+Alt to leave relative mouse mode"},
        {"rel-mouse-lock-failed-tip", "Could not confine the pointer; relative mouse mode is off."},
        {"rel-mouse-not-ready-tip",
         "Relative mouse mode is not ready yet; wait for the remote picture."},
        {"rel-mouse-not-supported-peer-tip",
         "The remote side does not support relative mouse mode."},
        {"rel-mouse-permission-lost-tip",
         "The keyboard permission was withdrawn, so relative mouse mode is off."},
        {"relay_hint_tip", "A direct connection may not be possible; try connecting through the "
                           "relay. To use the relay from the first attempt, add \"/r\" to the ID."},
        {"remember_account_tip", "Remember this account"},
        {"request_elevation_tip",
         "If someone is at the remote computer, you can also ask for elevation."},
        {"resolution_custom_tip", "Custom resolution"},
        {"resolution_fit_local_tip", "Fit local resolution"},
        {"resolution_original_tip", "Original resolution"},
        {"save-settings-tip", "Remember these settings"},
        {"screenshot-action-tip", "What should happen with the screenshot?"},
        {"screenshot-merged-screen-not-supported-tip",
         "A screenshot of several displays at once is not supported; switch to one display first."},
        {"still_click_uac_tip",
         "The remote user still has to confirm the UAC prompt of the program."},
        {"swap-left-right-mouse", "Swap left and right mouse buttons"},
        {"terminal-admin-login-tip",
         "Enter the user name and password of an administrator of the remote computer."},
        {"upgrade_lumivane_server_pro_to_{}_tip",
         "This needs LumiVane Server Pro {} or later; ask your administrator to upgrade it."},
        {"use-the-default-printer-tip", "Use the default printer"},
        {"use-the-selected-printer-tip", "Use the printer selected below"},
        {"verification_tip",
         "A verification code was sent to your e-mail address; enter it to finish signing in."},
        {"verify_lumivane_password_tip", "Confirm your LumiVane password"},
        {"wait_accept_uac_tip", "Waiting for the remote user to accept the UAC prompt."},
    };
    return texts;
}

// The language the user chose in the interface wins over the system's locale the program passes.
std::string translated(const std::string &name, const std::string &systemLocale)
{
    const std::string chosen = optionText(doc::kLocalOptions, kLanguageKey);
    const std::string &locale = chosen.empty() || chosen == "default" ? systemLocale : chosen;
    const json translations = configValue("translations");
    std::string language = locale.substr(0, locale.find_first_of("_-"));
    for (const std::string &key : {locale, language, std::string("*")}) {
        const json text = objectAt(translations, key).value(name, json());
        if (text.is_string())
            return text.get<std::string>();
    }
    const auto &english = englishTexts();
    if (const auto it = english.find(name); it != english.end())
        return it->second;
    // A text with a value in braces ("Install {name} Printer") is looked up with "{}" in the
    // value's place and the value put back; without a translation the braces go.
    const size_t open = name.find('{');
    const size_t close = open == std::string::npos ? open : name.find('}', open);
    if (close != std::string::npos && close > open + 1) {
        const std::string value = name.substr(open + 1, close - open - 1);
        const std::string pattern = name.substr(0, open) + "{}" + name.substr(close + 1);
        std::string text = translated(pattern, systemLocale);
        if (const size_t at = text.find("{}"); at != std::string::npos)
            return text.replace(at, 2, value);
        return name.substr(0, open) + value + name.substr(close + 1);
    }
    return name;
}

void installTraits()
{
    const std::pair<int, const char *> flags[] = {
        {ops::is_custom_client, "custom_client"},
        {ops::is_incoming_only, "incoming_only"},
        {ops::is_outgoing_only, "outgoing_only"},
        {ops::is_disable_settings, "disable_settings"},
        {ops::is_disable_ab, "disable_ab"},
        {ops::is_disable_account, "disable_account"},
        {ops::is_disable_group_panel, "disable_group_panel"},
    };
    for (const auto &[op, key] : flags)
        setSyncHandler(op, [key = key](const Request &) -> json { return trait(key); });
    setInlineHandler(ops::is_preset_password,
                     [](const Request &) -> json { return trait("preset_password"); });
    // A peer supports several interface sessions from the configured version on; without one,
    // never.
    setSyncHandler(ops::is_support_multi_ui_session, [](const Request &r) -> json {
        const json from = configEntry("traits", "multi_ui_session_from");
        return from.is_string() &&
               versionToNumber(r.text(0)) >= versionToNumber(from.get<std::string>());
    });
}

constexpr const char *kInstallationMember = "installation";

// An absolute folder of the machine: "/..." or a drive's "X:\\..." / "X:/...".
bool isAbsoluteInstallPath(const std::string &path)
{
    if (!path.empty() && path.front() == '/')
        return true;
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

void installInstallPage()
{
    setSyncHandler(ops::install_install_path, [](const Request &) -> json {
        const json v = configEntry("install", "path", "/opt/lumivane");
        return v.is_string() ? v : json("");
    });
    setSyncHandler(ops::install_install_options, [](const Request &) -> json {
        const json v = configEntry("install", "options", json::object());
        return v.is_object() ? v.dump() : std::string("{}");
    });
    setSyncHandler(ops::install_show_run_without_install, [](const Request &) -> json {
        const json v = configEntry("install", "show_run_without_install", false);
        return v.is_boolean() && v.get<bool>();
    });
    // The installation: checked and carried out on the core's thread, answered when done. What
    // was installed is kept in the store as the machine's installation; a scenario makes it
    // fail with its own message ("install": {"failure": text}) or a number of times
    // ("failures": {"install": n}).
    setAsyncHandler(ops::install_install_me, [](const Request &r, const Responder &reply) {
        const std::string options = r.text(0);
        const std::string path = r.text(1);
        writeInputFileLine({{"kind", "install_install_me"}, {"options", options}, {"path", path}},
                           std::string());
        const json failure = configEntry("install", "failure");
        if (failure.is_string()) {
            reply.error(kCoreErrorCode, failure.get<std::string>());
            return;
        }
        if (takeFailure("install")) {
            reply.error(kCoreErrorCode, "Failed to install: access denied");
            return;
        }
        if (!isAbsoluteInstallPath(path)) {
            reply.error(kCoreErrorCode, "Invalid installation path: " + path);
            return;
        }
        json extras = json::array();
        for (const char *extra : {"startmenu", "desktopicon", "printer"}) {
            if ((" " + options + " ").find(std::string(" ") + extra + " ") != std::string::npos)
                extras.push_back(extra);
        }
        storeUpdate([&](json &doc) {
            doc[kInstallationMember] = {{"path", path}, {"extras", extras}};
        });
        reply.ok();
    });
    setAsyncHandler(ops::install_run_without_install, [](const Request &, const Responder &reply) {
        writeInputFileLine({{"kind", "install_run_without_install"}}, std::string());
        reply.ok();
    });
}

// A plug-in option: the value the plug-in stored (persisted), else the scenario's default.
// "plugin_options" has the same shape in both: {id: {"shared": {key: v}, "peers": {peer: {key:
// v}}}}.
json pluginOption(const std::string &id, const std::string &peer, const std::string &key)
{
    const json sources[] = {storeRead(doc::kPluginOptions), configValue("plugin_options")};
    for (const json &options : sources) {
        const json plugin = objectAt(options, id);
        const json values =
            peer.empty() ? objectAt(plugin, "shared") : objectAt(objectAt(plugin, "peers"), peer);
        const json v = stringOrNull(values.value(key, json()));
        if (!v.is_null())
            return v;
    }
    return nullptr;
}

// What a plug-in does with a control's message: a switch's new state ("1" or "0") becomes the
// plug-in's option, kept in the store and announced to the windows; a control the scenario gives
// an event ("plugin_events": {id: {key: content}}) raises it, as a plug-in's reply would. A
// message that is not the interface's JSON is recorded and otherwise ignored.
void handlePluginEvent(const Request &r)
{
    const std::string id = r.text(0);
    const std::string peer = r.text(1);
    std::string bytes;
    if (r.args.is_array() && r.args.size() > 2 && r.args[2].is_array()) {
        for (const json &b : r.args[2])
            bytes.push_back(char(b.is_number_unsigned() ? b.get<unsigned>() : 0));
    }
    const json msg = json::parse(bytes, nullptr, false);
    if (!msg.is_object())
        return;
    const auto field = [&msg](const char *key) {
        const auto it = msg.find(key);
        return it != msg.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string location = field("location");
    const std::string key = field("key");
    const std::string value = field("value");
    const AppTypeFilter windows = peer.empty() ? AppTypeFilter(isMainWindow) : isRemoteWindow;
    if (value == "1" || value == "0") {
        storeUpdate([&](json &document) {
            json &plugin = document[doc::kPluginOptions][id];
            if (peer.empty())
                plugin["shared"][key] = value;
            else
                plugin["peers"][peer][key] = value;
        });
        postGlobalEvent({{"name", "plugin_option"},
                         {"location", location},
                         {"id", id},
                         {"peer", peer},
                         {"key", key},
                         {"value", value}});
    }
    const json content = objectAt(objectAt(configValue("plugin_events"), id), key);
    if (!content.empty())
        postGlobalEvent({{"name", "plugin_event"}, {"peer", peer}, {"content", content.dump()}},
                        windows);
}

void installPlugins()
{
    setInlineHandler(ops::plugin_sync_ui, [](const Request &r) -> json {
        const std::string syncTo = r.text(0);
        const json descriptions = configEntry("plugin_ui", syncTo, json::array());
        if (descriptions.is_array()) {
            for (const auto &d : descriptions) {
                if (!d.is_object())
                    continue;
                const json ui = d.value("ui", json::array());
                postGlobalEvent({{"name", "plugin_reload"},
                                 {"id", d.value("id", json(""))},
                                 {"location", d.value("location", json(""))},
                                 {"ui", ui.is_string() ? ui.get<std::string>() : ui.dump()}},
                                windowsOf(syncTo));
            }
        }
        // Native code of the plug-ins registers its home-page entries when the main window
        // syncs: "native_ui": [{"action": ..., ...}], sent as they are.
        const json requests = configValue("native_ui");
        if (syncTo == "main" && requests.is_array()) {
            for (json request : requests) {
                if (!request.is_object())
                    continue;
                request["name"] = "native_ui";
                postGlobalEvent(request, isMainWindow);
            }
        }
        return nullptr;
    });
    setInlineHandler(ops::plugin_list_reload, [](const Request &) -> json {
        const json list = configValue("plugin_list");
        if (list.is_array())
            postGlobalEvent({{"name", "plugin_manager"}, {"plugin_list", list.dump()}},
                            isMainWindow);
        return nullptr;
    });
    setSyncHandler(ops::plugin_get_session_option, [](const Request &r) -> json {
        return pluginOption(r.text(0), r.text(1), r.text(2));
    });
    setSyncHandler(ops::plugin_get_shared_option, [](const Request &r) -> json {
        return pluginOption(r.text(0), std::string(), r.text(1));
    });
    setInlineHandler(ops::plugin_event, [](const Request &r) -> json {
        handlePluginEvent(r);
        return nullptr;
    });
}

} // namespace

int64_t versionToNumber(const std::string &version)
{
    int64_t number = 0;
    size_t pos = 0;
    for (int part = 0; part < kVersionParts; ++part) {
        int64_t value = 0;
        if (pos < version.size() && std::isdigit(static_cast<unsigned char>(version[pos]))) {
            while (pos < version.size() && std::isdigit(static_cast<unsigned char>(version[pos]))) {
                value = std::min<int64_t>(value * 10 + (version[pos] - '0'), kVersionPartBase - 1);
                ++pos;
            }
            // Whatever follows the digits of a part ("-beta") does not count.
            while (pos < version.size() && version[pos] != '.')
                ++pos;
            if (pos < version.size())
                ++pos;
        } else {
            pos = version.size(); // nothing numeric left: the remaining parts are 0
        }
        number = number * kVersionPartBase + value;
    }
    return number;
}

void installTraitHandlers()
{
    installTraits();
    installInstallPage();
    installPlugins();
    setSyncHandler(ops::translate,
                   [](const Request &r) -> json { return translated(r.text(0), r.text(1)); });
    setSyncHandler(ops::version_to_number,
                   [](const Request &r) -> json { return versionToNumber(r.text(0)); });
}

} // namespace lvsim
