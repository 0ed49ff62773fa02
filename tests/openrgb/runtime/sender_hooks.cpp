// The hooked runtime's freeze points (runtimes/openrgb/hooks.h) and its one
// extra entry point, LFXB_FreezeSender(mask): the sender stops at every
// point in `mask` until the mask lets it go; the call returns the point it
// stands at now (0 while it runs).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "hooks.h"

namespace orgb {
namespace {
std::atomic<uint32_t> freeze_mask{0};
std::atomic<uint32_t> frozen_at{0};
}  // namespace

void sender_hook(hook_point point) {
    if ((freeze_mask.load() & point) == 0) return;
    frozen_at = point;
    while ((freeze_mask.load() & point) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    frozen_at = 0;
}

}  // namespace orgb

extern "C" LFX_VISIBLE uint32_t LFXB_FreezeSender(uint32_t mask) {
    orgb::freeze_mask = mask;
    return orgb::frozen_at;
}
