// A LightFX runtime that does nothing: the 18 entry points, each returning
// success at once. The floor the OpenRGB runtime's per-call cost is read against.
#include <cstdint>

#define NULL_EXPORT extern "C" NULL_RUNTIME_VISIBLE

NULL_EXPORT uint32_t LFX_Initialize() { return 0; }
NULL_EXPORT uint32_t LFX_Release() { return 0; }
NULL_EXPORT uint32_t LFX_Reset() { return 0; }
NULL_EXPORT uint32_t LFX_Update() { return 0; }
NULL_EXPORT uint32_t LFX_UpdateDefault() { return 0; }
NULL_EXPORT uint32_t LFX_GetNumDevices(uint32_t* devices) {
    if (devices != nullptr) *devices = 0;
    return 0;
}
NULL_EXPORT uint32_t LFX_GetDeviceDescription(uint32_t, char*, uint32_t, uint8_t*) { return 0; }
NULL_EXPORT uint32_t LFX_GetNumLights(uint32_t, uint32_t* lights) {
    if (lights != nullptr) *lights = 0;
    return 0;
}
NULL_EXPORT uint32_t LFX_GetLightDescription(uint32_t, uint32_t, char*, uint32_t) { return 0; }
NULL_EXPORT uint32_t LFX_GetLightLocation(uint32_t, uint32_t, uint8_t*) { return 0; }
NULL_EXPORT uint32_t LFX_GetLightColor(uint32_t, uint32_t, void*) { return 0; }
NULL_EXPORT uint32_t LFX_SetLightColor(uint32_t, uint32_t, const void*) { return 0; }
NULL_EXPORT uint32_t LFX_Light(uint32_t, uint32_t) { return 0; }
NULL_EXPORT uint32_t LFX_SetLightActionColor(uint32_t, uint32_t, uint32_t, const void*) { return 0; }
NULL_EXPORT uint32_t LFX_SetLightActionColorEx(uint32_t, uint32_t, uint32_t, const void*, const void*) { return 0; }
NULL_EXPORT uint32_t LFX_ActionColor(uint32_t, uint32_t, uint32_t) { return 0; }
NULL_EXPORT uint32_t LFX_ActionColorEx(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
NULL_EXPORT uint32_t LFX_SetTiming(uint32_t) { return 0; }
