// The binding to the lighting runtime: its entry points' slots and the
// binding's state.
#pragma once

#include <cstdint>

#include "lightfx_abi.h"
#include "platform/platform.h"

struct lfx_entry_points_t {
#define LFX_ENTRY(type, name, params) name##_fn name;
#include "lightfx_entry_points.inc"
#undef LFX_ENTRY
};

// Handle of the loaded runtime; null while none is loaded.
extern platform::module_handle lfx_module;
// Addresses resolved from the runtime loaded now, or null.
extern lfx_entry_points_t lfx_entry_points;
// True once every slot resolved and LFX_Initialize was called on this load:
// the only state in which an entry point may be reached.
extern bool lfx_ready;

// True while the bridge is inside a call to the runtime. The runtime may call
// the bridge's exports from there; none of them reaches the runtime again.
extern bool lfx_in_runtime_call;
// A release asked for during a runtime call, carried out once it has returned.
extern bool lfx_release_pending;
void lfx_release_if_pending();

// Marks the bridge as inside the runtime's code (an entry point, or the
// runtime's start-up and shut-down code while it is loaded and unloaded).
class lfx_runtime_scope {
   public:
    lfx_runtime_scope() : outer_(lfx_in_runtime_call) { lfx_in_runtime_call = true; }
    ~lfx_runtime_scope() { lfx_in_runtime_call = outer_; }
    lfx_runtime_scope(const lfx_runtime_scope&) = delete;
    lfx_runtime_scope& operator=(const lfx_runtime_scope&) = delete;

   private:
    bool outer_;
};

// Makes one call into the runtime; a release the runtime asked for meanwhile
// is carried out before this returns.
template <typename Call>
auto lfx_call(Call&& call) -> decltype(call()) {
    auto result = [&] {
        const lfx_runtime_scope inside;
        return call();
    }();
    lfx_release_if_pending();
    return result;
}

// Exported: the loader and the pass-through family.
LFXB_EXPORT double KV_LFX_Initialize();
LFXB_EXPORT double KV_LFX_Release();
LFXB_EXPORT double KV_LFX_Reset();
LFXB_EXPORT double KV_LFX_Update();
LFXB_EXPORT double KV_LFX_UpdateDefault();
LFXB_EXPORT double KV_LFX_GetNumDevices(double* result);
LFXB_EXPORT double KV_LFX_GetDeviceDescription(double device, char* buffer, double size, double* result);
LFXB_EXPORT double KV_LFX_GetNumLights(double device, double* result);
LFXB_EXPORT double KV_LFX_GetLightDescription(double device, double light, char* buffer, double size);
LFXB_EXPORT double KV_LFX_GetLightLocation(double device, double light, double* result);
LFXB_EXPORT double KV_LFX_GetLightColor(double device, double light, double* result);
LFXB_EXPORT double KV_LFX_SetLightColor(double device, double light, const double* color);
LFXB_EXPORT double KV_LFX_Light(double mask, double color);
LFXB_EXPORT double KV_LFX_SetLightActionColor(double device, double light, double action, const double* color);
LFXB_EXPORT double KV_LFX_SetLightActionColorEx(double device, double light, double action, const double* colors);
LFXB_EXPORT double KV_LFX_ActionColorEx(double mask, double action, double color1, double color2);
LFXB_EXPORT double KV_LFX_SetTiming(double timing);
