// The sender thread: a small state machine that connects, binds the server's
// controllers, plays the game's frames, reads the devices again when they
// change, and gives the modes back at the end. Each step is given the time
// and the deadline its network exchanges run against by its caller (the
// thread's loop, or LFX_Initialize for the first connect and bind); while it
// plays, it sleeps until its next wake-up (sender.cpp). What it shares with
// the game, and how: handover/handover.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/link.h"
#include "handover/handover.h"
#include "sender/binding.h"
#include "sender/pacing.h"

namespace orgb {

// The sender's steps; their numbers are what the test build's step trace records.
enum class step_t : uint8_t { connect = 0, bind = 1, play = 2, reread = 3, give_back = 4, done = 5 };

struct sender_t {
    handover_t* handover = nullptr;
    endpoint_t endpoint;
    assignment_table_t assignments;  // keys normalised once, at LFX_Initialize
    brightness_table_t brightness;
    link_t link;
    binding_t binding;
    std::vector<controller_t> controllers;  // as last read
    std::vector<uint32_t> targets;          // what names each in a request: index, or ID from protocol 6
    std::vector<uint8_t> out;               // writes being put together
    step_t step = step_t::connect;
    // Timing of the steps.
    clock_type::time_point next_attempt{}, next_tick{}, next_check{}, next_reread{};
    clock_type::time_point notice_first{}, notice_last{};
    clock_type::duration backoff{};
    bool notice_pending = false;
    bool frame_waiting = false;     // a frame taken but not yet sent
    bool moving = false;            // an action is playing
    bool held = false;              // protocol 6: a controller's changes wait for its acknowledgements
    bool sent_since_check = false;  // the shapes are looked at only while colours go out
    bool unread = false;            // the last wait did not watch the socket
    bool readable = false;          // the last wait saw the socket readable: the next step reads it first
    size_t check_cursor = 0;
    tick_rate_t tick_rate;
    pace_t pace;
    ~sender_t() { close_link(link); }
};

// Makes the sender connect at its next step, at once, and back off from
// the first wait when that fails.
void connect_at_once(sender_t& s);

// One step at `now`, its network exchanges within `deadline`. LFX_Initialize
// takes the first connect and bind steps itself, within its own bound: a
// server that answers is bound before the game's first call, and the model
// of what was bound waits in the game's model exchange.
void run_step(sender_t& s, clock_type::time_point now, deadline_t deadline);

// The sender thread's body, until it is stopped and done.
void run_sender(sender_t& s);

}  // namespace orgb
