// The lighting runtime's 18 entry points in the order the bridge must look
// them up: the ABI's table, whose order the bridge's lookup follows.
#pragma once

namespace lfxb_test {

inline const char* const* entry_point_names() {
    static const char* const names[] = {
#define LFX_ENTRY(type, name, params) #name,
#include "lightfx_entry_points.inc"
#undef LFX_ENTRY
    };
    return names;
}

constexpr int kEntryPointCount = 0
#define LFX_ENTRY(type, name, params) +1
#include "lightfx_entry_points.inc"
#undef LFX_ENTRY
    ;
static_assert(kEntryPointCount == 18, "the runtime has 18 entry points");

}  // namespace lfxb_test
