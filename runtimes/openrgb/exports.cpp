// The 18 LightFX entry points. Each runs under a guard that turns anything
// thrown into a failure status. All but LFX_Initialize and LFX_Release are
// the game side of the hand-over (handover.h): they touch the game's own
// model and frame under the game lock, never the network or the sender.
#include <cstring>

#include "game.h"
#include "runtime.h"

#define LFX_EXPORT extern "C" LFX_VISIBLE

namespace orgb {
namespace {

template <typename Body>
uint32_t guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return kFailure;
    }
}

// The model the sender offered last, adopted: slots that now hold another
// device start dark.
void adopt(game_t& g) {
    model_t* m = adopt_model(*g.handover);
    if (m == nullptr) return;
    model_t* old = g.model;
    for (size_t d = 0; d < m->devices.size(); ++d) {
        const uint32_t serial = m->devices[d].serial;
        if (g.working.serial[d] == serial) continue;
        g.working.serial[d] = serial;
        for (auto& l : g.working.lights[d]) l = light_state_t{};
        g.dirty = true;
    }
    g.working.devices = static_cast<uint32_t>(m->devices.size());
    g.model = m;
    g.whole_frames = 3;  // every buffer once: lights new in a slot may hold an older frame's states
    retire_model(*g.handover, old);
}

// Runs `body(game)` under the game lock once a session is open.
template <typename Body>
uint32_t with_game(Body&& body) noexcept {
    return guarded([&]() -> uint32_t {
        game_t& g = game();
        std::lock_guard<std::mutex> guard(g.lock);
        if (g.handover == nullptr) return kNotInitialized;
        adopt(g);
        return body(g);
    });
}

const model_device_t* find_device(const game_t& g, uint32_t device) {
    return device < g.model->devices.size() ? &g.model->devices[device] : nullptr;
}

// The light's location bit, or -1 when either index is out of range.
int find_light(const game_t& g, uint32_t device, uint32_t light) {
    const model_device_t* d = find_device(g, device);
    return d != nullptr && light < d->lights ? d->locations[light] : -1;
}

bool steady(uint32_t action) { return action != kActionPulse && action != kActionMorph; }

// A steady light set again as it was changes nothing, so that a game that
// sets the same colours every frame hands over no new frame.
void store(game_t& g, light_state_t& l, const light_state_t& set) {
    if (steady(set.action) && steady(l.action) && std::memcmp(&l.first, &set.first, sizeof set.first) == 0) return;
    l = set;
    g.dirty = true;
}

uint32_t set_light(uint32_t device, uint32_t light, uint32_t action, const color_t* first, const color_t* second) {
    if (first == nullptr || second == nullptr) return kFailure;
    const light_state_t set{*first, *second, action, now_us()};
    return with_game([&](game_t& g) -> uint32_t {
        const int bit = find_light(g, device, light);
        if (bit < 0) return kFailure;
        store(g, g.working.lights[device][bit], set);
        return kSuccess;
    });
}

uint32_t set_mask(uint32_t mask, uint32_t action, uint32_t word1, uint32_t word2) {
    const light_state_t set{color_from_word(word1), color_from_word(word2), action, now_us()};
    return with_game([&](game_t& g) -> uint32_t {
        for (size_t d = 0; d < g.model->devices.size(); ++d) {
            const model_device_t& device = g.model->devices[d];
            for (uint8_t i = 0; i < device.lights; ++i) {
                const uint8_t bit = device.locations[i];
                if (mask & (1u << bit)) store(g, g.working.lights[d][bit], set);
            }
        }
        return kSuccess;
    });
}

// Hands the frame over when it changed: a copy of the lights in use and one
// exchange, and a wake-up only when the sender has parked.
uint32_t update() {
    return with_game([](game_t& g) -> uint32_t {
        if (!g.dirty) return kSuccess;
        handover_t& h = *g.handover;
        frame_t& out = h.buffers[h.back];
        const uint32_t devices = g.working.devices;
        out.handed_us = now_us();
        out.timing_ms = g.working.timing_ms;
        out.devices = devices;
        std::memcpy(out.serial, g.working.serial, sizeof out.serial[0] * devices);
        if (g.whole_frames > 0) {
            --g.whole_frames;
            std::memcpy(out.lights, g.working.lights, sizeof out.lights[0] * devices);
        } else {
            for (uint32_t d = 0; d < devices; ++d) {
                const model_device_t& device = g.model->devices[d];
                for (uint8_t i = 0; i < device.lights; ++i)
                    out.lights[d][device.locations[i]] = g.working.lights[d][device.locations[i]];
            }
        }
        hand_frame(h);
        g.dirty = false;
        if (h.parked.load()) net::wake(h.waker);
        return kSuccess;
    });
}

uint32_t copy_text(const std::string& text, char* buffer, uint32_t size) {
    if (buffer == nullptr) return kFailure;
    if (size < text.size() + 1) return kBufferTooSmall;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return kSuccess;
}

}  // namespace
}  // namespace orgb

using namespace orgb;

LFX_EXPORT uint32_t LFX_Initialize() {
    return guarded([] { return initialize(); });
}

LFX_EXPORT uint32_t LFX_Release() {
    return guarded([] { return release(); });
}

LFX_EXPORT uint32_t LFX_Reset() { return set_mask(~0u, kActionColor, 0, 0); }

LFX_EXPORT uint32_t LFX_Update() { return update(); }

// OpenRGB has no power-on state to set: the frame is shown, as LFX_Update does.
LFX_EXPORT uint32_t LFX_UpdateDefault() { return update(); }

LFX_EXPORT uint32_t LFX_GetNumDevices(uint32_t* devices_number) {
    return with_game([&](game_t& g) -> uint32_t {
        if (devices_number == nullptr) return kFailure;
        *devices_number = static_cast<uint32_t>(g.model->devices.size());
        return g.model->devices.empty() ? kNoDevices : kSuccess;
    });
}

LFX_EXPORT uint32_t LFX_GetDeviceDescription(uint32_t device, char* description, uint32_t size, uint8_t* device_type) {
    return with_game([&](game_t& g) -> uint32_t {
        const model_device_t* d = find_device(g, device);
        if (d == nullptr || device_type == nullptr) return kFailure;
        const uint32_t status = copy_text(d->name, description, size);
        if (status == kSuccess) *device_type = d->type;
        return status;
    });
}

LFX_EXPORT uint32_t LFX_GetNumLights(uint32_t device, uint32_t* lights_number) {
    return with_game([&](game_t& g) -> uint32_t {
        const model_device_t* d = find_device(g, device);
        if (d == nullptr || lights_number == nullptr) return kFailure;
        *lights_number = d->lights;
        return d->lights == 0 ? kNoLights : kSuccess;
    });
}

LFX_EXPORT uint32_t LFX_GetLightDescription(uint32_t device, uint32_t light, char* description, uint32_t size) {
    return with_game([&](game_t& g) -> uint32_t {
        const int bit = find_light(g, device, light);
        if (bit < 0) return kFailure;
        return copy_text(location_words(static_cast<uint8_t>(bit)), description, size);
    });
}

// x = column, y = height, z = depth, each 0 to 2.
LFX_EXPORT uint32_t LFX_GetLightLocation(uint32_t device, uint32_t light, uint8_t* position) {
    return with_game([&](game_t& g) -> uint32_t {
        const int bit = find_light(g, device, light);
        if (bit < 0 || position == nullptr) return kFailure;
        position[0] = static_cast<uint8_t>(bit % 3);
        position[1] = static_cast<uint8_t>(bit / 3 % 3);
        position[2] = static_cast<uint8_t>(bit / 9);
        return kSuccess;
    });
}

// The first colour the game last set for the light.
LFX_EXPORT uint32_t LFX_GetLightColor(uint32_t device, uint32_t light, color_t* color) {
    return with_game([&](game_t& g) -> uint32_t {
        const int bit = find_light(g, device, light);
        if (bit < 0 || color == nullptr) return kFailure;
        *color = g.working.lights[device][bit].first;
        return kSuccess;
    });
}

LFX_EXPORT uint32_t LFX_SetLightColor(uint32_t device, uint32_t light, const color_t* color) {
    return set_light(device, light, kActionColor, color, color);
}

LFX_EXPORT uint32_t LFX_Light(uint32_t mask, uint32_t color) { return set_mask(mask, kActionColor, color, color); }

LFX_EXPORT uint32_t LFX_SetLightActionColor(uint32_t device, uint32_t light, uint32_t action, const color_t* color) {
    return set_light(device, light, action, color, color);
}

LFX_EXPORT uint32_t LFX_SetLightActionColorEx(uint32_t device, uint32_t light, uint32_t action, const color_t* color1,
                                              const color_t* color2) {
    return set_light(device, light, action, color1, color2);
}

LFX_EXPORT uint32_t LFX_ActionColor(uint32_t mask, uint32_t action, uint32_t color) {
    return set_mask(mask, action, color, color);
}

LFX_EXPORT uint32_t LFX_ActionColorEx(uint32_t mask, uint32_t action, uint32_t color1, uint32_t color2) {
    return set_mask(mask, action, color1, color2);
}

// Milliseconds per period of an action; 0 means 1000.
LFX_EXPORT uint32_t LFX_SetTiming(uint32_t timing) {
    return with_game([&](game_t& g) -> uint32_t {
        if (g.working.timing_ms != timing) g.dirty = true;
        g.working.timing_ms = timing;
        return kSuccess;
    });
}
