// One played frame: when it started, how long it was, the events fired
// before its update, and what every location showed after it.
#pragma once

#include <cstdint>
#include <string>

#include "bridge.h"

struct frame_t {
    int index = 0;
    double time_us = 0;   // start of the frame, from the start of the run
    double frame_us = 0;  // the frame time passed to alienfx_update
    std::string events;   // events fired just before the update, ';'-separated
    uint64_t words[kLocations] = {};
};

struct rgb_t {
    uint8_t red, green, blue;
};

// What a person sees of a colour word: red, green and blue scaled by the
// brightness byte. A location without a light shows black.
rgb_t seen_color(uint64_t word);
