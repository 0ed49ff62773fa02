/*
 * Turns a colour word into the colour to draw, dimming each channel by the brightness byte.
 */
#include "frame.h"

rgb_t seen_color(uint64_t word) {
    // Without this test the all-ones marker would come out as full white.
    if (word == kNoLight) return {0, 0, 0};
    const uint32_t brightness = (word >> 24) & 0xFF;
    // For 0x80FF8000 the brightness is 128: red 255 * 128 / 255 = 128, green 128 * 128 / 255 = 64,
    // blue 0.
    const auto scale = [&](int shift) { return static_cast<uint8_t>(((word >> shift) & 0xFF) * brightness / 255); };
    return {scale(16), scale(8), scale(0)};
}
