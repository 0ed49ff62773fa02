/*
 * Builds the served devices from a JSON file. load_devices picks the device list, and device_from,
 * zone_from and mode_from each turn one object into its struct. Missing optional fields take
 * defaults, while missing required ones and sizes that disagree throw; load_devices catches these
 * and turns them into its error message.
 */
#include "device_json.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace orgb_server {

namespace {

using nlohmann::json;

// Only the name is required. A key that is present with a value of the wrong kind still throws
// instead of taking the default.
Mode mode_from(const json& j) {
    Mode m;
    m.name = j.at("name").get<std::string>();
    m.value = j.value("value", 0);
    m.flags = j.value("flags", 0u);
    m.speed_min = j.value("speed_min", 0u);
    m.speed_max = j.value("speed_max", 0u);
    m.brightness_min = j.value("brightness_min", 0u);
    m.brightness_max = j.value("brightness_max", 0u);
    m.colors_min = j.value("colors_min", 0u);
    m.colors_max = j.value("colors_max", 0u);
    m.speed = j.value("speed", 0u);
    m.brightness = j.value("brightness", 0u);
    m.direction = j.value("direction", 0u);
    m.color_mode = j.value("color_mode", 0u);
    m.colors = j.value("colors", std::vector<Colour>{});
    return m;
}

Zone zone_from(const json& j) {
    Zone z;
    z.name = j.at("name").get<std::string>();
    z.type = j.value("type", 0);
    z.leds_min = j.value("leds_min", 0u);
    z.leds_max = j.value("leds_max", 0u);
    z.leds_count = j.at("leds_count").get<uint32_t>();
    z.flags = j.value("flags", 0u);
    z.display_name = j.value("display_name", "");
    // A matrix that is absent or null leaves cells empty, which the rest of the server takes as no
    // matrix.
    const json matrix = j.value("matrix", json());
    if (matrix.is_object()) {
        z.rows = matrix.at("rows").get<uint32_t>();
        z.columns = matrix.at("columns").get<uint32_t>();
        // Cells are read as signed 64-bit numbers and then cut to 32 bits, so a file may write -1
        // for 0xFFFFFFFF.
        for (const json& row : matrix.at("map"))
            for (const json& cell : row) z.cells.push_back(static_cast<uint32_t>(cell.get<int64_t>()));
        // The nested rows were flattened above, so only the total is compared: 2 rows of 3 columns
        // need 6 cells.
        if (z.cells.size() != static_cast<size_t>(z.rows) * z.columns) throw std::runtime_error("matrix size");
    }
    for (const json& s : j.value("segments", json::array())) {
        Segment segment;
        segment.name = s.at("name").get<std::string>();
        segment.type = s.value("type", 0);
        segment.start = s.value("start", 0u);
        segment.count = s.value("count", 0u);
        segment.flags = s.value("flags", 0u);
        z.segments.push_back(std::move(segment));
    }
    return z;
}

Device device_from(const json& j) {
    Device d;
    d.type = j.value("type", 0);
    d.name = j.at("name").get<std::string>();
    d.vendor = j.value("vendor", "");
    d.description = j.value("description", "");
    d.version = j.value("version", "");
    d.serial = j.value("serial", "");
    d.location = j.value("location", "");
    d.active_mode = j.value("active_mode", 0);
    for (const json& m : j.value("modes", json::array())) d.modes.push_back(mode_from(m));
    size_t leds = 0;
    for (const json& z : j.value("zones", json::array())) {
        d.zones.push_back(zone_from(z));
        leds += d.zones.back().leds_count;
    }
    d.led_names = j.value("led_names", std::vector<std::string>{});
    // The zones' counts decide how many LEDs there are: zones of 10 and 20 need exactly 30 names.
    // zone_start and resize_zone index the LED lists by these counts and rely on the match.
    if (d.led_names.size() != leds) throw std::runtime_error("device " + d.name + ": led_names do not match the zones");
    d.colors.assign(leds, 0);
    d.led_values.assign(leds, 0);
    // This list may have any length; resize_zone keeps it in step only when it has one name per
    // LED.
    d.led_alt_names = j.value("led_alt_names", std::vector<std::string>{});
    d.controller_flags = j.value("controller_flags", 0u);
    d.display_name = j.value("display_name", "");
    d.configuration = j.value("configuration", "");
    return d;
}

}  // namespace

bool load_devices(const std::string& path, const std::string& personality, std::vector<Device>& out,
                  std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    try {
        const json all = json::parse(in);
        // Both branches are const objects, so this binds to part of `all` without a copy. A
        // personality missing from "versions" throws and ends in the handler below.
        const json& set = all.contains("versions") ? all.at("versions").at(personality) : all;
        // Devices are appended as they are parsed, so after a failure `out` may hold the ones
        // before the bad entry; use it only when true comes back.
        for (const json& d : set.at("devices")) out.push_back(device_from(d));
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return false;
    }
    return true;
}

}  // namespace orgb_server
