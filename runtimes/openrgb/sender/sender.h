// The sender thread: a small state machine that connects, binds the server's
// controllers, plays the game's frames, reads the devices again when they
// change, and gives the modes back at the end. Every network step runs
// against the deadline written beside it; nothing here ever waits on the
// game, and the game never waits on it (handover.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/link.h"
#include "handover/handover.h"
#include "sender/binding.h"

namespace orgb {

enum class step_t { connect, bind, play, reread, give_back, done };

// Microseconds per tick of read_ticks(), measured against the steady clock;
// 0 until two spans in a row have agreed on it.
struct tick_rate_t {
    uint64_t anchor_ticks = 0;
    int64_t anchor_us = 0;
    double measured = 0;  // over the last span
    double us_per_tick = 0;
};

// The game's pace, as the frames it hands over tell it. A frame's stamp is
// believed only when it lies between the sender's previous take and now:
// counters that disagree between processors then cost looks, never a frame.
struct pace_t {
    int64_t last_handed_us = 0;  // the last frame's stamp in now_us(); 0: not known
    int64_t last_take_us = 0;    // when the sender last took a frame
    uint32_t last_count = 0;     // the game's count of frames handed, at that frame
    int64_t interval_us = 0;     // between the game's frames, smoothed while steady
    int64_t due_us = 0;          // when the next frame was expected; 0: not
    int64_t late_us[8] = {};     // how long after it was expected each of the last frames came
    size_t late_cursor = 0;
    bool steady = false;    // the last intervals agree: the next frame is looked for when due
    bool off_pace = false;  // the last interval disagreed with the pace
    int64_t off_by_us = 0;  // by this much
    bool resuming = false;  // after a pause: the pace before it is looked for
    bool guess = false;     // the pace is a guess: one look, and parked if it finds nothing
    int misses = 0;         // looks in a row that found no frame
    int64_t look_us = 0;    // the look the sender sleeps until; 0: none (parked)
};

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
    size_t check_cursor = 0;
    tick_rate_t tick_rate;
    pace_t pace;
    ~sender_t() { close_link(link); }
};

// The first connection, on the caller's thread within `deadline`: connects,
// reads and binds. False when no server answered; the model is then null.
// When the server answered but the mode writes did not fit, the model is
// there and the link closed: the sender connects again on its own.
bool first_connection(sender_t& s, deadline_t deadline, model_t*& model);

// No server answered at the start (or its name is still to be looked up):
// the sender tries at once and then backs off. The model it returns has no
// devices.
model_t* wait_for_server(sender_t& s);

// The sender thread's body, until it is stopped and done.
void run_sender(sender_t& s);

}  // namespace orgb
