// The game side's half of the hand-over (handover.h): what a frame puts into
// the back buffer and the swap, and the models it adopts and hands back.
// Inline in the entry points, so that a frame runs through as little code as
// it can; every function here runs under the game lock. Only game/exports.cpp
// includes it, and what it defines is that file's own (an unnamed namespace):
// the compiler then knows which registers the out-of-line copies use and
// keeps the frame's in others across them, as for any function of the file.
#pragma once

#include <cassert>
#include <cstring>

#include "game/game.h"
#include "handover/handover.h"
#include "hooks.h"
#include "platform/system.h"

namespace orgb {
namespace {

// A new layout, the states of lights that are not steady, the colours past
// the head's: copied only when the frame needs them, out of a frame's
// straight path.
[[gnu::cold, gnu::noinline]] void copy_layout(frame_head_t& head, frame_body_t& body, const game_t& g) noexcept {
    head.layout = g.layout;
    body.devices = g.devices;
    std::memcpy(body.slots, g.slots, sizeof body.slots[0] * g.devices);
    std::memcpy(body.kept, g.kept, sizeof body.kept[0] * g.devices);
    body.in_use = g.in_use;
}
[[gnu::cold, gnu::noinline]] void copy_states(frame_body_t& body, const game_t& g) noexcept {
    std::memcpy(body.lights, g.lights, sizeof body.lights[0] * g.in_use);
}
[[gnu::cold, gnu::noinline]] void copy_locations(frame_body_t& body, const game_t& g) noexcept {
    std::memcpy(body.by_location, g.by_location, sizeof body.by_location);
    body.locations_set = g.locations_set;
}
[[gnu::noinline]] void copy_colours_past_the_head(frame_body_t& body, const game_t& g) noexcept {
    std::memcpy(body.colors, g.colors + kHeadLights, sizeof body.colors[0] * (g.in_use - kHeadLights));
}

// Hands the frame over when it changed: a copy of the lights in use (their
// colours alone while all are steady; and of the layout, to a buffer that
// holds an older one) and one exchange, whose count tells the sender how
// many frames came since it last took one. Returns the waker to wake once
// the lock is let go when the sender has parked (to the one game thread
// that takes `parked` back), else null: a system call under the lock would
// keep every other game thread waiting behind it.
[[nodiscard]] inline net::waker_t* put_frame(game_t& g) noexcept {
    assert(g.lock.held_here());
    if (!g.dirty) return nullptr;
    handover_t& h = *g.handover;
    frame_head_t& head = h.heads[h.back];
    head.handed_ticks = game_ticks();
    head.timing_ms = g.timing_ms;
    if (head.layout != g.layout) copy_layout(head, h.bodies[h.back], g);
    if (g.in_use == 0 && h.bodies[h.back].locations_set != g.locations_set) copy_locations(h.bodies[h.back], g);
    const uint32_t in_head = g.in_use < kHeadLights ? g.in_use : kHeadLights;
    for (uint32_t i = 0; i < in_head; ++i) head.colors[i] = g.colors[i];
    if (g.in_use > kHeadLights) copy_colours_past_the_head(h.bodies[h.back], g);
    head.all_steady = g.unsteady == 0;
    if (!head.all_steady) copy_states(h.bodies[h.back], g);
    h.back = h.middle.exchange(++h.handed << kCountShift | h.back | kFresh, std::memory_order_acq_rel) & 3;
    g.dirty = false;
    if (!h.parked.load() || !h.parked.exchange(false)) return nullptr;
    g.wakes_in_flight.fetch_add(1, std::memory_order_relaxed);  // the waker outlives it: see free_session
    return h.waker;
}

// The model the sender offered, or null. A plain load first: the exchange
// is only paid when there is something.
inline model_t* adopt_model(game_t& g) {
    assert(g.lock.held_here());
    if (g.models.offered.load(std::memory_order_acquire) == nullptr) return nullptr;
    return take_offered_model(g.models);
}

// One pusher (the game side, under its lock) and one taker of the whole
// stack (the sender): a failed push retries only after the sender took it.
// Out of line: only a new model comes this way.
[[gnu::noinline]] void retire_model(game_t& g, model_t* old) {
    assert(g.lock.held_here());
    if (old == nullptr) return;
    model_exchange_t& m = g.models;
    old->next_retired = m.retired.load(std::memory_order_relaxed);
    while (!m.retired.compare_exchange_weak(old->next_retired, old, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }
}

}  // namespace
}  // namespace orgb
