// A stand-in for the vendor's lighting runtime: one simulated device with a
// light at each of the 27 locations, a pending and a shown state, and a record
// of every call it receives. Built whole and in variants that each lack one
// entry point (SIM_OMIT_<name>), and (Windows) in one that imports a helper
// library of its own (SIM_IMPORTS_HELPER).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lightfx_runtime.h"
#include "sim_api.h"

#ifndef SIM_API
#define SIM_API
#endif

#define SIM_EXPORT extern "C" SIM_API

// sim_api.h stands alone in the package's test tools: its colour is the ABI's.
static_assert(sizeof(sim_color_t) == sizeof(lfx_color_t) && offsetof(sim_color_t, red) == offsetof(lfx_color_t, red) &&
                  offsetof(sim_color_t, green) == offsetof(lfx_color_t, green) &&
                  offsetof(sim_color_t, blue) == offsetof(lfx_color_t, blue) &&
                  offsetof(sim_color_t, brightness) == offsetof(lfx_color_t, brightness),
              "sim_color_t is laid out as lfx_color_t");

namespace {

constexpr uint32_t kLights = lfx::kLocations;
constexpr uint32_t kBadIndex = lfx::kFailure;  // status for a device or light that does not exist

// Kept as plain data, because whole arrays of it are copied with memcpy and cleared with memset.
struct light_t {
    lfx_color_t color;   // first colour, the one shown
    lfx_color_t color2;  // second colour of an action
    uint32_t action;
    uint64_t since_us;  // stand-in clock when the light was set, where its action starts
};

// The setters write pending, and an update copies it whole to shown, which the colour queries
// read. The remaining fields are the test's controls and the call record, reached through the sim_
// functions.
struct device_t {
    light_t pending[kLights];
    light_t shown[kLights];
    std::vector<std::string> calls;
    std::map<std::string, uint32_t> statuses;
    bool fill = true;
    bool initialized = false;
    uint8_t device_type = 3;
    uint32_t timing = 0;
    // Advanced only by sim_advance_clock, so that every host that does not
    // drive it sees each action at its start: the first colour.
    uint64_t clock_us = 0;
    std::map<std::string, sim_hook_fn> hooks;
    int hooks_running = 0;
    uint32_t record_bytes = 0;
};

// Made at the first call. Static storage is zeroed before construction, so the lights start out as
// zeros although the arrays have no initialiser.
device_t& device() {
    static device_t state;
    return state;
}

void record(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    device_t& d = device();
    // The call is listed before its hook runs, so a hook on LFX_Update that calls LFX_Reset leaves
    // "LFX_Update()" and then "(nested) LFX_Reset()".
    d.calls.emplace_back(std::string(d.hooks_running > 0 ? "(nested) " : "") + text);
    // Every entry point records first: its hook runs inside it, before its work.
    const std::string entry_point(text, std::strcspn(text, "("));
    // Nested calls look up hooks too, so a hook that calls its own entry point must end the
    // recursion itself. As the hook runs before the work, a light it sets from within LFX_Update
    // is part of that same update.
    const auto hook = d.hooks.find(entry_point);
    if (hook == d.hooks.end() || hook->second == nullptr) return;
    ++d.hooks_running;
    hook->second();
    --d.hooks_running;
}

// Outlives device(), which is destroyed first as the stand-in is unloaded.
sim_hook_fn unload_hook = nullptr;

// Runs the unload hook from a static destructor. The state behind device() is already gone by
// then, so the hook must not call the entry points or the sim_ functions that use it.
struct shut_down_t {
    ~shut_down_t() {
        if (unload_hook != nullptr) unload_hook();
    }
} shut_down;

// Writes a query's record where the caller asked, overrunning it by as much as
// the test chose.
[[maybe_unused]] void write_record(void* at, const void* record, std::size_t size) {
    if (at == nullptr) return;
    std::memcpy(at, record, size);
    const uint32_t bytes = device().record_bytes;
    // With record_bytes at 64, a 4-byte count is followed by 60 bytes of 0xA5, so the test's
    // buffer must have room for all 64. A value at or below the record's own size changes nothing;
    // the record is never shortened.
    if (bytes > size) std::memset(static_cast<unsigned char*>(at) + size, 0xA5, bytes - size);
}

// Replaces the returned status only. The entry point has done its work by now, so a failing status
// set for LFX_Update still leaves the new colours shown, and a 0 hides a bad index.
uint32_t status_of(const char* entry_point, uint32_t computed) {
    const auto found = device().statuses.find(entry_point);
    return found == device().statuses.end() ? computed : found->second;
}

bool valid(uint32_t dev, uint32_t light) { return dev == 0 && light < kLights; }

void set_mask(uint32_t mask, uint32_t action, uint32_t word1, uint32_t word2) {
    // Mask bits at or above kLights match no light and are ignored without an error.
    for (uint32_t i = 0; i < kLights; ++i)
        if (mask & (1u << i))
            device().pending[i] = {lfx::color_from_word(word1), lfx::color_from_word(word2), action, device().clock_us};
}

// The difference is taken signed so that a channel can fall as well as rise: from 200 to 100 at
// part 1 of 4 gives 200 - 25 = 175. The caller keeps part within whole, and whole above zero.
uint8_t blend(uint8_t from, uint8_t to, uint64_t part, uint64_t whole) {
    return static_cast<uint8_t>(from + (static_cast<int64_t>(to) - from) * static_cast<int64_t>(part) /
                                           static_cast<int64_t>(whole));
}

// What a light shows at the stand-in clock's present time, after its action.
[[maybe_unused]] lfx_color_t appearance(const light_t& light) {
    // Timing is in milliseconds and the clock in microseconds; widening before the multiplication
    // keeps a large timing from overflowing. The timing is read at each query, so a new one also
    // changes lights that are already shown.
    const uint64_t period = uint64_t{device().timing != 0 ? device().timing : lfx::kDefaultPeriodMs} * 1000;
    // Counted from when the light was set, not from the update that showed it: a light set at 0
    // and updated at 300000 is already 300 ms into its action.
    const uint64_t elapsed = device().clock_us - light.since_us;
    lfx_color_t shown = light.color;
    if (light.action == lfx::kActionPulse) {
        const uint64_t phase = elapsed % period;
        // Falls from the full period to 0 at the middle and climbs back. With a period of 1000000,
        // phase 250000 gives level 500000, so brightness 200 shows as 100; phase 500000 gives 0.
        const uint64_t level = phase * 2 < period ? period - phase * 2 : phase * 2 - period;
        shown.brightness = static_cast<uint8_t>(light.color.brightness * level / period);
    } else if (light.action == lfx::kActionMorph) {
        // Stops at the period, so a finished morph stays on its second colour, where a pulse
        // repeats.
        const uint64_t part = elapsed < period ? elapsed : period;
        shown.red = blend(light.color.red, light.color2.red, part, period);
        shown.green = blend(light.color.green, light.color2.green, part, period);
        shown.blue = blend(light.color.blue, light.color2.blue, part, period);
        shown.brightness = blend(light.color.brightness, light.color2.brightness, part, period);
    }
    return shown;
}

// Unused in the variant that lacks LFX_GetLightDescription.
[[maybe_unused]] const char* const kDepth[] = {"front", "middle", "rear"};
[[maybe_unused]] const char* const kHeight[] = {"lower", "middle", "upper"};
[[maybe_unused]] const char* const kColumn[] = {"left", "centre", "right"};

// The size includes the terminating NUL, so a longer text is cut but still ended: a size of 5
// leaves four characters.
void copy_text(char* buffer, uint32_t size, const std::string& text) {
    if (buffer == nullptr || size == 0) return;
    std::snprintf(buffer, size, "%s", text.c_str());
}

}  // namespace

#ifndef SIM_OMIT_LFX_Initialize
#ifdef SIM_IMPORTS_HELPER
extern "C" int sim_helper_value();
#endif

SIM_EXPORT uint32_t LFX_Initialize() {
    record("LFX_Initialize()");
#ifdef SIM_IMPORTS_HELPER
    // A wrong answer from the helper returns before the flag is set, and no status set by the test
    // replaces this 1.
    if (sim_helper_value() != 1) return 1;
#endif
    // Only sim_initialized reads this flag; the other entry points work without it.
    device().initialized = true;
    return status_of("LFX_Initialize", 0);
}
#endif

#ifndef SIM_OMIT_LFX_Release
SIM_EXPORT uint32_t LFX_Release() {
    record("LFX_Release()");
    device().initialized = false;
    return status_of("LFX_Release", 0);
}
#endif

#ifndef SIM_OMIT_LFX_Reset
SIM_EXPORT uint32_t LFX_Reset() {
    record("LFX_Reset()");
    // Clears the pending lights only; what is shown stays until the next update.
    set_mask(lfx::kEveryLocation, lfx::kActionColor, 0, 0);
    return status_of("LFX_Reset", 0);
}
#endif

#ifndef SIM_OMIT_LFX_Update
SIM_EXPORT uint32_t LFX_Update() {
    record("LFX_Update()");
    // Pending is kept, so lights not set again carry over to the next update. The start times are
    // copied along, so a repeated update does not restart an action.
    std::memcpy(device().shown, device().pending, sizeof device().shown);
    return status_of("LFX_Update", 0);
}
#endif

#ifndef SIM_OMIT_LFX_UpdateDefault
// The stand-in has no separate power-on state: this shows the pending state.
SIM_EXPORT uint32_t LFX_UpdateDefault() {
    record("LFX_UpdateDefault()");
    std::memcpy(device().shown, device().pending, sizeof device().shown);
    return status_of("LFX_UpdateDefault", 0);
}
#endif

#ifndef SIM_OMIT_LFX_GetNumDevices
SIM_EXPORT uint32_t LFX_GetNumDevices(uint32_t* devices_number) {
    record("LFX_GetNumDevices()");
    const uint32_t count = 1;
    // With fill off, the caller's variable is left untouched while the status still reports
    // success.
    if (device().fill) write_record(devices_number, &count, sizeof count);
    return status_of("LFX_GetNumDevices", 0);
}
#endif

#ifndef SIM_OMIT_LFX_GetDeviceDescription
SIM_EXPORT uint32_t LFX_GetDeviceDescription(uint32_t dev, char* description, uint32_t size, uint8_t* device_type) {
    record("LFX_GetDeviceDescription(%u, %u)", dev, size);
    const bool ok = dev == 0;
    if (device().fill && ok) {
        copy_text(description, size, "Stand-in light device");
        write_record(device_type, &device().device_type, 1);
    }
    return status_of("LFX_GetDeviceDescription", ok ? 0 : kBadIndex);
}
#endif

#ifndef SIM_OMIT_LFX_GetNumLights
SIM_EXPORT uint32_t LFX_GetNumLights(uint32_t dev, uint32_t* lights_number) {
    record("LFX_GetNumLights(%u)", dev);
    const bool ok = dev == 0;
    if (device().fill && ok) write_record(lights_number, &kLights, sizeof kLights);
    return status_of("LFX_GetNumLights", ok ? 0 : kBadIndex);
}
#endif

#ifndef SIM_OMIT_LFX_GetLightDescription
// The index counts columns fastest, then height, then depth: light 19 is 19 / 9 = 2, 19 / 3 % 3 =
// 0 and 19 % 3 = 1, which reads "rear lower centre".
SIM_EXPORT uint32_t LFX_GetLightDescription(uint32_t dev, uint32_t light, char* description, uint32_t size) {
    record("LFX_GetLightDescription(%u, %u, %u)", dev, light, size);
    const bool ok = valid(dev, light);
    if (device().fill && ok)
        copy_text(description, size,
                  std::string(kDepth[light / 9]) + " " + kHeight[light / 3 % 3] + " " + kColumn[light % 3]);
    return status_of("LFX_GetLightDescription", ok ? 0 : kBadIndex);
}
#endif

#ifndef SIM_OMIT_LFX_GetLightLocation
// Location bytes: x = column, y = height, z = depth, each 0 to 2.
SIM_EXPORT uint32_t LFX_GetLightLocation(uint32_t dev, uint32_t light, lfx_position_t* position) {
    record("LFX_GetLightLocation(%u, %u)", dev, light);
    const bool ok = valid(dev, light);
    const lfx_position_t location = lfx::position_of(light);
    if (device().fill && ok) write_record(position, &location, sizeof location);
    return status_of("LFX_GetLightLocation", ok ? 0 : kBadIndex);
}
#endif

#ifndef SIM_OMIT_LFX_GetLightColor
// The colour the light shows now: as of the last update, with its action
// played to the stand-in clock's present time.
SIM_EXPORT uint32_t LFX_GetLightColor(uint32_t dev, uint32_t light, lfx_color_t* color) {
    record("LFX_GetLightColor(%u, %u)", dev, light);
    const bool ok = valid(dev, light);
    if (device().fill && ok) {
        const lfx_color_t shown = appearance(device().shown[light]);
        write_record(color, &shown, sizeof shown);
    }
    return status_of("LFX_GetLightColor", ok ? 0 : kBadIndex);
}
#endif

#ifndef SIM_OMIT_LFX_SetLightColor
SIM_EXPORT uint32_t LFX_SetLightColor(uint32_t dev, uint32_t light, const lfx_color_t* color) {
    // A null colour is taken as all zeros and recorded that way. The copy is made before record,
    // so a hook that changes the caller's colour does not affect this call.
    const lfx_color_t c = color != nullptr ? *color : lfx_color_t{};
    record("LFX_SetLightColor(%u, %u, {%u, %u, %u, %u})", dev, light, c.red, c.green, c.blue, c.brightness);
    const bool ok = valid(dev, light);
    if (ok) device().pending[light] = {c, c, lfx::kActionColor, device().clock_us};
    return status_of("LFX_SetLightColor", ok ? 0 : kBadIndex);
}
#endif

#ifndef SIM_OMIT_LFX_Light
SIM_EXPORT uint32_t LFX_Light(uint32_t mask, uint32_t color) {
    record("LFX_Light(0x%08X, 0x%08X)", mask, color);
    set_mask(mask, lfx::kActionColor, color, color);
    return status_of("LFX_Light", 0);
}
#endif

#ifndef SIM_OMIT_LFX_SetLightActionColor
SIM_EXPORT uint32_t LFX_SetLightActionColor(uint32_t dev, uint32_t light, uint32_t action, const lfx_color_t* color) {
    const lfx_color_t c = color != nullptr ? *color : lfx_color_t{};
    record("LFX_SetLightActionColor(%u, %u, %u, {%u, %u, %u, %u})", dev, light, action, c.red, c.green, c.blue,
           c.brightness);
    const bool ok = valid(dev, light);
    // Both colours are the same here, so a morph set this way stays steady, while a pulse still
    // dims and brightens.
    if (ok) device().pending[light] = {c, c, action, device().clock_us};
    return status_of("LFX_SetLightActionColor", ok ? 0 : kBadIndex);
}
#endif

#ifndef SIM_OMIT_LFX_SetLightActionColorEx
SIM_EXPORT uint32_t LFX_SetLightActionColorEx(uint32_t dev, uint32_t light, uint32_t action, const lfx_color_t* color1,
                                              const lfx_color_t* color2) {
    const lfx_color_t a = color1 != nullptr ? *color1 : lfx_color_t{};
    const lfx_color_t b = color2 != nullptr ? *color2 : lfx_color_t{};
    record("LFX_SetLightActionColorEx(%u, %u, %u, {%u, %u, %u, %u}, {%u, %u, %u, %u})", dev, light, action, a.red,
           a.green, a.blue, a.brightness, b.red, b.green, b.blue, b.brightness);
    const bool ok = valid(dev, light);
    // The light starts at the first colour and a morph ends at the second: red 0 to 255 is 127
    // halfway through.
    if (ok) device().pending[light] = {a, b, action, device().clock_us};
    return status_of("LFX_SetLightActionColorEx", ok ? 0 : kBadIndex);
}
#endif

#ifndef SIM_OMIT_LFX_ActionColor
SIM_EXPORT uint32_t LFX_ActionColor(uint32_t mask, uint32_t action, uint32_t color) {
    record("LFX_ActionColor(0x%08X, %u, 0x%08X)", mask, action, color);
    set_mask(mask, action, color, color);
    return status_of("LFX_ActionColor", 0);
}
#endif

#ifndef SIM_OMIT_LFX_ActionColorEx
SIM_EXPORT uint32_t LFX_ActionColorEx(uint32_t mask, uint32_t action, uint32_t color1, uint32_t color2) {
    record("LFX_ActionColorEx(0x%08X, %u, 0x%08X, 0x%08X)", mask, action, color1, color2);
    set_mask(mask, action, color1, color2);
    return status_of("LFX_ActionColorEx", 0);
}
#endif

#ifndef SIM_OMIT_LFX_SetTiming
SIM_EXPORT uint32_t LFX_SetTiming(uint32_t timing) {
    record("LFX_SetTiming(%u)", timing);
    // Takes effect at once, without an update; 0 selects the default period in appearance.
    device().timing = timing;
    return status_of("LFX_SetTiming", 0);
}
#endif

// Leaves the initialized flag and hooks_running alone. The latter lets a hook call this, since
// record still lowers the count after the hook returns.
SIM_EXPORT void sim_reset() {
    device_t& d = device();
    d.calls.clear();
    d.statuses.clear();
    std::memset(d.pending, 0, sizeof d.pending);
    std::memset(d.shown, 0, sizeof d.shown);
    d.fill = true;
    d.device_type = 3;
    d.timing = 0;
    // Goes back together with the lights' start times; a start later than the clock would make the
    // unsigned elapsed time wrap.
    d.clock_us = 0;
    d.hooks.clear();
    d.record_bytes = 0;
    unload_hook = nullptr;
}

SIM_EXPORT uint32_t sim_call_count() { return static_cast<uint32_t>(device().calls.size()); }

// The pointer is good only until the record changes, as a further call may move the strings and
// sim_reset frees them. An index past the end gives an empty string, not null.
SIM_EXPORT const char* sim_call(uint32_t index) {
    return index < device().calls.size() ? device().calls[index].c_str() : "";
}

// The name is given without parentheses, and the status holds for every later call until
// sim_reset.
SIM_EXPORT void sim_set_status(const char* entry_point, uint32_t status) {
    if (entry_point != nullptr) device().statuses[entry_point] = status;
}

SIM_EXPORT void sim_set_fill(int fill) { device().fill = fill != 0; }

SIM_EXPORT void sim_set_device_type(uint8_t type) { device().device_type = type; }

// Gives the first colour as set, with no action applied: a pulse at its darkest reads 0 brightness
// through LFX_GetLightColor but keeps its full value here. The call is not recorded.
SIM_EXPORT int sim_shown(uint32_t light, sim_color_t* color) {
    if (light >= kLights || color == nullptr) return 0;
    std::memcpy(color, &device().shown[light].color, sizeof *color);
    return 1;
}

SIM_EXPORT int sim_pending(uint32_t light, sim_color_t* color) {
    if (light >= kLights || color == nullptr) return 0;
    std::memcpy(color, &device().pending[light].color, sizeof *color);
    return 1;
}

SIM_EXPORT int sim_initialized() { return device().initialized ? 1 : 0; }

// Takes microseconds, so a timing of 500 needs 500000 for one full period.
SIM_EXPORT void sim_advance_clock(uint32_t microseconds) { device().clock_us += microseconds; }

// A null hook switches the entry point's hook off. The name "(unload)" cannot clash with an entry
// point, because record looks names up by the text before the first parenthesis.
SIM_EXPORT void sim_set_hook(const char* entry_point, sim_hook_fn hook) {
    if (entry_point == nullptr) return;
    if (std::strcmp(entry_point, "(unload)") == 0)
        unload_hook = hook;
    else
        device().hooks[entry_point] = hook;
}

SIM_EXPORT void sim_set_record_bytes(uint32_t bytes) { device().record_bytes = bytes; }
