// The local machine as the core sees it: screens, cursor, input sources, audio, printers,
// rendering, keyboard and voice devices. Everything comes from the configuration with the
// defaults of an ordinary one-screen desktop; the cursor clip and warp fail as often as
// "failures" says ("main_clip_cursor", "main_set_cursor_position").

#include "generated_operations.h"
#include "sim_config.h"
#include "sim_core.h"
#include "sim_subsystems.h"

#include <mutex>

namespace lvsim {

namespace ops = lv::ops;

namespace {

constexpr const char *kDefaultInputSource = "Input source 1";

std::mutex g_machineMutex;
std::string g_inputSource;
std::string g_kbLayoutType;
std::string g_voiceDevice[2]; // [0] session side, [1] connection manager

json machine(const std::string &key, const json &fallback)
{
    return configEntry("machine", key, fallback);
}

std::string machineText(const std::string &key, const std::string &fallback)
{
    const json v = machine(key, fallback);
    return v.is_string() ? v.get<std::string>() : fallback;
}

bool machineFlag(const std::string &key, bool fallback)
{
    const json v = machine(key, fallback);
    return v.is_boolean() ? v.get<bool>() : fallback;
}

// Lists travel as JSON text; "" stands for none.
json listText(const std::string &key, const json &fallback)
{
    const json v = machine(key, fallback);
    return v.is_array() ? v.dump() : std::string();
}

} // namespace

void installMachineHandlers()
{
    setSyncHandler(ops::main_get_displays, [](const Request &) -> json {
        return listText("displays", json::parse(R"([{"x":0,"y":0,"w":1920,"h":1080}])"));
    });
    setSyncHandler(ops::main_current_is_wayland,
                   [](const Request &) -> json { return machineFlag("wayland", false); });
    setSyncHandler(ops::main_get_main_display, [](const Request &) -> json {
        const json v = machine("main_display", json{{"w", 1920}, {"h", 1080}});
        return v.is_object() ? v.dump() : std::string();
    });
    setSyncHandler(ops::main_clip_cursor,
                   [](const Request &) -> json { return !takeFailure("main_clip_cursor"); });
    setSyncHandler(ops::main_set_cursor_position, [](const Request &) -> json {
        return !takeFailure("main_set_cursor_position");
    });

    setSyncHandler(ops::main_get_input_source, [](const Request &) -> json {
        std::lock_guard lock(g_machineMutex);
        return g_inputSource.empty() ? machineText("input_source", kDefaultInputSource)
                                     : g_inputSource;
    });
    setInlineHandler(ops::main_set_input_source, [](const Request &r) -> json {
        std::lock_guard lock(g_machineMutex);
        g_inputSource = r.text(1);
        return nullptr;
    });
    setSyncHandler(ops::main_supported_input_source, [](const Request &) -> json {
        return listText("input_sources", json::parse(R"([["Input source 1","input_source_1_tip"],
                                                        ["Input source 2","input_source_2_tip"]])"));
    });

    setSyncHandler(ops::main_audio_support_loopback,
                   [](const Request &) -> json { return machineFlag("audio_loopback", true); });
    setInlineHandler(ops::main_get_sound_inputs, [](const Request &) -> json {
        const json v = machine("sound_inputs", json::array({"Built-in Microphone"}));
        json names = json::array();
        if (v.is_array())
            for (const auto &n : v)
                if (n.is_string())
                    names.push_back(n);
        return names;
    });
    setSyncHandler(ops::main_get_printer_names,
                   [](const Request &) -> json { return listText("printers", json::array()); });
    setSyncHandler(ops::main_has_gpu_texture_render, [](const Request &) -> json {
        return machineFlag("gpu_texture_render", false);
    });
    setSyncHandler(ops::main_get_use_texture_render, [](const Request &) -> json {
        return machineFlag("use_texture_render", false);
    });
    setSyncHandler(ops::main_has_file_clipboard,
                   [](const Request &) -> json { return machineFlag("file_clipboard", false); });
    setSyncHandler(ops::get_double_click_time, [](const Request &) -> json {
        const json v = machine("double_click_time", 500);
        return v.is_number_integer() ? v.get<int>() : 500;
    });

    setSyncHandler(ops::get_local_kb_layout_type, [](const Request &) -> json {
        std::lock_guard lock(g_machineMutex);
        return g_kbLayoutType.empty() ? machineText("kb_layout_type", "ANSI") : g_kbLayoutType;
    });
    setInlineHandler(ops::set_local_kb_layout_type, [](const Request &r) -> json {
        std::lock_guard lock(g_machineMutex);
        g_kbLayoutType = r.text(0);
        return nullptr;
    });
    setInlineHandler(ops::get_voice_call_input_device, [](const Request &r) -> json {
        const bool cm = !r.args.empty() && r.args[0].is_boolean() && r.args[0].get<bool>();
        std::lock_guard lock(g_machineMutex);
        return g_voiceDevice[cm ? 1 : 0];
    });
    setInlineHandler(ops::set_voice_call_input_device, [](const Request &r) -> json {
        const bool cm = !r.args.empty() && r.args[0].is_boolean() && r.args[0].get<bool>();
        std::lock_guard lock(g_machineMutex);
        g_voiceDevice[cm ? 1 : 0] = r.text(1);
        return nullptr;
    });

    onReset([] {
        std::lock_guard lock(g_machineMutex);
        g_inputSource.clear();
        g_kbLayoutType.clear();
        g_voiceDevice[0].clear();
        g_voiceDevice[1].clear();
    });
}

} // namespace lvsim
