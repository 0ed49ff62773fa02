/*
 * Plays the sender's part of the hand-over and frees the models left when a session ends.
 * take_frame swaps a fresh buffer to the front, taken_frame wraps it for reading, and
 * frame_t::state rebuilds one light from the compact layout.
 */
#include "handover/handover.h"

#include <cassert>

#include "hooks.h"

namespace orgb {

namespace {

void free_stack(model_exchange_t& m) {
    for (model_t* r = m.retired.exchange(nullptr, std::memory_order_acquire); r != nullptr;) {
        model_t* next = r->next_retired;
        delete r;
        r = next;
    }
}

}  // namespace

// Only once no sender runs and the game side is closed: whichever thread
// frees the session is the only one left to touch it.
handover_t::~handover_t() {
    if (models == nullptr) return;
    delete models->offered.exchange(nullptr);
    free_stack(*models);
}

light_state_t frame_t::state(uint32_t slot, uint8_t bit) const {
    const slot_lights_t& s = body_.slots[slot];
    if ((s.mask >> bit & 1) == 0) return body_.kept[slot][bit];
    // The light's rank among the set bits: with mask 0b10110 and bit 4, two lower bits are set, so
    // it sits at first + 2.
    const uint32_t at = s.first + static_cast<uint32_t>(__builtin_popcount(s.mask & ((1u << bit) - 1)));
    // While all lights are steady the states are not copied and may be old, so the flag is tested
    // first.
    if (!head_.all_steady && !steady(body_.lights[at].action)) return body_.lights[at];
    const color_t c = color(at);
    return light_state_t{c, c, kActionColor, 0};
}

bool take_frame(handover_t& h) {
    assert(on_sender(h));
    sender_hook(kHookTakeFrame);
    if ((h.middle.load(std::memory_order_acquire) & kFresh) == 0) return false;
    // The old front goes in without kFresh, so another take returns false until the game hands
    // over again.
    const uint32_t was = h.middle.exchange(h.front, std::memory_order_acq_rel);
    h.front = was & 3;
    h.front_count = was >> kCountShift;
    return true;
}

frame_t taken_frame(const handover_t& h) {
    assert(on_sender(h));
    return {h.heads[h.front], h.bodies[h.front], h.front_count};
}

void offer_model(handover_t& h, model_t* model) {
    free_retired(h);
    delete h.models->offered.exchange(model, std::memory_order_acq_rel);
}

void free_retired(handover_t& h) {
    assert(on_sender(h));
    free_stack(*h.models);
}

}  // namespace orgb
