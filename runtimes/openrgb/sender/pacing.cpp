#include "sender/pacing.h"

#include <algorithm>
#include <iterator>

namespace orgb {

namespace {

// A frame is looked for this long after it is due, or longer when the game's
// last frames came later than that (the game's own jitter). A look that
// finds nothing is followed by later ones; when the last finds nothing either
// the sender parks, and the frame then costs the game a wake-up.
constexpr int64_t kLeastLookAfterDueUs = 50;
constexpr int64_t kMostLookAfterDueUs = 2000;
constexpr int64_t kLaterLooksUs[] = {0, 500, 1500};  // past the first look
constexpr int64_t kShortestPaceUs = 2000;            // faster games are not looked for: they wake the parked sender
constexpr int64_t kLongestPaceUs = 100000;           // nor slower ones
constexpr int64_t kPaceJitterUs = 500;               // two intervals this close (or within an eighth) are one pace
// A stamp up to this long before the previous take is still believed: the
// game stamps a frame a little before it hands it over.
constexpr int64_t kStampSlackUs = 1000;
constexpr int64_t kTickRateSpanUs = 10 * 1000;  // long beside the time a read of both clocks takes
// Protocol 6: colour writes in flight per controller, and how long one may
// stay unacknowledged before the controller's colours go again (a server can
// hold a write back until the next one for that device arrives).
constexpr uint32_t kMaxInFlight = 4;
constexpr int64_t kResendAfterUs = 25 * 1000;
// A controller that acknowledges nothing for this long (or for twice as long
// as its slowest ACK yet, up to the longest) while its changes wait is
// written to as below protocol 6 until an ACK comes again.
constexpr int64_t kDeafAfterUs = 250 * 1000;
constexpr int64_t kLongestDeafAfterUs = 2000 * 1000;
constexpr uint32_t kMostCounted = 1u << 30;  // writes to a deaf controller are counted up to this

// How long after its due time the next frame is looked for: past the
// lateness of the last frames, within bounds; the later looks after misses.
int64_t look_after_due_us(const pace_t& p) {
    int64_t after = kLeastLookAfterDueUs;
    for (const int64_t late : p.late_us) after = std::max(after, late + kLeastLookAfterDueUs / 2);
    after = std::min(after, std::min(kMostLookAfterDueUs, p.interval_us / 4));
    return std::min(after + kLaterLooksUs[p.misses], p.interval_us / 2);
}

// A controller whose ACKs stopped (none for long while writes are in
// flight, unless all that waits is a resend: see resend_due).
int64_t deaf_after_us(const bound_t& b) {
    return std::min(kLongestDeafAfterUs, std::max(kDeafAfterUs, 2 * b.slowest_ack_us));
}
bool deaf(const bound_t& b, int64_t now) {
    return b.in_flight > 0 && !(b.in_flight == 1 && b.resent) && now - b.waiting_since_us >= deaf_after_us(b);
}

// A resend will be due once a controller's newest write, the only one left
// (or any, while the count may be short), has waited long enough (a server
// can hold a write back until the next one comes), and only once for the
// same colours.
bool resend_awaited(const bound_t& b) { return (b.in_flight == 1 || b.unsure) && !b.resent; }
bool resend_due(const bound_t& b, int64_t now) {
    return resend_awaited(b) && now - b.last_write_us >= kResendAfterUs && now - b.waiting_since_us >= kResendAfterUs;
}

}  // namespace

// A span read on two processors whose counters disagree gives a rate that
// the next span does not confirm.
void note_tick_rate(tick_rate_t& rate, uint64_t now_ticks, int64_t now_us) {
    if (rate.anchor_ticks == 0 || now_ticks <= rate.anchor_ticks || now_us < rate.anchor_us) {
        rate.anchor_ticks = now_ticks;
        rate.anchor_us = now_us;
        return;
    }
    if (now_us - rate.anchor_us < kTickRateSpanUs) return;
    const double measured =
        static_cast<double>(now_us - rate.anchor_us) / static_cast<double>(now_ticks - rate.anchor_ticks);
    if (rate.measured > 0 && measured > rate.measured * 0.99 && measured < rate.measured * 1.01)
        rate.us_per_tick = measured;
    rate.measured = measured;
    rate.anchor_ticks = now_ticks;
    rate.anchor_us = now_us;
}

int64_t ticks_in_us(tick_rate_t& rate, uint64_t ticks, uint64_t now_ticks, int64_t now_us) {
    note_tick_rate(rate, now_ticks, now_us);
    if (rate.us_per_tick <= 0 || ticks > now_ticks) return 0;
    const double age_us = static_cast<double>(now_ticks - ticks) * rate.us_per_tick;
    return age_us < 1e12 ? now_us - static_cast<int64_t>(age_us) : 0;
}

// Frames the sender never saw (the game went faster than the looks) count as
// well: the interval they give is the game's, over several frames, and is
// taken at once. One interval off the pace (a frame late, the next one
// early) leaves the pace as it was; a second in a row is a new one. After a
// pause the pace before it is a guess: the next frame is looked for once by it.
void note_frame(pace_t& p, int64_t take_us, uint32_t count, int64_t handed_us) {
    const uint32_t since = (count - p.last_count) & (~0u >> kCountShift);
    const bool believed = handed_us != 0 && handed_us <= take_us && handed_us >= p.last_take_us - kStampSlackUs;
    // A frame late past every look was on the pace too; a guess was not.
    const bool was_steady = !p.guess && (p.steady || p.misses > 0);
    p.steady = false;
    p.misses = 0;
    if (believed && p.last_handed_us != 0 && since > 0 && handed_us > p.last_handed_us) {
        const int64_t interval = (handed_us - p.last_handed_us) / since;
        if (p.due_us != 0 && since == 1) {
            p.late_us[p.late_cursor] = std::max<int64_t>(0, handed_us - p.due_us);
            p.late_cursor = (p.late_cursor + 1) % std::size(p.late_us);
        }
        const bool in_bounds = interval >= kShortestPaceUs && interval <= kLongestPaceUs;
        const int64_t jitter = std::max(kPaceJitterUs, p.interval_us / 8);
        const bool agrees =
            in_bounds && p.interval_us != 0 && interval >= p.interval_us - jitter && interval <= p.interval_us + jitter;
        // Off the pace once, or back on it (the frame after a late one comes
        // early by as much).
        const bool first_off = was_steady && !p.off_pace && since == 1 && 2 * interval >= p.interval_us &&
                               2 * interval <= 3 * p.interval_us;
        const int64_t back_by = interval - p.interval_us + p.off_by_us;
        const bool back = was_steady && p.off_pace && since == 1 && back_by >= -jitter && back_by <= jitter;
        p.resuming = p.guess = false;
        if (agrees) {
            p.steady = true;
            p.interval_us += (interval - p.interval_us) / 4;
        } else if (in_bounds && since > 1) {
            p.steady = true;
            p.interval_us = interval;
        } else if (first_off || back) {
            p.steady = true;
        } else if (interval > kLongestPaceUs && p.interval_us != 0) {
            p.steady = p.resuming = p.guess = true;
        } else if (in_bounds) {
            p.interval_us = interval;
        }
        p.off_pace = !agrees && !back;
        p.off_by_us = interval - p.interval_us;
    } else if (!believed) {
        p.interval_us = 0;
    }
    p.due_us = 0;
    p.last_handed_us = believed ? handed_us : 0;
    p.last_count = count;
    p.last_take_us = take_us;
}

void note_no_frame(pace_t& p, int64_t now_us) {
    if (p.look_us == 0 || now_us < p.look_us ||
        ++p.misses != (p.guess ? 1 : static_cast<int>(std::size(kLaterLooksUs))))
        return;
    p.steady = false;                   // the frame looked for is still not there: park for it
    if (p.resuming) p.interval_us = 0;  // the pace before the pause is gone
}

// The sender parks when the game's pace is not known, not steady, or too
// fast or slow to look for.
int64_t next_look_us(pace_t& p) {
    if (!p.steady) return 0;
    p.due_us = p.last_handed_us + p.interval_us;
    return p.due_us + look_after_due_us(p);
}

void hold_busy(binding_t& b, int64_t now_us) {
    for (auto& c : b.bound) c.hold = c.in_flight >= kMaxInFlight && !deaf(c, now_us);
}

void count_writes(binding_t& b, int64_t now_us) {
    for (auto& c : b.bound) {
        if (c.written == 0) continue;
        if (c.in_flight == 0) c.waiting_since_us = now_us;
        c.in_flight = std::min(c.in_flight + c.written, kMostCounted);
        c.last_write_us = now_us;
        c.resent = false;
    }
}

bool count_acks(binding_t& b, const std::vector<write_ack_t>& acks, int64_t now_us) {
    bool released = false;
    for (const auto& ack : acks)
        for (auto& c : b.bound)
            if (c.target == ack.device) {
                // An ACK from a deaf controller starts the count again: what
                // it was sent meanwhile may never be acknowledged. The count
                // may then be short, as it is when an ACK comes that it does
                // not expect; the newest write may be one held back, so a
                // resend follows.
                if (deaf(c, now_us)) {
                    c.in_flight = 0;
                    c.unsure = true;
                } else if (c.in_flight > 0) {
                    c.slowest_ack_us = std::max(c.slowest_ack_us, now_us - c.waiting_since_us);
                    --c.in_flight;
                } else {
                    c.unsure = true;
                }
                c.waiting_since_us = now_us;
                if (c.hold && c.in_flight < kMaxInFlight) released = true;
                break;
            }
    return released;
}

bool put_resends(binding_t& b, const frame_t& frame, int64_t now_us, bool& moving, std::vector<uint8_t>& out) {
    bool released = false;
    for (auto& c : b.bound) {
        if (c.hold && deaf(c, now_us)) released = true;
        if (!resend_due(c, now_us)) continue;
        put_resend(b, c, frame, static_cast<uint64_t>(now_us), moving, out);
        ++c.in_flight;
        c.last_write_us = now_us;
        c.resent = true;
        c.unsure = false;
    }
    return released;
}

int64_t next_ack_due_us(const binding_t& b) {
    int64_t due = 0;
    const auto sooner = [&due](int64_t t) { due = due == 0 ? t : std::min(due, t); };
    for (const auto& c : b.bound) {
        if (resend_awaited(c)) sooner(std::max(c.last_write_us, c.waiting_since_us) + kResendAfterUs);
        if (c.hold) sooner(c.waiting_since_us + deaf_after_us(c));
    }
    return due;
}

}  // namespace orgb
