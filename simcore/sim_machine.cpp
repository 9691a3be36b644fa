// The local machine as the core sees it: screens, cursor, input sources, audio, printers,
// rendering, keyboard and voice devices. Everything comes from the configuration with the
// defaults of an ordinary one-screen desktop.
//
// The system cursor is kept as an operating system keeps it: a position ("machine": {"cursor":
// [x, y]} at the start, else the middle of the first display) and an optional confinement
// rectangle. A confinement takes the cursor into the rectangle (right and bottom excluded), and a
// warp into a confinement stops at its edge. A confinement without area is refused. Both
// operations fail, changing nothing, as often as "failures" says ("main_clip_cursor",
// "main_set_cursor_position"). lvsim_machine_cursor reads the state.
//
// The local keyboard's layout type is a local option of the persisted store.

#include "generated_operations.h"
#include "sim_config.h"
#include "sim_core.h"
#include "sim_dispatch.h"
#include "sim_options.h"
#include "sim_session.h"
#include "sim_subsystems.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace lvsim {

namespace ops = lv::ops;

namespace {

constexpr const char *kDefaultInputSource = "Input source 1";

constexpr const char *kKbLayoutTypeKey = "kb_layout_type";

std::mutex g_machineMutex;
std::string g_inputSource;
std::string g_voiceDevice[2]; // [0] session side, [1] connection manager

struct Clip
{
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
};

struct Cursor
{
    std::optional<std::pair<int64_t, int64_t>> position; // none until first used
    std::optional<Clip> clip;
};

Cursor g_cursor; // under g_machineMutex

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

std::pair<int64_t, int64_t> startPosition()
{
    const json configured = machine("cursor", nullptr);
    if (configured.is_array() && configured.size() == 2 && configured[0].is_number_integer() &&
        configured[1].is_number_integer())
        return {configured[0].get<int64_t>(), configured[1].get<int64_t>()};
    const json displays = machine("displays", nullptr);
    if (displays.is_array() && !displays.empty() && displays[0].is_object()) {
        const json &d = displays[0];
        auto number = [&](const char *key) {
            return d.value(key, json()).is_number_integer() ? d.value(key, int64_t(0)) : int64_t(0);
        };
        return {number("x") + number("w") / 2, number("y") + number("h") / 2};
    }
    return {960, 540};
}

// The cursor's position, placed at its start on first use. Under g_machineMutex.
std::pair<int64_t, int64_t> &cursorPosition()
{
    if (!g_cursor.position)
        g_cursor.position = startPosition();
    return *g_cursor.position;
}

// Keeps a point inside the confinement, whose right and bottom edges lie outside it.
std::pair<int64_t, int64_t> confined(std::pair<int64_t, int64_t> point, const Clip &clip)
{
    return {std::clamp(point.first, clip.left, clip.right - 1),
            std::clamp(point.second, clip.top, clip.bottom - 1)};
}

json clipCursor(const Request &r)
{
    if (takeFailure("main_clip_cursor"))
        return false;
    std::lock_guard lock(g_machineMutex);
    if (!boolArg(r, 4)) {
        g_cursor.clip.reset();
        return true;
    }
    const Clip clip{intArg(r, 0), intArg(r, 1), intArg(r, 2), intArg(r, 3)};
    if (clip.right <= clip.left || clip.bottom <= clip.top)
        return false;
    g_cursor.clip = clip;
    cursorPosition() = confined(cursorPosition(), clip);
    return true;
}

json setCursorPosition(const Request &r)
{
    if (takeFailure("main_set_cursor_position"))
        return false;
    std::lock_guard lock(g_machineMutex);
    std::pair<int64_t, int64_t> target{intArg(r, 0), intArg(r, 1)};
    if (g_cursor.clip)
        target = confined(target, *g_cursor.clip);
    cursorPosition() = target;
    return true;
}

std::string kbLayoutType()
{
    const std::string stored = optionText(doc::kLocalOptions, kKbLayoutTypeKey);
    return stored.empty() ? machineText(kKbLayoutTypeKey, "") : stored;
}

json machineCursorState()
{
    std::lock_guard lock(g_machineMutex);
    const auto [x, y] = cursorPosition();
    json clip = nullptr;
    if (g_cursor.clip)
        clip = {{"left", g_cursor.clip->left},
                {"top", g_cursor.clip->top},
                {"right", g_cursor.clip->right},
                {"bottom", g_cursor.clip->bottom}};
    return {{"x", x}, {"y", y}, {"clip", clip}};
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
    setSyncHandler(ops::main_clip_cursor, clipCursor);
    setSyncHandler(ops::main_set_cursor_position, setCursorPosition);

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

    setSyncHandler(ops::get_local_kb_layout_type,
                   [](const Request &) -> json { return kbLayoutType(); });
    setInlineHandler(ops::set_local_kb_layout_type, [](const Request &r) -> json {
        setOptionText(doc::kLocalOptions, kKbLayoutTypeKey, r.text(0));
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
        g_cursor = Cursor();
        g_voiceDevice[0].clear();
        g_voiceDevice[1].clear();
    });
}

} // namespace lvsim

extern "C" {

// The system cursor as the simulated machine holds it, as a JSON text to be freed with
// lvsim_free: {"x", "y", "clip": {"left", "top", "right", "bottom"} or null}.
LVSIM_EXPORT char *lvsim_machine_cursor(void)
{
    const std::string text = lvsim::machineCursorState().dump();
    char *out = static_cast<char *>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

} // extern "C"
