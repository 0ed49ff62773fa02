// The 18 LightFX entry points. Each runs under a guard that turns anything
// thrown into a failure status, and touches only the in-memory model and
// frame: the network is the sender thread's.
#include <cstdio>
#include <cstring>

#include "placement.h"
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

// Runs `body(state)` under the lock once initialised.
template <typename Body>
uint32_t with_model(Body&& body) noexcept {
    return guarded([&]() -> uint32_t {
        state_t& st = state();
        std::lock_guard<std::mutex> guard(st.lock);
        if (!st.initialized) return kNotInitialized;
        return body(st);
    });
}

// The light, or null when either index is out of range.
light_state_t* find_light(state_t& st, uint32_t device, uint32_t light) {
    if (device >= st.devices.size() || light >= st.devices[device].working.size()) return nullptr;
    return &st.devices[device].working[light];
}

uint32_t set_light(uint32_t device, uint32_t light, uint32_t action, const color_t* first, const color_t* second) {
    if (first == nullptr || second == nullptr) return kFailure;
    const color_t a = *first, b = *second;
    return with_model([&](state_t& st) -> uint32_t {
        light_state_t* l = find_light(st, device, light);
        if (l == nullptr) return kFailure;
        *l = {a, b, action, now_us()};
        return kSuccess;
    });
}

uint32_t set_mask(uint32_t mask, uint32_t action, uint32_t word1, uint32_t word2) {
    const light_state_t set{color_from_word(word1), color_from_word(word2), action, now_us()};
    return with_model([&](state_t& st) -> uint32_t {
        for (auto& d : st.devices)
            for (size_t i = 0; i < d.locations.size(); ++i)
                if (mask & (1u << d.locations[i])) d.working[i] = set;
        return kSuccess;
    });
}

uint32_t update() {
    const uint32_t status = with_model([](state_t& st) -> uint32_t {
        for (auto& d : st.devices) std::copy(d.working.begin(), d.working.end(), d.submitted.begin());
        ++st.frame_serial;
        return kSuccess;
    });
    if (status == kSuccess) state().wake.notify_one();
    return status;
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
    return with_model([&](state_t& st) -> uint32_t {
        if (devices_number == nullptr) return kFailure;
        *devices_number = static_cast<uint32_t>(st.devices.size());
        return st.devices.empty() ? kNoDevices : kSuccess;
    });
}

LFX_EXPORT uint32_t LFX_GetDeviceDescription(uint32_t device, char* description, uint32_t size, uint8_t* device_type) {
    return with_model([&](state_t& st) -> uint32_t {
        if (device >= st.devices.size() || device_type == nullptr) return kFailure;
        const uint32_t status = copy_text(st.devices[device].name, description, size);
        if (status == kSuccess) *device_type = st.devices[device].type;
        return status;
    });
}

LFX_EXPORT uint32_t LFX_GetNumLights(uint32_t device, uint32_t* lights_number) {
    return with_model([&](state_t& st) -> uint32_t {
        if (device >= st.devices.size() || lights_number == nullptr) return kFailure;
        *lights_number = static_cast<uint32_t>(st.devices[device].locations.size());
        return st.devices[device].locations.empty() ? kNoLights : kSuccess;
    });
}

LFX_EXPORT uint32_t LFX_GetLightDescription(uint32_t device, uint32_t light, char* description, uint32_t size) {
    return with_model([&](state_t& st) -> uint32_t {
        if (find_light(st, device, light) == nullptr) return kFailure;
        return copy_text(location_words(st.devices[device].locations[light]), description, size);
    });
}

// x = column, y = height, z = depth, each 0 to 2.
LFX_EXPORT uint32_t LFX_GetLightLocation(uint32_t device, uint32_t light, uint8_t* position) {
    return with_model([&](state_t& st) -> uint32_t {
        if (find_light(st, device, light) == nullptr || position == nullptr) return kFailure;
        const uint8_t bit = st.devices[device].locations[light];
        position[0] = bit % 3;
        position[1] = bit / 3 % 3;
        position[2] = bit / 9;
        return kSuccess;
    });
}

// The first colour the game last set for the light.
LFX_EXPORT uint32_t LFX_GetLightColor(uint32_t device, uint32_t light, color_t* color) {
    return with_model([&](state_t& st) -> uint32_t {
        const light_state_t* l = find_light(st, device, light);
        if (l == nullptr || color == nullptr) return kFailure;
        *color = l->first;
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
    return with_model([&](state_t& st) -> uint32_t {
        st.timing_ms = timing;
        return kSuccess;
    });
}
