// The lighting runtime's 18 entry points in the order the bridge must look
// them up: written out here, apart from the bridge's own list, so that a
// change of that order shows in the tests.
#pragma once

namespace lfxb_test {

constexpr int kEntryPointCount = 18;

inline const char* const* entry_point_names() {
    static const char* const names[kEntryPointCount] = {"LFX_Initialize",
                                                        "LFX_Release",
                                                        "LFX_Reset",
                                                        "LFX_Update",
                                                        "LFX_UpdateDefault",
                                                        "LFX_GetNumDevices",
                                                        "LFX_GetDeviceDescription",
                                                        "LFX_GetNumLights",
                                                        "LFX_GetLightDescription",
                                                        "LFX_GetLightLocation",
                                                        "LFX_GetLightColor",
                                                        "LFX_SetLightColor",
                                                        "LFX_Light",
                                                        "LFX_SetLightActionColor",
                                                        "LFX_SetLightActionColorEx",
                                                        "LFX_ActionColor",
                                                        "LFX_ActionColorEx",
                                                        "LFX_SetTiming"};
    return names;
}

}  // namespace lfxb_test
