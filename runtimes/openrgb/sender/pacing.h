// When the sender looks for the game's next frame, and, from protocol 6,
// how many colour writes a controller may have in flight and when its
// colours go again. Only the sender thread touches any of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/link.h"
#include "sender/binding.h"

namespace orgb {

// Microseconds per tick of read_ticks(), against the steady clock; 0 until
// two spans in a row have agreed on it.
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

// Both clocks read now: the rate between them, once two spans in a row agree.
void note_tick_rate(tick_rate_t& rate, uint64_t now_ticks, int64_t now_us);
// The steady clock's microseconds when the count read `ticks`, given both
// read now; 0 while the rate is unknown or the count lies ahead of now.
int64_t ticks_in_us(tick_rate_t& rate, uint64_t ticks, uint64_t now_ticks, int64_t now_us);

// A frame taken at `take_us`, `count` the game's count of frames handed at
// it and `handed_us` its stamp (0: not known): the game's pace from it.
void note_frame(pace_t& p, int64_t take_us, uint32_t count, int64_t handed_us);
// No frame at `now_us`: when that was a look, a miss, and after the last
// miss the sender parks for the frame.
void note_no_frame(pace_t& p, int64_t now_us);
// When the next frame is looked for, or 0 when the sender parks for it.
int64_t next_look_us(pace_t& p);

// Protocol 6. Before a frame's writes: a controller with writes enough in
// flight is held (its changes wait for their ACKs), unless it stopped
// acknowledging.
void hold_busy(binding_t& b, int64_t now_us);
// After a frame's writes: what each controller was written counts as in flight.
void count_writes(binding_t& b, int64_t now_us);
// The ACKs that came count down what is in flight; true when a held
// controller may go on.
bool count_acks(binding_t& b, const std::vector<write_ack_t>& acks, int64_t now_us);
// The resends that are due, put into `out` with the latest colours; true
// when a held controller went deaf, and is let go.
bool put_resends(binding_t& b, const frame_t& frame, int64_t now_us, bool& moving, std::vector<uint8_t>& out);
// When the next resend is due, or a held controller goes deaf; 0: none.
int64_t next_ack_due_us(const binding_t& b);

}  // namespace orgb
