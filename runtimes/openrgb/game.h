// The game side: what the entry points touch, on the game's threads only.
// Its lock is shared by the game's threads and taken by LFX_Initialize and
// LFX_Release for an instant to open and close it; the sender never takes it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "handover.h"

namespace orgb {

// Statuses of every entry point.
enum status_t : uint32_t {
    kSuccess = 0,
    kFailure = 1,  // no server, a bad index, a null pointer
    kNotInitialized = 2,
    kNoDevices = 3,
    kNoLights = 4,
    kBufferTooSmall = 5,
};

// One exchange on the line a frame touches anyway, and no call out of the
// runtime (whose code a game's sleep has evicted). Held for short calls: a
// game thread that finds it taken yields, then sleeps a little, so that a
// holder of lower priority on the same processor gets to run and let go.
// The waiting lies out of line, off the frame's few code lines.
struct game_lock_t {
    std::atomic<bool> taken{false};
    bool try_lock() noexcept { return !taken.exchange(true, std::memory_order_acquire); }
    void lock() noexcept {
        if (!try_lock()) wait_and_lock();
    }
    void unlock() noexcept { taken.store(false, std::memory_order_release); }
    [[gnu::cold, gnu::noinline]] void wait_and_lock() noexcept {
        unsigned waits = 0;
        while (taken.exchange(true, std::memory_order_acquire))
            while (taken.load(std::memory_order_relaxed)) {
                if (++waits < 64)
                    std::this_thread::yield();
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
    }
};

constexpr uint32_t kEveryLocation = (1u << kLocations) - 1;

// What a frame touches comes first, on one page with the first lights. A
// light's first colour lies apart from the rest of its state: while every
// light is steady (`unsteady` is 0), the colours are all a frame reads and
// writes, 4 bytes a light.
struct alignas(4096) game_t {
    game_lock_t lock;
    handover_t* handover = nullptr;  // null while closed
    bool dirty = false;              // changed since the last frame handed over
    uint32_t timing_ms = 0;
    uint32_t devices = 0;      // slots filled below
    uint32_t in_use = 0;       // lights in `colors` and `lights`
    uint32_t unsteady = 0;     // of them, those with a pulse or a morph
    uint32_t layout = 0;       // counts the layouts: a buffer that holds another gets this one
    model_t* model = nullptr;  // the adopted one
    model_exchange_t models;   // on a line of its own, which the sender writes when it offers one
    alignas(64) slot_lights_t slots[kMaxDevices];
    alignas(64) color_t colors[kMaxLights];  // what the game has set, laid out as in a frame: first colours
    light_state_t lights[kMaxLights];        // the rest; a steady light's is only its action
    light_state_t kept[kMaxDevices][kLocations];
    // While the game has no lights (no server yet): what it set by location,
    // which the devices show once they come, with no call of the game's.
    light_state_t by_location[kLocations];
    uint32_t locations_set = 0;  // counts the changes, for the frames' copies
};

// The whole state of light `i` in use.
inline light_state_t state_at(const game_t& g, uint32_t i) {
    if (g.unsteady == 0 || steady(g.lights[i].action)) return light_state_t{g.colors[i], g.colors[i], kActionColor, 0};
    return g.lights[i];
}

extern game_t the_game;
inline game_t& game() { return the_game; }

// Opens the game side on a started session, with its first model.
void open_game(handover_t& handover, model_t* model);
// Lays the lights out for the model the game adopts: slots that now hold
// another device start dark, or, when the game had no lights, as it set
// their locations. True when one does.
bool lay_out_again(game_t& g, const model_t& model);
// While the game has no lights: notes `set` for the locations in `mask`.
void remember_locations(game_t& g, uint32_t mask, const light_state_t& set);
// Closes it; returns the model in use, for the caller to free.
model_t* close_game();

}  // namespace orgb
