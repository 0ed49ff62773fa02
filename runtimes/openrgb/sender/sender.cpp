#include "sender/sender.h"

#include <algorithm>
#include <type_traits>

#include "hooks.h"

namespace orgb {

namespace {

using std::chrono::milliseconds;

constexpr const char* kClientName = "LightFX bridge";
// One step's exchanges: a server that answers nothing, or takes nothing, for
// this long is lost.
constexpr int kStepBudgetMs = 1000;
constexpr auto kFirstBackoff = milliseconds(250);
constexpr auto kLastBackoff = milliseconds(2000);
constexpr auto kAnimationStep = milliseconds(16);       // about 60 Hz while an action plays
constexpr auto kNoticeQuiet = milliseconds(20);         // notices come in bursts
constexpr auto kNoticeLongest = milliseconds(200);      // a burst that never settles is followed anyway
constexpr auto kRereadGap = milliseconds(500);          // between reads of every device: colours flow in between
constexpr auto kCheckEvery = milliseconds(2000);        // a look at the devices' shapes (a zone resized unannounced)
constexpr size_t kCheckBytes = 256 * 1024;              // of blocks per look; the rest at the next look
constexpr auto kDetectionLongest = milliseconds(2000);  // a rescan that never says it ended

using clock = clock_type;

bool stopping(const sender_t& s) { return s.handover->stop.load(); }

// The one place the step changes.
void go(sender_t& s, step_t step) {
    s.step = step;
    step_hook(static_cast<uint32_t>(step));
}

// A time point of the sender's clock in the microseconds of now_us(): one clock read serves both.
static_assert(std::is_same_v<clock, std::chrono::steady_clock>, "now_us() reads the steady clock");
int64_t in_us(clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); }
int64_t in_us(clock::time_point t) { return in_us(t.time_since_epoch()); }

void drop(sender_t& s) {
    close_link(s.link);
    s.binding.bound.clear();
    s.binding.unsent = false;
    ++s.binding.connection;
    s.readable = false;
    s.next_attempt = clock::now() + s.backoff;
    s.backoff = std::min<clock::duration>(s.backoff * 2, kLastBackoff);
    go(s, step_t::connect);
}

// Binds what was read; a changed model goes to the game.
void bind_read(sender_t& s) {
    const bool changed = bind(s.binding, s.controllers, s.targets, s.link.protocol, s.assignments, s.brightness);
    sender_hook(kHookOfferModel);
    free_retired(*s.handover);
    if (changed) offer_model(*s.handover, make_model(s.binding));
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

void step_connect(sender_t& s, clock::time_point now, deadline_t deadline) {
    if (stopping(s)) return go(s, step_t::done);
    if (now < s.next_attempt) {
        s.handover->parked = true;
        sender_hook(kHookPark);
        const auto wait = std::chrono::duration_cast<milliseconds>(s.next_attempt - now).count() + 1;
        net::wait(net::kNoSocket, false, s.handover->waker, static_cast<int>(wait));
        s.handover->parked = false;
        return;
    }
    sender_hook(kHookNetwork);
    if (open_link(s.link, s.endpoint, kClientName, deadline) &&
        read_controllers(s.link, deadline, s.controllers, s.targets)) {
        go(s, step_t::bind);
    } else {
        drop(s);
    }
}

void step_bind(sender_t& s, deadline_t deadline) {
    bind_read(s);
    sender_hook(kHookNetwork);
    if (!send_take_over(s, deadline)) return drop(s);
    s.backoff = kFirstBackoff;
    go(s, step_t::play);
}

bool acknowledged(const sender_t& s) { return s.link.protocol >= kIdProtocol; }

// Sends what the latest frame changes; false when the link failed. From
// protocol 6 a controller with writes enough in flight waits for their ACKs,
// unless it stopped acknowledging.
bool send_frame(sender_t& s, deadline_t deadline) {
    s.frame_waiting = false;
    s.moving = false;
    s.out.clear();
    const auto at = clock::now();
    const int64_t now = in_us(at);
    if (acknowledged(s)) hold_busy(s.binding, now);
    s.held = !frame_writes(s.binding, taken_frame(*s.handover), static_cast<uint64_t>(now), s.moving, s.out);
    s.next_tick = at + kAnimationStep;
    if (acknowledged(s)) count_writes(s.binding, now);
    if (s.out.empty()) return true;
    s.sent_since_check = true;
    sender_hook(kHookNetwork);
    return send_bytes(s.link, s.out, deadline);
}

// Protocol 6: the ACKs that came count down what is in flight; a resend
// carries the latest colours; a held controller that went deaf is let go.
bool settle_writes(sender_t& s, deadline_t deadline) {
    if (!acknowledged(s)) return true;
    const int64_t now = static_cast<int64_t>(now_us());
    if (count_acks(s.binding, s.link.write_acks, now)) s.held = true;
    s.link.write_acks.clear();
    s.out.clear();
    bool moving = false;
    if (put_resends(s.binding, taken_frame(*s.handover), now, moving, s.out)) s.held = true;
    s.moving = s.moving || moving;
    return s.out.empty() || send_bytes(s.link, s.out, deadline);
}

// A frame taken: it waits to be sent, and tells the game's pace.
void took_frame(sender_t& s, clock::time_point now) {
    s.frame_waiting = true;
    const int64_t take_us = in_us(now);
    const frame_t frame = taken_frame(*s.handover);
    note_frame(s.pace, take_us, frame.count(), ticks_in_us(s.tick_rate, frame.handed_ticks(), read_ticks(), take_us));
}

// A cheap look at some devices' shapes, round robin: a zone resized on the
// server is announced to nobody. True when they must all be read again.
bool shapes_changed(sender_t& s, deadline_t deadline, bool& failed) {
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
    if (!read_blocks(s.link, targets, deadline, now)) {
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

// What wakes the playing sender on its own.
enum class wake_t {
    none,    // nothing: it waits for the game or the socket
    tick,    // an action's next step
    notice,  // a burst of notices may have gone quiet
    resend,  // protocol 6: a resend is due, or a held controller goes deaf
    check,   // the next look at the shapes (only while colours have gone out since the last)
    look,    // the game's next frame, while it comes at a steady pace
};
struct wake_at_t {
    wake_t what = wake_t::none;
    int64_t at_us = 0;
};

// The first of the wake-ups. A look that comes before every other is the
// one, and the resends wait for it (the sender sees to them at its looks,
// which come soon enough); otherwise the look is not waited for: the sender
// parks for the game's next frame.
wake_at_t next_wake(sender_t& s, int64_t now) {
    wake_at_t first;
    const auto sooner = [&first](wake_t what, int64_t at) {
        if (first.what == wake_t::none || at < first.at_us) first = {what, at};
    };
    if (s.moving) sooner(wake_t::tick, in_us(s.next_tick));
    if (s.notice_pending) sooner(wake_t::notice, now + in_us(kNoticeQuiet));
    if (s.sent_since_check) sooner(wake_t::check, in_us(s.next_check));
    const int64_t look = next_look_us(s.pace);
    if (look > now && (first.what == wake_t::none || look < first.at_us)) return {wake_t::look, look};
    if (const int64_t due = acknowledged(s) ? next_ack_due_us(s.binding) : 0) sooner(wake_t::resend, due);
    return first;
}

void step_play(sender_t& s, clock::time_point now, deadline_t deadline) {
    handover_t& h = *s.handover;
    // What the last wait found on the socket.
    if (s.readable) {
        s.readable = false;
        if (!read_notices(s.link, deadline)) return drop(s);
    }
    if (stopping(s)) return go(s, step_t::give_back);
    if (take_frame(h))
        took_frame(s, now);
    else
        note_no_frame(s.pace, in_us(now));
    s.pace.look_us = 0;
    if (s.frame_waiting || s.held || (s.moving && now >= s.next_tick) || s.binding.unsent) {
        if (!send_frame(s, deadline)) return drop(s);
    }
    // What came while the sender slept without watching the socket.
    if (s.unread && !read_notices(s.link, deadline)) return drop(s);
    s.unread = false;
    if (!settle_writes(s, deadline)) return drop(s);
    note_notices(s);
    const bool settled = !s.link.detecting || now - s.notice_first >= kDetectionLongest;
    if (s.notice_pending && now >= s.next_reread && settled &&
        (now - s.notice_last >= kNoticeQuiet || now - s.notice_first >= kNoticeLongest))
        return go(s, step_t::reread);
    if (s.sent_since_check && now >= s.next_check) {
        bool failed = false;
        const bool changed = shapes_changed(s, deadline, failed);
        if (failed) return drop(s);
        s.next_check = now + kCheckEvery;
        s.sent_since_check = false;
        note_notices(s);
        if (changed && !s.notice_pending) return go(s, step_t::reread);
    }
    // Wait, from after the exchanges: until the next wake-up (a look, the
    // socket read at it), else parked, for the game's next frame, the
    // socket, or the next wake-up.
    now = clock::now();
    const int64_t now_in_us = in_us(now);
    const wake_at_t wake = next_wake(s, now_in_us);
    const bool paced = wake.what == wake_t::look;
    if (paced) s.pace.look_us = wake.at_us;
    const int64_t wait = wake.what == wake_t::none ? -1 : std::max<int64_t>(0, wake.at_us - now_in_us);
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
    s.readable = (woke & net::kReadable) != 0;
}

void step_reread(sender_t& s, deadline_t deadline) {
    sender_hook(kHookNetwork);
    if (!read_controllers(s.link, deadline, s.controllers, s.targets)) return drop(s);
    go(s, step_t::bind);
}

// The frame handed over just before the stop still goes out, once; then the
// modes go back. Both within the stop's deadline.
void step_give_back(sender_t& s, deadline_t deadline) {
    go(s, step_t::done);
    if (s.link.socket == net::kNoSocket) return;
    if (take_frame(*s.handover)) s.frame_waiting = true;
    if ((s.frame_waiting || s.binding.unsent) && !send_frame(s, deadline)) return;
    sender_hook(kHookNetwork);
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
    if (acknowledged(s)) await_mode_acks(s.link, acked_before, given, deadline);
}

}  // namespace

void connect_at_once(sender_t& s) {
    s.backoff = kFirstBackoff;
    s.next_attempt = clock::now();
    go(s, step_t::connect);
}

void run_step(sender_t& s, clock::time_point now, deadline_t deadline) {
    switch (s.step) {
        case step_t::connect:
            return step_connect(s, now, deadline);
        case step_t::bind:
            return step_bind(s, deadline);
        case step_t::play:
            return step_play(s, now, deadline);
        case step_t::reread:
            return step_reread(s, deadline);
        case step_t::give_back:
            return step_give_back(s, deadline);
        case step_t::done:
            return;
    }
}

void run_sender(sender_t& s) {
    net::keep_exact_time();
    // The tick rate is measured from here on: known by the game's first frames.
    note_tick_rate(s.tick_rate, read_ticks(), in_us(clock::now()));
    while (s.step != step_t::done) {
        // Whatever fails here (memory included) costs the connection, never the game.
        try {
            const clock::time_point now = clock::now();
            run_step(s, now, {now + milliseconds(kStepBudgetMs), &s.handover->stop_by_us});
        } catch (...) {
            try {
                drop(s);
            } catch (...) {
            }
            if (stopping(s)) go(s, step_t::done);
        }
    }
    close_link(s.link);
}

}  // namespace orgb
