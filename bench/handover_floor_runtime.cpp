// A LightFX runtime that hands each frame's colours to a thread of its own
// and does nothing else: the least that any runtime handing frames to a
// sender pays on the game's thread. LFX_Light sets the colour of as many
// lights as the benchmark's devices show in the OpenRGB runtime; LFX_Update
// copies them into a triple buffer's back buffer and swaps it into the
// middle in one exchange. The thread looks every millisecond and reads what
// it finds, so that the game writes lines another processor read last, as it
// does with the OpenRGB runtime. No lock, no clock, no model, no wake-up.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#define BENCH_EXPORT extern "C" BENCH_RUNTIME_VISIBLE

namespace {

constexpr int kLights = 11;  // what the OpenRGB runtime shows of tests/openrgb/runtime/devices.json

struct alignas(64) buffer_t {
    uint32_t colors[kLights];
};

struct floor_t {
    buffer_t buffers[3];
    alignas(64) std::atomic<uint32_t> middle{1};  // index, | kFresh when unread
    uint32_t back = 0;
    alignas(64) uint32_t front = 2;
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> seen{0};  // keeps the reads
    alignas(64) uint32_t colors[kLights] = {};
    bool dirty = false;
};

constexpr uint32_t kFresh = 4;

floor_t the_floor;
std::thread the_sender;

void sender() {
    floor_t& f = the_floor;
    while (!f.stop.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if ((f.middle.load(std::memory_order_acquire) & kFresh) == 0) continue;
        f.front = f.middle.exchange(f.front, std::memory_order_acq_rel) & 3;
        uint32_t sum = 0;
        for (const uint32_t c : f.buffers[f.front].colors) sum += c;
        f.seen.store(sum, std::memory_order_relaxed);
    }
}

}  // namespace

BENCH_EXPORT uint32_t LFX_Initialize() {
    if (the_sender.joinable()) return 0;
    the_floor.stop = false;
    the_sender = std::thread(sender);
    return 0;
}
BENCH_EXPORT uint32_t LFX_Release() {
    if (!the_sender.joinable()) return 0;
    the_floor.stop = true;
    the_sender.join();
    return 0;
}
BENCH_EXPORT uint32_t LFX_Light(uint32_t, uint32_t color) {
    floor_t& f = the_floor;
    for (uint32_t& c : f.colors) {
        if (c == color) continue;
        c = color;
        f.dirty = true;
    }
    return 0;
}
BENCH_EXPORT uint32_t LFX_Update() {
    floor_t& f = the_floor;
    if (!f.dirty) return 0;
    std::memcpy(f.buffers[f.back].colors, f.colors, sizeof f.colors);
    f.back = f.middle.exchange(f.back | kFresh, std::memory_order_acq_rel) & 3;
    f.dirty = false;
    return 0;
}
#include "do_nothing_entry_points.h"
