/* The stand-in runtime's own exports, which the bridge never calls: a test
 * or the preview resolves them by name from the loaded stand-in to read its
 * call record and lights and to choose the statuses it returns. */
#ifndef LIGHTFX_SIM_API_H
#define LIGHTFX_SIM_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sim_color_t {
    uint8_t red, green, blue, brightness;
} sim_color_t;

/* Forgets every recorded call, darkens every light, restores status 0 for
 * every entry point, filling of query results and device type 3. */
typedef void (*sim_reset_fn)(void);
/* Number of calls recorded since the last reset. */
typedef uint32_t (*sim_call_count_fn)(void);
/* Text of one recorded call, e.g. "LFX_Light(0x07FFFFFF, 0xFF000000)"; "" when out of range. */
typedef const char* (*sim_call_fn)(uint32_t index);
/* Status that the named LFX_* entry point returns from now on. */
typedef void (*sim_set_status_fn)(const char* entry_point, uint32_t status);
/* 0: the query entry points leave their outputs untouched; 1: they fill them. */
typedef void (*sim_set_fill_fn)(int fill);
/* Device type that LFX_GetDeviceDescription reports. */
typedef void (*sim_set_device_type_fn)(uint8_t type);
/* Shown (after LFX_Update) or pending colour of light 0..26; 0 when out of range. */
typedef int (*sim_light_fn)(uint32_t light, sim_color_t* color);
/* 1 between LFX_Initialize and LFX_Release. */
typedef int (*sim_initialized_fn)(void);
/* Moves the stand-in's clock on, which plays the lights' actions (pulse,
 * morph) as LFX_GetLightColor reports them; it starts at 0 and only this
 * moves it, so a host that never calls it sees every action at its start. */
typedef void (*sim_advance_clock_fn)(uint32_t microseconds);
/* A host's function that the named entry point calls at the start of its
 * every call, from inside it (null: none), until the next reset: the way a
 * test makes the runtime call back into the bridge. A call that reaches the
 * stand-in while a hook runs is recorded with the prefix "(nested) ". The
 * name "(unload)" hooks the stand-in's shut-down code instead, which runs
 * while the last holder unloads it. */
typedef void (*sim_hook_fn)(void);
typedef void (*sim_set_hook_fn)(const char* entry_point, sim_hook_fn hook);
/* Bytes that each query writes at the address of its record (the counts,
 * device type, position, colour): 0, the record's own size; more, the record
 * and then filler bytes 0xA5, as a runtime that overruns the record does. */
typedef void (*sim_set_record_bytes_fn)(uint32_t bytes);

#ifdef __cplusplus
}
#endif

#endif
