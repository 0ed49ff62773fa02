#include "sender/sender.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "hooks.h"

namespace orgb {

namespace {

using std::chrono::milliseconds;

constexpr const char* kClientName = "LightFX bridge";
constexpr int kAttemptBudgetMs = 1000;  // one background connection and read
constexpr int kWriteBudgetMs = 1000;    // a server that takes nothing for this long is lost
constexpr auto kFirstBackoff = milliseconds(250);
constexpr auto kLastBackoff = milliseconds(2000);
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
constexpr int64_t kTickRateSpanUs = 10 * 1000;          // the reads of both clocks lie within a microsecond or two
constexpr auto kAnimationStep = milliseconds(16);       // about 60 Hz while an action plays
constexpr auto kNoticeQuiet = milliseconds(20);         // notices come in bursts
constexpr auto kNoticeLongest = milliseconds(200);      // a burst that never settles is followed anyway
constexpr auto kRereadGap = milliseconds(500);          // between reads of every device: colours flow in between
constexpr auto kCheckEvery = milliseconds(2000);        // a look at the devices' shapes (a zone resized unannounced)
constexpr size_t kCheckBytes = 256 * 1024;              // of blocks per look; the rest at the next look
constexpr auto kDetectionLongest = milliseconds(2000);  // a rescan that never says it ended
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

using clock = clock_type;

deadline_t budget(const sender_t& s, int ms) {
    const deadline_t d = after_ms(ms);
    const int64_t by = s.handover->stop_by_us.load();
    if (by == 0) return d;
    return std::min(d, deadline_t{std::chrono::duration_cast<clock::duration>(std::chrono::microseconds(by))});
}

bool stopping(const sender_t& s) { return s.handover->stop.load(); }

// A time point of the sender's clock in the microseconds of now_us(): one clock read serves both.
static_assert(std::is_same_v<clock, std::chrono::steady_clock>, "now_us() reads the steady clock");
int64_t in_us(clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// Both clocks read now: the rate between them, once two spans in a row agree
// (a span read on two processors whose counters disagree does not).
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

// The steady clock's microseconds when the count read `ticks`, given both
// read now; 0 while the rate is unknown or the count lies ahead of now.
int64_t ticks_in_us(tick_rate_t& rate, uint64_t ticks, uint64_t now_ticks, int64_t now_us) {
    note_tick_rate(rate, now_ticks, now_us);
    if (rate.us_per_tick <= 0 || ticks > now_ticks) return 0;
    const double age_us = static_cast<double>(now_ticks - ticks) * rate.us_per_tick;
    return age_us < 1e12 ? now_us - static_cast<int64_t>(age_us) : 0;
}

void drop(sender_t& s) {
    close_link(s.link);
    s.binding.bound.clear();
    s.binding.unsent = false;
    ++s.binding.connection;
    s.next_attempt = clock::now() + s.backoff;
    s.backoff = std::min<clock::duration>(s.backoff * 2, kLastBackoff);
    s.step = step_t::connect;
}

// Binds what was read; a changed model goes to the game.
void bind_read(sender_t& s, model_t** first) {
    const bool changed = bind(s.binding, s.controllers, s.targets, s.link.protocol, s.assignments, s.brightness);
    sender_hook(kHookOfferModel);
    free_retired(*s.handover->models);
    if (first != nullptr)
        *first = make_model(s.binding);
    else if (changed)
        offer_model(*s.handover->models, make_model(s.binding));
    s.next_check = clock::now() + kCheckEvery;
    s.next_reread = clock::now() + kRereadGap;
    s.notice_pending = false;
    s.link.list_changed = false;
}

// The writes that take the bound controllers over, one at a time, each made
// into bytes at its turn: a deadline that passes stops the work too.
bool send_take_over(sender_t& s, deadline_t deadline) {
    for (const auto& w : s.binding.take_over) {
        s.out.clear();
        put_mode_write(w, s.controllers, s.link.protocol, s.out);
        if (!send_bytes(s.link, s.out, deadline)) return false;
    }
    return true;
}

void step_connect(sender_t& s) {
    if (stopping(s)) {
        s.step = step_t::done;
        return;
    }
    const auto now = clock::now();
    if (now < s.next_attempt) {
        s.handover->parked = true;
        sender_hook(kHookPark);
        const auto wait = std::chrono::duration_cast<milliseconds>(s.next_attempt - now).count() + 1;
        net::wait(net::kNoSocket, false, s.handover->waker, static_cast<int>(wait));
        s.handover->parked = false;
        return;
    }
    sender_hook(kHookNetwork);
    const deadline_t deadline = budget(s, kAttemptBudgetMs);
    if (open_link(s.link, s.endpoint, kClientName, deadline) &&
        read_controllers(s.link, deadline, s.controllers, s.targets)) {
        s.step = step_t::bind;
    } else {
        drop(s);
    }
}

void step_bind(sender_t& s) {
    bind_read(s, nullptr);
    sender_hook(kHookNetwork);
    if (!send_take_over(s, budget(s, kWriteBudgetMs))) {
        drop(s);
        return;
    }
    s.backoff = kFirstBackoff;
    s.step = step_t::play;
}

bool acknowledged(const sender_t& s) { return s.link.protocol >= kIdProtocol; }

// Protocol 6: a controller whose ACKs stopped (none for long while writes
// are in flight, unless all that waits is a resend: see resend_due).
int64_t deaf_after_us(const bound_t& b) {
    return std::min(kLongestDeafAfterUs, std::max(kDeafAfterUs, 2 * b.slowest_ack_us));
}
bool deaf(const bound_t& b, int64_t now) {
    return b.in_flight > 0 && !(b.in_flight == 1 && b.resent) && now - b.waiting_since_us >= deaf_after_us(b);
}

// Sends what the latest frame changes; false when the link failed. From
// protocol 6 a controller with writes enough in flight waits for their ACKs,
// unless it stopped acknowledging.
bool send_frame(sender_t& s) {
    s.frame_waiting = false;
    s.moving = false;
    s.out.clear();
    const auto at = clock::now();
    const int64_t now = in_us(at);
    if (acknowledged(s))
        for (auto& b : s.binding.bound) b.hold = b.in_flight >= kMaxInFlight && !deaf(b, now);
    s.held =
        !frame_writes(s.binding, s.handover->frame(s.handover->front), static_cast<uint64_t>(now), s.moving, s.out);
    s.next_tick = at + kAnimationStep;
    if (acknowledged(s))
        for (auto& b : s.binding.bound) {
            if (b.written == 0) continue;
            if (b.in_flight == 0) b.waiting_since_us = now;
            b.in_flight = std::min(b.in_flight + b.written, kMostCounted);
            b.last_write_us = now;
            b.resent = false;
        }
    if (s.out.empty()) return true;
    s.sent_since_check = true;
    sender_hook(kHookNetwork);
    return send_bytes(s.link, s.out, budget(s, kWriteBudgetMs));
}

// Protocol 6: a resend will be due once a controller's newest write, the
// only one left (or any, while the count may be short), has waited long
// enough (a server can hold a write back until the next one comes), and
// only once for the same colours.
bool resend_awaited(const bound_t& b) { return (b.in_flight == 1 || b.unsure) && !b.resent; }
bool resend_due(const bound_t& b, int64_t now) {
    return resend_awaited(b) && now - b.last_write_us >= kResendAfterUs && now - b.waiting_since_us >= kResendAfterUs;
}

// Protocol 6: the ACKs that came count down what is in flight; a resend
// carries the latest colours; a held controller that went deaf is let go.
bool settle_writes(sender_t& s) {
    if (!acknowledged(s)) return true;
    const int64_t now = static_cast<int64_t>(now_us());
    for (const auto& ack : s.link.write_acks)
        for (auto& b : s.binding.bound)
            if (b.target == ack.device) {
                // An ACK from a deaf controller starts the count again: what
                // it was sent meanwhile may never be acknowledged. The count
                // may then be short, as it is when an ACK comes that it does
                // not expect; the newest write may be one held back, so a
                // resend follows.
                if (deaf(b, now)) {
                    b.in_flight = 0;
                    b.unsure = true;
                } else if (b.in_flight > 0) {
                    b.slowest_ack_us = std::max(b.slowest_ack_us, now - b.waiting_since_us);
                    --b.in_flight;
                } else {
                    b.unsure = true;
                }
                b.waiting_since_us = now;
                if (b.hold && b.in_flight < kMaxInFlight) s.held = true;
                break;
            }
    s.link.write_acks.clear();
    s.out.clear();
    bool moving = false;
    for (auto& b : s.binding.bound) {
        if (b.hold && deaf(b, now)) s.held = true;
        if (!resend_due(b, now)) continue;
        put_resend(s.binding, b, s.handover->frame(s.handover->front), static_cast<uint64_t>(now), moving, s.out);
        ++b.in_flight;
        b.last_write_us = now;
        b.resent = true;
        b.unsure = false;
    }
    s.moving = s.moving || moving;
    return s.out.empty() || send_bytes(s.link, s.out, budget(s, kWriteBudgetMs));
}

// Protocol 6: when the next resend is due, or a held controller goes deaf; 0: none.
int64_t next_ack_due_us(const sender_t& s) {
    if (!acknowledged(s)) return 0;
    int64_t due = 0;
    const auto sooner = [&due](int64_t t) { due = due == 0 ? t : std::min(due, t); };
    for (const auto& b : s.binding.bound) {
        if (resend_awaited(b)) sooner(std::max(b.last_write_us, b.waiting_since_us) + kResendAfterUs);
        if (b.hold) sooner(b.waiting_since_us + deaf_after_us(b));
    }
    return due;
}

// How long after its due time the next frame is looked for: past the
// lateness of the last frames, within bounds; the later looks after misses.
int64_t look_after_due_us(const pace_t& p) {
    int64_t after = kLeastLookAfterDueUs;
    for (const int64_t late : p.late_us) after = std::max(after, late + kLeastLookAfterDueUs / 2);
    after = std::min(after, std::min(kMostLookAfterDueUs, p.interval_us / 4));
    return std::min(after + kLaterLooksUs[p.misses], p.interval_us / 2);
}

// A frame taken at `take_us`, `count` the game's count of frames handed at it
// and `handed_us` its stamp (0: not known): the game's pace from it. Frames
// the sender never saw (the game went faster than the looks) count as well:
// the interval they give is the game's, over several frames, and is taken
// at once. One interval off the pace (a frame late, the next one early)
// leaves the pace as it was; a second in a row is a new one. After a pause
// the pace before it is a guess: the next frame is looked for once by it.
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

// When the next frame is looked for, or 0 when the sender parks for it: the
// game's pace is not known, not steady, or too fast or slow to look for.
int64_t next_look_us(pace_t& p) {
    if (!p.steady) return 0;
    p.due_us = p.last_handed_us + p.interval_us;
    return p.due_us + look_after_due_us(p);
}

// A frame taken: it waits to be sent, and tells the game's pace.
void took_frame(sender_t& s, clock::time_point now) {
    s.frame_waiting = true;
    const int64_t take_us = in_us(now);
    const uint64_t handed = s.handover->heads[s.handover->front].handed_ticks;
    note_frame(s.pace, take_us, s.handover->front_count, ticks_in_us(s.tick_rate, handed, read_ticks(), take_us));
}

// A cheap look at some devices' shapes, round robin: a zone resized on the
// server is announced to nobody. True when they must all be read again.
bool shapes_changed(sender_t& s, bool& failed) {
    const auto& bound = s.binding.bound;
    failed = false;
    if (bound.empty()) return false;
    std::vector<uint32_t> targets;
    size_t bytes = 0;
    for (size_t n = 0; n < bound.size() && bytes < kCheckBytes; ++n) {
        const bound_t& b = bound[(s.check_cursor + n) % bound.size()];
        targets.push_back(b.target);
        bytes += 64 + 8 * size_t{b.leds};
    }
    std::vector<controller_t> now;
    const size_t asked = targets.size();
    sender_hook(kHookNetwork);
    if (!read_blocks(s.link, targets, budget(s, kAttemptBudgetMs), now)) {
        failed = true;
        return false;
    }
    if (targets.size() != asked) return true;  // one has gone
    for (size_t n = 0; n < now.size(); ++n)
        if (reshaped(bound[(s.check_cursor + n) % bound.size()], now[n])) return true;
    s.check_cursor = (s.check_cursor + asked) % bound.size();
    return s.link.list_changed;
}

void note_notices(sender_t& s) {
    if (!s.link.list_changed) return;
    s.link.list_changed = false;
    const auto now = clock::now();
    if (!s.notice_pending) s.notice_first = now;
    s.notice_pending = true;
    s.notice_last = now;
}

// How long the sender may wait now (-1: no limit) for what it does on its
// own: an action's next step, a burst of notices, the next look at the
// shapes (only while colours have gone out since the last: one look follows
// the last frame, then none), and with `acks` an ACK's deadline (a paced
// sender sees to those at its looks, which come soon enough).
int64_t own_wait_us(const sender_t& s, clock::time_point now, bool acks) {
    int64_t wait = -1;
    const auto sooner = [&](clock::duration d) {
        const int64_t us = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(d).count());
        wait = wait < 0 ? us : std::min(wait, us);
    };
    if (s.moving) sooner(s.next_tick - now);
    if (s.notice_pending) sooner(kNoticeQuiet);
    if (s.sent_since_check) sooner(s.next_check - now);
    if (const int64_t due = acks ? next_ack_due_us(s) : 0) sooner(std::chrono::microseconds(due - in_us(now)));
    return wait;
}

void step_play(sender_t& s) {
    handover_t& h = *s.handover;
    if (stopping(s)) {
        s.step = step_t::give_back;
        return;
    }
    auto now = clock::now();
    if (take_frame(h)) {
        took_frame(s, now);
    } else if (s.pace.look_us != 0 && in_us(now) >= s.pace.look_us &&
               ++s.pace.misses == (s.pace.guess ? 1 : static_cast<int>(std::size(kLaterLooksUs)))) {
        s.pace.steady = false;                        // the frame looked for is still not there: park for it
        if (s.pace.resuming) s.pace.interval_us = 0;  // the pace before the pause is gone
    }
    s.pace.look_us = 0;
    if (s.frame_waiting || s.held || (s.moving && now >= s.next_tick) || s.binding.unsent) {
        if (!send_frame(s)) return drop(s);
    }
    // What came while the sender slept without watching the socket.
    if (s.unread && !read_notices(s.link)) return drop(s);
    s.unread = false;
    if (!settle_writes(s)) return drop(s);
    note_notices(s);
    const bool settled = !s.link.detecting || now - s.notice_first >= kDetectionLongest;
    if (s.notice_pending && now >= s.next_reread && settled &&
        (now - s.notice_last >= kNoticeQuiet || now - s.notice_first >= kNoticeLongest)) {
        s.step = step_t::reread;
        return;
    }
    if (s.sent_since_check && now >= s.next_check) {
        bool failed = false;
        const bool changed = shapes_changed(s, failed);
        if (failed) return drop(s);
        s.next_check = now + kCheckEvery;
        s.sent_since_check = false;
        note_notices(s);
        if (changed && !s.notice_pending) {
            s.step = step_t::reread;
            return;
        }
    }
    // Wait: until just after the game's next frame is due while frames come
    // at a steady pace (the socket is read at the look), else parked, for the
    // game's next frame, the socket, or what the sender does on its own.
    now = clock::now();
    const int64_t now_in_us = in_us(now);
    int64_t wait = own_wait_us(s, now, false);
    const int64_t look = next_look_us(s.pace);
    const bool paced = look > now_in_us && (wait < 0 || look - now_in_us < wait);
    if (paced) {
        s.pace.look_us = look;
        wait = look - now_in_us;
    } else {
        wait = own_wait_us(s, now, true);
    }
    // ACKs that release held changes, and notices being gathered, are
    // waited for on the socket also between looks.
    const bool watch = !paced || s.held || s.notice_pending;
    if (!paced) {
        h.parked = true;
        sender_hook(kHookPark);
        // A frame handed over before the game could see `parked` is taken now.
        if (take_frame(h)) {
            h.parked = false;
            took_frame(s, now);
            return;
        }
    }
    s.unread = !watch;
    const unsigned woke = net::wait_us(watch ? s.link.socket : net::kNoSocket, false, h.waker, wait);
    // Stored only when it was set: the game's exchange shares its line.
    if (!paced) h.parked = false;
    if ((woke & net::kReadable) && !read_notices(s.link)) return drop(s);
}

void step_reread(sender_t& s) {
    sender_hook(kHookNetwork);
    if (!read_controllers(s.link, budget(s, kAttemptBudgetMs), s.controllers, s.targets)) return drop(s);
    s.step = step_t::bind;
}

// The frame handed over just before the stop still goes out, once; then the
// modes go back. Both within the stop's deadline.
void step_give_back(sender_t& s) {
    s.step = step_t::done;
    if (s.link.socket == net::kNoSocket) return;
    if (take_frame(*s.handover)) s.frame_waiting = true;
    if ((s.frame_waiting || s.binding.unsent) && !send_frame(s)) return;
    sender_hook(kHookNetwork);
    const deadline_t deadline = budget(s, kWriteBudgetMs);
    const uint32_t acked_before = s.link.mode_acks;
    uint32_t given = 0;
    for (const auto& bound : s.binding.bound) {
        s.out.clear();
        put_give_back(s.binding, bound, s.link.protocol, s.out);
        if (s.out.empty()) continue;
        if (!send_bytes(s.link, s.out, deadline)) return;
        ++given;
    }
    // From protocol 6 a write is stored once acknowledged: the connection
    // stays until then (within the deadline), so that none is left behind.
    while (acknowledged(s) && s.link.mode_acks - acked_before < given && ms_left(deadline) > 0) {
        if ((net::wait(s.link.socket, false, nullptr, ms_left(deadline)) & net::kReadable) && !read_notices(s.link))
            return;
    }
}

}  // namespace

bool first_connection(sender_t& s, deadline_t deadline, model_t*& model) {
    model = nullptr;
    s.backoff = kFirstBackoff;
    s.link.stop_by_us = &s.handover->stop_by_us;
    if (!open_link(s.link, s.endpoint, kClientName, deadline) ||
        !read_controllers(s.link, deadline, s.controllers, s.targets)) {
        close_link(s.link);
        return false;
    }
    bind_read(s, &model);
    if (send_take_over(s, deadline)) {
        s.step = step_t::play;
    } else {
        drop(s);
    }
    return true;
}

model_t* wait_for_server(sender_t& s) {
    close_link(s.link);
    s.backoff = kFirstBackoff;
    s.link.stop_by_us = &s.handover->stop_by_us;
    s.next_attempt = clock::now();
    s.step = step_t::connect;
    return new model_t;
}

void run_sender(sender_t& s) {
    net::keep_exact_time();
    // The tick rate is measured from here on: known by the game's first frames.
    note_tick_rate(s.tick_rate, read_ticks(), in_us(clock::now()));
    while (s.step != step_t::done) {
        // Whatever fails here (memory included) costs the connection, never the game.
        try {
            switch (s.step) {
                case step_t::connect:
                    step_connect(s);
                    break;
                case step_t::bind:
                    step_bind(s);
                    break;
                case step_t::play:
                    step_play(s);
                    break;
                case step_t::reread:
                    step_reread(s);
                    break;
                case step_t::give_back:
                    step_give_back(s);
                    break;
                case step_t::done:
                    break;
            }
        } catch (...) {
            try {
                drop(s);
            } catch (...) {
            }
            if (stopping(s)) s.step = step_t::done;
        }
    }
    close_link(s.link);
}

}  // namespace orgb
