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
//   the sender when it offers the next one.
// - The sender says in `parked` that it is about to block; only then does a
//   game thread that handed over a changed frame pay one wake-up.
// - LFX_Initialize and LFX_Release hold the start/stop lock (never taken by
//   the sender or the game side); only they create and destroy this object,
//   and only while no sender runs and the game side is closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "placement.h"
#include "platform/net.h"

namespace orgb {

constexpr size_t kMaxDevices = kMaxControllers;

// One LightFX device as the game sees it: a slot of the model.
struct model_device_t {
    uint32_t serial = 0;  // new whenever the slot holds another device
    std::string name;
    uint8_t type = 0;
    uint8_t lights = 0;
    uint8_t locations[kLocations] = {};  // location bit of each light, ascending
};

struct model_t {
    std::vector<model_device_t> devices;  // index = LightFX device index
    model_t* next_retired = nullptr;
};

// What the game set, by slot and location bit (not by light index, so that a
// slot whose lights change keeps its other lights' states).
struct frame_t {
    uint64_t handed_us = 0;  // when the game handed it over: the sender paces its looks by it
    uint32_t timing_ms = 0;
    uint32_t devices = 0;               // slots filled below
    uint32_t serial[kMaxDevices] = {};  // the device each slot was set for
    light_state_t lights[kMaxDevices][kLocations];
};

struct handover_t {
    // Frames. What one side writes often sits apart from what the other
    // reads, so that neither pays for the other's writes.
    frame_t buffers[3];
    alignas(64) std::atomic<uint32_t> middle{1};  // buffer index, | kFresh when unread
    alignas(64) uint32_t back = 0;                // the game side's
    net::waker_t* waker = nullptr;
    alignas(64) uint32_t front = 2;  // the sender's
    // Models.
    alignas(64) std::atomic<model_t*> offered{nullptr};
    std::atomic<model_t*> retired{nullptr};
    // Sleep and stop.
    alignas(64) std::atomic<bool> parked{false};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> stop_by_us{0};  // when the sender must be done, once stopped
    ~handover_t();
};

constexpr uint32_t kFresh = 4;

// Game side.
void hand_frame(handover_t& h);       // buffers[h.back] is filled: swap it in
model_t* adopt_model(handover_t& h);  // the offered model, or null
void retire_model(handover_t& h, model_t* old);
// Sender side.
bool take_frame(handover_t& h);  // true when buffers[h.front] is a new frame
void offer_model(handover_t& h, model_t* model);
void free_retired(handover_t& h);

}  // namespace orgb
