// Shared pieces of the binding tests: the bridge's exports resolved by name,
// the runtime's entry-point names in lookup order, and the log as lines.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "entry_point_names.h"
#include "host.h"

namespace lfxb_test {

using status_fn = double (*)();
using numbers_fn = double (*)(double*);
using device_description_fn = double (*)(double, char*, double, double*);
using device_numbers_fn = double (*)(double, double*);
using light_description_fn = double (*)(double, double, char*, double);
using light_values_fn = double (*)(double, double, double*);
using set_color_fn = double (*)(double, double, const double*);
using light_fn = double (*)(double, double);
using action_color_fn = double (*)(double, double, double, const double*);
using action_color_ex_fn = double (*)(double, double, double, double);
using timing_fn = double (*)(double);

// The binding's exports of one loaded bridge.
struct exports {
    status_fn initialize, release, reset, update, update_default;
    numbers_fn get_num_devices;
    device_description_fn get_device_description;
    device_numbers_fn get_num_lights;
    light_description_fn get_light_description;
    light_values_fn get_light_location, get_light_color;
    set_color_fn set_light_color;
    light_fn light;
    action_color_fn set_light_action_color, set_light_action_color_ex;
    action_color_ex_fn action_color_ex;
    timing_fn set_timing;

    explicit exports(const lfxb_test::library& bridge)
        : initialize(bridge.get<status_fn>("KV_LFX_Initialize")),
          release(bridge.get<status_fn>("KV_LFX_Release")),
          reset(bridge.get<status_fn>("KV_LFX_Reset")),
          update(bridge.get<status_fn>("KV_LFX_Update")),
          update_default(bridge.get<status_fn>("KV_LFX_UpdateDefault")),
          get_num_devices(bridge.get<numbers_fn>("KV_LFX_GetNumDevices")),
          get_device_description(bridge.get<device_description_fn>("KV_LFX_GetDeviceDescription")),
          get_num_lights(bridge.get<device_numbers_fn>("KV_LFX_GetNumLights")),
          get_light_description(bridge.get<light_description_fn>("KV_LFX_GetLightDescription")),
          get_light_location(bridge.get<light_values_fn>("KV_LFX_GetLightLocation")),
          get_light_color(bridge.get<light_values_fn>("KV_LFX_GetLightColor")),
          set_light_color(bridge.get<set_color_fn>("KV_LFX_SetLightColor")),
          light(bridge.get<light_fn>("KV_LFX_Light")),
          set_light_action_color(bridge.get<action_color_fn>("KV_LFX_SetLightActionColor")),
          set_light_action_color_ex(bridge.get<action_color_fn>("KV_LFX_SetLightActionColorEx")),
          action_color_ex(bridge.get<action_color_ex_fn>("KV_LFX_ActionColorEx")),
          set_timing(bridge.get<timing_fn>("KV_LFX_SetTiming")) {}

    bool complete() const {
        return initialize && release && reset && update && update_default && get_num_devices &&
               get_device_description && get_num_lights && get_light_description && get_light_location &&
               get_light_color && set_light_color && light && set_light_action_color && set_light_action_color_ex &&
               action_color_ex && set_timing;
    }
};

// One call of each of the 15 pass-throughs, with valid arguments and buffers.
inline std::vector<std::pair<std::string, std::function<double(const exports&)>>> every_passthrough() {
    static double values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    static char text[64];
    return {
        {"KV_LFX_Reset", [](const exports& e) { return e.reset(); }},
        {"KV_LFX_Update", [](const exports& e) { return e.update(); }},
        {"KV_LFX_UpdateDefault", [](const exports& e) { return e.update_default(); }},
        {"KV_LFX_GetNumDevices", [](const exports& e) { return e.get_num_devices(values); }},
        {"KV_LFX_GetDeviceDescription",
         [](const exports& e) { return e.get_device_description(0, text, sizeof text, values); }},
        {"KV_LFX_GetNumLights", [](const exports& e) { return e.get_num_lights(0, values); }},
        {"KV_LFX_GetLightDescription",
         [](const exports& e) { return e.get_light_description(0, 0, text, sizeof text); }},
        {"KV_LFX_GetLightLocation", [](const exports& e) { return e.get_light_location(0, 0, values); }},
        {"KV_LFX_GetLightColor", [](const exports& e) { return e.get_light_color(0, 0, values); }},
        {"KV_LFX_SetLightColor", [](const exports& e) { return e.set_light_color(0, 0, values); }},
        {"KV_LFX_Light", [](const exports& e) { return e.light(1, 0xFF0000FF); }},
        {"KV_LFX_SetLightActionColor", [](const exports& e) { return e.set_light_action_color(0, 0, 1, values); }},
        {"KV_LFX_SetLightActionColorEx", [](const exports& e) { return e.set_light_action_color_ex(0, 0, 1, values); }},
        {"KV_LFX_ActionColorEx", [](const exports& e) { return e.action_color_ex(1, 1, 2, 3); }},
        {"KV_LFX_SetTiming", [](const exports& e) { return e.set_timing(100); }},
    };
}

// The runtime's entry points in the order the bridge looks them up.
inline const std::vector<std::string>& entry_points() {
    static const std::vector<std::string> names(lfxb_test::entry_point_names(),
                                                lfxb_test::entry_point_names() + lfxb_test::kEntryPointCount);
    return names;
}

constexpr const char* kFoundSystem = "[CALL] Found LightFx at System32 directory";
constexpr const char* kTryLocal = "[CALL] Did not found LightFx at System32, trying to use the local dir";
constexpr const char* kLoadFailed = "[CALL] Failed to load DLL";

// The lines an initialisation logs: the path line, then one lookup line per
// entry point up to `failing` (which also gets its failure line), or all 18.
inline std::vector<std::string> initialize_lines(const std::string& path_line, const std::string& failing = "") {
    std::vector<std::string> lines = {path_line};
    for (const std::string& name : entry_points()) {
        lines.push_back("[CALL] GetProcAdress: " + name);
        if (name == failing) {
            lines.push_back("[CALL] GetProcAdress " + name + " failed");
            break;
        }
    }
    return lines;
}

inline std::string log_path(const std::string& desktop) { return lfxb_test::join(desktop, "LFX2_Test_Dummy_Log.txt"); }

// The log's lines without their line ends; a last line without one is kept
// with a marker so that a missing line end shows in the comparison.
inline std::vector<std::string> log_lines(const std::string& desktop) {
    const std::string text = lfxb_test::read_file(log_path(desktop));
    const std::string end = lfxb_test::text_line_end();
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t found; (found = text.find(end, start)) != std::string::npos; start = found + end.size())
        lines.push_back(text.substr(start, found - start));
    if (start < text.size()) lines.push_back(text.substr(start) + "<no line end>");
    return lines;
}

// Process-wide settings a test changes (implemented per platform).
bool set_current_dir(const std::string& folder);
// PATH with `folder` first on Windows; on POSIX PATH as it is (not a library search path).
std::optional<std::string> program_path_with(const std::string& folder);
bool make_read_only(const std::string& path);
// The runtime's fixed system path, which these tests expect to hold nothing.
std::string system_runtime_path();
// True while some part of the process holds the library of that path loaded.
bool module_loaded(const std::string& path);

}  // namespace lfxb_test
