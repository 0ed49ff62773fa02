// The KV_LFX_* pass-throughs: reals in, the runtime's integers and records
// across, reals back. A call reaches the runtime only while the binding is
// ready and the host's pointers are not null.
#include "exports/boundary.h"
#include "lightfx/lightfx.h"

namespace {

lfx_color_t color_from_reals(const double* reals) {
    return {real_to_byte(reals[0]), real_to_byte(reals[1]), real_to_byte(reals[2]), real_to_byte(reals[3])};
}

template <typename Call>
double when_ready(Call&& call) {
    return guarded(kNotReached, [&]() { return lfx_ready ? call() : kNotReached; });
}

}  // namespace

double KV_LFX_Reset() {
    return when_ready([] { return u32_to_real(lfx_entry_points.LFX_Reset()); });
}

double KV_LFX_Update() {
    return when_ready([] { return u32_to_real(lfx_entry_points.LFX_Update()); });
}

double KV_LFX_UpdateDefault() {
    return when_ready([] { return u32_to_real(lfx_entry_points.LFX_UpdateDefault()); });
}

double KV_LFX_GetNumDevices(double* result) {
    return when_ready([&] {
        if (result == nullptr) return kNotReached;
        uint32_t _devices_number = 0;
        const uint32_t status = lfx_entry_points.LFX_GetNumDevices(&_devices_number);
        result[0] = u32_to_real(_devices_number);
        return u32_to_real(status);
    });
}

double KV_LFX_GetDeviceDescription(double device, char* buffer, double size, double* result) {
    return when_ready([&] {
        if (buffer == nullptr || result == nullptr) return kNotReached;
        uint8_t _device_type = 0;
        const uint32_t status =
            lfx_entry_points.LFX_GetDeviceDescription(real_to_u32(device), buffer, real_to_u32(size), &_device_type);
        result[0] = _device_type;
        return u32_to_real(status);
    });
}

double KV_LFX_GetNumLights(double device, double* result) {
    return when_ready([&] {
        if (result == nullptr) return kNotReached;
        uint32_t _lights_number = 0;
        const uint32_t status = lfx_entry_points.LFX_GetNumLights(real_to_u32(device), &_lights_number);
        result[0] = u32_to_real(_lights_number);
        return u32_to_real(status);
    });
}

double KV_LFX_GetLightDescription(double device, double light, char* buffer, double size) {
    return when_ready([&] {
        if (buffer == nullptr) return kNotReached;
        return u32_to_real(lfx_entry_points.LFX_GetLightDescription(real_to_u32(device), real_to_u32(light), buffer,
                                                                    real_to_u32(size)));
    });
}

double KV_LFX_GetLightLocation(double device, double light, double* result) {
    return when_ready([&] {
        if (result == nullptr) return kNotReached;
        lfx_position_t position = {};
        const uint32_t status =
            lfx_entry_points.LFX_GetLightLocation(real_to_u32(device), real_to_u32(light), &position);
        result[0] = position.x;
        result[1] = position.y;
        result[2] = position.z;
        return u32_to_real(status);
    });
}

double KV_LFX_GetLightColor(double device, double light, double* result) {
    return when_ready([&] {
        if (result == nullptr) return kNotReached;
        lfx_color_t color = {};
        const uint32_t status = lfx_entry_points.LFX_GetLightColor(real_to_u32(device), real_to_u32(light), &color);
        result[0] = color.red;
        result[1] = color.green;
        result[2] = color.blue;
        result[3] = color.brightness;
        return u32_to_real(status);
    });
}

double KV_LFX_SetLightColor(double device, double light, const double* color) {
    return when_ready([&] {
        if (color == nullptr) return kNotReached;
        const lfx_color_t record = color_from_reals(color);
        return u32_to_real(lfx_entry_points.LFX_SetLightColor(real_to_u32(device), real_to_u32(light), &record));
    });
}

double KV_LFX_Light(double mask, double color) {
    return when_ready([&] { return u32_to_real(lfx_entry_points.LFX_Light(real_to_u32(mask), real_to_u32(color))); });
}

double KV_LFX_SetLightActionColor(double device, double light, double action, const double* color) {
    return when_ready([&] {
        if (color == nullptr) return kNotReached;
        const lfx_color_t record = color_from_reals(color);
        return u32_to_real(lfx_entry_points.LFX_SetLightActionColor(real_to_u32(device), real_to_u32(light),
                                                                    real_to_u32(action), &record));
    });
}

double KV_LFX_SetLightActionColorEx(double device, double light, double action, const double* colors) {
    return when_ready([&] {
        if (colors == nullptr) return kNotReached;
        const lfx_color_t color1 = color_from_reals(colors);
        const lfx_color_t color2 = color_from_reals(colors + 4);
        return u32_to_real(lfx_entry_points.LFX_SetLightActionColorEx(real_to_u32(device), real_to_u32(light),
                                                                      real_to_u32(action), &color1, &color2));
    });
}

double KV_LFX_ActionColorEx(double mask, double action, double color1, double color2) {
    return when_ready([&] {
        return u32_to_real(lfx_entry_points.LFX_ActionColorEx(real_to_u32(mask), real_to_u32(action),
                                                              real_to_u32(color1), real_to_u32(color2)));
    });
}

double KV_LFX_SetTiming(double timing) {
    return when_ready([&] { return u32_to_real(lfx_entry_points.LFX_SetTiming(real_to_u32(timing))); });
}
