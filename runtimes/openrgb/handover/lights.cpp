/*
 * Works out what a light shows at one moment from its state and the time since it was set. No
 * state is kept between calls, and `moving` is raised but never cleared, so one flag can gather
 * several lights.
 */
#include "handover/lights.h"

namespace orgb {

namespace {

uint8_t blend(uint8_t from, uint8_t to, uint64_t part, uint64_t whole) {
    // Signed, so that a falling value works: 200 to 100 at a quarter of the way gives 175.
    return static_cast<uint8_t>(from + (static_cast<int64_t>(to) - from) * static_cast<int64_t>(part) /
                                           static_cast<int64_t>(whole));
}

}  // namespace

color_t appearance(const light_state_t& light, uint64_t now_us, uint32_t timing_ms, bool& moving) {
    const uint64_t period = static_cast<uint64_t>(timing_ms != 0 ? timing_ms : kDefaultPeriodMs) * 1000;
    // A start later than now_us counts as no time passed; the unsigned difference would wrap.
    const uint64_t elapsed = now_us > light.since_us ? now_us - light.since_us : 0;
    color_t shown = light.first;
    if (light.action == kActionPulse) {
        const uint64_t phase = elapsed % period;
        // Full at both ends and dark halfway: a quarter into the period, the level is half of it.
        const uint64_t level = phase * 2 < period ? period - phase * 2 : phase * 2 - period;
        shown.brightness = static_cast<uint8_t>(light.first.brightness * level / period);
        moving = moving || light.first.brightness != 0;
    } else if (light.action == kActionMorph) {
        const uint64_t part = elapsed < period ? elapsed : period;
        shown.red = blend(light.first.red, light.second.red, part, period);
        shown.green = blend(light.first.green, light.second.green, part, period);
        shown.blue = blend(light.first.blue, light.second.blue, part, period);
        shown.brightness = blend(light.first.brightness, light.second.brightness, part, period);
        moving = moving || elapsed < period;
    }
    return shown;
}

}  // namespace orgb
