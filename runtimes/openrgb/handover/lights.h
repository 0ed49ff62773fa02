// The lights' colours as the game sets them, and how an action plays them
// over time: what both the game thread and the sender thread use.
#pragma once

#include <chrono>
#include <cstdint>

#include "client/wire.h"
#include "lightfx_abi.h"

namespace orgb {

// The colour, the colour word and the action codes are the LightFX ABI's.
using color_t = lfx_color_t;
using lfx::color_from_word;
using lfx::kActionColor;
using lfx::kActionMorph;
using lfx::kActionPulse;
using lfx::kDefaultPeriodMs;

// 16 bytes, so that the lights a game sets each frame sit on few cache lines.
struct light_state_t {
    color_t first{};
    color_t second{};
    uint64_t since_us : 56;  // when a pulse or morph was set: where it starts (0 for a steady colour)
    uint64_t action : 8;     // kActionColor for every code that is not a pulse or a morph

    constexpr light_state_t() : since_us(0), action(kActionColor) {}
    constexpr light_state_t(color_t a, color_t b, uint32_t code, uint64_t since)
        : first(a),
          second(b),
          since_us(since),
          action(code == kActionPulse || code == kActionMorph ? code : kActionColor) {}
};
static_assert(sizeof(light_state_t) == 16, "a light state fills a quarter of a cache line");

inline bool steady(uint32_t action) { return action != kActionPulse && action != kActionMorph; }

// What the light shows `now_us` with this period; `moving` is set when the
// look will still change later.
color_t appearance(const light_state_t& light, uint64_t now_us, uint32_t timing_ms, bool& moving);

// Microseconds of the steady clock: what `since_us` and the sender's
// animation are measured in.
inline uint64_t now_us() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// What an OpenRGB LED gets: red, green and blue scaled by brightness / 255.
// Inline: the sender does this for every light of every frame.
inline uint8_t scale(uint8_t value, uint8_t brightness) {
    return static_cast<uint8_t>((static_cast<unsigned>(value) * brightness + 127) / 255);
}
inline rgb_t to_rgb(const color_t& c) {
    if (c.brightness == 255) return {c.red, c.green, c.blue};  // what most games set
    return {scale(c.red, c.brightness), scale(c.green, c.brightness), scale(c.blue, c.brightness)};
}

}  // namespace orgb
