// The game side: what the entry points touch, on the game's threads only.
// Its lock is shared by the game's threads and taken by LFX_Initialize and
// LFX_Release for an instant to open and close it; the sender never takes it.
#pragma once

#include <cstdint>
#include <mutex>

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

struct game_t {
    std::mutex lock;
    handover_t* handover = nullptr;  // null while closed
    model_t* model = nullptr;        // the adopted one
    bool dirty = false;              // changed since the last frame handed over
    int whole_frames = 0;            // frames still to hand over whole, not only the lights in use
    frame_t working;                 // what the game has set
};

game_t& game();

// Opens the game side on a started session, with its first model.
void open_game(handover_t& handover, model_t* model);
// Closes it; returns the model in use, for the caller to free.
model_t* close_game();

}  // namespace orgb
