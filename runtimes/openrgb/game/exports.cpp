// The 18 LightFX entry points. Each runs under a guard that turns anything
// thrown into a failure status. All but LFX_Initialize and LFX_Release are
// the game side of the hand-over (the rule is in handover/handover.h).
#include <cstring>

#include "game/game.h"
#include "handover/put.h"
#include "hooks.h"
#include "lightfx_runtime.h"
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

// The model the sender offered last, adopted.
void adopt(game_t& g) {
    model_t* m = adopt_model(g);
    if (m == nullptr) return;
    model_t* old = g.model;
    if (lay_out_again(g, *m)) g.dirty = true;
    g.model = m;
    retire_model(g, old);
}

// Runs `body(game)` under the game lock once a session is open.
template <typename Body>
uint32_t with_game(Body&& body) noexcept {
    return guarded([&]() -> uint32_t {
        game_t& g = game();
        std::lock_guard<game_lock_t> guard(g.lock);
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

// The light's index in use, or -1 when either index is out of range: from
// the layout, which the frame touches anyway, not from the model.
int light_index(const game_t& g, uint32_t device, uint32_t light) {
    if (device >= g.devices) return -1;
    const slot_lights_t& s = g.slots[device];
    return light < static_cast<uint32_t>(__builtin_popcount(s.mask)) ? static_cast<int>(s.first + light) : -1;
}

// A steady light set again as it was changes nothing, so that a game that
// sets the same colours every frame hands over no new frame. While every
// light is steady, a steady colour touches the colours alone.
void store(game_t& g, uint32_t i, const light_state_t& set) {
    const bool was_steady = g.unsteady == 0 || steady(g.lights[i].action);
    if (steady(set.action) && was_steady) {
        if (std::memcmp(&g.colors[i], &set.first, sizeof set.first) == 0) return;
        g.colors[i] = set.first;
    } else {
        g.colors[i] = set.first;
        g.lights[i] = set;
        g.unsteady = g.unsteady + (steady(set.action) ? 0 : 1) - (was_steady ? 0 : 1);
    }
    g.dirty = true;
}

// Only a pulse or a morph needs to know when it was set: a steady colour
// asks no clock.
light_state_t state_of(uint32_t action, color_t first, color_t second) {
    return light_state_t{first, second, action, steady(action) ? 0 : now_us()};
}

// The calls a game makes every frame are marked hot: the linker puts them
// side by side, on as few code pages as a game's sleep leaves cold.
[[gnu::hot]] uint32_t set_light(uint32_t device, uint32_t light, uint32_t action, const color_t* first,
                                const color_t* second) {
    if (first == nullptr || second == nullptr) return kFailure;
    const light_state_t set = state_of(action, *first, *second);
    return with_game([&](game_t& g) -> uint32_t {
        const int i = light_index(g, device, light);
        if (i < 0) return kFailure;
        store(g, static_cast<uint32_t>(i), set);
        return kSuccess;
    });
}

[[gnu::noinline]] uint32_t set_mask(uint32_t mask, uint32_t action, uint32_t word1, uint32_t word2) {
    const light_state_t set = state_of(action, color_from_word(word1), color_from_word(word2));
    return with_game([&](game_t& g) -> uint32_t {
        if (g.in_use == 0) remember_locations(g, mask, set);
        if ((mask & kEveryLocation) == kEveryLocation) {  // every light, as most games ask
            for (uint32_t i = 0; i < g.in_use; ++i) store(g, i, set);
            return kSuccess;
        }
        for (uint32_t d = 0; d < g.devices; ++d) {
            uint32_t i = g.slots[d].first;
            for (uint32_t bits = g.slots[d].mask; bits != 0; bits &= bits - 1, ++i)
                if (mask & bits & (0u - bits)) store(g, i, set);
        }
        return kSuccess;
    });
}

// After the lock is let go: the wake-up put_frame asked for, if any.
inline void wake_sender(net::waker_t* waker) noexcept {
    if (waker == nullptr) return;
    net::wake(waker);
    game().wakes_in_flight.fetch_sub(1, std::memory_order_release);
}

[[gnu::noinline]] uint32_t update() {
    net::waker_t* waker = nullptr;
    const uint32_t status = with_game([&](game_t& g) -> uint32_t {
        waker = put_frame(g);
        return kSuccess;
    });
    wake_sender(waker);
    return status;
}

// The two calls of a frame as most games make them take a straight path
// on a few code lines, which is what a game's sleep leaves cold: every light
// set to one steady colour, and the frame handed over. Anything else (the
// lock taken, a model on offer, a light not steady, some lights) takes the
// general path.
[[gnu::hot]] inline bool open_for_a_frame(game_t& g) noexcept {
    if (!g.lock.try_lock()) return false;
    if (g.handover != nullptr && g.models.offered.load(std::memory_order_relaxed) == nullptr) return true;
    g.lock.unlock();
    return false;
}

[[gnu::hot]] uint32_t light_every(uint32_t mask, uint32_t word) {
    game_t& g = game();
    if ((mask & kEveryLocation) == kEveryLocation && open_for_a_frame(g)) {
        if (g.unsteady == 0) {
            const color_t c = color_from_word(word);
            for (uint32_t i = 0; i < g.in_use; ++i) {
                if (std::memcmp(&g.colors[i], &c, sizeof c) == 0) continue;
                g.colors[i] = c;
                g.dirty = true;
            }
            if (g.in_use == 0) remember_locations(g, mask, light_state_t{c, c, kActionColor, 0});
            g.lock.unlock();
            return kSuccess;
        }
        g.lock.unlock();
    }
    return set_mask(mask, kActionColor, word, word);
}

[[gnu::hot]] uint32_t update_frame() {
    game_t& g = game();
    if (!open_for_a_frame(g)) return update();
    net::waker_t* const waker = put_frame(g);
    g.lock.unlock();
    wake_sender(waker);
    return kSuccess;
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

LFX_EXPORT uint32_t LFX_Update [[gnu::hot]] () { return update_frame(); }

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

LFX_EXPORT uint32_t LFX_GetLightLocation(uint32_t device, uint32_t light, lfx_position_t* position) {
    return with_game([&](game_t& g) -> uint32_t {
        const int bit = find_light(g, device, light);
        if (bit < 0 || position == nullptr) return kFailure;
        *position = lfx::position_of(static_cast<uint32_t>(bit));
        return kSuccess;
    });
}

// The first colour the game last set for the light.
LFX_EXPORT uint32_t LFX_GetLightColor(uint32_t device, uint32_t light, color_t* color) {
    return with_game([&](game_t& g) -> uint32_t {
        const int i = light_index(g, device, light);
        if (i < 0 || color == nullptr) return kFailure;
        *color = g.colors[i];
        return kSuccess;
    });
}

LFX_EXPORT uint32_t LFX_SetLightColor [[gnu::hot]] (uint32_t device, uint32_t light, const color_t* color) {
    return set_light(device, light, kActionColor, color, color);
}

LFX_EXPORT uint32_t LFX_Light [[gnu::hot]] (uint32_t mask, uint32_t color) { return light_every(mask, color); }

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
        if (g.timing_ms != timing) g.dirty = true;
        g.timing_ms = timing;
        return kSuccess;
    });
}
