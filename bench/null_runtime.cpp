// A LightFX runtime that does nothing: the 18 entry points, each returning
// success at once. The floor the OpenRGB runtime's per-call cost is read against.
#include <cstdint>

#define BENCH_EXPORT extern "C" BENCH_RUNTIME_VISIBLE

BENCH_EXPORT uint32_t LFX_Initialize() { return 0; }
BENCH_EXPORT uint32_t LFX_Release() { return 0; }
BENCH_EXPORT uint32_t LFX_Update() { return 0; }
BENCH_EXPORT uint32_t LFX_Light(uint32_t, uint32_t) { return 0; }

#include "do_nothing_entry_points.h"
