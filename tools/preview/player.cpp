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

// The frame times of a run: each frame's start and length, the nominal
// ones or, with jitter, drawn in turn.
struct frame_clock {
    explicit frame_clock(const play_options_t& options)
        : nominal_us(1e6 / options.fps), jitter(options.jitter), random_state(options.jitter_seed) {
        draw();
    }
    double next_start_us() const { return jitter > 0 ? time_us + frame_us : (index + 1) * nominal_us; }
    void advance() {
        time_us = next_start_us();
        ++index;
        draw();
    }

    const double nominal_us, jitter;
    uint64_t random_state;
    int index = 0;
    double time_us = 0, frame_us = 0;

   private:
    void draw() { frame_us = jitter > 0 ? nominal_us * (1 + jitter * uniform_signed(random_state)) : nominal_us; }
};

// Frames start while their start time is before the end.
bool before_end(double time_us, const play_options_t& options) { return time_us < options.end_seconds * 1e6 - 0.5; }

// An event belongs to the first frame that starts at or after its time
// (within a microsecond, for times that fall on a frame).
bool due(const scenario_event_t& event, double frame_start_us) { return event.time * 1e6 <= frame_start_us + 1; }

}  // namespace

double last_frame_start_us(const play_options_t& options) {
    double last = 0;
    for (frame_clock clock(options); before_end(clock.time_us, options); clock.advance()) last = clock.time_us;
    return last;
}

const scenario_event_t* first_unplayed(const scenario_t& scenario, const play_options_t& options) {
    const double last_us = last_frame_start_us(options);
    for (const scenario_event_t& event : scenario.events)
        if (!due(event, last_us)) return &event;
    return nullptr;
}

bool play(const bridge_t& bridge, const light_map_t& map, const scenario_t& scenario, const play_options_t& options,
          sim_advance_clock_t advance_clock, const std::function<void(const frame_t&)>& on_frame) {
    const auto started = std::chrono::steady_clock::now();
    size_t next_event = 0;
    for (frame_clock clock(options); before_end(clock.time_us, options); clock.advance()) {
        if (host_platform::interrupted()) return false;
        frame_t frame;
        frame.index = clock.index;
        frame.time_us = clock.time_us;
        frame.frame_us = clock.frame_us;
        while (next_event < scenario.events.size() && due(scenario.events[next_event], frame.time_us)) {
            const scenario_event_t& event = scenario.events[next_event++];
            fire_event(bridge, event);
            frame.events += (frame.events.empty() ? "" : ";") + event.text;
        }
        bridge.update(frame.frame_us);
        read_locations(bridge, map, frame.words);
        on_frame(frame);
        const double next_us = clock.next_start_us();
        if (advance_clock != nullptr)
            advance_clock(static_cast<uint32_t>(std::llround(next_us) - std::llround(frame.time_us)));
        if (options.real_time)
            std::this_thread::sleep_until(started + std::chrono::microseconds(std::llround(next_us)));
    }
    return true;
}
