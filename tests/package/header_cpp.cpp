// Compiles the public header as C++ beside the library's own declarations of
// the exports: a C function declared twice with different types is an error,
// so the header cannot drift from what the library defines. Every export's
// address initialises a pointer of its declared type.
#include "effects/effects.h"
#include "engine/engine.h"
#include "lightfx/lightfx.h"
#include "lightfx_bridge.h"

struct exports_t {
    alienfx_init_fn alienfx_init;
    alienfx_release_fn alienfx_release;
    alienfx_update_fn alienfx_update;
    alienfx_set_all_lights_off_fn alienfx_set_all_lights_off;
    alienfx_player_hurt_fn alienfx_player_hurt;
    alienfx_player_hurt_ex_fn alienfx_player_hurt_ex;
    alienfx_progress_fn alienfx_progress;
    alienfx_progress_ex_fn alienfx_progress_ex;
    alienfx_bonus_chosen_fn alienfx_bonus_chosen;
    alienfx_bonus_chosen_ex_fn alienfx_bonus_chosen_ex;
    alienfx_muzzle_flash_fn alienfx_muzzle_flash;
    alienfx_muzzle_flash_ex_fn alienfx_muzzle_flash_ex;
    alienfx_default_state_fn alienfx_default_state;
    alienfx_player_death_fn alienfx_player_death;
    alienfx_player_death_ex_fn alienfx_player_death_ex;
    alienfx_bonus_fn alienfx_bonus;
    alienfx_bonus_ex_fn alienfx_bonus_ex;
    KV_LFX_Initialize_fn KV_LFX_Initialize;
    KV_LFX_Release_fn KV_LFX_Release;
    KV_LFX_Reset_fn KV_LFX_Reset;
    KV_LFX_Update_fn KV_LFX_Update;
    KV_LFX_UpdateDefault_fn KV_LFX_UpdateDefault;
    KV_LFX_GetNumDevices_fn KV_LFX_GetNumDevices;
    KV_LFX_GetDeviceDescription_fn KV_LFX_GetDeviceDescription;
    KV_LFX_GetNumLights_fn KV_LFX_GetNumLights;
    KV_LFX_GetLightDescription_fn KV_LFX_GetLightDescription;
    KV_LFX_GetLightLocation_fn KV_LFX_GetLightLocation;
    KV_LFX_GetLightColor_fn KV_LFX_GetLightColor;
    KV_LFX_SetLightColor_fn KV_LFX_SetLightColor;
    KV_LFX_Light_fn KV_LFX_Light;
    KV_LFX_SetLightActionColor_fn KV_LFX_SetLightActionColor;
    KV_LFX_SetLightActionColorEx_fn KV_LFX_SetLightActionColorEx;
    KV_LFX_ActionColorEx_fn KV_LFX_ActionColorEx;
    KV_LFX_SetTiming_fn KV_LFX_SetTiming;
};

extern const exports_t lfxb_header_cpp_exports;
const exports_t lfxb_header_cpp_exports = {
    &alienfx_init,
    &alienfx_release,
    &alienfx_update,
    &alienfx_set_all_lights_off,
    &alienfx_player_hurt,
    &alienfx_player_hurt_ex,
    &alienfx_progress,
    &alienfx_progress_ex,
    &alienfx_bonus_chosen,
    &alienfx_bonus_chosen_ex,
    &alienfx_muzzle_flash,
    &alienfx_muzzle_flash_ex,
    &alienfx_default_state,
    &alienfx_player_death,
    &alienfx_player_death_ex,
    &alienfx_bonus,
    &alienfx_bonus_ex,
    &KV_LFX_Initialize,
    &KV_LFX_Release,
    &KV_LFX_Reset,
    &KV_LFX_Update,
    &KV_LFX_UpdateDefault,
    &KV_LFX_GetNumDevices,
    &KV_LFX_GetDeviceDescription,
    &KV_LFX_GetNumLights,
    &KV_LFX_GetLightDescription,
    &KV_LFX_GetLightLocation,
    &KV_LFX_GetLightColor,
    &KV_LFX_SetLightColor,
    &KV_LFX_Light,
    &KV_LFX_SetLightActionColor,
    &KV_LFX_SetLightActionColorEx,
    &KV_LFX_ActionColorEx,
    &KV_LFX_SetTiming,
};

// The header's helpers agree with the library's masks and colour words.
static_assert(LIGHTFX_BRIDGE_ALL_LIGHTS == kAllLightsMask, "all lights");
static_assert(LIGHTFX_BRIDGE_LOCATION(0, 0, 1) == 0x00000002u, "front lower centre");
static_assert(LIGHTFX_BRIDGE_LOCATION(2, 2, 2) == 0x04000000u, "rear upper right");
static_assert((LIGHTFX_BRIDGE_LOCATION(0, 1, 0) | LIGHTFX_BRIDGE_LOCATION(1, 0, 2)) == 0x00000808u, "two locations");
static_assert(LIGHTFX_BRIDGE_COLOR_WORD(255, 255, 0, 0) == 0xFFFF0000u, "full red");
static_assert(LIGHTFX_BRIDGE_COLOR_WORD(0x12, 0x34, 0x56, 0x78) == 0x12345678u, "byte order");
