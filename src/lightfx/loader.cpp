// Finds, loads and resolves the lighting runtime; releases it again.
#include <string>

#include "exports/boundary.h"
#include "lightfx/lightfx.h"
#include "log/log.h"

platform::module_handle lfx_module = nullptr;
lfx_entry_points_t lfx_entry_points = {};
bool lfx_ready = false;
bool lfx_in_runtime_call = false;
bool lfx_release_pending = false;

namespace {

struct runtime_location_t {
    std::string path;
    bool full_path;
};

runtime_location_t find_lightfx_path() {
    const std::string system32_dir = platform::runtime_system_path;
    if (platform::ops->file_exists(system32_dir.c_str())) {
        log_printf("Found LightFx at System32 directory");
        return {system32_dir, true};
    }
    log_printf("Did not found LightFx at System32, trying to use the local dir");
    return {platform::runtime_file_name, false};
}

// Resolves one slot; false (and logged) when the runtime lacks the name.
template <typename Fn>
bool resolve(Fn& slot, const char* name) {
    log_printf("GetProcAdress: %s", name);
    slot = reinterpret_cast<Fn>(platform::ops->find_symbol(lfx_module, name));
    if (slot != nullptr) return true;
    log_printf("GetProcAdress %s failed", name);
    return false;
}

bool resolve_all() {
#define LFX_ENTRY(type, name, params) \
    if (!resolve(lfx_entry_points.name, #name)) return false;
#include "lightfx_entry_points.inc"
#undef LFX_ENTRY
    return true;
}

double initialize() {
    // Asked by the runtime from inside one of its own calls: refused, so that
    // the runtime in use is never replaced or re-entered under its feet.
    if (lfx_in_runtime_call) return kNotReached;
    // Nothing from an earlier load may be reached while this one is under way.
    // An earlier load's handle is let go of, not freed.
    lfx_ready = false;
    lfx_entry_points = {};
    lfx_module = nullptr;
    lfx_release_pending = false;

    const runtime_location_t dll_path = find_lightfx_path();
    {
        // The runtime's start-up code runs in here, with nothing bound yet.
        const lfx_runtime_scope inside;
        lfx_module = dll_path.full_path ? platform::ops->load_module_path(dll_path.path.c_str())
                                        : platform::ops->load_module_name(dll_path.path.c_str());
    }
    if (lfx_module == nullptr) {
        log_printf("Failed to load DLL");
        return kNotReached;
    }
    if (!resolve_all()) return kNotReached;

    lfx_ready = true;
    return u32_to_real(lfx_call(lfx_entry_points.LFX_Initialize));
}

double release() {
    if (lfx_module == nullptr) return kNotReached;
    if (lfx_in_runtime_call) {
        // The runtime's code is running: it is unloaded once that call returns.
        lfx_release_pending = true;
        return kNoResult;
    }
    // Unbound before the runtime's own shut-down, which may call back in.
    const platform::module_handle module = lfx_module;
    const LFX_Release_fn stop = lfx_entry_points.LFX_Release;
    lfx_module = nullptr;
    lfx_ready = false;
    lfx_entry_points = {};
    lfx_release_pending = false;
    const double status = stop != nullptr ? u32_to_real(lfx_call(stop)) : kNotReached;
    const lfx_runtime_scope inside;  // its shut-down code runs in here
    platform::ops->free_module(module);
    return status;
}

}  // namespace

void lfx_release_if_pending() {
    if (lfx_release_pending && !lfx_in_runtime_call) release();
}

double KV_LFX_Initialize() { return guarded(kNotReached, initialize); }

double KV_LFX_Release() { return guarded(kNotReached, release); }
