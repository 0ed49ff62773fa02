/*
 * Connects the preview to a lighting bridge and turns what the bridge reports into a fixed grid of
 * 27 locations. open_bridge must succeed first, as it fills the function pointers that the rest
 * call. map_lights then picks one light for each location, and read_locations uses that map to
 * fetch the colours, so the devices are searched once and not on each read. Error texts are
 * written for the user and name the path, export or status concerned.
 */
#include "bridge.h"

#include "host_platform.h"

void* bridge_t::symbol(const std::string& name) const { return host_platform::find_symbol(module, name.c_str()); }

// Accepts both slashes. A bare file name gives ".", so that appending "/" and a name still yields
// a relative path.
std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string default_bridge_path(const std::string& folder) {
    return host_platform::program_dir() + "/../" + folder + "/" + host_platform::bridge_file_name();
}

namespace {

// Fn is deduced from the member passed in, so the address is cast to the type declared in
// bridge_t. The export must really have that signature, as nothing checks it at run time.
template <typename Fn>
bool resolve(const bridge_t& bridge, const char* name, Fn& fn, std::string& error) {
    fn = reinterpret_cast<Fn>(bridge.symbol(name));
    if (fn == nullptr) error = "the bridge " + bridge.path + " has no export " + name;
    return fn != nullptr;
}

}  // namespace

bool open_bridge(const std::string& path, bridge_t& bridge, std::string& error) {
    bridge.path = path;
    std::string reason;
    bridge.module = host_platform::load_library(path, reason);
    if (bridge.module == nullptr) {
        error = "cannot load the bridge " + path + ": " + reason;
        return false;
    }
    // The chain stops at the first missing export, so the error names that one and later pointers
    // stay unresolved. Use the bridge's functions only after a true result.
    return resolve(bridge, "alienfx_init", bridge.init, error) &&
           resolve(bridge, "alienfx_release", bridge.release, error) &&
           resolve(bridge, "alienfx_update", bridge.update, error) &&
           resolve(bridge, "KV_LFX_GetNumDevices", bridge.get_num_devices, error) &&
           resolve(bridge, "KV_LFX_GetNumLights", bridge.get_num_lights, error) &&
           resolve(bridge, "KV_LFX_GetLightLocation", bridge.get_light_location, error) &&
           resolve(bridge, "KV_LFX_GetLightColor", bridge.get_light_color, error);
}

bool map_lights(const bridge_t& bridge, light_map_t& map, std::string& error) {
    // -1 marks a free cell. Everything is cleared first, because the search below fills only free
    // cells and read_locations takes a negative light as none.
    for (int cell = 0; cell < kLocations; ++cell) map.device_of_cell[cell] = map.light_of_cell[cell] = -1;
    double devices = 0;
    double status = bridge.get_num_devices(&devices);
    if (status != 0 || devices < 1) {
        error = "the runtime reports no device (KV_LFX_GetNumDevices: status " + std::to_string(status) + ", " +
                std::to_string(devices) + " devices)";
        return false;
    }
    // The cap is applied before the conversion, so a huge count cannot overflow the int.
    const int device_count = devices < 1024 ? static_cast<int>(devices) : 1024;
    for (int device = 0; device < device_count; ++device) {
        // A device without lights (the OpenRGB runtime's for a device kept
        // dark, status 4) has nothing to show; the others still do.
        double lights = 0;
        if (bridge.get_num_lights(device, &lights) != 0) continue;
        // Lights at a location outside the 3x3x3 grid, or at one an earlier
        // light already holds, have no place in the view and are left out.
        for (int light = 0; light < lights && light < 1024; ++light) {
            // Starts outside the grid, so a call that succeeds without filling in a position does
            // not put the light in cell 0.
            double xyz[3] = {-1, -1, -1};
            if (bridge.get_light_location(device, light, xyz) != 0) continue;
            const int column = static_cast<int>(xyz[0]), height = static_cast<int>(xyz[1]),
                      depth = static_cast<int>(xyz[2]);
            if (column < 0 || column > 2 || height < 0 || height > 2 || depth < 0 || depth > 2) continue;
            // Depth 2, height 1, column 0 gives 18 + 3 + 0 = 21, which location_name turns back
            // into "rear middle left".
            const int cell = 9 * depth + 3 * height + column;
            // Devices are visited in ascending order and a taken cell is kept, so the
            // lowest-numbered device wins.
            if (map.device_of_cell[cell] < 0) {
                map.device_of_cell[cell] = device;
                map.light_of_cell[cell] = light;
            }
        }
    }
    return true;
}

// Needs a map filled by map_lights. A dark light reads as 0, which stays distinct from kNoLight.
void read_locations(const bridge_t& bridge, const light_map_t& map, uint64_t words[kLocations]) {
    for (int cell = 0; cell < kLocations; ++cell) {
        const int light = map.light_of_cell[cell];
        if (light < 0) {
            words[cell] = kNoLight;
            continue;
        }
        double rgba[4] = {0, 0, 0, 0};
        bridge.get_light_color(map.device_of_cell[cell], light, rgba);
        const auto byte = [](double value) { return static_cast<uint64_t>(static_cast<uint8_t>(value)); };
        // The bridge gives red, green, blue, brightness; the word puts brightness on top. {255,
        // 128, 0, 100} becomes 0x64FF8000. Four bytes fill only the low 32 bits, so no colour can
        // equal kNoLight.
        words[cell] = byte(rgba[3]) << 24 | byte(rgba[0]) << 16 | byte(rgba[1]) << 8 | byte(rgba[2]);
    }
}

// Undoes the cell formula, so the cell must be 0 to 26: for 21, 21 / 9 = 2, 21 / 3 % 3 = 1 and 21
// % 3 = 0.
std::string location_name(int cell) {
    static const char* const depth[] = {"front", "middle", "rear"};
    static const char* const height[] = {"lower", "middle", "upper"};
    static const char* const column[] = {"left", "centre", "right"};
    return std::string(depth[cell / 9]) + " " + height[cell / 3 % 3] + " " + column[cell % 3];
}
