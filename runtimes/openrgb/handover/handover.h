// Where the game's threads end and the sender thread begins.
//
// The rule, written once:
// - The game side (game.cpp: every entry point but LFX_Initialize and
//   LFX_Release) runs on the game's threads, one at a time under the game
//   lock. The sender NEVER takes that lock and the game side never waits on
//   the sender: everything below is a single atomic step on either side.
// - Frames go game -> sender through a triple buffer: the game fills its back
//   buffer and swaps it into the middle in one exchange; the sender swaps the
//   middle out when it is fresh. Neither side ever touches the other's buffer.
// - Models go sender -> game: the sender builds a whole new model beside the
//   one in use and offers it in one exchange; the game adopts it at its next
//   call and hands the old one back on the retired stack, which only the
//   sender empties (and frees). A model the game never adopted is freed by
//   the sender when it offers the next one. That pair (model_exchange_t)
//   lies on the game's page, the one place where the sender writes into
//   the game's state.
// - The sender says in `parked` that it is about to block; only then does a
//   game thread that handed over a changed frame pay one wake-up.
// - LFX_Initialize and LFX_Release hold the start/stop lock (never taken by
//   the sender or the game side); only they create and destroy this object,
//   and only while no sender runs and the game side is closed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "handover/lights.h"
#include "platform/system.h"
#include "platform/ticks.h"
#include "sender/placement.h"

namespace orgb {

constexpr size_t kMaxDevices = kMaxControllers;

// One LightFX device as the game sees it: a slot of the model.
struct model_device_t {
    uint32_t serial = 0;  // new whenever the slot holds another device
    std::string name;
    uint8_t type = 0;
    uint8_t lights = 0;
    uint8_t locations[kLocations] = {};  // location bit of each light, ascending
    uint32_t mask = 0;                   // the same bits as one mask
};

struct model_t {
    std::vector<model_device_t> devices;  // index = LightFX device index
    model_t* next_retired = nullptr;
};

constexpr size_t kMaxLights = kMaxDevices * kLocations;

// Where a slot's lights in use sit in a frame's `lights`.
struct slot_lights_t {
    uint32_t serial = 0;  // the device they were set for
    uint32_t mask = 0;    // their location bits
    uint32_t first = 0;   // index of the lowest; the others follow, location ascending
};

// What the game set, by slot and location bit (not by light index, so that a
// slot whose lights change keeps its other lights' states). The lights in
// use lie side by side, slot after slot: what a frame copies is all the game
// touched, and each line it writes is one the sender read last. While every
// light is steady that is their colours alone.
//
// A frame is a head and a body. The heads of all three buffers lie on one
// page with the exchange, so that a frame's hand-over touches one page of
// the hand-over (a page the game's sleep has let go of costs as much as the
// rest of the frame). The head holds what every frame writes and the first
// lights' colours, eleven of them on its first line.
constexpr uint32_t kHeadLights = 248;  // what fills a head of 1 KiB
struct alignas(64) frame_head_t {
    uint64_t handed_ticks = 0;  // when the game handed it over (read_ticks): the sender paces its looks by it
    uint32_t timing_ms = 0;
    uint32_t layout = 0;     // which of the game's layouts the body holds
    bool all_steady = true;  // every light in use is a steady colour: the colours are all, the states unused
    color_t colors[kHeadLights];
};
static_assert(sizeof(frame_head_t) == 1024, "four heads to a page, with room for the exchange");
static_assert(offsetof(frame_head_t, colors) + 11 * sizeof(color_t) <= 64, "a frame of eleven lights is one line");

// The rest: the colours past the head's, and the layout with the states of
// the lights, written when they changed. The other lights keep their states
// in `kept`, copied only when the layout changed.
struct alignas(4096) frame_body_t {
    color_t colors[kMaxLights - kHeadLights];
    alignas(64) uint32_t devices = 0;  // slots filled below
    uint32_t in_use = 0;               // lights in use
    slot_lights_t slots[kMaxDevices];
    light_state_t lights[kMaxLights];  // unless all_steady; a steady light's colours are the frame's colours
    light_state_t kept[kMaxDevices][kLocations];
    // Of a frame without lights: what the game set by location (game.h).
    light_state_t by_location[kLocations];
    uint32_t locations_set = 0;
};

// Models go sender -> game through this pair. It lies on the game's page
// (game.h), not here: every call of the game's looks at `offered`.
struct alignas(64) model_exchange_t {
    std::atomic<model_t*> offered{nullptr};
    std::atomic<model_t*> retired{nullptr};
};

// A frame as the sender reads it.
struct frame_t {
    const frame_head_t& head;
    const frame_body_t& body;
    color_t color(uint32_t light) const {
        return light < kHeadLights ? head.colors[light] : body.colors[light - kHeadLights];
    }
};

// The state of a slot's light at a location bit in a frame.
light_state_t light_at(const frame_t& frame, uint32_t slot, uint8_t bit);

struct handover_t {
    // What the game side touches each frame, on one line: its exchange of
    // `middle` takes the line, so reading `parked` costs nothing more.
    alignas(4096) std::atomic<uint32_t> middle{1};  // buffer index, | kFresh when unread
    std::atomic<bool> parked{false};
    uint32_t back = 0;    // the game side's
    uint32_t handed = 0;  // the game side's count of frames handed over, carried in `middle`
    net::waker_t* waker = nullptr;
    model_exchange_t* models = nullptr;  // the game's, set before the sender starts
    alignas(64) frame_head_t heads[3];
    alignas(64) uint32_t front = 2;  // the sender's
    uint32_t front_count = 0;        // the game's count of frames handed when it handed `front`
    // Stop.
    alignas(64) std::atomic<bool> stop{false};
    std::atomic<int64_t> stop_by_us{0};  // when the sender must be done, once stopped
    frame_body_t bodies[3];
    frame_t frame(uint32_t buffer) const { return {heads[buffer], bodies[buffer]}; }
    ~handover_t();
};

constexpr uint32_t kFresh = 4;
constexpr uint32_t kCountShift = 3;  // `middle` above the index and kFresh: the game's count of frames handed

// Game side: the two calls of every frame inline, so that a frame runs
// through as little code as it can.
// Buffer h.back is filled: swap it in.
// The count tells the sender how many frames came since it last took one.
inline void hand_frame(handover_t& h) {
    h.back = h.middle.exchange(++h.handed << kCountShift | h.back | kFresh, std::memory_order_acq_rel) & 3;
}
// The offered model, or null. A plain load first: the exchange is only paid
// when there is something.
inline model_t* adopt_model(model_exchange_t& m) {
    if (m.offered.load(std::memory_order_acquire) == nullptr) return nullptr;
    return m.offered.exchange(nullptr, std::memory_order_acq_rel);
}
void retire_model(model_exchange_t& m, model_t* old);
// Sender side.
bool take_frame(handover_t& h);  // true when buffer h.front holds a new frame
void offer_model(model_exchange_t& m, model_t* model);
void free_retired(model_exchange_t& m);

}  // namespace orgb
