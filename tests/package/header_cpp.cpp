// Compiles the public header as C++ beside the library's own declarations of
// the exports: a C function declared twice with different types is an error,
// so the header cannot drift from what the library defines. Every export's
// address initialises a pointer of its declared type.
#include "effects/effects.h"
#include "engine/engine.h"
#include "lightfx/lightfx.h"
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

// The header's helpers agree with the library's masks and colour words.
static_assert(LIGHTFX_BRIDGE_ALL_LIGHTS == kAllLightsMask, "all lights");
static_assert(LIGHTFX_BRIDGE_LOCATION(0, 0, 1) == 0x00000002u, "front lower centre");
static_assert(LIGHTFX_BRIDGE_LOCATION(2, 2, 2) == 0x04000000u, "rear upper right");
static_assert((LIGHTFX_BRIDGE_LOCATION(0, 1, 0) | LIGHTFX_BRIDGE_LOCATION(1, 0, 2)) == 0x00000808u, "two locations");
static_assert(LIGHTFX_BRIDGE_COLOR_WORD(255, 255, 0, 0) == 0xFFFF0000u, "full red");
static_assert(LIGHTFX_BRIDGE_COLOR_WORD(0x12, 0x34, 0x56, 0x78) == 0x12345678u, "byte order");
