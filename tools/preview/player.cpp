#include "player.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "host_platform.h"

namespace {

// splitmix64: the preview's own generator, so that jitter never draws from
// the C run-time generator that the bridge's bonus effect uses.
uint64_t next_random(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double uniform_signed(uint64_t& state) {
    return static_cast<double>(next_random(state) >> 11) / 4503599627370496.0 - 1;
}

}  // namespace

bool play(const bridge_t& bridge, const light_map_t& map, const scenario_t& scenario, const play_options_t& options,
          sim_advance_clock_t advance_clock, const std::function<void(const frame_t&)>& on_frame) {
    const double nominal_us = 1e6 / options.fps;
    const double end_us = options.end_seconds * 1e6;
    uint64_t random_state = options.jitter_seed;
    const auto started = std::chrono::steady_clock::now();
    size_t next_event = 0;
    double time_us = 0;
    for (int index = 0; time_us < end_us - 0.5; ++index) {
        if (host_platform::interrupted()) return false;
        frame_t frame;
        frame.index = index;
        frame.time_us = time_us;
        frame.frame_us = nominal_us;
        if (options.jitter > 0) frame.frame_us = nominal_us * (1 + options.jitter * uniform_signed(random_state));
        // An event belongs to the first frame that starts at or after its
        // time (within a microsecond, for times that fall on a frame).
        while (next_event < scenario.events.size() && scenario.events[next_event].time * 1e6 <= time_us + 1) {
            const scenario_event_t& event = scenario.events[next_event++];
            fire_event(bridge, event);
            frame.events += (frame.events.empty() ? "" : ";") + event.text;
        }
        bridge.update(frame.frame_us);
        read_locations(bridge, map, frame.words);
        on_frame(frame);
        const double next_us = options.jitter > 0 ? time_us + frame.frame_us : (index + 1) * nominal_us;
        if (advance_clock != nullptr)
            advance_clock(static_cast<uint32_t>(std::llround(next_us) - std::llround(time_us)));
        time_us = next_us;
        if (options.real_time)
            std::this_thread::sleep_until(started + std::chrono::microseconds(std::llround(time_us)));
    }
    return true;
}
