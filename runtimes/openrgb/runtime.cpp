// LFX_Initialize and LFX_Release, and the sender thread between them.
#include "runtime.h"

#include <algorithm>
#include <memory>
#include <new>

#include "link.h"
#include "placement.h"
#include "settings.h"

namespace orgb {

namespace {

constexpr const char* kClientName = "LightFX bridge";
constexpr int kInitializeBudgetMs = 400;                        // LFX_Initialize must answer within 500 ms
constexpr int kReconnectBudgetMs = 1000;                        // one background attempt
constexpr int kWriteTimeoutMs = 1000;                           // a server that reads nothing for this long is lost
constexpr int kReleaseBudgetMs = 300;                           // giving back the modes
constexpr auto kAnimationStep = std::chrono::milliseconds(16);  // about 60 Hz while an action runs
constexpr auto kIdleStep = std::chrono::milliseconds(50);       // notices are looked at this often
constexpr auto kNoticeQuiet = std::chrono::milliseconds(20);    // notices come in bursts
constexpr int kMaxQuietRounds = 10;                             // a burst that never settles is read anyway
constexpr auto kFirstBackoff = std::chrono::milliseconds(100);
constexpr auto kLastBackoff = std::chrono::milliseconds(2000);
constexpr auto kExitWait = std::chrono::milliseconds(500);  // for a sender still running at unload

// A controller of the current connection, bound to a model device.
struct bound_t {
    uint32_t index = 0;          // on the server
    size_t device = 0;           // in the model
    std::vector<int> led_light;  // light of each LED in its device, -1 for none
    std::vector<rgb_t> sent;
    bool fresh = true;  // nothing sent since it was bound
};

// The mode a device had before we took it over, given back on release.
struct origin_t {
    bool known = false;
    int32_t index = 0;
    mode_t mode;
};

// Everything the sender thread owns.
struct sender_t {
    link_t link;
    endpoint_t endpoint;
    assignment_table_t assignments;  // keys normalised once, at LFX_Initialize
    std::vector<bound_t> bound;
    std::vector<origin_t> origins;  // per model device
    bool connected = false;
    ~sender_t() { close_link(link); }
};

constexpr uint32_t kPerLedColorFlag = 1u << 5;  // mode flag
constexpr uint32_t kPerLedColorMode = 1;        // mode colour mode

int direct_mode(const controller_t& c) {
    for (size_t i = 0; i < c.modes.size(); ++i)
        if (c.modes[i].name == "Direct" && c.modes[i].color_mode == kPerLedColorMode) return static_cast<int>(i);
    for (size_t i = 0; i < c.modes.size(); ++i)
        if (c.modes[i].flags & kPerLedColorFlag) return static_cast<int>(i);
    return -1;
}

// Matches the server's controllers with the model's devices (by name, the
// same position first), adds the new ones, and takes each over: the mode it
// had is remembered once, then its per-LED mode is made active.
bool bind(sender_t& s, const std::vector<controller_t>& controllers) {
    state_t& st = state();
    std::vector<std::vector<uint8_t>> places;
    for (const auto& c : controllers) places.push_back(place_leds(c, s.link.protocol, s.assignments));
    s.bound.clear();
    {
        std::lock_guard<std::mutex> guard(st.lock);
        std::vector<bool> taken(st.devices.size(), false);
        for (size_t i = 0; i < controllers.size(); ++i) {
            const controller_t& c = controllers[i];
            size_t d = st.devices.size();
            if (i < st.devices.size() && !taken[i] && st.devices[i].name == c.name) d = i;
            for (size_t j = 0; j < st.devices.size() && d == st.devices.size(); ++j)
                if (!taken[j] && st.devices[j].name == c.name) d = j;
            if (d == st.devices.size()) {
                if (st.devices.size() >= kMaxControllers) continue;
                device_t added;
                added.name = c.name;
                added.type = static_cast<uint8_t>(c.type);
                for (uint8_t where : places[i])
                    if (where != kUnplaced) added.locations.push_back(where);
                std::sort(added.locations.begin(), added.locations.end());
                added.locations.erase(std::unique(added.locations.begin(), added.locations.end()),
                                      added.locations.end());
                added.working.resize(added.locations.size());
                added.submitted.resize(added.locations.size());
                st.devices.push_back(added);
                taken.push_back(false);
            }
            taken[d] = true;
            bound_t b;
            b.index = static_cast<uint32_t>(i);
            b.device = d;
            const auto& locations = st.devices[d].locations;
            for (uint8_t where : places[i]) {
                const auto found = std::lower_bound(locations.begin(), locations.end(), where);
                b.led_light.push_back(
                    found != locations.end() && *found == where ? static_cast<int>(found - locations.begin()) : -1);
            }
            s.bound.push_back(b);
        }
        if (s.origins.size() < st.devices.size()) s.origins.resize(st.devices.size());
    }
    std::vector<uint8_t> out;
    for (const auto& b : s.bound) {
        const controller_t& c = controllers[b.index];
        origin_t& origin = s.origins[b.device];
        if (!origin.known && c.active_mode >= 0 && static_cast<size_t>(c.active_mode) < c.modes.size()) {
            origin.known = true;
            origin.index = c.active_mode;
            origin.mode = c.modes[static_cast<size_t>(c.active_mode)];
        }
        const int direct = direct_mode(c);
        if (direct < 0)
            put_packet(out, b.index, kSetCustomMode, {});
        else if (direct != c.active_mode)
            put_packet(out, b.index, kUpdateMode,
                       mode_payload(direct, c.modes[static_cast<size_t>(direct)], s.link.protocol));
    }
    return out.empty() || send_bytes(s.link, out, kWriteTimeoutMs);
}

bool connect_and_bind(sender_t& s, int budget_ms, bool& any) {
    const deadline_t deadline = clock_type::now() + std::chrono::milliseconds(budget_ms);
    std::vector<controller_t> controllers;
    s.connected = open_link(s.link, s.endpoint, kClientName, deadline) &&
                  read_controllers(s.link, deadline, controllers) && bind(s, controllers);
    if (!s.connected) close_link(s.link);
    any = !controllers.empty();
    return s.connected;
}

// Sends the frame's colours to every controller whose LEDs changed; `moving`
// tells whether an action will change them again.
bool send_frame(sender_t& s, const std::vector<std::vector<light_state_t>>& frame, uint32_t timing, bool& moving) {
    const uint64_t now = now_us();
    std::vector<uint8_t> out;
    std::vector<rgb_t> lights, leds;
    for (auto& b : s.bound) {
        if (b.device >= frame.size()) continue;
        const auto& states = frame[b.device];
        lights.resize(states.size());
        for (size_t i = 0; i < states.size(); ++i) lights[i] = to_rgb(appearance(states[i], now, timing, moving));
        leds.assign(b.led_light.size(), rgb_t{});
        for (size_t i = 0; i < leds.size(); ++i)
            if (b.led_light[i] >= 0) leds[i] = lights[static_cast<size_t>(b.led_light[i])];
        if (!b.fresh && leds == b.sent) continue;
        put_packet(out, b.index, kUpdateLeds, leds_payload(leds));
        b.sent = leds;
        b.fresh = false;
    }
    return out.empty() || send_bytes(s.link, out, kWriteTimeoutMs);
}

void give_back_modes(sender_t& s) {
    std::vector<uint8_t> out;
    for (const auto& b : s.bound) {
        const origin_t& origin = s.origins[b.device];
        if (origin.known)
            put_packet(out, b.index, kUpdateMode, mode_payload(origin.index, origin.mode, s.link.protocol));
    }
    if (!out.empty()) send_bytes(s.link, out, kReleaseBudgetMs);
}

void drop(sender_t& s) {
    close_link(s.link);
    s.connected = false;
    s.bound.clear();
}

void run_sender(sender_t& s) {
    state_t& st = state();
    std::vector<std::vector<light_state_t>> frame;
    uint64_t seen_serial = ~0ull;
    uint32_t timing = 0;
    bool moving = false;
    clock_type::duration backoff = kFirstBackoff;
    auto next_attempt = clock_type::now();
    for (bool stopping = false; !stopping;) {
        {
            std::unique_lock<std::mutex> guard(st.lock);
            clock_type::duration step = moving ? kAnimationStep : kIdleStep;
            if (!s.connected) step = std::min<clock_type::duration>(step, next_attempt - clock_type::now());
            st.wake.wait_for(guard, step, [&] { return st.stop || st.frame_serial != seen_serial; });
            // A frame updated just before LFX_Release still goes out, once.
            stopping = st.stop;
            if (stopping && (!s.connected || st.frame_serial == seen_serial)) break;
            seen_serial = st.frame_serial;
            timing = st.timing_ms;
            frame.resize(st.devices.size());
            for (size_t d = 0; d < st.devices.size(); ++d) frame[d] = st.devices[d].submitted;
        }
        if (!s.connected) {
            if (clock_type::now() < next_attempt) continue;
            bool any = false;
            if (connect_and_bind(s, kReconnectBudgetMs, any)) {
                backoff = kFirstBackoff;
            } else {
                next_attempt = clock_type::now() + backoff;
                backoff = std::min<clock_type::duration>(backoff * 2, kLastBackoff);
                continue;
            }
        }
        bool ok = drain_notices(s.link);
        if (ok && s.link.list_changed) {
            // Let the burst settle (for a while at most), then read the devices again.
            int rounds = 0;
            do {
                s.link.list_changed = false;
                std::this_thread::sleep_for(kNoticeQuiet);
                ok = drain_notices(s.link);
            } while (ok && s.link.list_changed && ++rounds < kMaxQuietRounds);
            std::vector<controller_t> controllers;
            const deadline_t deadline = clock_type::now() + std::chrono::milliseconds(kReconnectBudgetMs);
            ok = ok && read_controllers(s.link, deadline, controllers) && bind(s, controllers);
            if (ok) {
                std::lock_guard<std::mutex> guard(st.lock);
                frame.resize(st.devices.size());
                for (size_t d = 0; d < st.devices.size(); ++d) frame[d] = st.devices[d].submitted;
            }
        }
        moving = false;
        if (!ok || !send_frame(s, frame, timing, moving)) {
            drop(s);
            next_attempt = clock_type::now() + backoff;
        }
    }
    if (s.connected) give_back_modes(s);
    drop(s);
}

}  // namespace

bool process_ending = false;

state_t& state() {
    static state_t st;
    return st;
}

// A host that exits without LFX_Release: the sender is stopped here rather
// than left to a thread object whose destruction would abort the process.
// At process exit the system has ended the thread already, perhaps while it
// held a lock: the thread object is parked, never destroyed, and nothing waits.
// Otherwise the wait is bounded, so that unloading cannot hang.
state_t::~state_t() {
    if (!sender.joinable()) return;
    if (process_ending) {
        alignas(std::thread) static unsigned char parked[sizeof(std::thread)];
        new (parked) std::thread(std::move(sender));
        return;
    }
    bool done = false;
    {
        std::unique_lock<std::mutex> guard(lock);
        stop = true;
        wake.notify_all();
        done = wake.wait_for(guard, kExitWait, [&] { return sender_done; });
    }
    if (done)
        sender.join();
    else
        sender.detach();
}

uint64_t now_us() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now().time_since_epoch()).count());
}

uint32_t initialize() {
    state_t& st = state();
    if (st.initialized) return kSuccess;
    if (!net::start()) return kFailure;
    auto s = std::make_unique<sender_t>();
    const std::string folder = net::own_folder();
    const settings_t file = parse_settings(
        folder.empty() ? std::string{} : net::read_file(net::join(folder, kSettingsFileName), kMaxSettingsBytes));
    s->endpoint = choose_endpoint(net::environment("LFX_OPENRGB_SERVER"), file);
    s->assignments = file.assignments;
    {
        std::lock_guard<std::mutex> guard(st.lock);
        st.devices.clear();
        st.stop = false;
        st.sender_done = false;
        st.frame_serial = 0;
        st.timing_ms = 0;
    }
    bool any = false;
    if (!connect_and_bind(*s, kInitializeBudgetMs, any)) {
        net::stop();
        return kFailure;
    }
    st.sender = std::thread([owned = std::move(s)]() mutable {
        run_sender(*owned);
        owned.reset();
        std::lock_guard<std::mutex> guard(state().lock);
        state().sender_done = true;
        state().wake.notify_all();
    });
    std::lock_guard<std::mutex> guard(st.lock);
    st.initialized = true;
    return any ? kSuccess : kNoDevices;
}

uint32_t release() {
    state_t& st = state();
    if (!st.initialized) return kNotInitialized;
    {
        std::lock_guard<std::mutex> guard(st.lock);
        st.stop = true;
    }
    st.wake.notify_all();
    if (st.sender.joinable()) st.sender.join();
    {
        std::lock_guard<std::mutex> guard(st.lock);
        st.devices.clear();
        st.initialized = false;
    }
    net::stop();
    return kSuccess;
}

}  // namespace orgb
