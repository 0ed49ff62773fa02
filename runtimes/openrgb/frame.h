// The lights' colours as the game sets them, and how an action plays them
// over time: what both the game thread and the sender thread use.
#pragma once

#include <cstdint>

#include "wire.h"

namespace orgb {

struct color_t {
    uint8_t red, green, blue, brightness;
};

// Action codes; any other code shows the first colour steadily.
constexpr uint32_t kActionColor = 0;         // the first colour, steady
constexpr uint32_t kActionPulse = 1;         // the first colour, brightness down to 0 and back once a period
constexpr uint32_t kActionMorph = 2;         // first colour to second over one period, then the second
constexpr uint32_t kDefaultPeriodMs = 1000;  // what a timing of 0 means

struct light_state_t {
    color_t first{};
    color_t second{};
    uint32_t action = kActionColor;
    uint64_t since_us = 0;  // when it was set: where its action starts
};

// word = brightness << 24 | red << 16 | green << 8 | blue
color_t color_from_word(uint32_t word);

// What the light shows `now_us` with this period; `moving` is set when the
// look will still change later.
color_t appearance(const light_state_t& light, uint64_t now_us, uint32_t timing_ms, bool& moving);

// Microseconds of the steady clock: what `since_us` and the sender's
// animation are measured in.
uint64_t now_us();

// What an OpenRGB LED gets: red, green and blue scaled by brightness / 255.
rgb_t to_rgb(const color_t& color);

}  // namespace orgb
