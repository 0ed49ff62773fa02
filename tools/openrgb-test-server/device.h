// The server's copy of a controller, its controller-data block and the
// changes that write packets make to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire.h"

namespace orgb_server {

// Colours are kept as the four wire bytes read little-endian, so the fourth
// byte a client writes is echoed back unchanged.
using Colour = uint32_t;

struct Mode {
    std::string name;
    int32_t value = 0;
    uint32_t flags = 0, speed_min = 0, speed_max = 0, brightness_min = 0, brightness_max = 0;
    uint32_t colors_min = 0, colors_max = 0, speed = 0, brightness = 0, direction = 0, color_mode = 0;
    std::vector<Colour> colors;
};

struct Segment {
    std::string name;
    int32_t type = 0;
    uint32_t start = 0, count = 0;
    // From protocol 6 on: an optional matrix and flags.
    uint32_t rows = 0, columns = 0;
    std::vector<uint32_t> cells;
    uint32_t flags = 0;
};

struct Zone {
    std::string name;
    int32_t type = 0;
    uint32_t leds_min = 0, leds_max = 0, leds_count = 0;
    uint32_t rows = 0, columns = 0;
    std::vector<uint32_t> cells;  // rows x columns, row by row; empty: no matrix
    std::vector<Segment> segments;
    uint32_t flags = 0;
    std::string display_name;  // protocol 6; no zone modes here, so none is active
};

struct Device {
    int32_t type = 0;
    std::string name, vendor, description, version, serial, location;
    int32_t active_mode = 0;
    std::vector<Mode> modes;
    std::vector<Zone> zones;
    std::vector<std::string> led_names;  // one per LED, in zone order
    std::vector<uint32_t> led_values;    // one per LED, device-specific; 0 unless asked otherwise
    std::vector<Colour> colors;          // one per LED
    std::vector<std::string> led_alt_names;
    uint32_t controller_flags = 0;
    std::string display_name, configuration;  // protocol 6; configuration is JSON text
    uint32_t id = 0;                          // protocol 6: never reused, new on every rebuild
};

// The controller-data payload laid out for protocol `version`.
Bytes controller_block(const Device& d, uint32_t version);

// A mode block laid out for `version`; check r.ok for a short one.
Mode read_mode(Reader& r, uint32_t version);
Segment read_segment(Reader& r, uint32_t version);

// Index of the zone's first LED in the device's LED list.
size_t zone_start(const Device& d, size_t zone);
// Writes colours from LED `first` on, dropping those past the last LED.
void set_colors(Device& d, size_t first, const std::vector<Colour>& colors);
// Direct, else Custom, else Static, if that mode takes per-LED or
// mode-specific colours; otherwise nothing changes and false comes back.
bool set_custom_mode(Device& d);
// Clamps to the zone's range; a fixed-size zone stays as it is.
void resize_zone(Device& d, size_t zone, int32_t size);

}  // namespace orgb_server
