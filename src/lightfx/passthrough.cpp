// The KV_LFX_* pass-throughs: reals in, the runtime's integers and records
// across, reals back. A call reaches the runtime only while the binding is
// ready and the host's pointers are not null, and never from inside another
// runtime call. Query results land in scratch space far larger than their
// records, of which only the records' own bytes are read.
#include <cstring>

#include "exports/boundary.h"
#include "lightfx/lightfx.h"

namespace {

// Each exported function puts its runtime call in a lambda and hands it to when_ready, which
// decides whether the lambda runs at all. Null checks and the conversion of reals happen inside
// the lambda, so a refused call reads none of the host's memory. A function returns either the
// runtime's status as a real or kNotReached. Queries go through a zeroed scratch_t and fill the
// host's array whatever the status, so the host must look at the returned value before it relies
// on the array.
lfx_color_t color_from_reals(const double* reals) {
    return {real_to_byte(reals[0]), real_to_byte(reals[1]), real_to_byte(reals[2]), real_to_byte(reals[3])};
}

// A lambda with an early null return needs both returns to deduce the same type, which is why the
// status goes through u32_to_real and kNotReached stands beside it.
template <typename Call>
double when_ready(Call&& call) {
    // Both flags are tested anew on each call, and lfx_call is evaluated only when the binding is
    // ready and no runtime call is in progress.
    return guarded(kNotReached, [&]() { return lfx_ready && !lfx_in_runtime_call ? lfx_call(call) : kNotReached; });
}

// Zeroed room for one record that a runtime may overrun.
struct scratch_t {
    // The alignment suits records that need up to 16 bytes. A 4-byte count leaves 252 bytes to
    // absorb an overrun.
    alignas(16) unsigned char bytes[256];

    // The pointer leads into this object, so it must not outlive it.
    template <typename Record>
    Record* as() {
        static_assert(sizeof(Record) <= sizeof bytes, "a record fits its scratch space");
        return reinterpret_cast<Record*>(bytes);
    }
    // Copies the bytes out instead of reading through a cast pointer, so Record must be trivially
    // copyable. The size check stands only in as(), so use both with the same type.
    template <typename Record>
    Record read() const {
        Record record;
        std::memcpy(&record, bytes, sizeof record);
        return record;
    }
};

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
        // If the runtime writes nothing, the host receives 0 rather than leftover stack bytes.
        scratch_t devices_number = {};
        const uint32_t status = lfx_entry_points.LFX_GetNumDevices(devices_number.as<uint32_t>());
        result[0] = u32_to_real(devices_number.read<uint32_t>());
        return u32_to_real(status);
    });
}

// The runtime writes the text straight into the host's buffer, with no scratch space between, so
// size must not exceed the buffer's real room.
double KV_LFX_GetDeviceDescription(double device, char* buffer, double size, double* result) {
    return when_ready([&] {
        if (buffer == nullptr || result == nullptr) return kNotReached;
        scratch_t device_type = {};
        const uint32_t status = lfx_entry_points.LFX_GetDeviceDescription(real_to_u32(device), buffer,
                                                                          real_to_u32(size), device_type.as<uint8_t>());
        result[0] = device_type.read<uint8_t>();
        return u32_to_real(status);
    });
}

double KV_LFX_GetNumLights(double device, double* result) {
    return when_ready([&] {
        if (result == nullptr) return kNotReached;
        scratch_t lights_number = {};
        const uint32_t status = lfx_entry_points.LFX_GetNumLights(real_to_u32(device), lights_number.as<uint32_t>());
        result[0] = u32_to_real(lights_number.read<uint32_t>());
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

// The host's array must hold three reals.
double KV_LFX_GetLightLocation(double device, double light, double* result) {
    return when_ready([&] {
        if (result == nullptr) return kNotReached;
        scratch_t room = {};
        const uint32_t status =
            lfx_entry_points.LFX_GetLightLocation(real_to_u32(device), real_to_u32(light), room.as<lfx_position_t>());
        const lfx_position_t position = room.read<lfx_position_t>();
        result[0] = position.x;
        result[1] = position.y;
        result[2] = position.z;
        return u32_to_real(status);
    });
}

// The host's array must hold four reals: red, green, blue, brightness.
double KV_LFX_GetLightColor(double device, double light, double* result) {
    return when_ready([&] {
        if (result == nullptr) return kNotReached;
        scratch_t room = {};
        const uint32_t status =
            lfx_entry_points.LFX_GetLightColor(real_to_u32(device), real_to_u32(light), room.as<lfx_color_t>());
        const lfx_color_t color = room.read<lfx_color_t>();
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
        // The runtime gets the address of this local, which is valid only until the lambda
        // returns.
        const lfx_color_t record = color_from_reals(color);
        return u32_to_real(lfx_entry_points.LFX_SetLightColor(real_to_u32(device), real_to_u32(light), &record));
    });
}

// The colour is one 32-bit integer here, not an array of four reals, so there is no pointer to
// check.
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
        // The host passes eight reals in one array: indexes 0 to 3 make the first colour, 4 to 7
        // the second.
        const lfx_color_t color2 = color_from_reals(colors + 4);
        return u32_to_real(lfx_entry_points.LFX_SetLightActionColorEx(real_to_u32(device), real_to_u32(light),
                                                                      real_to_u32(action), &color1, &color2));
    });
}

// Both colours are single integers, unlike the array that KV_LFX_SetLightActionColorEx takes.
double KV_LFX_ActionColorEx(double mask, double action, double color1, double color2) {
    return when_ready([&] {
        return u32_to_real(lfx_entry_points.LFX_ActionColorEx(real_to_u32(mask), real_to_u32(action),
                                                              real_to_u32(color1), real_to_u32(color2)));
    });
}

double KV_LFX_SetTiming(double timing) {
    return when_ready([&] { return u32_to_real(lfx_entry_points.LFX_SetTiming(real_to_u32(timing))); });
}
