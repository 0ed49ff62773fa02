// Points where the sender touches what it shares with the game, or is about
// to wait on the network. The runtime's test build (LightFxHooks) can freeze
// the sender at any of them, so that a test shows the game's calls complete
// while it stands there, and it traces every step the sender goes to, so
// that a test sees which steps a start or a stop went through; in the
// runtime itself they cost nothing.
#pragma once

#include <cstdint>

#include "platform/ticks.h"

namespace orgb {

enum hook_point : uint32_t {
    kHookTakeFrame = 1,   // about to take the game's latest frame
    kHookOfferModel = 2,  // bound anew: about to free the retired models and offer one if it changed
    kHookPark = 4,        // parked, about to block
    kHookNetwork = 8,     // about to start a network step
};

// The game lock's grants, counted by the test build so that a test sees how
// many calls went first while a thread waited: a waiter notes the count once
// it stands in line, and every grant adds one and says when it stood there.
constexpr uint64_t kNotInLine = ~uint64_t{0};  // taken at once

// A frame's stamp, read_ticks() on the game's thread; the test build can
// make it read as a processor whose counter disagrees with the sender's.
#ifdef LFXB_SENDER_HOOKS
void sender_hook(hook_point point);
void step_hook(uint32_t step);  // the sender goes to this step (sender.h)
uint64_t lock_hook_in_line();
void lock_hook_granted(uint64_t in_line);
uint64_t game_ticks();
#else
inline void sender_hook(hook_point) {}
inline void step_hook(uint32_t) {}
inline uint64_t lock_hook_in_line() { return 0; }
inline void lock_hook_granted(uint64_t) {}
inline uint64_t game_ticks() { return read_ticks(); }
#endif

}  // namespace orgb
