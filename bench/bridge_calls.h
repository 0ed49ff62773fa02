// The four bridge exports a paced game calls, from a bridge loaded by path.
#pragma once

#include <string>

#include "bench_host.h"

namespace bench {

using status_fn = double (*)();
using light_fn = double (*)(double, double);
constexpr double kAllLights = 0x07FFFFFF;

struct bridge_calls {
    status_fn initialize = nullptr, release = nullptr, update = nullptr;
    light_fn light = nullptr;
};

// False when the bridge does not load or lacks one of them.
inline bool load_bridge(const std::string& path, bridge_calls& lfx) {
    void* bridge = load_library(path);
    if (bridge == nullptr) return false;
    lfx.initialize = reinterpret_cast<status_fn>(find_symbol(bridge, "KV_LFX_Initialize"));
    lfx.release = reinterpret_cast<status_fn>(find_symbol(bridge, "KV_LFX_Release"));
    lfx.update = reinterpret_cast<status_fn>(find_symbol(bridge, "KV_LFX_Update"));
    lfx.light = reinterpret_cast<light_fn>(find_symbol(bridge, "KV_LFX_Light"));
    return lfx.initialize && lfx.release && lfx.update && lfx.light;
}

}  // namespace bench
