// Compiles the public header as C++ beside the library's own declarations of
// the exports: a C function declared twice with different types is an error,
// so the header cannot drift from what the library defines. Every export's
// address initialises a pointer of its declared type, and the header's codes
// are the LightFX ABI's and the OpenRGB runtime's own.
#include "effects/effects.h"
#include "engine/engine.h"
#include "exports/boundary.h"
#include "game/game.h"
#include "handover/lights.h"
#include "lightfx/lightfx.h"
#include "lightfx_abi.h"
#include "lightfx_bridge.h"

struct exports_t {
#define LFXB_EACH(name) name##_fn name;
#include "header_exports.inc"
#undef LFXB_EACH
};

extern const exports_t lfxb_header_cpp_exports;
const exports_t lfxb_header_cpp_exports = {
#define LFXB_EACH(name) &name,
#include "header_exports.inc"
#undef LFXB_EACH
};

// The header's helpers agree with the LightFX ABI's masks and colour words.
static_assert(LIGHTFX_BRIDGE_ALL_LIGHTS == lfx::kEveryLocation, "all lights");
static_assert(LIGHTFX_BRIDGE_ALL_LIGHTS == kAllLightsMask, "the engine's all lights");
static_assert(LIGHTFX_BRIDGE_LOCATION(0, 0, 1) == 0x00000002u, "front lower centre");
static_assert(LIGHTFX_BRIDGE_LOCATION(2, 2, 2) == 0x04000000u, "rear upper right");
static_assert((LIGHTFX_BRIDGE_LOCATION(0, 1, 0) | LIGHTFX_BRIDGE_LOCATION(1, 0, 2)) == 0x00000808u, "two locations");
static_assert(LIGHTFX_BRIDGE_COLOR_WORD(255, 255, 0, 0) == 0xFFFF0000u, "full red");
static_assert(LIGHTFX_BRIDGE_COLOR_WORD(0x12, 0x34, 0x56, 0x78) == 0x12345678u, "byte order");
static_assert(lfx::color_from_word(LIGHTFX_BRIDGE_COLOR_WORD(0x12, 0x34, 0x56, 0x78)).brightness == 0x12 &&
                  lfx::color_from_word(LIGHTFX_BRIDGE_COLOR_WORD(0x12, 0x34, 0x56, 0x78)).blue == 0x78,
              "the ABI reads the header's colour word");

// The action codes, the timing's default and the statuses are the LightFX
// ABI's, which both runtimes use; -1 is the bridge's own "not reached".
static_assert(LIGHTFX_BRIDGE_ACTION_STEADY == lfx::kActionColor, "steady");
static_assert(LIGHTFX_BRIDGE_ACTION_PULSE == lfx::kActionPulse, "pulse");
static_assert(LIGHTFX_BRIDGE_ACTION_MORPH == lfx::kActionMorph, "morph");
static_assert(LIGHTFX_BRIDGE_DEFAULT_PERIOD_MS == lfx::kDefaultPeriodMs, "default period");
static_assert(LIGHTFX_BRIDGE_STATUS_OK == lfx::kSuccess, "success");
static_assert(LIGHTFX_BRIDGE_STATUS_NOT_REACHED == kNotReached, "not reached");
static_assert(LIGHTFX_BRIDGE_OPENRGB_FAILURE == orgb::kFailure, "failure");
static_assert(LIGHTFX_BRIDGE_OPENRGB_NOT_INITIALIZED == orgb::kNotInitialized, "not initialised");
static_assert(LIGHTFX_BRIDGE_OPENRGB_NO_DEVICES == orgb::kNoDevices, "no devices");
static_assert(LIGHTFX_BRIDGE_OPENRGB_NO_LIGHTS == orgb::kNoLights, "no lights");
static_assert(LIGHTFX_BRIDGE_OPENRGB_BUFFER_TOO_SMALL == orgb::kBufferTooSmall, "buffer too small");
static_assert(LIGHTFX_BRIDGE_STAND_IN_BAD_INDEX == lfx::kFailure, "the stand-in's bad index");

// The version text is made of the three numbers that the build reads.
constexpr bool same_text(const char* a, const char* b) { return *a == *b && (*a == '\0' || same_text(a + 1, b + 1)); }
static_assert(same_text(LIGHTFX_BRIDGE_VERSION, LFXB_PROJECT_VERSION), "the header's version is the project's");
