// Points where the sender touches what it shares with the game, or is about
// to wait on the network. The runtime's test build (LightFxHooks) can freeze
// the sender at any of them, so that a test shows the game's calls complete
// while it stands there; in the runtime itself they cost nothing.
#pragma once

#include <cstdint>

namespace orgb {

enum hook_point : uint32_t {
    kHookTakeFrame = 1,   // about to take the game's latest frame
    kHookOfferModel = 2,  // bound anew: about to free the retired models and offer one if it changed
    kHookPark = 4,        // parked, about to block
    kHookNetwork = 8,     // about to start a network step
};

#ifdef LFXB_SENDER_HOOKS
void sender_hook(hook_point point);
#else
inline void sender_hook(hook_point) {}
#endif

}  // namespace orgb
