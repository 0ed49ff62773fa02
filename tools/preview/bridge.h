// The bridge as a game runtime sees it: a library loaded by path whose
// exports are found by name and take and return reals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kLocations = 27;  // 3 depths x 3 heights x 3 columns

struct bridge_t {
    void* module = nullptr;
    std::string path;
    double (*init)() = nullptr;
    double (*release)() = nullptr;
    double (*update)(double frame_time_us) = nullptr;
    double (*get_num_devices)(double* count) = nullptr;
    double (*get_num_lights)(double device, double* count) = nullptr;
    double (*get_light_location)(double device, double light, double* xyz) = nullptr;
    double (*get_light_color)(double device, double light, double* rgba) = nullptr;

    void* symbol(const std::string& name) const;
};

// Loads the bridge and resolves the exports the preview always needs.
bool open_bridge(const std::string& path, bridge_t& bridge, std::string& error);
// The bridge that the same build placed in <program dir>/../<folder>
// ("lib" beside the stand-in, "runtimes/openrgb" beside the OpenRGB runtime).
std::string default_bridge_path(const std::string& folder);
std::string folder_of(const std::string& path);

// One light for each location: location cell (9 x depth + 3 x height +
// column, the light-mask bit) to a device and a light index. Where several
// devices have a light at a location, the lowest-numbered device's light
// stands for it: the bridge sets lights by location, so they agree unless a
// host sets one device's light alone.
struct light_map_t {
    int device_of_cell[kLocations];
    int light_of_cell[kLocations];
};

// Asks the runtime, through the bridge, which light of which device sits where.
bool map_lights(const bridge_t& bridge, light_map_t& map, std::string& error);

// The shown colour of each location as a word 0xBBRRGGBB (brightness on
// top); kNoLight where no light sits.
constexpr uint64_t kNoLight = UINT64_MAX;
void read_locations(const bridge_t& bridge, const light_map_t& map, uint64_t words[kLocations]);

// "front lower left" ... "rear upper right"
std::string location_name(int cell);
