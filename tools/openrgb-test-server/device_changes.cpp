/*
 * Applies colour, mode and size changes to a Device in place. The LED lists are flat and in zone
 * order, so a zone's LEDs are found by adding up the counts of the zones before it, and a resize
 * has to move every per-LED list along with leds_count. Nothing here takes a lock.
 */
#include <algorithm>

#include "device.h"

namespace orgb_server {

// With zones of 10, 20 and 5 LEDs, zone 2 starts at 30.
size_t zone_start(const Device& d, size_t zone) {
    size_t start = 0;
    for (size_t z = 0; z < zone && z < d.zones.size(); ++z) start += d.zones[z].leds_count;
    return start;
}

void set_colors(Device& d, size_t first, const std::vector<Colour>& colors) {
    for (size_t i = 0; i < colors.size() && first + i < d.colors.size(); ++i) d.colors[first + i] = colors[i];
}

bool set_custom_mode(Device& d) {
    for (const char* name : {"Direct", "Custom", "Static"}) {
        const auto found = std::find_if(d.modes.begin(), d.modes.end(), [&](const Mode& m) { return m.name == name; });
        if (found == d.modes.end()) continue;
        // The first name found decides: an unsuitable Direct ends the search, and Custom is not
        // tried.
        if (found->color_mode != 1 && found->color_mode != 2) return false;
        d.active_mode = static_cast<int32_t>(found - d.modes.begin());
        return true;
    }
    return false;
}

void resize_zone(Device& d, size_t zone, int32_t size) {
    // The index is not checked here; callers do that first.
    Zone& z = d.zones[zone];
    if (z.leds_min == z.leds_max) return;
    // Clamped in 64 bits because size is signed and the limits are not: -5 becomes leds_min.
    const int64_t wanted = std::clamp<int64_t>(size, z.leds_min, z.leds_max);
    const size_t count = static_cast<size_t>(wanted);
    const size_t start = zone_start(d, zone);
    const bool alt_per_led = !d.led_alt_names.empty() && d.led_alt_names.size() == d.led_names.size();
    const auto at = [&](auto& list, size_t i) { return list.begin() + static_cast<std::ptrdiff_t>(start + i); };
    if (count < z.leds_count) {
        d.led_names.erase(at(d.led_names, count), at(d.led_names, z.leds_count));
        d.colors.erase(at(d.colors, count), at(d.colors, z.leds_count));
        d.led_values.erase(at(d.led_values, count), at(d.led_values, z.leds_count));
        if (alt_per_led) d.led_alt_names.erase(at(d.led_alt_names, count), at(d.led_alt_names, z.leds_count));
    }
    // Growing from 3 to 5 inserts "Linear LED 3" and "Linear LED 4" before the next zone's LEDs.
    for (size_t i = z.leds_count; i < count; ++i) {
        d.led_names.insert(at(d.led_names, i), "Linear LED " + std::to_string(i));
        d.colors.insert(at(d.colors, i), 0);
        d.led_values.insert(at(d.led_values, i), 0);
        if (alt_per_led) d.led_alt_names.insert(at(d.led_alt_names, i), "");
    }
    z.leds_count = static_cast<uint32_t>(count);
}

}  // namespace orgb_server
