// The hooked runtime's freeze points and game lock counts
// (runtimes/openrgb/hooks.h) and its extra entry points:
// LFXB_FreezeSender(mask): the sender stops at every point in `mask` until
// the mask lets it go; the call returns the point it stands at now (0 while
// it runs). LFXB_MostServedFirst(): the most grants of the game lock that
// came between a thread's standing in line and its own, since the last call.
// LFXB_SkewGameTicks(ticks, alternate): frames are stamped `ticks` off the
// sender's counter (every other frame only, with `alternate`), as a game
// thread on a processor whose counter disagrees. LFXB_StepTrace(out, size):
// the steps the sender went to since the last call (their numbers, as in
// runtimes/openrgb/sender/sender.h), oldest first, up to `size` of them into
// `out`; returns how many there were.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "hooks.h"

namespace orgb {
namespace {
std::atomic<uint32_t> freeze_mask{0};
std::atomic<uint32_t> frozen_at{0};
std::atomic<uint64_t> grants{0};
std::atomic<uint64_t> most_served_first{0};
std::atomic<int64_t> skew{0};
std::atomic<bool> alternate{false};
uint32_t stamps = 0;  // under the game lock
std::mutex steps_lock;
std::vector<uint8_t> steps;  // under steps_lock, up to kMostSteps
constexpr size_t kMostSteps = 4096;
}  // namespace

uint64_t game_ticks() {
    const uint64_t now = read_ticks();
    if (alternate.load() && ++stamps % 2 == 0) return now;
    return now + static_cast<uint64_t>(skew.load());
}

void sender_hook(hook_point point) {
    if ((freeze_mask.load() & point) == 0) return;
    frozen_at = point;
    while ((freeze_mask.load() & point) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    frozen_at = 0;
}

void step_hook(uint32_t step) {
    std::lock_guard<std::mutex> guard(steps_lock);
    if (steps.size() < kMostSteps) steps.push_back(static_cast<uint8_t>(step));
}

uint64_t lock_hook_in_line() { return grants.load(); }

void lock_hook_granted(uint64_t in_line) {
    const uint64_t before = grants.fetch_add(1);
    if (in_line == kNotInLine) return;
    uint64_t most = most_served_first.load();
    while (before - in_line > most && !most_served_first.compare_exchange_weak(most, before - in_line)) {
    }
}

}  // namespace orgb

extern "C" LFX_VISIBLE uint32_t LFXB_FreezeSender(uint32_t mask) {
    orgb::freeze_mask = mask;
    return orgb::frozen_at;
}

extern "C" LFX_VISIBLE uint32_t LFXB_MostServedFirst() {
    return static_cast<uint32_t>(orgb::most_served_first.exchange(0));
}

extern "C" LFX_VISIBLE void LFXB_SkewGameTicks(int64_t ticks, uint32_t every_other) {
    orgb::skew = ticks;
    orgb::alternate = every_other != 0;
}

extern "C" LFX_VISIBLE uint32_t LFXB_StepTrace(uint8_t* out, uint32_t size) {
    std::lock_guard<std::mutex> guard(orgb::steps_lock);
    const uint32_t count = static_cast<uint32_t>(orgb::steps.size());
    for (uint32_t i = 0; i < count && i < size; ++i) out[i] = orgb::steps[i];
    orgb::steps.clear();
    return count;
}
