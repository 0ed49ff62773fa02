// Plays a scenario on the bridge frame by frame, as a game's main loop does.
#pragma once

#include <cstdint>
#include <functional>

#include "bridge.h"
#include "frame.h"
#include "scenario.h"

struct play_options_t {
    double fps = 60;
    // Each frame time is the nominal one times 1 + jitter x u, u uniform in
    // [-1, 1) from a generator of the preview's own seeded with jitter_seed.
    double jitter = 0;
    uint64_t jitter_seed = 0;
    double end_seconds = 0;  // frames start while their start time is before this
    bool real_time = true;   // sleep so that frames last their frame time
};

using sim_advance_clock_t = void (*)(uint32_t microseconds);

// Start of the run's last frame, in microseconds, from the same frame times
// that play() goes through.
double last_frame_start_us(const play_options_t& options);
// First event that no frame of the run would play (it is after the last
// frame's start), or null.
const scenario_event_t* first_unplayed(const scenario_t& scenario, const play_options_t& options);

// Calls `on_frame` after each frame's update; stops early on Ctrl-C.
// Returns false when interrupted.
bool play(const bridge_t& bridge, const light_map_t& map, const scenario_t& scenario, const play_options_t& options,
          sim_advance_clock_t advance_clock, const std::function<void(const frame_t&)>& on_frame);
