#include "handover/handover.h"

#include "hooks.h"

namespace orgb {

handover_t::~handover_t() {
    if (models == nullptr) return;
    delete models->offered.exchange(nullptr);
    free_retired(*models);
}

light_state_t light_at(const frame_t& frame, uint32_t slot, uint8_t bit) {
    const slot_lights_t& s = frame.body.slots[slot];
    if ((s.mask >> bit & 1) == 0) return frame.body.kept[slot][bit];
    const uint32_t at = s.first + static_cast<uint32_t>(__builtin_popcount(s.mask & ((1u << bit) - 1)));
    if (!frame.head.all_steady && !steady(frame.body.lights[at].action)) return frame.body.lights[at];
    const color_t c = frame.color(at);
    return light_state_t{c, c, kActionColor, 0};
}

// One pusher (the game side, under its lock) and one taker of the whole
// stack (the sender): a failed push retries only after the sender took it.
void retire_model(model_exchange_t& m, model_t* old) {
    if (old == nullptr) return;
    old->next_retired = m.retired.load(std::memory_order_relaxed);
    while (!m.retired.compare_exchange_weak(old->next_retired, old, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }
}

bool take_frame(handover_t& h) {
    sender_hook(kHookTakeFrame);
    if ((h.middle.load(std::memory_order_acquire) & kFresh) == 0) return false;
    const uint32_t was = h.middle.exchange(h.front, std::memory_order_acq_rel);
    h.front = was & 3;
    h.front_count = was >> kCountShift;
    return true;
}

void offer_model(model_exchange_t& m, model_t* model) {
    free_retired(m);
    delete m.offered.exchange(model, std::memory_order_acq_rel);
}

void free_retired(model_exchange_t& m) {
    for (model_t* r = m.retired.exchange(nullptr, std::memory_order_acquire); r != nullptr;) {
        model_t* next = r->next_retired;
        delete r;
        r = next;
    }
}

}  // namespace orgb
