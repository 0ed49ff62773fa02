// Head's device threads: colour and mode writes are stored, acknowledged
// and announced there, optionally late and with the stuck second write.
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "head.h"
#include "packet_ids.h"

namespace orgb_server {

namespace {

using Clock = std::chrono::steady_clock;

// Head takes only the five settings of a mode, and only when the packet
// describes the same mode and asks for what it allows; nothing else changes.
bool mode_accepted(const Mode& now, const Mode& asked, uint32_t protocol) {
    const auto within = [](uint32_t v, uint32_t a, uint32_t b) { return v >= std::min(a, b) && v <= std::max(a, b); };
    const bool same =
        asked.name == now.name && asked.speed_min == now.speed_min && asked.speed_max == now.speed_max &&
        asked.colors_min == now.colors_min && asked.colors_max == now.colors_max &&
        (protocol < 3 || (asked.brightness_min == now.brightness_min && asked.brightness_max == now.brightness_max));
    if (!same || !within(asked.speed, now.speed_min, now.speed_max)) return false;
    if (protocol >= 3 && !within(asked.brightness, now.brightness_min, now.brightness_max)) return false;
    if (!within(static_cast<uint32_t>(asked.colors.size()), now.colors_min, now.colors_max)) return false;
    const uint32_t f = now.flags;
    const uint32_t d = asked.direction;
    const bool direction = d == now.direction || (d <= 1 && (f & 0x2)) || ((d == 2 || d == 3) && (f & 0x4)) ||
                           ((d == 4 || d == 5) && (f & 0x8)) || (d >= 6 && d <= 9 && (f & 0x800));
    const uint32_t colour_flags = f & 0xE0;
    const uint32_t m = asked.color_mode;
    const bool colour_mode =
        (m == 0 && colour_flags == 0) || (m == 1 && (f & 0x20)) || (m == 2 && (f & 0x40)) || (m == 3 && (f & 0x80));
    return direction && colour_mode;
}

bool is_colour_write(uint32_t packet) {
    return packet == kUpdateLeds || packet == kUpdateZoneLeds || packet == kUpdateSingleLed;
}

// Stores one write in the device; the status of its ACK. `signal` is set
// when the device changed.
uint32_t store(Device& d, const QueuedWrite& w, Bytes& signal) {
    Reader r(w.payload);
    r.u32();  // the inner size, checked already
    if (w.packet == kUpdateLeds || w.packet == kUpdateZoneLeds) {
        size_t first = 0, room = d.colors.size();
        if (w.packet == kUpdateZoneLeds) {
            const uint32_t zone = r.u32();
            if (zone >= d.zones.size()) return kInvalidData;
            first = zone_start(d, zone);
            room = d.zones[zone].leds_count;
        }
        std::vector<Colour> colors(r.u16());
        for (Colour& colour : colors) colour = r.u32();
        if (colors.size() > room) return kInvalidData;
        set_colors(d, first, colors);
        signal = signal_update(d, kColorsUpdated);
        return kOk;
    }
    const uint32_t index = r.u32();
    if (index >= d.modes.size()) return kInvalidData;
    const Mode asked = read_mode(r, w.protocol);
    Mode& mode = d.modes[index];
    if (!mode_accepted(mode, asked, w.protocol)) return kOk;  // refused without a word
    mode.speed = asked.speed;
    if (w.protocol >= 3) mode.brightness = asked.brightness;
    mode.direction = asked.direction;
    mode.color_mode = asked.color_mode;
    mode.colors = asked.colors;
    d.active_mode = static_cast<int32_t>(index);
    signal = signal_update(d, w.packet == kSaveMode ? kModeSaved : kModeUpdated);
    return kOk;
}

void apply(const QueuedWrite& w) {
    Bytes signal;
    uint32_t status = kOk;  // also for an ID that is gone: nothing is written
    {
        std::lock_guard<std::mutex> lock(g.devices_mutex);
        if (Device* d = device_by_id(w.target)) status = store(*d, w, signal);
    }
    // Head sends these two in either order; the update first lets a client
    // that holds the ACK know that every observer has been told.
    if (!signal.empty()) send_to_protocol6(w.target, kSignalUpdate, signal);
    if (g.options.no_colour_acks && is_colour_write(w.packet)) return;
    if (const auto writer = w.writer.lock()) send_ack(*writer, w.device_field, w.packet, status);
}

// Back to back: the second write reached the device this soon after the first.
constexpr auto kBackToBack = std::chrono::milliseconds(10);

struct Recent {
    Clock::time_point last{};
    bool last_was_second = false;
    std::optional<QueuedWrite> held;
};

struct Late {
    QueuedWrite w;
    Clock::time_point due;
};

std::mutex queue_mutex;
std::condition_variable queue_ready, queue_empty;
std::deque<Late> queue;
bool applying = false;
bool worker_started = false;
std::map<uint32_t, Recent> recent;               // by device ID
std::map<uint32_t, Clock::time_point> slow_due;  // --ack-delay-ms: when each device's last write queued is done
uint64_t pairs = 0;
std::minstd_rand delays(6742);

void device_thread() {
    std::unique_lock<std::mutex> lock(queue_mutex);
    while (!g.stopping) {
        if (queue.empty()) {
            queue_ready.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        const Late next = std::move(queue.front());
        queue.pop_front();
        applying = true;
        lock.unlock();
        std::this_thread::sleep_until(next.due);
        apply(next.w);
        lock.lock();
        applying = false;
        if (queue.empty()) queue_empty.notify_all();
    }
    queue_empty.notify_all();
}

// Under queue_mutex, with a write queued.
void start_device_thread() {
    queue_ready.notify_one();
    if (!worker_started) {
        worker_started = true;
        in_background(device_thread);
    }
}

}  // namespace

void wait_for_device_writes() {
    std::unique_lock<std::mutex> lock(queue_mutex);
    queue_empty.wait(lock, [] { return (queue.empty() && !applying) || g.stopping; });
}

void submit_write(QueuedWrite w) {
    std::vector<QueuedWrite> ready;
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        const Clock::time_point now = Clock::now();
        Recent& r = recent[w.target];
        if (r.held) {
            // The next write releases the stuck one: both are stored, two ACKs.
            ready.push_back(std::move(*r.held));
            r.held.reset();
            r.last_was_second = false;
        } else if (g.options.stuck_writes > 0) {
            const bool second = !r.last_was_second && r.last != Clock::time_point{} && now - r.last < kBackToBack;
            r.last_was_second = second;
            if (second && ++pairs % static_cast<uint64_t>(g.options.stuck_writes) == 0) {
                r.last = now;
                r.held = std::move(w);
                return;
            }
        }
        r.last = now;
        ready.push_back(std::move(w));
        if (g.options.ack_delay_ms > 0 && is_colour_write(ready.back().packet) && ready.size() == 1) {
            // Each device takes its own time, as head's thread per device does.
            Clock::time_point& due = slow_due[ready.back().target];
            due = std::max(due, now) + std::chrono::milliseconds(g.options.ack_delay_ms);
            const auto later = std::find_if(queue.begin(), queue.end(), [&](const Late& l) { return l.due > due; });
            queue.insert(later, {std::move(ready.back()), due});
            start_device_thread();
            return;
        }
        // Late: 6 writes in 10 are stored 0.2-1 ms later by the device thread,
        // so that a read sent right after one sees the old state about as
        // often as on head (50-70 %). The others are stored at once when
        // nothing waits before them.
        if (g.options.late_writes && (!queue.empty() || applying || delays() % 10 < 6)) {
            for (QueuedWrite& one : ready)
                queue.push_back({std::move(one), now + std::chrono::microseconds(200 + delays() % 800)});
            start_device_thread();
            return;
        }
    }
    for (const QueuedWrite& one : ready) apply(one);
}

}  // namespace orgb_server
