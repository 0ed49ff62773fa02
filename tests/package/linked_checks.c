/* The bridge called by name through its import library or shared object: the
 * header's version is the package's, the stand-in runtime is reached, and the
 * lights change when the header says they do. */
#include "linked_checks.h"

#include "lightfx_bridge.h"

#ifndef LFXB_EXPECTED_VERSION
#error "LFXB_EXPECTED_VERSION: the package's version, as its build system reports it"
#endif

/* Stops at the first difference or at the end of a, so a prefix is no match: "1.0" against "1.0.1"
   ends on '\0' against '.' and gives 0. */
static int same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

static int failures;
/* linked_checks must set this before the first expect, which calls it on a failure. */
static void (*say_line)(const char* text);

static void expect(int held, const char* what) {
    if (held) return;
    ++failures;
    say_line("FAILED: ");
    say_line(what);
    say_line("\n");
}

/* Light 1, front lower centre: red while player hurt plays. */
static int light_one_is(double red, double brightness) {
    double color[4];
    /* No check expects -1, so a call that reports success but leaves a slot unwritten still fails. */
    color[0] = color[1] = color[2] = color[3] = -1;
    return KV_LFX_GetLightColor(0, 1, color) == LIGHTFX_BRIDGE_STATUS_OK && color[0] == red && color[1] == 0 &&
           color[2] == 0 && color[3] == brightness;
}

int linked_checks(void (*say)(const char* text)) {
    /* Starts at -1 so that the device count of 1 can only come from the call. */
    double count = -1;
    failures = 0;
    say_line = say;
    expect(same_text(LIGHTFX_BRIDGE_VERSION, LFXB_EXPECTED_VERSION), "LIGHTFX_BRIDGE_VERSION is the package's version");
    expect(alienfx_init() == LIGHTFX_BRIDGE_STATUS_OK, "alienfx_init reaches the stand-in runtime");
    expect(KV_LFX_GetNumDevices(&count) == LIGHTFX_BRIDGE_STATUS_OK && count == 1, "the stand-in's one device");
    expect(KV_LFX_GetNumLights(7, &count) == LIGHTFX_BRIDGE_STAND_IN_BAD_INDEX, "a device that does not exist");

    alienfx_player_hurt();
    expect(light_one_is(0, 0), "an event shows nothing before alienfx_update");
    alienfx_update(16667);
    expect(light_one_is(255, 255), "the update that starts the event's first step shows it");
    alienfx_set_all_lights_off();
    expect(light_one_is(255, 255), "alienfx_set_all_lights_off shows nothing by itself");
    /* && runs the update before the lights are read; swapped, the check would still see 255. */
    expect(KV_LFX_Update() == LIGHTFX_BRIDGE_STATUS_OK && light_one_is(0, 0), "KV_LFX_Update shows the lights off");

    expect(alienfx_release() == 0, "alienfx_release");
    /* Has to follow the release, and every check that needs the runtime has to come before it. */
    expect(KV_LFX_Update() == LIGHTFX_BRIDGE_STATUS_NOT_REACHED, "no runtime reached after alienfx_release");
    say(failures == 0 ? "linked host: every check held\n" : "linked host: checks failed\n");
    return failures;
}
