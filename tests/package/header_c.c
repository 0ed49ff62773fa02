/* Compiles the public header as C90: every export's address initialises a
 * pointer of its declared type, so a missing or mistyped declaration fails
 * the build. */
#include "lightfx_bridge.h"

typedef struct exports_t {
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
} exports_t;

extern const exports_t lfxb_header_c_exports;
const exports_t lfxb_header_c_exports = {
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
