// The game side: what the entry points touch, on the game's threads only,
// under the game lock (the rule is in handover/handover.h). LFX_Initialize
// and LFX_Release take the lock for an instant to open and close it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "handover/handover.h"
#include "hooks.h"
#include "lightfx_abi.h"
#include "platform/system.h"

namespace orgb {

// Statuses of every entry point: the LightFX ABI's.
using lfx::kBufferTooSmall;
using lfx::kFailure;
using lfx::kNoDevices;
using lfx::kNoLights;
using lfx::kNotInitialized;
using lfx::kSuccess;
using lfx::status_t;

// A ticket lock on the line a frame touches anyway, with no call out of the
// runtime on its way in (a game's sleep has evicted the runtime's code).
// Fair: threads are served in the order they came, so a waiter waits for at
// most one call of each other game thread, however tight their loops. A
// waiter never sleeps. While the line moves it only looks: a waiter that
// gave its processor away then could lose it to another process for a whole
// time slice and hold up everyone behind it. Once the line has stood still
// for a while (whoever is at its head is not running) it gives its
// processor to any thread ready there, a holder of lower priority included,
// and looks again. try_lock takes only a lock nobody holds or waits for.
// The waiting lies out of line, off the frame's few code lines.
struct game_lock_t {
    // Looks at a line that stands still before the processor is offered: a
    // few microseconds, many times a call's hold.
    static constexpr unsigned kLooksBeforeGivingWay = 4096;
    std::atomic<uint32_t> next{0};     // tickets handed out
    std::atomic<uint32_t> serving{0};  // the ticket that holds the lock
    bool try_lock() noexcept {
        uint32_t free = serving.load(std::memory_order_acquire);
        const bool taken =
            next.compare_exchange_strong(free, free + 1, std::memory_order_acquire, std::memory_order_relaxed);
        if (taken) granted(kNotInLine);
        return taken;
    }
    void lock() noexcept {
        const uint32_t ticket = next.fetch_add(1, std::memory_order_relaxed);
        if (serving.load(std::memory_order_acquire) == ticket)
            granted(kNotInLine);
        else
            wait_turn(ticket);
    }
    void unlock() noexcept {
#ifndef NDEBUG
        holder.store(0, std::memory_order_relaxed);
#endif
        serving.store(serving.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    // True when the calling thread holds it (debug builds' checks; a
    // release build does not keep the holder).
    bool held_here() const noexcept {
#ifndef NDEBUG
        return holder.load(std::memory_order_relaxed) == threads::thread_tag();
#else
        return true;
#endif
    }
    [[gnu::cold, gnu::noinline]] void wait_turn(uint32_t ticket) noexcept {
        const uint64_t in_line = lock_hook_in_line();
        uint32_t seen = serving.load(std::memory_order_acquire);
        for (unsigned still = 0; seen != ticket;) {
            const uint32_t now = serving.load(std::memory_order_acquire);
            if (now != seen) {
                seen = now;
                still = 0;
            } else if (++still % kLooksBeforeGivingWay == 0) {
                threads::give_way();
            }
        }
        granted(in_line);
    }
    void granted(uint64_t in_line) noexcept {
#ifndef NDEBUG
        holder.store(threads::thread_tag(), std::memory_order_relaxed);
#endif
        lock_hook_granted(in_line);
    }
    // Only where no other thread of this process can run (a forked child).
    void forget_holders() noexcept {
        next.store(0, std::memory_order_relaxed);
        serving.store(0, std::memory_order_relaxed);
#ifndef NDEBUG
        holder.store(0, std::memory_order_relaxed);
#endif
    }
#ifndef NDEBUG
    std::atomic<uint64_t> holder{0};  // threads::thread_tag of the thread that holds it, 0 for none
#endif
};

using lfx::kEveryLocation;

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
    // Game threads waking the sender after letting the lock go: a session's
    // waker is freed only once none is left.
    std::atomic<uint32_t> wakes_in_flight{0};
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
