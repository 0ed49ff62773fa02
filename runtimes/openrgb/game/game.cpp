/*
 * Keeps the lights in two forms: packed arrays in use, and `kept`, by slot and location, which
 * outlives a change of model. Adopting a model saves the packed states to `kept`, resets the slots
 * whose serial changed and packs again. What is set while no light exists waits in `by_location`.
 */
#include "game/game.h"

#include <cstring>

namespace orgb {

game_t the_game;

namespace {

// The model's lights in use side by side, slot after slot, as `kept` holds them.
void lay_out(game_t& g, const model_t& model) {
    uint32_t at = 0;
    g.unsteady = 0;
    g.devices = static_cast<uint32_t>(model.devices.size());
    for (uint32_t d = 0; d < g.devices; ++d) {
        const model_device_t& device = model.devices[d];
        slot_lights_t& s = g.slots[d];
        s.serial = device.serial;
        s.first = at;
        s.mask = device.mask;
        // Lowest bit first: with mask 0b10100 and `at` 5, bit 2 gets index 5, bit 4 index 6, and
        // the next slot starts at 7.
        for (uint32_t bits = s.mask; bits != 0; bits &= bits - 1, ++at) {
            const light_state_t& l = g.kept[d][__builtin_ctz(bits)];
            g.colors[at] = l.first;
            g.lights[at] = l;
            if (!steady(l.action)) ++g.unsteady;
        }
    }
    g.in_use = at;
    ++g.layout;
}

}  // namespace

void open_game(handover_t& handover, model_t* model) {
    game_t& g = game();
    std::lock_guard<game_lock_t> guard(g.lock);
    g.handover = &handover;
    g.model = model;
    g.timing_ms = 0;
    // In place: a frame is too large for the caller's stack.
    for (auto& slot : g.kept)
        for (auto& l : slot) l = light_state_t{};
    for (auto& s : g.slots) s = slot_lights_t{};
    for (auto& l : g.by_location) l = light_state_t{};
    ++g.locations_set;
    lay_out(g, *model);
    g.dirty = false;
}

bool lay_out_again(game_t& g, const model_t& model) {
    const bool unlit = g.in_use == 0;
    // Must come before lay_out, which overwrites the old masks and indices read here.
    for (uint32_t d = 0; d < g.devices; ++d) {
        const slot_lights_t& s = g.slots[d];
        uint32_t at = s.first;
        for (uint32_t bits = s.mask; bits != 0; bits &= bits - 1) g.kept[d][__builtin_ctz(bits)] = state_at(g, at++);
    }
    bool other = false;
    for (size_t d = 0; d < model.devices.size(); ++d) {
        // A slot past the last model's devices still has its serial and `kept`, so the same device
        // coming back there regains its lights.
        if (g.slots[d].serial == model.devices[d].serial) continue;
        for (uint8_t bit = 0; bit < kLocations; ++bit) g.kept[d][bit] = unlit ? g.by_location[bit] : light_state_t{};
        other = true;
    }
    lay_out(g, model);
    return other;
}

void remember_locations(game_t& g, uint32_t mask, const light_state_t& set) {
    bool changed = false;
    for (uint32_t bits = mask & kEveryLocation; bits != 0; bits &= bits - 1) {
        light_state_t& l = g.by_location[__builtin_ctz(bits)];
        // The comparison covers `since_us`, so a pulse set again at a later time counts as a
        // change.
        if (std::memcmp(&l, &set, sizeof l) == 0) continue;
        l = set;
        changed = true;
    }
    if (!changed) return;
    ++g.locations_set;
    g.dirty = true;
}

model_t* close_game() {
    game_t& g = game();
    std::lock_guard<game_lock_t> guard(g.lock);
    model_t* model = g.model;
    // From here with_game refuses calls before it touches the model.
    g.handover = nullptr;
    g.model = nullptr;
    return model;
}

}  // namespace orgb
