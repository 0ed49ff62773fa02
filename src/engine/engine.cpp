// Engine lifecycle and the frame update that plays the action queue.
#include "engine/engine.h"

#include <cstdlib>
#include <ctime>

#include "exports/boundary.h"
#include "lightfx/lightfx.h"
#include "log/log.h"
#include "log/log_message.h"

alienfx_state_t alienfx_state = {false, false};

namespace {

constexpr double kNotReady = 2.0;

bool engine_ready() { return alienfx_state.lightfx_initialized && alienfx_state.engine_initialized; }

double set_lights_off(double mask) {
    if (!engine_ready()) return kNotReady;
    KV_LFX_Light(mask, 0);
    return 0;
}

double set_lights_on(double color, double mask, double brightness) {
    if (!engine_ready()) return kNotReady;
    const uint32_t word = real_to_u32(color) | real_to_u32(brightness);
    KV_LFX_Light(mask, u32_to_real(word));
    return 0;
}

void start_action(const alienfx_action_t& action) {
    log_printf("    alienfx_update - [STARTING ACTION] Action(%s) - Duration(%.2f)", action.name.c_str(),
               static_cast<double>(action.duration));
    // The runtime may call back and empty the queue: the calls use copies.
    const uint32_t off_mask = action.off_mask, on_mask = action.on_mask;
    const uint32_t color = action.color, brightness = action.brightness;
    set_lights_off(u32_to_real(off_mask));
    set_lights_on(u32_to_real(color), u32_to_real(on_mask), u32_to_real(brightness));
    KV_LFX_Update();
}

void update(double frame_time_us) {
    // Called back by the runtime from inside a step's own calls: that frame's
    // update is under way already.
    if (lfx_in_runtime_call || !engine_ready() || action_queue.empty()) return;
    const log_frame one_desktop;
    const double delta = frame_time_us / 1000000.0;
    alienfx_action_t& front = action_queue.front();
    // Every frame writes this line: built without printf, as
    // "    alienfx_update - Action(%s) - Duration(%f) - DurationDelta(%f) s- Started(%d)".
    log_message()
        .text("    alienfx_update - Action(")
        .text(front.name.c_str())
        .text(") - Duration(")
        .fixed(static_cast<double>(front.duration))
        .text(") - DurationDelta(")
        .fixed(static_cast<double>(front.duration) - delta)
        .text(") s- Started(")
        .integer(front.started ? 1 : 0)
        .text(")")
        .write();
    const bool starting = !front.started;
    if (starting) {
        front.started = true;
    } else {
        front.duration = static_cast<float>(static_cast<double>(front.duration) - delta);
    }
    // The runtime may call back and change the queue: the step is removed only
    // while it is still the front one, and `front` is used only then (a deque
    // keeps references to its elements when others are added).
    const float remaining = front.duration;
    const std::uint64_t changes = front_changes;
    if (starting) start_action(front);
    if (!(remaining <= 0.0f) || front_changes != changes) return;
    log_printf("    alienfx_update - [POPING ACTION] Action(%s) - Duration(%.2f)", front.name.c_str(),
               static_cast<double>(remaining));
    pop_front_action();
    log_printf("    alienfx_update - Actions(%d)", static_cast<int>(action_queue.size()));
}

double init() {
    const double r = KV_LFX_Initialize();
    if (r != 0) return r;
    alienfx_state = {};
    alienfx_state = {true, true};
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return 0;
}

}  // namespace

double alienfx_init() { return guarded(kNotReached, init); }

double alienfx_release() {
    return guarded_no_result([] {
        alienfx_state = {};
        KV_LFX_Release();
    });
}

double alienfx_update(double frame_time_us) {
    return guarded_no_result([&] { update(frame_time_us); });
}

double alienfx_set_all_lights_off() {
    return guarded_no_result([] {
        clear_actions();
        set_lights_off(kAllLightsMask);
    });
}
