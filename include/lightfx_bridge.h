/* lightfx_bridge.h: the 34 functions that lightfx_bridge.dll (Windows, x86 and
 * x64) and liblightfx_bridge.so (Linux) export, as a C or C++ host declares
 * them.
 *
 * Every function uses the C calling convention, and every number it takes or
 * returns is a 64-bit real (double). Integers (device and light indices,
 * light-location masks, colour words, action codes) travel as whole-numbered
 * reals: the library truncates each toward zero and keeps the low 32 bits, so
 * pass values from 0 to 4294967295. Every function returns a real; those that
 * have no value of their own return 0.0.
 *
 * Light-location mask: bit 9 * depth + 3 * height + column stands for one of
 * 27 locations (depth 0 front, 1 middle, 2 rear; height 0 lower, 1 middle,
 * 2 upper; column 0 left, 1 centre, 2 right).
 * Colour word: brightness in bits 24-31, red 16-23, green 8-15, blue 0-7.
 * Colour array: 4 reals, red, green, blue, brightness, each 0 to 255.
 *
 * A status result is 0 on success, the lighting runtime's own failure code
 * (a positive whole number, below) otherwise, or -1 when the runtime was not
 * reached: not loaded (call KV_LFX_Initialize or alienfx_init first), or a
 * null pointer argument. Results written through pointers are whole-numbered
 * reals.
 *
 * What a call needs to be seen: the lights change only when the runtime is
 * told to show what was set. The direct-control setters change the pending
 * colours, shown by the next KV_LFX_Update; an event is shown by the
 * alienfx_update that starts its first step (each step's start sets the
 * lights and shows them at once).
 *
 * Linking: a host that loads the library at run time and looks the functions
 * up by name uses the *_fn pointer types; define LIGHTFX_BRIDGE_NO_PROTOTYPES
 * before including this file to get those types without the declarations.
 * A host that links against the library (import library lib/lightfx_bridge.lib
 * for MSVC, lib/liblightfx_bridge.dll.a for MinGW, or the CMake package
 * lightfx_bridge::lightfx_bridge) may define LIGHTFX_BRIDGE_API as
 * __declspec(dllimport) on Windows before including it. */
#ifndef LIGHTFX_BRIDGE_H
#define LIGHTFX_BRIDGE_H

/* The package's version; the build reads these three lines. */
#define LIGHTFX_BRIDGE_VERSION_MAJOR 1
#define LIGHTFX_BRIDGE_VERSION_MINOR 0
#define LIGHTFX_BRIDGE_VERSION_PATCH 0
/* The version as text, e.g. "1.0.0". */
#define LIGHTFX_BRIDGE_VERSION                                                               \
    LIGHTFX_BRIDGE_VERSION_TEXT_(LIGHTFX_BRIDGE_VERSION_MAJOR, LIGHTFX_BRIDGE_VERSION_MINOR, \
                                 LIGHTFX_BRIDGE_VERSION_PATCH)
#define LIGHTFX_BRIDGE_VERSION_TEXT_(major, minor, patch) LIGHTFX_BRIDGE_VERSION_JOIN_(major, minor, patch)
#define LIGHTFX_BRIDGE_VERSION_JOIN_(major, minor, patch) #major "." #minor "." #patch

#ifndef LIGHTFX_BRIDGE_API
#define LIGHTFX_BRIDGE_API
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define LIGHTFX_BRIDGE_CALL __cdecl
#else
#define LIGHTFX_BRIDGE_CALL
#endif

/* The mask of all 27 light locations. */
#define LIGHTFX_BRIDGE_ALL_LIGHTS 0x07FFFFFFu
/* The mask bit of one location. */
#define LIGHTFX_BRIDGE_LOCATION(depth, height, column) (1u << (9u * (depth) + 3u * (height) + (column)))
/* A colour word from brightness, red, green and blue, each 0 to 255. */
#define LIGHTFX_BRIDGE_COLOR_WORD(brightness, red, green, blue)                                           \
    (((unsigned long)(brightness) << 24) | ((unsigned long)(red) << 16) | ((unsigned long)(green) << 8) | \
     (unsigned long)(blue))

/* Action codes of KV_LFX_SetLightActionColor(Ex) and KV_LFX_ActionColorEx,
 * as both runtimes in the package play them; any other code is steady. */
#define LIGHTFX_BRIDGE_ACTION_STEADY 0 /* the first colour, steadily */
#define LIGHTFX_BRIDGE_ACTION_PULSE 1  /* the first colour, brightness down to 0 and back once a period */
#define LIGHTFX_BRIDGE_ACTION_MORPH 2  /* the first colour to the second over one period, then the second */
/* The period of a pulse or a morph when KV_LFX_SetTiming was given 0 or
 * never called: KV_LFX_SetTiming's unit is milliseconds per period. */
#define LIGHTFX_BRIDGE_DEFAULT_PERIOD_MS 1000

/* Statuses. 0 and -1 are the bridge's own; the others are the runtime's. */
#define LIGHTFX_BRIDGE_STATUS_OK 0
#define LIGHTFX_BRIDGE_STATUS_NOT_REACHED (-1)
/* The OpenRGB runtime (openrgb-runtime/ in the package): */
/* No OpenRGB server answered and its settings say "wait for server = no" (by
 * default the runtime waits: initialisation succeeds with no devices, which
 * appear when the server answers); an index out of range; a null pointer. */
#define LIGHTFX_BRIDGE_OPENRGB_FAILURE 1
#define LIGHTFX_BRIDGE_OPENRGB_NOT_INITIALIZED 2 /* before initialisation succeeded, or after release */
/* Initialisation found a server without devices (the runtime is initialised:
 * release it), or KV_LFX_GetNumDevices found none. */
#define LIGHTFX_BRIDGE_OPENRGB_NO_DEVICES 3
#define LIGHTFX_BRIDGE_OPENRGB_NO_LIGHTS 4        /* a device the player's settings leave to OpenRGB */
#define LIGHTFX_BRIDGE_OPENRGB_BUFFER_TOO_SMALL 5 /* the description and its zero do not fit; nothing written */
/* The stand-in runtime (test-tools/ in the package, never shipped): */
#define LIGHTFX_BRIDGE_STAND_IN_BAD_INDEX 1 /* a device or light that does not exist */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Pointer types, for hosts that look the functions up by name ---- */

/* Engine lifecycle and frame update */
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_init_fn)(void);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_release_fn)(void);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_update_fn)(double frame_time_us);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_set_all_lights_off_fn)(void);
/* Game events */
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_player_hurt_fn)(void);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_player_hurt_ex_fn)(double repeat_count, double duration);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_progress_fn)(void);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_progress_ex_fn)(double repeat_count, double duration);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_bonus_chosen_fn)(void);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_bonus_chosen_ex_fn)(double duration);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_muzzle_flash_fn)(void);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_muzzle_flash_ex_fn)(double duration);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_default_state_fn)(void);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_player_death_fn)(void);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_player_death_ex_fn)(double repeat_count, double duration);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_bonus_fn)(void);
typedef double(LIGHTFX_BRIDGE_CALL* alienfx_bonus_ex_fn)(double repeat_count, double duration, double color_count);
/* Runtime loading */
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_Initialize_fn)(void);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_Release_fn)(void);
/* Direct control */
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_Reset_fn)(void);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_Update_fn)(void);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_UpdateDefault_fn)(void);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_GetNumDevices_fn)(double* result);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_GetDeviceDescription_fn)(double device, char* buffer, double size,
                                                                    double* result);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_GetNumLights_fn)(double device, double* result);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_GetLightDescription_fn)(double device, double light, char* buffer,
                                                                   double size);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_GetLightLocation_fn)(double device, double light, double* result);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_GetLightColor_fn)(double device, double light, double* result);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_SetLightColor_fn)(double device, double light, const double* color);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_Light_fn)(double mask, double color);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_SetLightActionColor_fn)(double device, double light, double action,
                                                                   const double* color);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_SetLightActionColorEx_fn)(double device, double light, double action,
                                                                     const double* colors);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_ActionColorEx_fn)(double mask, double action, double color1, double color2);
typedef double(LIGHTFX_BRIDGE_CALL* KV_LFX_SetTiming_fn)(double timing);

#ifndef LIGHTFX_BRIDGE_NO_PROTOTYPES

/* ---- Engine lifecycle and frame update ---- */

/* Loads and initialises the lighting runtime (as KV_LFX_Initialize) and makes
 * the effect engine ready. Returns 0 when ready, else KV_LFX_Initialize's
 * status (-1: runtime not found or incomplete; see the log; the OpenRGB
 * runtime's 1: no server when told not to wait, 3: no devices). Shows nothing itself: queued
 * events play from the next alienfx_update. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_init(void);
/* Stops the engine and unloads the runtime; queued steps are kept. What the
 * lights show then is the runtime's affair (the OpenRGB runtime gives each
 * device back the mode, and a per-LED mode's colours, it had before the
 * game). Returns 0. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_release(void);
/* Call once per frame with the frame's duration in microseconds; plays the
 * queued steps on the lights: the update that starts a step sets its lights
 * and shows them at once. Returns 0. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_update(double frame_time_us);
/* Empties the queue and sets every light dark, pending: nothing changes on
 * the lights until the next KV_LFX_Update (or the start of the next event's
 * first step). Before alienfx_init it empties the queue alone. Returns 0. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_set_all_lights_off(void);

/* ---- Game events: each replaces the queued steps with its own effect and
 * returns 0; a call whose effect is already playing does nothing (progress and
 * player hurt count as the same effect). Shown by the next alienfx_update, the
 * one that starts the effect's first step. Durations are in seconds, repeat
 * counts are whole or fractional (2.5 repeats three times). Steps queued
 * before alienfx_init wait until the engine is ready. ---- */

LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_player_hurt(void); /* 2 repeats, 0.3 s */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_player_hurt_ex(double repeat_count, double duration);
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_progress(void); /* 2 repeats, 1.0 s */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_progress_ex(double repeat_count, double duration);
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_bonus_chosen(void); /* 0.5 s */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_bonus_chosen_ex(double duration);
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_muzzle_flash(void); /* the bonus flash, 0.2 s */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_muzzle_flash_ex(double duration);
/* Every light steadily pale blue-grey, until the next event replaces it. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_default_state(void);
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_player_death(void); /* 1 repeat, 1.2 s per fade */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_player_death_ex(double repeat_count, double duration);
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_bonus(void); /* 3 repeats, 1.0 s, 30 colours */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL alienfx_bonus_ex(double repeat_count, double duration,
                                                               double color_count);

/* ---- Runtime loading ---- */

/* Finds, loads and initialises the lighting runtime. Returns its status, or
 * -1 when it cannot be loaded or lacks an entry point. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_Initialize(void);
/* Shuts the runtime down and unloads it. Returns its status, or -1 when none
 * was loaded. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_Release(void);

/* ---- Direct control: each returns a status (see the top of this file). The
 * setters change the pending colours only, which the next KV_LFX_Update shows;
 * the next step that alienfx_update starts overwrites them. ---- */

/* Sets every light dark, pending until KV_LFX_Update. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_Reset(void);
/* Makes the lights show the pending colours. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_Update(void);
/* The same as KV_LFX_Update on both runtimes of the package, which have no
 * separate power-on state. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_UpdateDefault(void);
/* result: 1 real, receives the number of devices. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_GetNumDevices(double* result);
/* buffer: `size` bytes, receives the description as zero-terminated text;
 * result: 1 real, receives the device type (0 to 255). */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_GetDeviceDescription(double device, char* buffer, double size,
                                                                          double* result);
/* result: 1 real, receives the number of lights of the device. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_GetNumLights(double device, double* result);
/* buffer: `size` bytes, receives the light's description as zero-terminated text. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_GetLightDescription(double device, double light, char* buffer,
                                                                         double size);
/* result: 3 reals, receive the location's x, y, z (0 to 255 each). */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_GetLightLocation(double device, double light, double* result);
/* result: 4 reals, receive the light's red, green, blue, brightness. What that
 * colour is depends on the runtime: the stand-in reports the colour shown (as
 * of the last KV_LFX_Update, its action played), the OpenRGB runtime the first
 * colour last set (pending or shown, never animated). */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_GetLightColor(double device, double light, double* result);
/* color: 4 reals, red, green, blue, brightness; read only. Pending until
 * KV_LFX_Update. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_SetLightColor(double device, double light, const double* color);
/* Sets every location in `mask` to colour word `color` (0: dark), pending
 * until KV_LFX_Update. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_Light(double mask, double color);
/* action: LIGHTFX_BRIDGE_ACTION_*; color: 4 reals, red, green, blue,
 * brightness; read only. Pending until KV_LFX_Update. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_SetLightActionColor(double device, double light, double action,
                                                                         const double* color);
/* action: LIGHTFX_BRIDGE_ACTION_*; colors: 8 reals, the first colour's red,
 * green, blue, brightness, then the second's; read only. Pending until
 * KV_LFX_Update. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_SetLightActionColorEx(double device, double light, double action,
                                                                           const double* colors);
/* Sets every location in `mask` to action `action` (LIGHTFX_BRIDGE_ACTION_*)
 * between colour words color1 and color2, pending until KV_LFX_Update. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_ActionColorEx(double mask, double action, double color1,
                                                                   double color2);
/* timing: milliseconds per period of a pulse or a morph; 0 means
 * LIGHTFX_BRIDGE_DEFAULT_PERIOD_MS. The OpenRGB runtime sends it with the next
 * KV_LFX_Update; the stand-in applies it at once. */
LIGHTFX_BRIDGE_API double LIGHTFX_BRIDGE_CALL KV_LFX_SetTiming(double timing);

#endif /* LIGHTFX_BRIDGE_NO_PROTOTYPES */

#ifdef __cplusplus
}
#endif

#endif /* LIGHTFX_BRIDGE_H */
