/* A minimal game host: loads the bridge by path, looks up the exports it uses
 * by name, initialises the lights, reports one game event and plays it out
 * over a second of 60 Hz frames.
 *
 *   example_host PATH_OF_BRIDGE [--check]
 *
 * --check also reads two lights back after the event's first frame and fails
 * unless they show the player-hurt colours (used by the build's own test). */
#include <stdio.h>
#include <string.h>

#define LIGHTFX_BRIDGE_NO_PROTOTYPES
#include "bridge_loader.h"
#include "lightfx_bridge.h"

typedef struct bridge_t {
    alienfx_init_fn init;
    alienfx_release_fn release;
    alienfx_update_fn update;
    alienfx_player_hurt_fn player_hurt;
    alienfx_set_all_lights_off_fn set_all_lights_off;
    KV_LFX_Update_fn lights_update;
    KV_LFX_GetNumDevices_fn get_num_devices;
    KV_LFX_GetDeviceDescription_fn get_device_description;
    KV_LFX_GetNumLights_fn get_num_lights;
    KV_LFX_GetLightColor_fn get_light_color;
} bridge_t;

/* One frame at 60 Hz, in microseconds, as alienfx_update expects. */
static const double kFrameTimeUs = 1000000.0 / 60.0;

static int resolve(void* library, bridge_t* bridge) {
    int missing = 0;
#define RESOLVE(field, name)                                           \
    bridge->field = (name##_fn)bridge_find(library, #name);            \
    if (bridge->field == NULL) {                                       \
        fprintf(stderr, "example_host: export %s not found\n", #name); \
        missing = 1;                                                   \
    }
    RESOLVE(init, alienfx_init)
    RESOLVE(release, alienfx_release)
    RESOLVE(update, alienfx_update)
    RESOLVE(player_hurt, alienfx_player_hurt)
    RESOLVE(set_all_lights_off, alienfx_set_all_lights_off)
    RESOLVE(lights_update, KV_LFX_Update)
    RESOLVE(get_num_devices, KV_LFX_GetNumDevices)
    RESOLVE(get_device_description, KV_LFX_GetDeviceDescription)
    RESOLVE(get_num_lights, KV_LFX_GetNumLights)
    RESOLVE(get_light_color, KV_LFX_GetLightColor)
#undef RESOLVE
    return !missing;
}

static void describe_devices(const bridge_t* bridge) {
    double devices = 0;
    double device;
    if (bridge->get_num_devices(&devices) != 0) return;
    printf("devices: %.0f\n", devices);
    for (device = 0; device < devices; ++device) {
        char description[128] = "";
        double type = 0;
        double lights = 0;
        bridge->get_device_description(device, description, (double)sizeof description, &type);
        bridge->get_num_lights(device, &lights);
        printf("device %.0f: \"%s\", type %.0f, %.0f lights\n", device, description, type, lights);
    }
}

/* The light's colour as red, green, blue, brightness; 0 when it can be read. */
static int read_light(const bridge_t* bridge, double light, double color[4]) {
    return bridge->get_light_color(0, light, color) == 0 ? 0 : 1;
}

static int same_color(const double color[4], double red, double green, double blue, double brightness) {
    return color[0] == red && color[1] == green && color[2] == blue && color[3] == brightness;
}

/* After the player-hurt effect's first frame the right-hand lights are red
 * at full brightness and the left-hand ones dark. */
static int check_hurt_colors(const bridge_t* bridge) {
    const double front_lower_right = 2;
    const double front_lower_left = 0;
    double right[4];
    double left[4];
    if (read_light(bridge, front_lower_right, right) != 0 || read_light(bridge, front_lower_left, left) != 0) {
        fprintf(stderr, "example_host: light colours cannot be read\n");
        return 0;
    }
    printf("front lower right: %.0f %.0f %.0f %.0f; front lower left: %.0f %.0f %.0f %.0f\n", right[0], right[1],
           right[2], right[3], left[0], left[1], left[2], left[3]);
    return same_color(right, 255, 0, 0, 255) && same_color(left, 0, 0, 0, 0);
}

static int run(const bridge_t* bridge, int check) {
    int frame;
    int ok = 1;
    const double status = bridge->init();
    if (status != 0) {
        fprintf(stderr,
                "example_host: alienfx_init returned %.0f: no lighting runtime, or it failed to start "
                "(see LFX2_Test_Dummy_Log.txt on the desktop)\n",
                status);
        return 0;
    }
    describe_devices(bridge);
    bridge->player_hurt();
    for (frame = 0; frame < 60; ++frame) {
        /* A real game passes the measured duration of the frame it just drew. */
        bridge->update(kFrameTimeUs);
        if (frame == 0 && check && !check_hurt_colors(bridge)) ok = 0;
    }
    bridge->set_all_lights_off();
    bridge->lights_update();
    bridge->release();
    return ok;
}

int main(int argc, char** argv) {
    bridge_t bridge;
    void* library;
    int ok;
    const int check = argc > 2 && strcmp(argv[2], "--check") == 0;
    if (argc < 2) {
        fprintf(stderr, "usage: example_host PATH_OF_BRIDGE [--check]\n");
        return 2;
    }
    library = bridge_open(argv[1]);
    if (library == NULL) {
        fprintf(stderr, "example_host: cannot load %s: %s\n", argv[1], bridge_error());
        return 1;
    }
    ok = resolve(library, &bridge) && run(&bridge, check);
    bridge_close(library);
    printf("example_host: %s\n", ok ? "done" : "failed");
    return ok ? 0 : 1;
}
