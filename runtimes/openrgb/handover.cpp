#include "handover.h"

#include "hooks.h"

namespace orgb {

handover_t::~handover_t() {
    delete offered.exchange(nullptr);
    free_retired(*this);
}

void hand_frame(handover_t& h) { h.back = h.middle.exchange(h.back | kFresh, std::memory_order_acq_rel) & 3; }

model_t* adopt_model(handover_t& h) {
    // A plain load first: the exchange is only paid when there is something.
    if (h.offered.load(std::memory_order_acquire) == nullptr) return nullptr;
    return h.offered.exchange(nullptr, std::memory_order_acq_rel);
}

// One pusher (the game side, under its lock) and one taker of the whole
// stack (the sender): a failed push retries only after the sender took it.
void retire_model(handover_t& h, model_t* old) {
    if (old == nullptr) return;
    old->next_retired = h.retired.load(std::memory_order_relaxed);
    while (!h.retired.compare_exchange_weak(old->next_retired, old, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }
}

bool take_frame(handover_t& h) {
    sender_hook(kHookTakeFrame);
    if ((h.middle.load(std::memory_order_acquire) & kFresh) == 0) return false;
    // The old front goes back without kFresh, so it reads as taken: front 2 and middle 5 become
    // front 1 and middle 2.
    h.front = h.middle.exchange(h.front, std::memory_order_acq_rel) & 3;
    return true;
}

void offer_model(handover_t& h, model_t* model) {
    free_retired(h);
    delete h.offered.exchange(model, std::memory_order_acq_rel);
}

void free_retired(handover_t& h) {
    for (model_t* m = h.retired.exchange(nullptr, std::memory_order_acquire); m != nullptr;) {
        model_t* next = m->next_retired;
        delete m;
        m = next;
    }
}

}  // namespace orgb
