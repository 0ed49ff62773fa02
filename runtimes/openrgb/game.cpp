/*
 * Holds the one game state and opens or closes it under its lock; a null `handover` makes the
 * entry points answer kNotInitialized.
 */
#include "game.h"

#include <cstring>

namespace orgb {

game_t& game() {
    static game_t g;
    return g;
}

void open_game(handover_t& handover, model_t* model) {
    game_t& g = game();
    std::lock_guard<std::mutex> guard(g.lock);
    g.handover = &handover;
    g.model = model;
    // In place: a frame is too large for the caller's stack.
    g.working.timing_ms = 0;
    for (auto& lights : g.working.lights)
        for (auto& l : lights) l = light_state_t{};
    g.working.devices = static_cast<uint32_t>(model->devices.size());
    for (size_t d = 0; d < model->devices.size(); ++d) g.working.serial[d] = model->devices[d].serial;
    g.dirty = false;
    // Counted down by the frames handed over, not by time: unchanged updates use none up.
    g.whole_frames = 3;
}

model_t* close_game() {
    game_t& g = game();
    std::lock_guard<std::mutex> guard(g.lock);
    model_t* model = g.model;
    // Cleared under the lock, so no entry point still reads the model once the caller has it.
    g.handover = nullptr;
    g.model = nullptr;
    return model;
}

}  // namespace orgb
