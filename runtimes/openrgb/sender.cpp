#include "sender.h"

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
constexpr auto kPollStep = milliseconds(1);      // while frames change
constexpr auto kQuietSpell = milliseconds(100);  // without a new frame: park
// A paced game's next frame is looked for this long after it is due (its
// pace is the shortest of its last intervals, so that a game that skips
// frames or speeds up is not waited for too long); faster games get looks.
constexpr int64_t kLookAfterDueUs = 500;
constexpr int64_t kShortestPaceUs = 2000;
constexpr int64_t kTickRateSpanUs = 10 * 1000;  // the reads of both clocks lie within a microsecond or two
constexpr double kLongestFrameAgeUs = 2e6;
constexpr auto kLongestPark = milliseconds(1000);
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

// Both clocks read now: the rate between them, over the last span or more.
void note_tick_rate(tick_rate_t& rate, uint64_t now_ticks, int64_t now_us) {
    if (rate.anchor_ticks == 0 || now_ticks < rate.anchor_ticks || now_us < rate.anchor_us) {
        rate.anchor_ticks = now_ticks;
        rate.anchor_us = now_us;
    } else if (now_us - rate.anchor_us >= kTickRateSpanUs && now_ticks > rate.anchor_ticks) {
        rate.us_per_tick =
            static_cast<double>(now_us - rate.anchor_us) / static_cast<double>(now_ticks - rate.anchor_ticks);
        rate.anchor_ticks = now_ticks;
        rate.anchor_us = now_us;
    }
}

// The steady clock's microseconds when the count read `ticks`, given both
// read now; `now_us` itself while the rate is unknown or the count is off.
int64_t ticks_in_us(tick_rate_t& rate, uint64_t ticks, uint64_t now_ticks, int64_t now_us) {
    note_tick_rate(rate, now_ticks, now_us);
    if (rate.us_per_tick <= 0 || ticks > now_ticks) return now_us;
    const double age_us = static_cast<double>(now_ticks - ticks) * rate.us_per_tick;
    // A frame is taken within a second or two of its hand-over: anything older
    // is a count that jumped (another processor's, a resumed machine).
    if (age_us > kLongestFrameAgeUs) return now_us;
    return now_us - static_cast<int64_t>(age_us);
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

// Sends what the latest frame changes; false when the link failed. From
// protocol 6 a controller with writes enough in flight waits for their ACKs.
bool send_frame(sender_t& s) {
    s.frame_waiting = false;
    s.moving = false;
    s.out.clear();
    if (acknowledged(s))
        for (auto& b : s.binding.bound) b.hold = b.in_flight >= kMaxInFlight;
    const auto at = clock::now();
    const int64_t now = in_us(at);
    s.held =
        !frame_writes(s.binding, s.handover->frame(s.handover->front), static_cast<uint64_t>(now), s.moving, s.out);
    s.next_tick = at + kAnimationStep;
    if (acknowledged(s))
        for (auto& b : s.binding.bound) {
            if (b.written > 0 && b.in_flight == 0) b.waiting_since_us = now;
            b.in_flight += b.written;
        }
    if (s.out.empty()) return true;
    sender_hook(kHookNetwork);
    return send_bytes(s.link, s.out, budget(s, kWriteBudgetMs));
}

// Protocol 6: the ACKs that came count down what is in flight; a controller
// whose oldest write stays unacknowledged gets its colours again.
bool settle_writes(sender_t& s) {
    if (!acknowledged(s)) return true;
    for (const auto& ack : s.link.write_acks)
        for (auto& b : s.binding.bound)
            if (b.target == ack.device && b.in_flight > 0) {
                b.waiting_since_us = static_cast<int64_t>(now_us());
                if (--b.in_flight == 0) s.held = s.held || b.hold;
                break;
            }
    s.link.write_acks.clear();
    const int64_t now = static_cast<int64_t>(now_us());
    s.out.clear();
    for (auto& b : s.binding.bound)
        if (b.in_flight > 0 && now - b.waiting_since_us >= kResendAfterUs) {
            put_resend(s.binding, b, s.out);
            ++b.in_flight;
            b.waiting_since_us = now;
        }
    return s.out.empty() || send_bytes(s.link, s.out, budget(s, kWriteBudgetMs));
}

void note_handed(sender_t& s, uint64_t handed_us) {
    if (s.last_handed_us != 0 && handed_us > s.last_handed_us) {
        s.intervals_us[s.interval_cursor] = handed_us - s.last_handed_us;
        s.interval_cursor = (s.interval_cursor + 1) % std::size(s.intervals_us);
    }
    s.last_handed_us = handed_us;
}

// When the next frame is due plus a little, or 0 when the game's pace is
// unknown, too fast to wait for, or too slow to stay awake for.
uint64_t next_look_us(const sender_t& s) {
    uint64_t pace = 0;
    for (const uint64_t interval : s.intervals_us)
        if (interval == 0)
            return 0;
        else if (pace == 0 || interval < pace)
            pace = interval;
    const int64_t longest = std::chrono::duration_cast<std::chrono::microseconds>(kQuietSpell).count();
    if (pace < kShortestPaceUs || pace >= static_cast<uint64_t>(longest)) return 0;
    return s.last_handed_us + pace + kLookAfterDueUs;
}

// A frame taken: it waits to be sent, and tells the game's pace.
void took_frame(sender_t& s, clock::time_point now) {
    s.frame_waiting = true;
    s.last_change = now;
    const uint64_t handed = s.handover->heads[s.handover->front].handed_ticks;
    note_handed(s, static_cast<uint64_t>(ticks_in_us(s.tick_rate, handed, read_ticks(), in_us(now))));
}

bool any_in_flight(const sender_t& s) {
    if (!acknowledged(s)) return false;
    for (const auto& b : s.binding.bound)
        if (b.in_flight > 0) return true;
    return false;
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

void step_play(sender_t& s) {
    handover_t& h = *s.handover;
    if (stopping(s)) {
        s.step = step_t::give_back;
        return;
    }
    auto now = clock::now();
    if (take_frame(h)) took_frame(s, now);
    if (s.frame_waiting || s.held || (s.moving && now >= s.next_tick) || s.binding.unsent) {
        if (!send_frame(s)) return drop(s);
    }
    if (!settle_writes(s)) return drop(s);
    note_notices(s);
    const bool settled = !s.link.detecting || now - s.notice_first >= kDetectionLongest;
    if (s.notice_pending && now >= s.next_reread && settled &&
        (now - s.notice_last >= kNoticeQuiet || now - s.notice_first >= kNoticeLongest)) {
        s.step = step_t::reread;
        return;
    }
    if (now >= s.next_check) {
        bool failed = false;
        const bool changed = shapes_changed(s, failed);
        if (failed) return drop(s);
        s.next_check = now + kCheckEvery;
        note_notices(s);
        if (changed && !s.notice_pending) {
            s.step = step_t::reread;
            return;
        }
    }
    // Wait: until the game's next frame is due while frames come at a pace,
    // briefly while they come faster or off their pace, parked once they stop.
    now = clock::now();
    clock::duration wait = kPollStep;
    const bool park = now - s.last_change >= kQuietSpell && !s.held;
    const uint64_t look_us = park ? 0 : next_look_us(s);
    const auto now_in_us = static_cast<uint64_t>(in_us(now));
    const bool paced = look_us > now_in_us;
    if (paced) wait = std::chrono::microseconds(look_us - now_in_us);
    if (park) wait = std::min<clock::duration>(kLongestPark, s.next_check - now);
    if (park || paced) {
        if (s.moving) wait = std::min<clock::duration>(wait, s.next_tick - now);
        if (s.notice_pending) wait = std::min<clock::duration>(wait, kNoticeQuiet);
        if (any_in_flight(s)) wait = std::min<clock::duration>(wait, std::chrono::microseconds(kResendAfterUs));
    }
    if (park) {
        h.parked = true;
        sender_hook(kHookPark);
        // A frame handed over before the game could see `parked` is taken now.
        if (take_frame(h)) {
            h.parked = false;
            took_frame(s, now);
            return;
        }
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
    const unsigned woke = net::wait_us(s.link.socket, false, h.waker, std::max<int64_t>(us, 100));
    // Stored only when it was set: the game's exchange shares its line.
    if (park) h.parked = false;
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
