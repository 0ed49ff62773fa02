// The LightFX entry points that the benchmark's runtimes all leave doing
// nothing, each returning success at once. Included once by each such
// runtime, which defines BENCH_EXPORT and the entry points it does play.
#pragma once

#include <cstdint>

#include "lightfx_runtime.h"

BENCH_EXPORT uint32_t LFX_Reset() { return 0; }
BENCH_EXPORT uint32_t LFX_UpdateDefault() { return 0; }
BENCH_EXPORT uint32_t LFX_GetNumDevices(uint32_t* devices) {
    if (devices != nullptr) *devices = 0;
    return 0;
}
BENCH_EXPORT uint32_t LFX_GetDeviceDescription(uint32_t, char*, uint32_t, uint8_t*) { return 0; }
BENCH_EXPORT uint32_t LFX_GetNumLights(uint32_t, uint32_t* lights) {
    if (lights != nullptr) *lights = 0;
    return 0;
}
BENCH_EXPORT uint32_t LFX_GetLightDescription(uint32_t, uint32_t, char*, uint32_t) { return 0; }
BENCH_EXPORT uint32_t LFX_GetLightLocation(uint32_t, uint32_t, lfx_position_t*) { return 0; }
BENCH_EXPORT uint32_t LFX_GetLightColor(uint32_t, uint32_t, lfx_color_t*) { return 0; }
BENCH_EXPORT uint32_t LFX_SetLightColor(uint32_t, uint32_t, const lfx_color_t*) { return 0; }
BENCH_EXPORT uint32_t LFX_SetLightActionColor(uint32_t, uint32_t, uint32_t, const lfx_color_t*) { return 0; }
BENCH_EXPORT uint32_t LFX_SetLightActionColorEx(uint32_t, uint32_t, uint32_t, const lfx_color_t*, const lfx_color_t*) {
    return 0;
}
BENCH_EXPORT uint32_t LFX_ActionColor(uint32_t, uint32_t, uint32_t) { return 0; }
BENCH_EXPORT uint32_t LFX_ActionColorEx(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
BENCH_EXPORT uint32_t LFX_SetTiming(uint32_t) { return 0; }
