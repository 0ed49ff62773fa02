// The LightFX runtime's ABI, one definition for the bridge that calls it and
// for the stand-in and the OpenRGB runtime that implement it: the records,
// the colour word, the action codes, the statuses, the light locations and
// the entry points' types (their table is lightfx_entry_points.inc).
#pragma once

#include <cstdint>

struct lfx_color_t {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t brightness;
};

struct lfx_position_t {
    uint8_t x;
    uint8_t y;
    uint8_t z;
};

static_assert(sizeof(lfx_color_t) == 4, "lfx_color_t is four bytes");
static_assert(sizeof(lfx_position_t) == 3, "lfx_position_t is three bytes");

// LFX_Initialize_fn, LFX_Release_fn, ...: the address of each entry point.
#define LFX_ENTRY(type, name, params) using name##_fn = type(*) params;
#include "lightfx_entry_points.inc"
#undef LFX_ENTRY

namespace lfx {

// Action codes of LFX_SetLightActionColor(Ex) and LFX_ActionColor(Ex) as the
// package's runtimes play them; any other code shows the first colour
// steadily, as kActionColor does.
constexpr uint32_t kActionColor = 0;  // the first colour, steady
constexpr uint32_t kActionPulse = 1;  // the first colour, brightness down to 0 and back once a period
constexpr uint32_t kActionMorph = 2;  // first colour to second over one period, then the second
// LFX_SetTiming's unit is milliseconds per period; 0 (the start) means this.
constexpr uint32_t kDefaultPeriodMs = 1000;

// Statuses of the package's runtimes. The bridge passes every status on
// without reading it.
enum status_t : uint32_t {
    kSuccess = 0,
    kFailure = 1,  // a bad index, a null pointer; for the OpenRGB runtime also no server
    kNotInitialized = 2,
    kNoDevices = 3,
    kNoLights = 4,
    kBufferTooSmall = 5,
};

// The 27 light locations, bit 9 * depth + 3 * height + column of a mask
// (depth 0 front, 1 middle, 2 rear; height 0 lower, 1 middle, 2 upper;
// column 0 left, 1 centre, 2 right).
constexpr int kLocations = 27;
constexpr uint32_t kEveryLocation = (1u << kLocations) - 1;

// What LFX_GetLightLocation reports for the light at location `bit`:
// x = column, y = height, z = depth, each 0 to 2.
constexpr lfx_position_t position_of(uint32_t bit) {
    return {static_cast<uint8_t>(bit % 3), static_cast<uint8_t>(bit / 3 % 3), static_cast<uint8_t>(bit / 9)};
}

// The colour word of LFX_Light and LFX_ActionColor(Ex):
// brightness << 24 | red << 16 | green << 8 | blue.
constexpr lfx_color_t color_from_word(uint32_t word) {
    return {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word),
            static_cast<uint8_t>(word >> 24)};
}

}  // namespace lfx
