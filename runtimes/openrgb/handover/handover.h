// Where the game's threads end and the sender thread begins.
//
// The rule, written once (the other files point here):
// - The game side (game/: every entry point but LFX_Initialize and
//   LFX_Release) runs on the game's threads, one at a time under the game
//   lock. The sender NEVER takes that lock and the game side never waits on
//   the sender: everything below is a single atomic step on either side.
// - Frames go game -> sender through a triple buffer: the game puts a frame
//   into its back buffer and swaps it into the middle in one exchange
//   (put_frame, handover/put.h); the sender swaps the middle out when it is
//   fresh (take_frame) and reads it through frame_t. Neither side ever
//   touches the other's buffer.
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
//   and only while no sender runs and the game side is closed. Until the
//   sender thread starts, the thread that creates it plays the sender's part.
// A debug build checks the rule where each side acts: the game side's
// functions assert that their thread holds the game lock, the sender
// side's that they run on the sender (a compare of thread ids, no system
// call). A release build checks nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/placement.h"
#include "handover/lights.h"
#include "platform/system.h"
#include "platform/ticks.h"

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
// the hand-over: after a game's sleep every page a frame touches may have
// left the TLB (docs/cost.md). The head holds what every frame writes and
// the first lights' colours, eleven of them on its first line.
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
// The model the sender offered, or null: the game's side, under its lock
// (put.h), or before the game opens (the start's first bind).
inline model_t* take_offered_model(model_exchange_t& m) {
    return m.offered.exchange(nullptr, std::memory_order_acq_rel);
}

// A frame as the sender reads it: the one it took last (taken_frame).
class frame_t {
   public:
    frame_t(const frame_head_t& head, const frame_body_t& body, uint32_t count)
        : head_(head), body_(body), count_(count) {}
    // When the game handed it over (read_ticks): the sender paces its looks by it.
    uint64_t handed_ticks() const { return head_.handed_ticks; }
    // The game's count of frames handed over when it handed this one.
    uint32_t count() const { return count_; }
    uint32_t timing_ms() const { return head_.timing_ms; }
    // Every light in use is a steady colour: its colour is its whole state.
    bool all_steady() const { return head_.all_steady; }
    uint32_t devices() const { return body_.devices; }  // slots laid out
    const slot_lights_t& slot(uint32_t slot) const { return body_.slots[slot]; }
    color_t color(uint32_t light) const {
        return light < kHeadLights ? head_.colors[light] : body_.colors[light - kHeadLights];
    }
    // The state of a slot's light at a location bit.
    light_state_t state(uint32_t slot, uint8_t bit) const;
    // Of a frame without lights: what the game set for a location.
    const light_state_t& by_location(uint8_t bit) const { return body_.by_location[bit]; }

   private:
    const frame_head_t& head_;
    const frame_body_t& body_;
    uint32_t count_;
};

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
#ifndef NDEBUG
    uint64_t sender_thread = threads::thread_tag();  // who plays the sender's part
#endif
    frame_body_t bodies[3];
    ~handover_t();
};

constexpr uint32_t kFresh = 4;
constexpr uint32_t kCountShift = 3;  // `middle` above the index and kFresh: the game's count of frames handed

// The game side's half lies in handover/put.h, inline in the entry points.

// Sender side.
// True when the sender side runs where it should (debug builds' checks).
inline bool on_sender([[maybe_unused]] const handover_t& h) {
#ifndef NDEBUG
    return h.sender_thread == threads::thread_tag();
#else
    return true;
#endif
}
// The sender thread takes the sender's part over from the thread that
// started the session, first thing.
inline void become_sender([[maybe_unused]] handover_t& h) {
#ifndef NDEBUG
    h.sender_thread = threads::thread_tag();
#endif
}
bool take_frame(handover_t& h);  // true when a new frame came: taken_frame is then that one
frame_t taken_frame(const handover_t& h);
void offer_model(handover_t& h, model_t* model);
void free_retired(handover_t& h);

}  // namespace orgb
