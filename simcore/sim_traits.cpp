// The build's fixed traits, the install page's operations (recorded, never installing anything),
// plug-in options and events, interface-text translation and version numbers.

#include "sim_traits.h"
#include "generated_operations.h"
#include "sim_config.h"
#include "sim_core.h"
#include "sim_global_events.h"
#include "sim_options.h"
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

// The English texts of the keys the program translates that are not readable text themselves.
// Configured translations win; a name that is neither is answered unchanged, as a core does.
const std::map<std::string, std::string> &englishTexts()
{
    static const std::map<std::string, std::string> texts{
        {"display_is_plugged_out_msg",
         "The display was unplugged; the session switches to another display."},
        {"dont-show-again-tip", "Do not show this again"},
        {"elevation_username_tip", "Enter a user name, or domain\\user name"},
        {"enter-2fa-title", "Two-factor authentication"},
        {"login_linux_tip",
         "Sign in to an account of the remote Linux machine to start its desktop "
         "session."},
        {"not_close_tcp_tip", "Keep this window open while you use the forwarded ports"},
        {"note-at-conn-end-tip", "Ask for a note when a connection ends"},
        {"os_account_desk_tip", "This account signs in to the remote system and starts its desktop "
                                "session when nobody is signed in."},
        {"preset_password_warning",
         "This build comes with a preset password: whoever knows it can take full control of "
         "this device. If you did not expect that, remove the program now."},
        {"print-incoming-job-confirm-tip",
         "The remote side sent a print job. Print it on this computer?"},
        {"rel-mouse-exit-{Ctrl+Alt}-tip", "Press Ctrl+Alt to leave relative mouse mode"},
        {"rel-mouse-permission-lost-tip",
         "The keyboard permission was withdrawn, so relative mouse mode is off."},
        {"relay_hint_tip", "A direct connection may not be possible; try connecting through the "
                           "relay. To use the relay from the first attempt, add \"/r\" to the ID."},
        {"remember_account_tip", "Remember this account"},
        {"resolution_custom_tip", "Custom resolution"},
        {"resolution_fit_local_tip", "Fit local resolution"},
        {"resolution_original_tip", "Original resolution"},
        {"request_elevation_tip",
         "If someone is at the remote computer, you can also ask for elevation."},
        {"save-settings-tip", "Remember these settings"},
        {"screenshot-action-tip", "What should happen with the screenshot?"},
        {"still_click_uac_tip",
         "The remote user still has to confirm the UAC prompt of the program."},
        {"terminal-admin-login-tip",
         "Enter the user name and password of an administrator of the remote computer."},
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
    // install_install_me and install_run_without_install keep the default: recorded, answered.
}

void installPlugins()
{
    setInlineHandler(ops::plugin_sync_ui, [](const Request &r) -> json {
        const std::string syncTo = r.text(0);
        const json descriptions = configEntry("plugin_ui", syncTo, json::array());
        if (!descriptions.is_array())
            return nullptr;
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
        return nullptr;
    });
    setInlineHandler(ops::plugin_list_reload, [](const Request &) -> json {
        const json list = configValue("plugin_list");
        if (list.is_array())
            postGlobalEvent({{"name", "plugin_manager"}, {"plugin_list", list.dump()}},
                            isMainWindow);
        return nullptr;
    });
    // Option values: "plugin_options": {id: {"shared": {key: v}, "peers": {peer: {key: v}}}}.
    setSyncHandler(ops::plugin_get_session_option, [](const Request &r) -> json {
        const json plugin = objectAt(configValue("plugin_options"), r.text(0));
        return stringOrNull(
            objectAt(objectAt(plugin, "peers"), r.text(1)).value(r.text(2), json()));
    });
    setSyncHandler(ops::plugin_get_shared_option, [](const Request &r) -> json {
        const json plugin = objectAt(configValue("plugin_options"), r.text(0));
        return stringOrNull(objectAt(plugin, "shared").value(r.text(1), json()));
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
