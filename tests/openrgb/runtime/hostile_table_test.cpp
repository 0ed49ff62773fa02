// The OpenRGB runtime against every hostile peer, game and loader we know
// of, one row each: caps at and past each limit, broken strings, matrices and
// ids, storms, slow, stalled and resetting peers, garbage mid-game, every
// protocol answer, and the games and loaders that start, stop and unload it
// in odd ways. Every row loads a private copy of the built runtime and holds
// it to the same promise: no crash (the sanitizers watch), every entry point
// returns within a bound far above what it needs (a watchdog ends the process
// on a call that never returns), LFX_Release returns, and afterwards the
// process has the threads and descriptors it had before.
#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "client/settings.h"
#include "client/wire.h"
#include "device.h"
#include "fake_peer.h"
#include "platform/ticks.h"
#include "runtime_host.h"
#include "test_server.h"

// Weak, so that the addresses are null in a build without a sanitizer runtime. Callers compare the
// address with null before they call.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace lfxb_test {
namespace {

using ms = std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

// Bounds far above what each call needs, so that only a fault breaks them.
constexpr ms kStartBound{5000};    // LFX_Initialize's own budget is 0.4 s
constexpr ms kReleaseBound{5000};  // LFX_Release promises 1 s
constexpr ms kGameCallBound{100};  // a game call's worst is meant to stay under 1 ms
constexpr ms kHangGrace{20000};    // past its bound by this much, a call is hung: the watchdog aborts
constexpr ms kSettle{5000};        // for the threads and descriptors to come back
constexpr uint32_t kAllLights = 0x07FFFFFF;
constexpr uint32_t kPerLedFlag = 1u << 5;

double seconds_since(steady::time_point t) { return std::chrono::duration<double>(steady::now() - t).count(); }

// A sanitizer replaces malloc, and mallinfo2 would then miss its blocks, so its own count is asked
// for when it is linked in. Otherwise the sum is glibc's bytes in use in the arenas (uordblks) and
// in separately mapped blocks (hblkhd).
size_t heap_in_use() {
    if (&__sanitizer_get_current_allocated_bytes != nullptr) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Counts the names that do not start with a dot; -1 when the folder cannot be opened. For
// /proc/self/fd the count includes the descriptor that opendir itself holds. That one is there in
// every reading, so a count before and a count after can still be compared.
int entries(const char* folder) {
    DIR* d = opendir(folder);
    if (d == nullptr) return -1;
    int n = 0;
    while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}
// The kernel's own count: a listing of /proc/self/task misses the threads
// after one that exits while it is read.
int threads_now() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 8, "Threads:") == 0) return std::atoi(line.c_str() + 8);
    ADD_FAILURE() << "no thread count in /proc/self/status";
    return -1;
}

// FTW_DEPTH visits a folder's contents before the folder, so that remove finds it empty. FTW_PHYS
// does not follow symbolic links, so a link is removed and not what it points to. A remove that
// fails returns non-zero, which stops the walk there.
void remove_tree(const std::string& path) {
    nftw(
        path.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// The running row's folder: removed by the watchdog before it aborts.
std::string g_row_folder;
// The process id follows directly in the folder's name; sweep_crashed_rows reads it back from that
// place.
constexpr const char* kFolderPrefix = "lfxb-hostile-";

// A row that dies (a sanitizer's report, an abort) removes its folder first.
void remove_row_folder() {
    if (!g_row_folder.empty()) remove_tree(g_row_folder);
}
// Covers two ways for a row to die: a sanitizer's report, which runs the death callback, and
// abort(), which the watchdog uses.
void clean_up_on_death() {
    if (&__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(remove_row_folder);
    // The default action is restored before SIGABRT is raised again, so that the process still
    // ends by that signal and the test runner sees an abort. The signal is blocked while its
    // handler runs, so the second one takes effect when the handler returns.
    signal(SIGABRT, [](int) {
        remove_row_folder();
        signal(SIGABRT, SIG_DFL);
        raise(SIGABRT);
    });
}

// Rows killed otherwise leave their folder: the next row removes the folders of
// processes that are gone (the folder's name carries its process id).
void sweep_crashed_rows() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    DIR* d = opendir(base.c_str());
    if (d == nullptr) return;
    const size_t prefix = std::strlen(kFolderPrefix);
    while (const dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, kFolderPrefix, prefix) != 0) continue;
        // strtol stops at the first character that is not a digit, so whatever follows the id is
        // ignored. A name without a number gives 0, which the test for pid > 0 drops; kill(0, ...)
        // would address the whole process group.
        const long pid = std::strtol(e->d_name + prefix, nullptr, 10);
        // Signal 0 only asks whether the process exists. ESRCH is required because kill also
        // fails, with EPERM, for a living process of another user, whose folder has to stay.
        if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) remove_tree(base + "/" + e->d_name);
    }
    closedir(d);
}
int descriptors_now() { return entries("/proc/self/fd"); }

// Aborts the process, naming the call, when an armed call overstays its
// bound by kHangGrace; samples the heap's peak meanwhile.
class watchdog_t {
   public:
    watchdog_t() : thread_([this] { run(); }) {}
    ~watchdog_t() {
        stop_ = true;
        thread_.join();
    }
    // Claims a slot in two steps: the exchange of `until` from 0 reserves it for one caller, then
    // `what` is published. run() judges a slot only when both are set, so a half-claimed one is
    // passed over. With all slots taken the loop spins until another thread disarms one.
    int arm(const char* what, ms bound) {
        // The deadline is the bound and the grace together: a game call is aborted after 100 ms +
        // 20 s, while call() reports anything between 100 ms and that as an ordinary test failure.
        const int64_t until = (steady::now() + bound + kHangGrace).time_since_epoch().count();
        for (int i = 0;; i = (i + 1) % kSlots) {
            int64_t free_slot = 0;
            if (slots_[i].what.load() == nullptr && slots_[i].until.compare_exchange_strong(free_slot, until)) {
                slots_[i].what = what;
                return i;
            }
        }
    }
    void disarm(int slot) {
        // A slot counts as free only when both fields are clear, so no other thread can claim it
        // between these two stores.
        slots_[slot].what = nullptr;
        slots_[slot].until = 0;
    }
    void reset_peak() { peak_ = heap_in_use(); }
    size_t peak() const { return peak_; }

   private:
    static constexpr int kSlots = 16;
    struct slot_t {
        // The deadline in ticks of the steady clock; 0 marks a slot that can be claimed.
        std::atomic<int64_t> until{0};
        // Only the pointer is kept, so the name must outlive the call. The callers here pass
        // string literals.
        std::atomic<const char*> what{nullptr};
    };
    void run() {
        while (!stop_) {
            const int64_t now = steady::now().time_since_epoch().count();
            for (auto& s : slots_) {
                const char* what = s.what.load();
                const int64_t until = s.until.load();
                if (what != nullptr && until != 0 && now > until) {
                    std::fprintf(stderr, "watchdog: %s never returned\n", what);
                    // abort() raises SIGABRT, whose handler removes the row's folder before the
                    // process ends.
                    std::abort();
                }
            }
            // The heap is sampled about every 5 ms, so a peak that comes and goes between two
            // samples is not seen.
            peak_ = std::max(peak_.load(), heap_in_use());
            std::this_thread::sleep_for(ms(5));
        }
    }
    slot_t slots_[kSlots];
    std::atomic<size_t> peak_{0};
    std::atomic<bool> stop_{false};
    // Declared last, so that the slots and flags are constructed before run() starts to read them.
    std::thread thread_;
};

// ---- the fake peer's side ----

// A colour write the peer received: UPDATELEDS (n = colours), UPDATEZONELEDS
// (zone, n) or UPDATESINGLELED (n = the LED's index).
struct write_t {
    double at;  // seconds since the row began
    uint32_t id, device, zone, n;
};

// One row's record, shared by the test's threads and the threads of all the row's fake servers.
// The atomics may be read at any time; `writes` is touched only with `lock` held.
struct peer_stats {
    // The zero point of the row's times: write_t::at and the `at` passed to plan_t::devices both
    // count from here.
    const steady::time_point t0 = steady::now();
    std::atomic<bool> finished{false};     // the row is over: every script returns
    std::atomic<bool> misbehaving{false};  // the row's misbehaviour has begun
    std::atomic<int> reads{0};             // COUNT requests answered, all connections
    std::atomic<int> writes_to_first{0};   // colour writes to device 0
    std::mutex lock;
    std::vector<write_t> writes;
    double now() const { return seconds_since(t0); }
    // True once a colour write reached a device of this index or above.
    bool wrote_to(uint32_t device) {
        std::lock_guard<std::mutex> guard(lock);
        return std::any_of(writes.begin(), writes.end(), [&](const write_t& w) { return w.device >= device; });
    }
    // Returns a copy, so that the caller can go through it while the peer keeps recording. Times
    // are compared with >=, so a write at exactly `at` is included.
    std::vector<write_t> writes_since(double at) {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<write_t> out;
        for (const auto& w : writes)
            if (w.at >= at) out.push_back(w);
        return out;
    }
};

struct session_t;

// What a fake server does. The defaults make a good protocol-4 server with one
// 16-LED strip.
struct plan_t {
    int64_t version = 4;  // PROTOCOL_VERSION answer; -1: none, as before protocol 1
    // The devices of the connection's read `read` (0 at the start, then one
    // per COUNT request), `at` seconds into the row.
    std::function<std::vector<orgb_server::Device>(int read, double at)> devices;
    // Needs `devices` to be set: answer() calls it again for each block, so that a block shows the
    // device as it is at that moment.
    bool live = false;  // devices change with time, not only with reads: nothing is cached
    // Fixed sets instead of `devices`: the first for the first read of the
    // first connection, the last for every other. Encoded once, before the
    // server starts, so that a large set is served as fast as a real server.
    std::vector<std::vector<orgb_server::Device>> sets;
    // The protocol that `prebuilt` was encoded for, the server's own version held to 0..5.
    // row_t::serve fills in both, and prebuilt is indexed by set, then by device. A request for
    // another protocol is encoded when it comes.
    uint32_t prebuilt_protocol = 0;
    std::vector<std::vector<bytes>> prebuilt;
    // A raw CONTROLLER_DATA reply payload instead of the encoded device; empty: none.
    std::function<bytes(uint32_t index, uint32_t protocol, int read)> block;
    // Lets the COUNT reply claim a number that differs from the devices the server really has.
    std::function<int64_t(int read, size_t devices)> count;  // -1: no answer
    // Takes a request before the server does; true when it was handled.
    std::function<bool(session_t&, uint32_t device, uint32_t id, const bytes& payload)> on_request;
    std::function<void(session_t&)> tick;  // about every millisecond
    // The two together set a rate: 64 KiB every 20 ms is about 3.3 MB a second.
    size_t drain_bytes = 0;                // with drain_ms: reads only this much per period
    int drain_ms = 0;
    // 0 keeps the system's default. A small buffer makes the runtime's writes pile up on its own
    // side of the socket soon after the peer stops reading.
    int receive_buffer = 0;
    bool answering = true;  // false: reads everything and answers nothing
};

// The state of one connection, used only on its server's thread. It refers to the plan and the
// stats without owning them, and `devices` may point at its own `owned`, so a session must not be
// copied or moved.
struct session_t {
    session_t(int socket, int n, const plan_t& p, peer_stats& st) : fd(socket), connection(n), plan(p), stats(st) {}
    int fd;
    int connection;
    const plan_t& plan;
    peer_stats& stats;
    // Index of the latest COUNT request; -1 before the first, so that the first one makes it 0.
    int read = -1;
    int64_t counted = -1;  // the last count answered
    bool served = false;   // every block of the first read went out
    steady::time_point served_at;
    // Setting it ends the connection: run_session leaves its loop, and fake_server closes the
    // descriptor after that.
    bool closed = false;
    // While false, incoming bytes stay in the kernel, so that the runtime's writes stall once the
    // buffers are full.
    bool reading = true;
    // Starts as the plan says; a tick or an on_request may switch it off for this connection
    // alone. Colour writes are recorded either way.
    bool answering = plan.answering;
    bytes in;
    // Bytes at the front of `in` that are already handled; run_session erases them in bulk.
    size_t used = 0;
    std::vector<orgb_server::Device> owned;
    // Points at `owned` for sets made per read, or into plan.sets for fixed ones, so that a large
    // fixed set is not copied for each read.
    const std::vector<orgb_server::Device>* devices = &owned;
    size_t set = 0;                                        // of plan.sets
    std::map<std::pair<uint32_t, uint32_t>, bytes> cache;  // (index, protocol) of this read
    steady::time_point drain_period = steady::now();
    size_t drain_left = 0;

    // -1 until the start is served, so that conditions such as since_served() >= 0 or > 0.1 do not
    // hold too early.
    double since_served() const { return served ? seconds_since(served_at) : -1; }
    // Reads what has come (within the drain budget), without handling it.
    bool take_in() {
        // True means that the connection can go on, even when nothing was read; false that the
        // other side closed it or that it failed.
        if (!reading || closed) return true;
        size_t want = 64 * 1024;
        if (plan.drain_ms > 0) {
            // Each period starts a fresh budget, and what the last one left unused is dropped. The
            // budget begins at 0, so nothing is read during the first period of a connection.
            if (steady::now() - drain_period >= ms(plan.drain_ms)) {
                drain_period = steady::now();
                drain_left = plan.drain_bytes;
            }
            want = std::min(want, drain_left);
            if (want == 0) return true;
        }
        uint8_t chunk[64 * 1024];
        const ssize_t got = recv(fd, chunk, want, MSG_DONTWAIT);
        // A result of 0 is the other side's close. EAGAIN only says that nothing has come yet, so
        // it is not an end.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        if (got > 0) {
            in.insert(in.end(), chunk, chunk + got);
            if (plan.drain_ms > 0) drain_left -= size_t(got);
        }
        return true;
    }
    // Sends it all unless the row ends or the runtime goes; reads meanwhile,
    // so that a runtime writing to us at the same time is not stuck.
    bool send(const bytes& b) {
        for (size_t at = 0; at < b.size();) {
            // Looked at on each pass, so that a runtime which no longer reads cannot keep the
            // script, and with it the row, from ending.
            if (stats.finished || closed) return false;
            const ssize_t n = ::send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                at += size_t(n);
                continue;
            }
            // The assignment yields true, so this marks the session closed and returns false in
            // one expression.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return !(closed = true);
            // Waits at most 5 ms for room, then reads, whether there was room or not: if both
            // sides only wrote, both buffers could fill and neither side would move on.
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 5);
            if (!take_in()) return !(closed = true);
        }
        return true;
    }
    // Ends the connection with a reset instead of a close.
    void reset() {
        // Lingering with a time of 0 makes close() throw away unsent data and send a reset. It
        // takes effect when fake_server closes the descriptor, after run_session has left its
        // loop.
        const linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        closed = true;
    }
    // The mark is shared by the whole row, not kept per connection. game_against waits for it
    // before it plays, and once_served and first_reply use it to act only once.
    void misbehave() { stats.misbehaving = true; }
};

// Little-endian, whatever the host's order. The top byte is made unsigned before its shift,
// because a value of 128 or more shifted by 24 would reach the sign bit of an int.
uint32_t load_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Finds the number in each message by its layout. UPDATELEDS has four bytes of size and then a
// 16-bit count, so 10 00 at offset 4 gives n = 16. UPDATEZONELEDS has the zone between the two,
// and UPDATESINGLELED begins with the LED's index. A payload too short for its fields is still
// recorded, with zeros in them.
void record_write(session_t& s, uint32_t device, uint32_t id, const uint8_t* p, size_t size) {
    write_t w{s.stats.now(), id, device, 0, 0};
    if (id == 1050 && size >= 6) w.n = p[4] | p[5] << 8;
    if (id == 1051 && size >= 10) w.zone = load_u32(p + 4), w.n = p[8] | p[9] << 8;
    if (id == 1052 && size >= 4) w.n = load_u32(p);
    if (device == 0) ++s.stats.writes_to_first;
    std::lock_guard<std::mutex> guard(s.stats.lock);
    // The list stops growing at 200,000 entries, which bounds the memory of a long row.
    // writes_to_first goes on counting past that.
    if (s.stats.writes.size() < 200000) s.stats.writes.push_back(w);
}

void answer(session_t& s, uint32_t device, uint32_t id, const uint8_t* p, size_t size);

// on_request sees each packet first, and answer() gets only what it declines. The mark below is
// set in either case, since it depends on what was asked for and not on what was sent.
void handle(session_t& s, uint32_t device, uint32_t id, const uint8_t* p, size_t size) {
    if (!s.plan.on_request || !s.plan.on_request(s, device, id, bytes(p, p + size))) answer(s, device, id, p, size);
    // The start is served once the first read's last block was asked for.
    const bool last = (id == 0 && s.counted == 0) ||
                      (id == 1 && int64_t(device) + 1 >= std::min<int64_t>(s.counted, orgb::kMaxControllers));
    // Only the connection's first read counts, and only once. With two devices the request for
    // device 1 sets it. A larger count is held to kMaxControllers, so that a claim of 4294967295
    // devices is served at the request for device kMaxControllers - 1.
    if (s.read == 0 && !s.served && last) s.served = true, s.served_at = steady::now();
}

// The well-behaved server. Colour writes are recorded before `answering` is looked at, so that a
// silent server still counts what it was sent.
void answer(session_t& s, uint32_t device, uint32_t id, const uint8_t* p, size_t size) {
    const plan_t& plan = s.plan;
    if (id >= 1050 && id <= 1052) return record_write(s, device, id, p, size);
    if (!s.answering) return;
    if (id == 40 && plan.version >= 0) {
        s.send(packet(0, 40, u32(uint32_t(plan.version))));
    } else if (id == 0) {
        // A COUNT request begins a new read of the device list: the index moves on, and the blocks
        // cached for the previous read are dropped because they may describe other devices.
        ++s.read;
        ++s.stats.reads;
        s.cache.clear();
        if (!plan.sets.empty()) {
            // With a single set both choices give index 0. With two, a later read or a later
            // connection gets the last one; growing() is built on this.
            s.set = s.connection == 1 && s.read == 0 ? 0 : plan.sets.size() - 1;
            s.devices = &plan.sets[s.set];
        } else {
            s.owned = plan.devices ? plan.devices(s.read, s.stats.now()) : std::vector<orgb_server::Device>{};
        }
        const int64_t count = plan.count ? plan.count(s.read, s.devices->size()) : int64_t(s.devices->size());
        s.counted = count;
        if (count >= 0) s.send(packet(0, 0, u32(uint32_t(count))));
    } else if (id == 1) {
        // Laid out as the request asks, up to what this server says it speaks
        // (a layout past 5 is not known here: 5's is sent, as 1.0rc3 does).
        const uint32_t most = plan.version < 0 ? 0 : uint32_t(std::min<int64_t>(plan.version, 5));
        // A request without the four version bytes gets layout 0. One that asks for 6 from a
        // server of version 4 gets layout 4.
        const uint32_t protocol = size == 4 ? std::min(load_u32(p), most) : 0;
        bytes reply;
        // The plan's own block takes precedence, then a prebuilt one, and only then is a block
        // encoded here and cached for the rest of this read.
        if (plan.block) {
            reply = plan.block(device, protocol, s.read);
        } else if (!plan.sets.empty() && protocol == plan.prebuilt_protocol) {
            if (device < plan.prebuilt[s.set].size()) reply = plan.prebuilt[s.set][device];
        } else if (device < s.devices->size()) {
            if (plan.live) s.owned = plan.devices(s.read, s.stats.now());
            auto& cached = s.cache[{device, protocol}];
            if (cached.empty() || plan.live) cached = orgb_server::controller_block((*s.devices)[device], protocol);
            reply = cached;
        }
        // An empty reply means no answer at all: the index lies outside the set, or the plan's
        // block function returned nothing.
        if (!reply.empty()) s.send(packet(device, 1, reply));
    }
}

// The fake server's loop over one connection.
void run_session(peer_conn& c, int connection, const plan_t& plan, peer_stats& stats) {
    // Each pass runs the plan's tick, waits up to 1 ms for input, takes it in and handles the
    // whole packets in it. The short wait keeps tick running about every millisecond when there is
    // no traffic.
    session_t s{c.fd, connection, plan, stats};
    while (!stats.finished && !s.closed) {
        if (plan.tick) plan.tick(s);
        if (s.closed) break;
        // Input is not asked for while reading is off: the unread bytes would make poll return at
        // once, and the loop would spin.
        pollfd p{c.fd, short(s.reading ? POLLIN : 0), 0};
        poll(&p, 1, 1);
        if (!s.take_in()) break;
        // Handles every packet that is complete, so that several requests sent together are
        // answered in one pass. A part of a packet waits for the next pass.
        while (!s.closed && s.in.size() - s.used >= 16) {
            // Points into `in`, which take_in() may enlarge and move while a reply is being sent.
            // A handler must therefore read the payload before it sends anything; on_request is
            // given a copy.
            const uint8_t* h = s.in.data() + s.used;
            const uint32_t size = load_u32(h + 12);
            // The 16 header bytes are subtracted from what is there, not added to `size`, so that
            // a size near 4294967295 cannot wrap the sum and pass the test.
            if (s.in.size() - s.used - 16 < size) break;
            s.used += 16 + size;
            handle(s, load_u32(h + 4), load_u32(h + 8), h + 16, size);
        }
        // The handled front is erased only once it makes up at least half of the buffer, so that a
        // long run of small packets does not move the rest of the bytes each time.
        if (s.used > 0 && s.used * 2 >= s.in.size()) {
            s.in.erase(s.in.begin(), s.in.begin() + std::ptrdiff_t(s.used));
            s.used = 0;
        }
    }
}

// ---- devices ----

orgb_server::Mode mode(const std::string& name, uint32_t flags, uint32_t color_mode) {
    orgb_server::Mode m;
    m.name = name;
    m.flags = flags;
    m.color_mode = color_mode;
    return m;
}

orgb_server::Segment segment(const std::string& name, uint32_t start, uint32_t count) {
    orgb_server::Segment out;
    out.name = name;
    out.start = start;
    out.count = count;
    return out;
}

// A device with one Direct mode and one linear zone per entry of `zones`.
orgb_server::Device device(const std::string& name, const std::vector<uint32_t>& zones, int32_t type = 4) {
    orgb_server::Device d;
    d.type = type;
    d.name = name;
    d.vendor = "Hostile";
    d.modes = {mode("Direct", kPerLedFlag, 1)};
    uint32_t leds = 0;
    for (size_t z = 0; z < zones.size(); ++z) {
        orgb_server::Zone zone;
        zone.name = "Zone " + std::to_string(z);
        zone.type = 1;
        zone.leds_max = 65535;
        zone.leds_count = zones[z];
        d.zones.push_back(zone);
        leds += zones[z];
    }
    // The device's own lists match the sum of its zones: {100, 100} gives 200 LEDs, values and
    // colours. Rows that want the two to disagree resize the lists afterwards.
    d.led_names.assign(leds, "");
    d.led_values.assign(leds, 0);
    d.colors.assign(leds, 0);
    return d;
}

std::vector<orgb_server::Device> strips(size_t count, uint32_t leds, const std::string& prefix = "Strip ") {
    std::vector<orgb_server::Device> out;
    for (size_t i = 0; i < count; ++i) out.push_back(device(prefix + std::to_string(i), {leds}));
    return out;
}

// The device's block grown to exactly `target` bytes through its LED names.
bytes padded_block(orgb_server::Device d, size_t target, uint32_t protocol) {
    // A string's length has 16 bits, so one name is given at most 60,000 more bytes and the rest
    // goes to the next: 100,000 missing bytes become 60,000 and 40,000. With too few LEDs the
    // block stays short of the target, and a block that is already larger is left as it is.
    size_t have = orgb_server::controller_block(d, protocol).size();
    for (auto& name : d.led_names) {
        if (have >= target) break;
        const size_t add = std::min<size_t>(target - have, 60000);
        name.append(add, 'n');
        have += add;
    }
    return orgb_server::controller_block(d, protocol);
}

// Offset of the device name's length in a block (after size and type).
constexpr size_t kNameAt = 8;

// One fixed set for every read. answer() looks at `sets` first, so setting `devices` on such a
// plan has no effect while `sets` is filled.
plan_t good(std::vector<orgb_server::Device> set = strips(1, 16)) {
    plan_t p;
    p.sets = {std::move(set)};
    return p;
}
// Starts with a small set: a large one takes longer to read under the
// sanitizers than the start may take. The large set comes with the first
// re-read or reconnection.
plan_t growing(std::vector<orgb_server::Device> large) {
    plan_t p;
    // The small set has device 0 alone, so a colour write to device 1 or above shows that the
    // large set is in play. The rows' wrote_to(1) checks rest on that.
    p.sets = {strips(1, 16), std::move(large)};
    return p;
}

// ---- the row's side ----

class row_t {
   public:
    // The comma expression sweeps the folders of dead processes before dir_ makes this row's own.
    // The process id in the prefix is what a later sweep goes by.
    explicit row_t(watchdog_t& dog)
        : dog_(dog), dir_((sweep_crashed_rows(), kFolderPrefix + std::to_string(getpid()))) {
        g_row_folder = dir_.path();
        clean_up_on_death();
        // The runtime looks for its settings file in the folder it was loaded from, so a private
        // copy lets each row write its own file without touching the build folder.
        runtime_copy_ = lfxb_test::join(dir_.path(), lfxb_test::runtime_file_name());
        lfxb_test::copy_file(runtime_path(), runtime_copy_);
    }
    // `finished` comes first: it makes running sessions return, and without it the servers'
    // destructors could wait for ever on a join. The servers go before the runtime, so the runtime
    // also has to bear losing its peer when a row left it running.
    ~row_t() {
        stats.finished = true;
        servers_.clear();
        real_.reset();
        // api_ holds entry points into the library, so it goes before the library does.
        api_.reset();
        library_.reset();
        const std::string settings = lfxb_test::join(dir_.path(), "lightfx-openrgb.ini");
        lfxb_test::remove_file(settings);
        lfxb_test::remove_file(runtime_copy_);
        // Cleared, so that a death after this row does not remove a path that is no longer the
        // row's.
        g_row_folder.clear();
    }

    peer_stats stats;
    const std::string& folder() const { return dir_.path(); }
    const std::string& runtime_copy() const { return runtime_copy_; }

    void load(const std::string& path = "") {
        // An empty path means the row's private copy. The new library is loaded before the
        // assignment lets go of the old one, so a row that wants a true unload has to call
        // unload() first.
        api_.reset();
        library_ = std::make_unique<lfxb_test::library>(path.empty() ? runtime_copy_ : path);
        ASSERT_TRUE(library_->loaded());
        api_ = std::make_unique<runtime_api>(*library_);
        ASSERT_TRUE(api_->complete());
    }
    // Unloads the runtime as a host that never called LFX_Release would.
    void unload() {
        api_.reset();
        library_.reset();
    }
    runtime_api& api() { return *api_; }
    template <typename Fn>
    Fn entry(const char* name) const {
        return library_->get<Fn>(name);
    }

    // Starts a fake server; the first one is named in LFX_OPENRGB_SERVER.
    uint16_t serve(plan_t plan, const char* address = "127.0.0.1") {
        // The script shares ownership of the plan, so the plan lives as long as the server that
        // uses it. The stats are passed as a plain pointer, because ~row_t stops the servers while
        // its members still exist.
        auto shared = std::make_shared<plan_t>(std::move(plan));
        // A version of -1 is encoded as layout 0, and 99 as layout 5. All blocks are encoded here,
        // before the listener exists, so that the time this takes does not count against the
        // runtime's start.
        shared->prebuilt_protocol = shared->version < 0 ? 0 : uint32_t(std::min<int64_t>(shared->version, 5));
        for (const auto& set : shared->sets) {
            shared->prebuilt.emplace_back();
            for (const auto& d : set)
                shared->prebuilt.back().push_back(orgb_server::controller_block(d, shared->prebuilt_protocol));
        }
        peer_stats* st = &stats;
        return serve_script([shared, st](peer_conn& c, int n) { run_session(c, n, *shared, *st); }, address,
                            shared->receive_buffer);
    }
    // A fake server that runs `script` for each connection, named as serve() names it.
    uint16_t serve_script(std::function<void(peer_conn&, int)> script, const char* address = "127.0.0.1",
                          int receive_buffer = 0) {
        servers_.push_back(std::make_unique<fake_server>(std::move(script), address, receive_buffer));
        const uint16_t port = servers_.back()->port();
        EXPECT_NE(port, 0);
        // A second server leaves the variable alone. A row that wants to steer the runtime there
        // calls name_server itself.
        if (servers_.size() == 1) name_server(std::string(address) + ":" + std::to_string(port));
        return port;
    }
    int connections(size_t server = 0) const { return servers_[server]->connections(); }
    // The test server of this personality with these options, named in LFX_OPENRGB_SERVER.
    uint16_t serve_real(const std::string& personality, const std::vector<std::string>& options) {
        real_ = std::make_unique<lfxb_test::OpenRgbTestServer>();
        const uint16_t port = real_->start(personality, options);
        EXPECT_NE(port, 0) << real_->error();
        name_server(loopback(port));
        return port;
    }
    void stop_servers() { servers_.clear(); }
    // LFX_OPENRGB_SERVER for the row (none: unset); as it was once the row ends.
    void name_server(const std::optional<std::string>& address) { server_env_.set(address); }

    template <typename Call>
    uint32_t call(const char* what, ms bound, Call&& body) {
        // A call over its bound fails the row but lets it go on; a call that never returns is left
        // to the watchdog, which names it and ends the process.
        const int slot = dog_.arm(what, bound);
        const auto start = steady::now();
        const uint32_t status = body();
        const double took = std::chrono::duration<double, std::milli>(steady::now() - start).count();
        dog_.disarm(slot);
        EXPECT_LE(took, double(bound.count())) << what << " took " << took << " ms";
        // Taken after the clock was read, so that waiting for another thread's entry does not
        // count as time in the runtime.
        std::lock_guard<std::mutex> guard(worst_lock_);
        // All game calls share one entry, found by their bound; starts and releases keep their own
        // names.
        double& worst = worst_[bound == kGameCallBound ? std::string("game call") : std::string(what)];
        worst = std::max(worst, took);
        return status;
    }
    // The slowest start, release and game call, in ms.
    void print_worst() const {
        for (const auto& [what, took] : worst_) std::printf("slowest %s: %.3f ms\n", what.c_str(), took);
    }

    // LFX_Initialize; `expected` -1 takes any of success, failure and no devices.
    uint32_t start(int expected = -1) {
        const uint32_t status = call("LFX_Initialize", kStartBound, [&] { return api_->Initialize(); });
        if (expected >= 0) {
            EXPECT_EQ(status, uint32_t(expected));
        } else {
            EXPECT_TRUE(status == 0 || status == 1 || status == 3) << status;
        }
        // A start with no devices (3) still leaves a session, so release() then expects 0. After a
        // failed start it expects 2, not initialised.
        started_ = status == 0 || status == 3;
        if (started_) check_model();
        return status;
    }
    void release() {
        const uint32_t status = call("LFX_Release", kReleaseBound, [&] { return api_->Release(); });
        EXPECT_EQ(status, started_ ? 0u : 2u);
        started_ = false;
    }
    bool started() const { return started_; }
    // A game that unloaded the runtime without LFX_Release comes back: the
    // same path gives the same runtime if its sender kept it loaded, and
    // releasing it then gives back everything.
    void come_back_and_release() {
        std::this_thread::sleep_for(ms(1500));  // the sender runs on: its code must still be there
        load();
        // Both answers are right here: 0 when the sender kept the old runtime and its session
        // alive, 2 when the library was really unloaded and this one is fresh.
        const uint32_t status = call("LFX_Release", kReleaseBound, [&] { return api_->Release(); });
        EXPECT_TRUE(status == 0 || status == 2) << status;
        started_ = false;
    }

    // `frames` frames `pace` apart: a colour change and LFX_Update each, and
    // every other entry point once per eight frames.
    void play(int frames, ms pace = ms(16)) {
        runtime_api& a = *api_;
        for (int f = 0; f < frames; ++f) {
            // Steps all three channels at each frame, so that consecutive frames differ. Frame 0
            // is 0xFF000001 and frame 1 is 0xFF010308; the + 1 keeps the first one from being
            // black.
            const uint32_t colour = 0xFF000000u | uint32_t(f * 0x010307 + 1);
            game("LFX_Light", [&] { return a.Light(kAllLights, colour); });
            game("LFX_Update", [&] { return a.Update(); });
            if (f % 8 == 7) every_other_call(uint32_t(f));
            std::this_thread::sleep_for(pace);
        }
    }
    // Plays until `done` holds or `limit` passes; true when it held.
    bool play_until(const std::function<bool()>& done, ms limit, ms pace = ms(16)) {
        // `done` is asked once per four frames and once more after the limit, so that a condition
        // which comes true in the last frames still counts.
        const auto until = steady::now() + limit;
        while (steady::now() < until) {
            play(4, pace);
            if (done()) return true;
        }
        return done();
    }
    template <typename Call>
    uint32_t game(const char* what, Call&& body) {
        return call(what, kGameCallBound, body);
    }
    uint32_t devices() {
        uint32_t n = 0;
        game("LFX_GetNumDevices", [&] { return api_->GetNumDevices(&n); });
        return n;
    }
    // The heap in use now; heap_peak() is the most since.
    size_t heap_peak_from_now() {
        dog_.reset_peak();
        return dog_.peak();
    }
    size_t heap_peak() const { return dog_.peak(); }

   private:
    // Runs on frames 7, 15, 23 and so on, so f / 8 counts the turns and walks through the devices:
    // with three of them, frame 15 asks about device 1. max() keeps the divisor from being 0; with
    // no devices, the calls then name a device 0 that does not exist. The statuses are ignored, as
    // only returning in time matters here.
    void every_other_call(uint32_t f) {
        runtime_api& a = *api_;
        const uint32_t d = f / 8 % std::max(1u, devices());
        char text[300];
        uint8_t type = 0;
        uint32_t lights = 0;
        lfx_position where{};
        lfx_color colour{1, 2, 3, 255}, second{4, 5, 6, 128};
        game("LFX_GetDeviceDescription", [&] { return a.GetDeviceDescription(d, text, sizeof text, &type); });
        game("LFX_GetNumLights", [&] { return a.GetNumLights(d, &lights); });
        // A device without lights is asked about light 0 all the same, which tries an index out of
        // range.
        const uint32_t l = lights > 0 ? f % lights : 0;
        game("LFX_GetLightDescription", [&] { return a.GetLightDescription(d, l, text, sizeof text); });
        game("LFX_GetLightLocation", [&] { return a.GetLightLocation(d, l, &where); });
        game("LFX_GetLightColor", [&] { return a.GetLightColor(d, l, &colour); });
        game("LFX_SetLightColor", [&] { return a.SetLightColor(d, l, &colour); });
        game("LFX_SetLightActionColor", [&] { return a.SetLightActionColor(d, l, 1, &colour); });
        game("LFX_SetLightActionColorEx", [&] { return a.SetLightActionColorEx(d, l, 2, &colour, &second); });
        game("LFX_ActionColor", [&] { return a.ActionColor(kAllLights, 1, 0xFF102030); });
        game("LFX_ActionColorEx", [&] { return a.ActionColorEx(kAllLights, 2, 0xFF102030, 0x80405060); });
        // Alternates between no time and 200: frame 15 is divisible by 3 and gives 0, while frames
        // 7 and 23 give 200.
        game("LFX_SetTiming", [&] { return a.SetTiming(f % 3 == 0 ? 0 : 200); });
        game("LFX_Reset", [&] { return a.Reset(); });
        game("LFX_UpdateDefault", [&] { return a.UpdateDefault(); });
    }
    // Whatever the peer sent, the model keeps within its caps.
    void check_model() {
        // Runs after each start that left a session. The limit of 27 lights a device equals the
        // number of bits set in kAllLights.
        const uint32_t n = devices();
        EXPECT_LE(n, orgb::kMaxControllers);
        for (uint32_t d = 0; d < n; ++d) {
            uint32_t lights = 0;
            game("LFX_GetNumLights", [&] { return api_->GetNumLights(d, &lights); });
            EXPECT_LE(lights, 27u);
            // Room for the longest text the runtime may store and its NUL, so the description has
            // to fit and the call has to succeed, however long a name the peer sent.
            std::vector<char> text(orgb::kMaxStoredText + 1);
            uint8_t type = 0;
            EXPECT_EQ(game("LFX_GetDeviceDescription",
                           [&] { return api_->GetDeviceDescription(d, text.data(), uint32_t(text.size()), &type); }),
                      0u);
        }
    }

    watchdog_t& dog_;
    // Unset until a server is named, so that a value from outside the test does not steer a row.
    lfxb_test::env_var server_env_{"LFX_OPENRGB_SERVER", std::nullopt};
    lfxb_test::temp_dir dir_;
    std::string runtime_copy_;
    std::unique_ptr<lfxb_test::library> library_;
    std::unique_ptr<runtime_api> api_;
    std::vector<std::unique_ptr<fake_server>> servers_;
    std::unique_ptr<lfxb_test::OpenRgbTestServer> real_;
    // Whether the last start left a session; it decides which status release() has to see.
    bool started_ = false;
    std::mutex worst_lock_;
    std::map<std::string, double> worst_;
};

// The common shape: a server, a start, a game while the peer misbehaves, a release.
void game_against(row_t& r, plan_t plan, int expected = -1, int frames = 40, bool misbehaves = false) {
    r.serve(std::move(plan));
    r.load();
    r.start(expected);
    if (misbehaves) {
        // Waits for the peer's fault to begin, so that the frames below are played through it and
        // not before it.
        EXPECT_TRUE(eventually([&] { return r.stats.misbehaving.load(); }, ms(5000))) << "the peer never misbehaved";
    }
    r.play(frames);
    r.release();
}

// After the start is served, `act` runs once, `delay` seconds later, on the first connection.
std::function<void(session_t&)> once_served(double delay, std::function<void(session_t&)> act) {
    // The row-wide mark is what makes `act` run only once. If something else in the plan calls
    // misbehave() first, `act` is never run.
    return [delay, act](session_t& s) {
        if (s.connection == 1 && s.since_served() >= delay && !s.stats.misbehaving) {
            s.misbehave();
            act(s);
        }
    };
}

// A DEVICE_LIST_UPDATED every `every_ms` for `for_s` seconds once the start is served.
std::function<void(session_t&)> announce(double every_ms, double for_s, double after_s = 0.1) {
    // The time of the next notice, in milliseconds since the start was served. It is shared
    // because copying a std::function copies the lambda, and all copies have to go on from the
    // same time.
    auto next = std::make_shared<double>(0);
    return [=](session_t& s) {
        const double t = s.since_served();
        if (s.connection != 1 || t < after_s || t > after_s + for_s) return;
        s.misbehave();
        const bytes notice = packet(0, 100, {});
        // Catches up after a pause, within limits: at most 50 notices a tick, and `next` is pulled
        // up to no more than 50 periods behind. After a pause of 200 ms at one notice a
        // millisecond, 50 are sent and not 200.
        for (int burst = 0; *next <= t * 1000 && burst < 50; ++burst) {
            *next = std::max(*next + every_ms, t * 1000 - 50 * every_ms);
            s.send(notice);
        }
    };
}

// The recorded 0.9 mainboard's block at protocol 4.
bytes recorded_block() {
    std::ifstream in(std::string(LFXB_OPENRGB_CAPTURES) + "/0.9-p4-controller-data-4.bin", std::ios::binary);
    const bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The capture starts with the 16-byte packet header, which is left out here so that the block
    // can be sent under another header.
    return bytes(all.begin() + 16, all.end());
}
// Skips the 8 bytes of size and type, then six strings, each a 16-bit length and that many bytes.
// Six strings of length 5 would put the mode count at 8 + 6 x 7 = 50. The lengths are followed
// without a check, so this needs a whole, well-formed block.
size_t mode_count_offset(const bytes& block) {
    size_t at = 8;
    for (int s = 0; s < 6; ++s) at += 2 + (block[at] | block[at + 1] << 8);
    return at;
}

// A server that answers the start with these bytes for the first request, then stays.
plan_t first_reply(bytes reply) {
    plan_t p = good();
    p.on_request = [reply](session_t& s, uint32_t, uint32_t id, const bytes&) {
        // Only the row's first version request meets the bad reply. The connection that got it
        // hears nothing more; a later one finds the mark set and is served well, so the runtime
        // can recover by reconnecting.
        if (id != 40 || s.stats.misbehaving) return false;
        s.misbehave();
        s.send(reply);
        s.answering = false;
        return true;
    };
    return p;
}

// A plan whose block of device 0 is `patch`ed after encoding.
plan_t patched(orgb_server::Device d, std::function<void(bytes&)> patch) {
    plan_t p = good({d});
    // The patch runs on every request, at whatever protocol it asks for, so it should touch only
    // offsets that all layouts share, such as kNameAt.
    p.block = [d, patch](uint32_t index, uint32_t protocol, int) {
        if (index != 0) return bytes{};
        bytes b = orgb_server::controller_block(d, protocol);
        patch(b);
        return b;
    };
    return p;
}

// Two strips; 0.2 s after the start, these bytes, and perhaps silence after them.
plan_t sends_mid_game(bytes b, bool then_silent = false) {
    plan_t p = good(strips(2, 16));
    // With `then_silent` only this connection falls silent; a reconnection is answered again.
    p.tick = once_served(0.2, [b, then_silent](session_t& s) {
        s.send(b);
        if (then_silent) s.answering = false;
    });
    return p;
}

// A plan whose CONTROLLER_DATA requests for its devices go to `reply`.
plan_t on_data(std::vector<orgb_server::Device> set, std::function<void(session_t&, uint32_t device)> reply) {
    plan_t p = good(std::move(set));
    p.on_request = [reply](session_t& s, uint32_t d, uint32_t id, const bytes&) {
        // Indices outside the set are left to answer(), which sends nothing for them. For the
        // others the request counts as handled even when `reply` sends nothing.
        if (id != 1 || d >= s.devices->size()) return false;
        reply(s, d);
        return true;
    };
    return p;
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// ---- the rows ----

struct table_row {
    const char* name;
    std::function<void(row_t&)> body;
};

// Rows at or around the runtime's limits. A row that passes 0 demands a successful start; one that
// passes nothing takes success, failure or no devices, and is held to the table's common promise
// alone.
std::vector<table_row> caps_rows() {
    std::vector<table_row> rows;
    rows.push_back({"payload_at_cap", [](row_t& r) {
                        plan_t p = good();
                        p.block = [](uint32_t i, uint32_t protocol, int) {
                            return i == 0 ? padded_block(device("Cap", {64}), orgb::kMaxPayload, protocol) : bytes{};
                        };
                        game_against(r, p, 0);
                    }});
    rows.push_back({"payload_past_cap", [](row_t& r) {
                        plan_t p = good();
                        // One byte over the limit, and otherwise the same block as in the row
                        // before, so a difference between the two can only come from the limit.
                        p.block = [](uint32_t i, uint32_t protocol, int) {
                            return i == 0 ? padded_block(device("Cap", {64}), orgb::kMaxPayload + 1, protocol)
                                          : bytes{};
                        };
                        game_against(r, p);
                    }});
    rows.push_back({"controllers_at_cap", [](row_t& r) {
                        game_against(r, good(strips(orgb::kMaxControllers, 4)), 0);
                        EXPECT_GE(r.stats.reads.load(), 1);
                    }});
    // One controller too many must not fail the start, which has to return 0 here as well.
    rows.push_back(
        {"controllers_past_cap", [](row_t& r) { game_against(r, good(strips(orgb::kMaxControllers + 1, 4)), 0); }});
    rows.push_back({"count_4294967295", [](row_t& r) {
                        plan_t p = good(strips(orgb::kMaxControllers, 2));
                        // The claim is 4294967295 devices, but blocks exist for kMaxControllers of
                        // them only; a request past those gets no answer.
                        p.count = [](int, size_t) { return int64_t(0xFFFFFFFF); };
                        game_against(r, p);
                    }});
    rows.push_back({"count_4294967295_then_silence", [](row_t& r) {
                        // Here no device stands behind the claim, so every block that is asked for
                        // stays out, the first one included.
                        plan_t p = good({});
                        p.count = [](int, size_t) { return int64_t(0xFFFFFFFF); };
                        game_against(r, p);
                    }});
    // Blocks that add up to the total cap exactly, then one byte past it.
    for (size_t extra : {size_t(0), size_t(1)}) {
        rows.push_back({extra == 0 ? "total_block_bytes_at_cap" : "total_block_bytes_past_cap", [extra](row_t& r) {
                            // The total cap divided by the payload cap, rounded up: the smallest
                            // number of packets whose payloads can hold that many bytes.
                            constexpr size_t n =
                                (orgb::kMaxTotalBlockBytes + orgb::kMaxPayload - 1) / orgb::kMaxPayload;
                            plan_t p = good(strips(n, 64));
                            const auto encode = [extra](uint32_t i, uint32_t protocol) {
                                // Block 0 also takes the remainder of the division, so that the
                                // sizes add up exactly: 10 bytes in 3 blocks would be 4, 3 and 3.
                                // `extra` then adds the one byte that passes the cap.
                                size_t size = orgb::kMaxTotalBlockBytes / n;
                                if (i == 0) size += orgb::kMaxTotalBlockBytes % n + extra;
                                return padded_block(device("Big " + std::to_string(i), {64}), size, protocol);
                            };
                            // Encoded before the server starts, as a real server has its blocks at hand:
                            // the start's time limit is then the runtime's alone.
                            const auto served = uint32_t(std::min<int64_t>(p.version, 5));
                            auto blocks = std::make_shared<std::vector<bytes>>();
                            for (uint32_t i = 0; i < n; ++i) blocks->push_back(encode(i, served));
                            // A request for a layout other than the expected one is encoded on the
                            // spot, so the row still works then, only more slowly.
                            p.block = [encode, served, blocks](uint32_t i, uint32_t protocol, int) {
                                if (i >= n) return bytes{};
                                return protocol == served ? (*blocks)[i] : encode(i, protocol);
                            };
                            game_against(r, p, extra == 0 ? 0 : -1);
                        }});
    }
    rows.push_back({"names_at_cap", [](row_t& r) {
                        // 65,534 characters and the NUL make 65,535, the most that a 16-bit length
                        // can say.
                        const std::string huge(65534, 'N');
                        orgb_server::Device d = device(huge, {8});
                        d.vendor = d.description = d.version = d.serial = d.location = huge;
                        d.zones[0].name = huge;
                        d.modes.insert(d.modes.begin(), mode(huge, 0, 0));  // active, given back on release
                        game_against(r, good({d}), 0);
                        // (the model check asked for the name with a 257-byte buffer)
                    }});
    rows.push_back({"zones_0_with_leds", [](row_t& r) {
                        // device() makes no LEDs when it is given no zones, so the ten are added
                        // by hand: LEDs that belong to no zone.
                        orgb_server::Device d = device("No zones", {});
                        d.led_names.assign(10, "");
                        d.led_values.assign(10, 0);
                        d.colors.assign(10, 0);
                        game_against(r, good({d}));
                    }});
    // Zones, modes and segments at each controller's cap, past it, and at the protocol's most.
    for (size_t n : {orgb::kMaxZones, orgb::kMaxZones + 1, size_t(65535)}) {
        rows.push_back({n == orgb::kMaxZones ? "zones_at_cap"
                        : n == 65535         ? "zones_65535"
                                             : "zones_past_cap",
                        [n](row_t& r) {
                            orgb_server::Device d = device("Many zones", std::vector<uint32_t>(n, 0));
                            for (auto& z : d.zones) z.name.clear();
                            // Only the last zone has LEDs, so a reader finds them only if it gets
                            // through all the empty zones before it.
                            d.zones.back().leds_count = 4;
                            d.led_names.assign(4, ""), d.led_values.assign(4, 0), d.colors.assign(4, 0);
                            game_against(r, good({d}), n <= orgb::kMaxZones ? 0 : -1);
                        }});
    }
    for (size_t n : {orgb::kMaxSegments, orgb::kMaxSegments + 1}) {
        rows.push_back({n == orgb::kMaxSegments ? "segments_at_cap" : "segments_past_cap", [n](row_t& r) {
                            orgb_server::Device d = device("Segments", {16, 16});
                            // The segments are split over two zones, because the cap is on the
                            // controller's sum and not on one zone. An odd number leaves the extra
                            // one to the second zone: 5 becomes 2 and 3.
                            d.zones[0].segments.assign(n / 2, segment("", 0, 16));
                            d.zones[1].segments.assign(n - n / 2, segment("", 0, 16));
                            game_against(r, good({d}), n <= orgb::kMaxSegments ? 0 : -1);
                        }});
    }
    rows.push_back({"zone_counts_past_the_leds", [](row_t& r) {
                        // The zones claim 200 LEDs, while the device's own lists are cut to 10.
                        orgb_server::Device d = device("Counts", {100, 100});
                        d.led_names.resize(10);
                        d.led_values.resize(10);
                        d.colors.resize(10);
                        game_against(r, good({d}));
                    }});
    rows.push_back({"zone_count_4294967295", [](row_t& r) {
                        orgb_server::Device d = device("Counts", {10});
                        d.zones[0].leds_count = 0xFFFFFFFF;
                        game_against(r, good({d}));
                    }});
    rows.push_back({"segments_past_the_zone", [](row_t& r) {
                        orgb_server::Device d = device("Segments", {10});
                        // 0xFFFFFFF0 + 0x20 wraps to 16 in 32 bits, so a test of the sum alone can
                        // misjudge the first segment's end. The second starts inside the zone but
                        // runs far past its ten LEDs.
                        d.zones[0].segments = {segment("far", 0xFFFFFFF0, 0x20), segment("wide", 0, 0xFFFFFFFF)};
                        game_against(r, good({d}));
                    }});
    rows.push_back({"modes_0", [](row_t& r) {
                        orgb_server::Device d = device("No modes", {10});
                        d.modes.clear();
                        game_against(r, good({d}));
                    }});
    // The third size is bounded by what one payload can carry, with 4,096 bytes kept for the rest
    // of the block, and by 65,535, the most that the 16-bit mode count can say.
    for (size_t n : {orgb::kMaxModes, orgb::kMaxModes + 1, std::min<size_t>(65535, (orgb::kMaxPayload - 4096) / 53)}) {
        rows.push_back({n == orgb::kMaxModes       ? "modes_at_cap"
                        : n == orgb::kMaxModes + 1 ? "modes_past_cap"
                                                   : "modes_filling_a_packet",
                        [n](row_t& r) {
                            orgb_server::Device d = device("Modes", {10});
                            d.modes.assign(n, mode("", 0, 0));
                            d.modes.back() = mode("Direct", kPerLedFlag, 1);  // found last
                            game_against(r, good({d}), n <= orgb::kMaxModes ? 0 : -1);
                        }});
    }
    for (int32_t active : {-1, 65535}) {
        rows.push_back({active < 0 ? "active_mode_negative" : "active_mode_65535", [active](row_t& r) {
                            orgb_server::Device d = device("Active", {10});
                            // The device has one mode, at index 0, so neither value names a mode
                            // that exists.
                            d.active_mode = active;
                            game_against(r, good({d}));
                        }});
    }
    for (uint32_t leds : {0u, 10000u, 65535u}) {
        rows.push_back({leds == 0       ? "leds_0"
                        : leds == 10000 ? "leds_10000"
                                        : "leds_65535",
                        [leds](row_t& r) {
                            // A device without LEDs must not fail the start. With LEDs, at least
                            // one colour write has to reach it, so that a runtime which quietly
                            // ignored a very large strip would fail the row.
                            game_against(r, good({device("Strip", {leds})}), 0);
                            if (leds > 0) {
                                EXPECT_GT(r.stats.writes_to_first.load(), 0) << "nothing was lit";
                            }
                        }});
    }
    return rows;
}

// Blocks whose parts contradict each other: matrices that do not fit their cells or zones, damaged
// strings, and counts that disagree with what follows them.
std::vector<table_row> shape_rows() {
    std::vector<table_row> rows;
    // Makes one zone a matrix. Rows, columns and cells are given separately, so that the product
    // need not match the number of cells sent.
    const auto matrix = [](uint32_t rows_n, uint32_t columns, std::vector<uint32_t> cells, uint32_t leds) {
        orgb_server::Device d = device("Matrix", {leds});
        d.zones[0].type = 2;
        d.zones[0].rows = rows_n;
        d.zones[0].columns = columns;
        d.zones[0].cells = std::move(cells);
        return good({d});
    };
    // 65,536 x 65,536 is 2^32, which becomes 0 when the product is kept in 32 bits.
    rows.push_back({"matrix_of_4294967296_cells", [=](row_t& r) { game_against(r, matrix(65536, 65536, {0}, 4)); }});
    // 641 x 6700417 is 2^32 + 1: one cell once the product wraps in 32 bits.
    rows.push_back({"matrix_product_wrapping_to_1", [=](row_t& r) { game_against(r, matrix(641, 6700417, {0}, 4)); }});
    rows.push_back({"matrix_cells_past_the_zone", [=](row_t& r) {
                        // The zone has four LEDs, so of these cells only the first names one that
                        // exists.
                        game_against(r, matrix(2, 2, {0, 7, 1000000, 0xFFFFFFFE}, 4));
                    }});
    rows.push_back({"matrix_at_the_length_cap", [=](row_t& r) {
                        // A matrix's length covers 8 bytes of height and width and 4 bytes a cell:
                        // 8 + 4 x 16,381 = 65,532, the last that fits in 16 bits.
                        std::vector<uint32_t> cells(16381);
                        for (uint32_t i = 0; i < cells.size(); ++i) cells[i] = i;
                        game_against(r, matrix(1, 16381, cells, 16381), 0);
                    }});
    // All zones' cells together at the cap, then one past it: 16 full-length matrices and the rest.
    for (size_t extra : {size_t(0), size_t(1)}) {
        rows.push_back({extra == 0 ? "matrix_cells_at_cap" : "matrix_cells_past_cap", [extra](row_t& r) {
                            constexpr uint32_t kLongest = 16381;  // cells of a matrix whose length fits 16 bits
                            const size_t total = orgb::kMaxCells + extra;
                            std::vector<uint32_t> zones(total / kLongest + 1, 1);
                            orgb_server::Device d = device("Cells", zones);
                            // Each zone takes 16,381 cells until the total runs out, and the last
                            // one takes the rest. Every cell is 0, the single LED of its zone, so
                            // that only the number of cells is unusual.
                            for (size_t z = 0, left = total; z < zones.size(); ++z) {
                                const uint32_t n = uint32_t(std::min<size_t>(left, kLongest));
                                d.zones[z].rows = 1, d.zones[z].columns = n, d.zones[z].cells.assign(n, 0);
                                left -= n;
                            }
                            game_against(r, good({d}), extra == 0 ? 0 : -1);
                        }});
    }
    // One cell more than fits: 8 + 4 x 16,382 = 65,536, which a 16-bit length stores as 0 while
    // all the cells still follow.
    rows.push_back({"matrix_length_wrapping",
                    [=](row_t& r) { game_against(r, matrix(1, 16382, std::vector<uint32_t>(16382, 0), 16382)); }});
    // Nine cells that all name LED 0, in a zone that has no LEDs.
    rows.push_back(
        {"matrix_without_leds", [=](row_t& r) { game_against(r, matrix(3, 3, std::vector<uint32_t>(9, 0), 0)); }});
    rows.push_back({"name_without_nul", [](row_t& r) {
                        // The offset is that of the NUL: two bytes of length and the five letters
                        // come before it. The string then fills its stated length without an end
                        // mark.
                        game_against(r, patched(device("ABCDE", {4}), [](bytes& b) { b[kNameAt + 2 + 5] = 'X'; }));
                    }});
    rows.push_back({"name_with_inner_nul", [](row_t& r) {
                        // The # at index 2 becomes a NUL, so the text ends after AB while the
                        // length still covers all five characters.
                        game_against(r, patched(device("AB#CD", {4}), [](bytes& b) { b[kNameAt + 2 + 2] = 0; }));
                    }});
    rows.push_back({"name_longer_than_the_block", [](row_t& r) {
                        game_against(r, patched(device("Name", {4}), [](bytes& b) {
                                         // The length now says 65,535 bytes, which runs far past
                                         // the end of this small block.
                                         b[kNameAt] = 0xFF;
                                         b[kNameAt + 1] = 0xFF;
                                     }));
                    }});
    rows.push_back({"name_of_bad_bytes", [](row_t& r) {
                        // Bytes that are not valid UTF-8, control characters and a terminal escape
                        // sequence. An odd name is no reason to refuse a device, so the start has
                        // to succeed.
                        game_against(r, good({device("\xff\xfe\x01\n\r\t\x1b[2J\xc3(\xed\xa0\x80", {4})}), 0);
                    }});
    rows.push_back(
        {"names_all_alike", [](row_t& r) { game_against(r, good(strips(orgb::kMaxControllers, 2, "")), 0); }});
    rows.push_back({"colours_fewer_than_leds", [](row_t& r) {
                        orgb_server::Device d = device("Colours", {16});
                        // The device says 16 LEDs and sends 15 colours.
                        d.colors.resize(15);
                        game_against(r, good({d}));
                    }});
    rows.push_back({"mode_count_overrunning", [](row_t& r) {
                        plan_t p = good();
                        p.block = [](uint32_t i, uint32_t, int) {
                            bytes b = recorded_block();
                            // The block now claims 65,535 modes, while its size field and the
                            // bytes that follow stay as recorded.
                            b[mode_count_offset(b)] = b[mode_count_offset(b) + 1] = 0xFF;
                            return i == 0 ? b : bytes{};
                        };
                        game_against(r, p);
                    }});
    rows.push_back({"truncated_block_then_closed", [](row_t& r) {
                        game_against(r, on_data(strips(1, 16), [](session_t& s, uint32_t) {
                                         bytes b = packet(0, 1, recorded_block());
                                         // The header still announces the whole block, but half of
                                         // the packet is missing and the connection closes, so the
                                         // rest can never come.
                                         b.resize(b.size() / 2);
                                         s.send(b);
                                         s.closed = true;
                                     }));
                    }});
    return rows;
}

std::vector<table_row> protocol_rows() {
    std::vector<table_row> rows;
    static const std::vector<std::pair<const char*, int64_t>> answers = {
        {"protocol_answer_0", 0},       {"protocol_answer_1", 1},
        {"protocol_answer_2", 2},       {"protocol_answer_3", 3},
        {"protocol_answer_4", 4},       {"protocol_answer_5", 5},
        {"protocol_answer_6", 6},       {"protocol_answer_7", 7},
        {"protocol_answer_99", 99},     {"protocol_answer_4294967295", 0xFFFFFFFF},
        {"protocol_never_answered", -1}};
    for (const auto& [name, version] : answers) {
        // A structured binding cannot be captured by a lambda before C++20, so the value is copied
        // to a plain variable.
        const int64_t v = version;
        rows.push_back({name, [v](row_t& r) {
                            plan_t p = good(strips(2, 8));
                            p.version = v;
                            // Layouts this server knows: the runtime must take them.
                            const int64_t spoken = std::min<int64_t>(v < 0 ? 0 : v, orgb::kHighestProtocol);
                            game_against(r, p, spoken <= 5 ? 0 : -1);
                        }});
    }
    // The version comes in two bytes instead of four, under a header that honestly says 2.
    rows.push_back({"protocol_answer_of_2_bytes", [](row_t& r) {
                        game_against(r, first_reply(packet(0, 40, {4, 0})));
                    }});
    rows.push_back({"wrong_magic", [](row_t& r) { game_against(r, first_reply(packet(0, 40, u32(4), "XRGB"))); }});
    rows.push_back({"size_4294967295", [](row_t& r) {
                        bytes huge = packet(0, 40, {});
                        // Bytes 12 to 15 are the header's size field, and there is no payload, so
                        // the whole tail of the packet becomes 0xFF.
                        std::fill(huge.begin() + 12, huge.end(), 0xFF);
                        game_against(r, first_reply(huge));
                    }});
    rows.push_back({"closed_mid_header", [](row_t& r) {
                        bytes b = packet(0, 40, u32(4));
                        // 9 of the 20 bytes: the magic, the device and one byte of the id.
                        b.resize(9);
                        plan_t p = first_reply(b);
                        // Closes on the pass after the reply. The mark stays set for the row, so
                        // each later connection is closed at once as well.
                        p.tick = [](session_t& s) {
                            if (s.stats.misbehaving) s.closed = true;
                        };
                        game_against(r, p);
                    }});
    // 1050 is UPDATELEDS, a request from client to server, so it cannot be the answer to anything
    // the runtime asked.
    rows.push_back(
        {"a_reply_nobody_asked_for", [](row_t& r) { game_against(r, first_reply(packet(0, 1050, u32(4)))); }});
    rows.push_back({"count_of_2_bytes", [](row_t& r) {
                        bytes b = packet(0, 40, u32(4));
                        // A good version answer and a two-byte count leave in one piece, so that
                        // the second is already there when the first has been read.
                        const bytes two = packet(0, 0, {1, 0});
                        b.insert(b.end(), two.begin(), two.end());
                        game_against(r, first_reply(b));
                    }});
    rows.push_back({"notices_without_end_at_start", [](row_t& r) {
                        plan_t p = good();
                        p.answering = false;
                        // 64 notices a pass and not one answer: something is always arriving, so a
                        // start that gave up only after a silence would never end.
                        p.tick = [](session_t& s) {
                            s.misbehave();
                            for (int i = 0; i < 64; ++i) s.send(packet(0, 100, {}));
                        };
                        game_against(r, p);
                    }});
    rows.push_back({"block_of_another_device", [](row_t& r) {
                        game_against(r, on_data(strips(1, 16), [](session_t& s, uint32_t) {
                                         // The header names device 3, while the runtime can only
                                         // have asked for device 0.
                                         s.send(packet(3, 1, recorded_block()));
                                     }));
                    }});
    rows.push_back({"block_with_the_count_id", [](row_t& r) {
                        game_against(r, on_data(strips(1, 16), [](session_t& s, uint32_t d) {
                                         // The device is right, but the header carries the id of a
                                         // COUNT reply over a controller's block.
                                         s.send(packet(d, 0, recorded_block()));
                                     }));
                    }});
    rows.push_back({"every_block_twice", [](row_t& r) {
                        game_against(r, on_data(strips(3, 4), [](session_t& s, uint32_t d) {
                                         // Encoded at 4, the version that good() announces. Each
                                         // second copy arrives where the next device's block, or
                                         // nothing, is due.
                                         const bytes b =
                                             packet(d, 1, orgb_server::controller_block((*s.devices)[d], 4));
                                         s.send(b);
                                         s.send(b);
                                     }));
                    }});
    rows.push_back({"blocks_in_reverse_order", [](row_t& r) {
                        game_against(
                            r, on_data(strips(4, 4), [](session_t& s, uint32_t d) {
                                // Stays silent until the last device is asked for, then sends all
                                // blocks from the last to the first. A runtime that waited for
                                // each block before it asked for the next would get none.
                                if (d + 1 < s.devices->size()) return;
                                for (size_t i = s.devices->size(); i-- > 0;)
                                    s.send(packet(uint32_t(i), 1, orgb_server::controller_block((*s.devices)[i], 4)));
                            }));
                    }});
    return rows;
}

std::vector<table_row> mid_game_rows() {
    std::vector<table_row> rows;
    rows.push_back({"announcement_storm_1000_per_s", [](row_t& r) {
                        plan_t p = good(strips(4, 100));
                        p.tick = announce(1, 6);
                        r.serve(p);
                        r.load();
                        r.start(0);
                        ASSERT_TRUE(eventually([&] { return r.stats.misbehaving.load(); }, ms(5000)));
                        // Counted from here, so that the writes of the start do not help. 120
                        // frames have to bring at least 30 writes to the first device.
                        const int before = r.stats.writes_to_first;
                        constexpr int kFrames = 120;
                        r.play(kFrames);
                        // The colours keep flowing at the game's rate between re-reads.
                        EXPECT_GE(r.stats.writes_to_first - before, kFrames / 4);
                        r.release();
                    }});
    rows.push_back({"announcements_3_per_s_with_120_controllers_of_12000_leds", [](row_t& r) {
                        plan_t p = growing(strips(120, 12000));  // 128 would pass the total cap here
                        // One notice each 333 ms for 8 s, about 24 in all, each of which may set
                        // off a read of the full set.
                        p.tick = announce(333, 8);
                        game_against(r, p, 0, 120, true);
                        EXPECT_TRUE(r.stats.wrote_to(1)) << "the large set was never played";
                    }});
    rows.push_back({"closing_every_connection_with_32_controllers_of_12000_leds", [](row_t& r) {
                        plan_t p = growing(strips(32, 12000));
                        p.tick = [](session_t& s) {
                            // There is no test for the connection number, so each one is closed
                            // half a second after its own first read. The large set comes with the
                            // second connection, and the runtime has to play it within such short
                            // stays.
                            if (s.since_served() > 0.5) s.misbehave(), s.closed = true;
                        };
                        game_against(r, p, 0, 120, true);
                        EXPECT_TRUE(r.stats.wrote_to(1)) << "the large set was never played";
                    }});
    rows.push_back({"resetting_every_connection", [](row_t& r) {
                        plan_t p = good(strips(4, 100));
                        p.tick = [](session_t& s) {
                            // Applies to each connection, and a reset can also discard data still
                            // on its way. The check for two connections shows that the runtime
                            // came back at all.
                            if (s.since_served() > 0.15) s.misbehave(), s.reset();
                        };
                        game_against(r, p, 0, 120, true);
                        EXPECT_GE(r.connections(), 2);
                    }});
    rows.push_back({"resetting_mid_block", [](row_t& r) {
                        // The first connection ends soon after the start; every later
                        // one resets in the middle of a block.
                        plan_t p = on_data(strips(2, 1000), [](session_t& s, uint32_t d) {
                            bytes b = packet(d, 1, orgb_server::controller_block((*s.devices)[d], 4));
                            if (s.connection > 1) b.resize(b.size() / 2);
                            s.send(b);
                            if (s.connection > 1) s.misbehave(), s.reset();
                        });
                        p.tick = [](session_t& s) {
                            if (s.connection == 1 && s.since_served() > 0.1) s.closed = true;
                        };
                        game_against(r, p, 0, 80, true);
                    }});
    rows.push_back({"slow_reader_mid_game", [](row_t& r) {
                        plan_t p = good(strips(8, 10000));
                        p.receive_buffer = 4096;
                        p.drain_bytes = 64 * 1024;
                        p.drain_ms = 20;
                        // The slow reading is there from the first byte, so this does nothing but
                        // set the mark that game_against waits for.
                        p.tick = once_served(0, [](session_t&) {});
                        game_against(r, p, -1, 60, true);
                    }});
    rows.push_back({"stalled_mid_game", [](row_t& r) {
                        plan_t p = good(strips(8, 10000));
                        p.receive_buffer = 4096;
                        // Neither reads nor answers from here on. A frame for eight devices of
                        // 10,000 LEDs is about 320 KB at 4 bytes a colour, so the runtime's writes
                        // soon have nowhere to go.
                        p.tick = once_served(0.2, [](session_t& s) { s.reading = s.answering = false; });
                        game_against(r, p, 0, 60, true);
                    }});
    rows.push_back({"stalled_in_a_re_read", [](row_t& r) {
                        plan_t p = good(strips(2, 16));
                        // One notice asks for a re-read. The start's own blocks are let through,
                        // as `read` is still 0 then.
                        p.tick = once_served(0.2, [](session_t& s) { s.send(packet(0, 100, {})); });
                        p.on_request = [](session_t& s, uint32_t, uint32_t id, const bytes&) {
                            return id == 1 && s.read > 0;  // the re-read's blocks never come
                        };
                        game_against(r, p, 0, 60, true);
                    }});
    rows.push_back({"silent_from_the_start", [](row_t& r) {
                        plan_t p = good();
                        p.answering = false;
                        // Nothing is ever answered, and yet the start has to return 0: the runtime
                        // starts without devices and its sender keeps trying.
                        p.tick = [](session_t& s) { s.misbehave(); };
                        game_against(r, p, 0);
                    }});
    rows.push_back({"garbage_mid_game", [](row_t& r) {
                        bytes junk(4096);
                        // A fixed seed gives the same junk in each run, so that a failure can be
                        // repeated. The top byte is taken because the low bits of such a generator
                        // repeat after a short cycle.
                        uint32_t x = 12345;
                        for (auto& b : junk) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
                        game_against(r, sends_mid_game(junk), 0, 60, true);
                    }});
    rows.push_back({"size_4294967295_mid_game", [](row_t& r) {
                        bytes b = packet(0, 100, {});
                        std::fill(b.begin() + 12, b.end(), 0xFF);
                        game_against(r, sends_mid_game(b), 0, 60, true);
                    }});
    rows.push_back({"half_a_header_then_silence", [](row_t& r) {
                        bytes b = packet(0, 100, {});
                        // 7 of the 16 header bytes. The connection stays open and silent, so the
                        // reader is left inside a packet with no close to tell it so.
                        b.resize(7);
                        game_against(r, sends_mid_game(b, true), 0, 60, true);
                    }});
    rows.push_back({"a_block_nobody_asked_for_mid_game",
                    [](row_t& r) { game_against(r, sends_mid_game(packet(0, 1, recorded_block())), 0, 60, true); }});
    rows.push_back({"unknown_and_unasked_packets_dribbled_mid_game", [](row_t& r) {
                        plan_t p = good(strips(2, 16));
                        p.tick = [](session_t& s) {
                            if (s.connection != 1 || s.since_served() < 0.1 || s.stats.misbehaving) return;
                            s.misbehave();
                            bytes all;
                            for (uint32_t id : {9999u, 102u, 1150u, 1u, 0u, 40u}) {
                                const bytes one = packet(0, id, bytes(id == 9999 ? 65536 : 8, 0xAB));
                                all.insert(all.end(), one.begin(), one.end());
                            }
                            // The six packets form one stream of 65,672 bytes that is cut every 7
                            // bytes, so headers and payloads are split at changing places. The
                            // pause after every 700 bytes lets the runtime read in between.
                            for (size_t at = 0; at < all.size() && !s.closed; at += 7) {
                                s.send(bytes(all.begin() + std::ptrdiff_t(at),
                                             all.begin() + std::ptrdiff_t(std::min(all.size(), at + 7))));
                                if (at % 700 == 0) std::this_thread::sleep_for(ms(1));
                            }
                        };
                        game_against(r, p, 0, 60, true);
                    }});
    rows.push_back({"renamed_at_each_rescan", [](row_t& r) {
                        // 32 new names at every re-read, announced until six reads
                        // have shown 192 names: more than the model has slots.
                        plan_t p;
                        p.devices = [](int read, double) {
                            return strips(32, 16, "Generation " + std::to_string(read) + " strip ");
                        };
                        const auto storm = announce(30, 60);
                        p.tick = [storm](session_t& s) {
                            // Stops announcing once seven reads are done, the start's and six
                            // more, so that the set of names can settle before the row looks for
                            // light.
                            if (s.stats.reads < 7) storm(s);
                        };
                        r.serve(p);
                        r.load();
                        r.start(0);
                        EXPECT_TRUE(r.play_until([&] { return r.stats.reads.load() >= 7; }, ms(20000)));
                        EXPECT_LE(r.devices(), orgb::kMaxControllers);
                        // Once it is over, the devices there now are lit.
                        const double calm = r.stats.now() + 0.5;
                        EXPECT_TRUE(r.play_until(
                            [&] { return r.stats.wrote_to(1) && !r.stats.writes_since(calm).empty(); }, ms(5000)))
                            << "nothing is lit after the renames";
                        r.release();
                    }});
    for (bool grow : {true, false}) {
        rows.push_back({grow ? "zone_grown_between_reads" : "zone_shrunk_between_reads", [grow](row_t& r) {
                            const uint32_t before = grow ? 10 : 20, after = grow ? 20 : 10;
                            constexpr double kChange = 1.0;
                            plan_t p;
                            // The plan sends no notice: the blocks simply come out different once
                            // the row is a second old, and the runtime has to find that out by
                            // itself.
                            p.live = true;
                            p.devices = [=](int, double at) {
                                return std::vector<orgb_server::Device>{
                                    device("Strip", {at < kChange ? before : after})};
                            };
                            r.serve(p);
                            r.load();
                            r.start(0);
                            // Followed within a few seconds, announced or not.
                            const auto followed = [&] {
                                // What proves the new size depends on the message. A write of the
                                // whole device has to carry exactly the new number, and a zone
                                // write may carry fewer after a shrink. A single LED proves only
                                // growth: index 10 or above does not exist in a zone of 10.
                                for (const auto& w : r.stats.writes_since(kChange)) {
                                    if (w.id == 1050 && w.n == after) return true;
                                    if (w.id == 1051 && (grow ? w.n == after : w.n <= after)) return true;
                                    if (w.id == 1052 && grow && w.n >= before) return true;
                                }
                                return false;
                            };
                            EXPECT_TRUE(r.play_until(followed, ms(10000))) << "the zone's new size was not followed";
                            r.release();
                        }});
    }
    return rows;
}

// The test server's head personality (protocol 6) with a hostile option: the
// game plays, then one colour must reach the server.
void game_against_head(row_t& r, const std::vector<std::string>& options, bool lit) {
    // `lit` says whether the option lets colours through. Without it any start is accepted, and
    // the final colour is not looked for.
    const uint16_t port = r.serve_real("head", options);
    r.load();
    r.start(lit ? 0 : -1);
    r.play(60);
    if (lit) {
        // Sent only once, after the game has stopped, so that no later frame can make up for a
        // lost one. The server is then read by its port, apart from the runtime.
        r.game("LFX_Light", [&] { return r.api().Light(kAllLights, 0xFF123456); });
        r.game("LFX_Update", [&] { return r.api().Update(); });
        const auto shown = [&] {
            std::vector<orgb::controller_t> controllers;
            if (!read_back(port, controllers)) return false;
            for (const auto& c : controllers)
                for (const auto& colour : c.colors)
                    if (colour.red == 0x12 && colour.green == 0x34 && colour.blue == 0x56) return true;
            return false;
        };
        EXPECT_TRUE(eventually(shown, ms(5000))) << "the game's last colour never reached the server";
    }
    r.release();
}

// ---- starts that the peer breaks ----

using script_t = std::function<void(peer_conn&, int)>;

// The peer's fault ends the start: the game starts with no devices (the
// sender keeps trying), and release ends.
void start_without_devices(row_t& r, script_t script) {
    r.serve_script(std::move(script));
    r.load();
    r.start(0);
    // 9 is a value the call would not give, so the 0 expected below has to come from the call
    // itself. Its status is 3, no devices, although the start succeeded.
    uint32_t n = 9;
    EXPECT_EQ(r.game("LFX_GetNumDevices", [&] { return r.api().GetNumDevices(&n); }), 3u);
    EXPECT_EQ(n, 0u);
    r.release();
}

// Answers the first request with `reply`, then stays a while.
script_t replies_at_once(bytes reply) {
    return [reply](peer_conn& c, int) {
        // Reads up to the COUNT request, since the version, name and count requests arrive
        // together.
        c.until(0);
        c.send(reply);
        // Holds the connection open for longer than the start's budget of 0.4 s, so that the start
        // meets the bad reply and not a close.
        std::this_thread::sleep_for(ms(700));
    };
}

// Answers version 4 and a count of `count`, then `reply` to the data
// request, then stays a while.
script_t after_count(uint32_t count, std::function<void(peer_conn&)> reply) {
    return [count, reply](peer_conn& c, int) {
        if (!c.until(0)) return;  // version, name, count arrive together
        c.send(packet(0, 40, u32(4)));
        c.send(packet(0, 0, u32(count)));
        // False when the runtime gave up before it asked for a block; the bad reply is then not
        // sent.
        if (c.until(1)) reply(c);
        std::this_thread::sleep_for(ms(700));
    };
}

std::vector<table_row> broken_start_rows() {
    const std::vector<std::pair<const char*, script_t>> starts = {
        {"broken_start_wrong_magic", replies_at_once(packet(0, 40, u32(4), "XRGB"))},
        {"broken_start_size_4294967295",
         [](peer_conn& c, int n) {
             bytes huge = packet(0, 40, {});
             std::fill(huge.begin() + 12, huge.end(), 0xFF);
             replies_at_once(huge)(c, n);
         }},
        {"broken_start_closed_mid_packet",
         [](peer_conn& c, int) {
             c.until(0);
             bytes b = packet(0, 40, u32(4));
             // 18 of the 20 bytes: the whole header and half of its payload. The script then
             // returns, which closes the connection.
             b.resize(18);
             c.send(b);
         }},
        {"broken_start_a_reply_nobody_asked_for", replies_at_once(packet(0, 1050, u32(4)))},
        {"broken_start_a_count_of_2_bytes",
         [](peer_conn& c, int n) {
             bytes short_count = packet(0, 40, u32(4));
             const bytes two_bytes = packet(0, 0, {1, 0});
             short_count.insert(short_count.end(), two_bytes.begin(), two_bytes.end());
             replies_at_once(short_count)(c, n);
         }},
        {"broken_start_notices_without_end",
         [](peer_conn& c, int) {
             c.until(0);
             const bytes notice = packet(0, 100, {});
             // Twice the start's budget, so that the notices outlast it. The loop ends earlier
             // when the runtime closes the connection and the send fails.
             const auto until = steady::now() + ms(800);
             while (steady::now() < until && c.send(notice)) {
             }
         }},
        {"broken_start_truncated_block_then_closed", after_count(1,
                                                                 [](peer_conn& c) {
                                                                     bytes b = packet(0, 1, recorded_block());
                                                                     b.resize(b.size() / 2);
                                                                     c.send(b);
                                                                 })},
        {"broken_start_colours_fewer_than_leds", after_count(1,
                                                             [](peer_conn& c) {
                                                                 const bytes good = recorded_block();
                                                                 // Drops the last colour and lowers the count to 15.
                                                                 // The count stands before the 15 colours that are
                                                                 // left, 4 x 15 + 2 = 62 bytes from the end.
                                                                 bytes fewer(good.begin(), good.end() - 4);
                                                                 fewer[fewer.size() - 4 * 15 - 2] = 15;
                                                                 // The block's own size is written anew, so that the
                                                                 // colour count is the only thing that disagrees.
                                                                 std::copy_n(u32(uint32_t(fewer.size())).begin(), 4,
                                                                             fewer.begin());
                                                                 c.send(packet(0, 1, fewer));
                                                             })},
        {"broken_start_mode_count_overrunning", after_count(1,
                                                            [](peer_conn& c) {
                                                                bytes b = recorded_block();
                                                                b[mode_count_offset(b)] = 0xFF;
                                                                b[mode_count_offset(b) + 1] = 0xFF;
                                                                c.send(packet(0, 1, b));
                                                            })},
        {"broken_start_block_of_another_device",
         after_count(1, [](peer_conn& c) { c.send(packet(3, 1, recorded_block())); })},
        {"broken_start_count_4294967295_then_silence", after_count(0xFFFFFFFF, [](peer_conn&) {})},
    };
    std::vector<table_row> rows;
    for (const auto& [name, script] : starts)
        rows.push_back({name, [script = script](row_t& r) { start_without_devices(r, script); }});
    return rows;
}

// The same promise against the test server's own protocol handling. The last argument is false
// where the option may keep the colour from ever being shown.
std::vector<table_row> head_rows() {
    std::vector<table_row> rows;
    rows.push_back({"head_announcing_every_ms", [](row_t& r) { game_against_head(r, {"--announce-ms", "1"}, true); }});
    rows.push_back({"head_closing_every_connection_after_200_ms", [](row_t& r) {
                        game_against_head(r, {"--close-after-ms", "200"}, false);
                    }});
    rows.push_back({"head_silent", [](row_t& r) { game_against_head(r, {"--silent"}, false); }});
    rows.push_back({"head_replying_300_ms_late", [](row_t& r) {
                        game_against_head(r, {"--reply-delay-ms", "300"}, false);
                    }});
    rows.push_back({"head_holding_every_second_write", [](row_t& r) {
                        game_against_head(r, {"--stuck-writes", "1"}, true);
                    }});
    // Two frames back to back once the start has settled: the first is
    // acknowledged only after the controller counts as deaf (as when the
    // sender reads the ACK that late), the second is held until the next
    // write. Only a resend shows the second.
    rows.push_back({"head_holding_the_second_write_after_a_late_ack", [](row_t& r) {
                        const uint16_t port = r.serve_real("head", {"--stuck-writes", "1", "--ack-delay-ms", "600"});
                        r.load();
                        r.start(0);
                        // Long enough for the start's own writes to be acknowledged, even at 600
                        // ms each, before the two frames go out.
                        std::this_thread::sleep_for(ms(2000));
                        for (const uint32_t colour : {0xFF654321u, 0xFF123456u}) {
                            r.game("LFX_Light", [&] { return r.api().Light(kAllLights, colour); });
                            r.game("LFX_Update", [&] { return r.api().Update(); });
                            std::this_thread::sleep_for(ms(5));
                        }
                        const auto shown = [&] {
                            std::vector<orgb::controller_t> controllers;
                            if (!read_back(port, controllers) || controllers.empty()) return false;
                            // Every LED has to show the second colour; one that still has the
                            // first, or any other, makes the look fail and be repeated.
                            for (const auto& colour : controllers[0].colors)
                                if (colour.red != 0x12 || colour.green != 0x34 || colour.blue != 0x56) return false;
                            return true;
                        };
                        EXPECT_TRUE(eventually(shown, ms(5000))) << "the keyboard never showed the last frame";
                        r.release();
                    }});
    return rows;
}

// ---- the game's pace ----

std::vector<std::string> thread_ids() {
    std::vector<std::string> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ids.push_back(e->d_name);
        closedir(d);
    }
    return ids;
}

// How often a thread of this process has blocked: each time it then wakes.
long blocks_of(const std::string& thread) {
    std::ifstream status("/proc/self/task/" + thread + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
    return -1;
}

// Starts the runtime; the thread it started (its sender), or "" when not one.
std::string start_and_find_sender(row_t& r) {
    // The sender is found as the thread that is there after the start and was not there before it.
    // The fake servers must already be running, or their threads would count as new.
    const std::vector<std::string> before = thread_ids();
    r.start(0);
    std::vector<std::string> added;
    for (const auto& id : thread_ids())
        if (std::find(before.begin(), before.end(), id) == before.end()) added.push_back(id);
    EXPECT_EQ(added.size(), 1u) << "the runtime starts one thread";
    return added.size() == 1 ? added[0] : std::string();
}

// A part of a game: LFX_Light + LFX_Update `hz` times a second for
// `seconds`, the colour new on one call in `every` (0: never; `hz` 0: no
// calls at all).
struct phase_t {
    double hz;
    int every;
    double seconds;
};
struct phase_seen {
    int changes = 0;
    int writes = 0;  // colour writes that reached the fake peer meanwhile
    long wakes = 0;  // of the sender
};

std::vector<phase_seen> play_phases(row_t& r, const std::string& sender, const std::vector<phase_t>& phases) {
    std::vector<phase_seen> seen;
    uint32_t colour = 0xFF000001;
    for (const phase_t& phase : phases) {
        phase_seen p;
        // The log of writes and the sender's count of blocks both run on through the row, so each
        // phase notes where it begins and takes the difference at its end.
        const double from = r.stats.now();
        const long blocked = blocks_of(sender);
        const auto start = steady::now();
        const auto until =
            start + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(phase.seconds));
        for (int call = 0; steady::now() < until; ++call) {
            if (phase.hz <= 0) {
                // A phase without calls simply sleeps to its end; the wakes counted in it are the
                // sender's alone.
                std::this_thread::sleep_until(until);
                break;
            }
            // `every` counts calls and not time: 12 at 240 Hz is one change each 50 ms. Call 0 of
            // a phase changes the colour too, unless `every` is 0.
            if (phase.every > 0 && call % phase.every == 0) {
                // The colour carries on from phase to phase, so that the first change of a phase
                // is new to the runtime. The mask keeps it to 24 bits below the full alpha.
                colour = 0xFF000000u | ((colour + 0x010307) & 0xFFFFFF);
                ++p.changes;
            }
            r.game("LFX_Light", [&] { return r.api().Light(kAllLights, colour); });
            r.game("LFX_Update", [&] { return r.api().Update(); });
            // Sleeps until a time counted from the phase's start, so that the time spent in the
            // calls does not add up. At 240 Hz, call 24 is due at 100 ms, however long the ones
            // before it took.
            std::this_thread::sleep_until(start + std::chrono::duration_cast<steady::duration>(
                                                      std::chrono::duration<double>((call + 1) / phase.hz)));
        }
        const double to = r.stats.now();
        for (const auto& w : r.stats.writes_since(from)) p.writes += w.at < to;
        p.wakes = blocks_of(sender) - blocked;
        seen.push_back(p);
    }
    return seen;
}

// The sender follows the game's pace, whatever it does: every phase's
// changes reach the peer (at least half of them: the slower pace the sender
// once kept let through a quarter or less), and the sender wakes about once
// a change (at most twice, three times a second for its own errands, and its
// three looks for a frame that does not come).
void expect_followed(const std::vector<phase_t>& phases, const std::vector<phase_seen>& seen) {
    // One second at 240 changes needs at least 120 writes and allows 2 x 240 + 3 + 3 = 486 wakes.
    // A phase of 3 s without changes allows 12.
    for (size_t n = 0; n < phases.size(); ++n) {
        std::printf("phase %zu: %d changes, %d writes, %ld wakes\n", n, seen[n].changes, seen[n].writes, seen[n].wakes);
        EXPECT_GE(seen[n].writes * 2, seen[n].changes) << "phase " << n << ": too few changes reached the peer";
        EXPECT_LE(seen[n].wakes, 2 * seen[n].changes + 3 * phases[n].seconds + 3) << "phase " << n;
    }
}
void game_at_paces(row_t& r, const std::vector<phase_t>& phases, const char* runtime = "") {
    r.serve(good());
    r.load(runtime);
    const std::string sender = start_and_find_sender(r);
    const std::vector<phase_seen> seen = play_phases(r, sender, phases);
    // The sender's wakes are read while the session is still alive; its thread ends with the
    // release.
    r.release();
    expect_followed(phases, seen);
}

// Frames stamped by a game thread whose processor's counter is `ms_off`
// off the sender's (every other frame, with `alternate`).
void game_on_disagreeing_counters(row_t& r, double ms_off, bool alternate) {
    const uint64_t t0 = orgb::read_ticks();
    const auto c0 = steady::now();
    std::this_thread::sleep_for(ms(20));
    // The counter's rate is measured over 20 ms and used to turn milliseconds into ticks. At
    // 3,000,000 ticks a millisecond, 50 ms become 150,000,000; a negative `ms_off` puts the game
    // behind the sender.
    const double ticks_per_ms =
        double(orgb::read_ticks() - t0) / std::chrono::duration<double, std::milli>(steady::now() - c0).count();
    r.serve(good());
    // The skew function is looked up in this build of the runtime and checked for null before it
    // is used.
    r.load(hooked_runtime_path());
    using skew_fn = void (*)(int64_t, uint32_t);
    const auto skew = r.entry<skew_fn>("LFXB_SkewGameTicks");
    ASSERT_NE(skew, nullptr);
    // Set before the start, so that the first frame is already stamped with the offset.
    skew(int64_t(ms_off * ticks_per_ms), alternate ? 1 : 0);
    const std::string sender = start_and_find_sender(r);
    const std::vector<phase_t> phases = {{240, 1, 1.5}, {60, 1, 1.5}};
    const std::vector<phase_seen> seen = play_phases(r, sender, phases);
    skew(0, 0);
    r.release();
    expect_followed(phases, seen);
}

// Head (protocol 6) whose colour writes are acknowledged late or never:
// while the game changes its colour at 60 Hz a reader sees the device follow
// (about 20 colours a second at 50 ms an ACK), and once the game has
// stopped (and the one look at the shapes after the last frame is done) the
// sender stays parked: no stream of resends.
void game_against_slow_acks(row_t& r, const std::vector<std::string>& options) {
    const uint16_t port = r.serve_real("head", options);
    r.load();
    const std::string sender = start_and_find_sender(r);
    std::atomic<bool> playing{true};
    std::atomic<int> shown{0};
    std::thread reader([&] {
        // The last colour seen. Only a change from it counts, so that a frozen device adds
        // nothing, however often it is read.
        uint8_t last[3] = {0, 0, 0};
        while (playing) {
            std::vector<orgb::controller_t> controllers;
            if (read_back(port, controllers) && !controllers.empty() && !controllers[0].colors.empty()) {
                const auto& c = controllers[0].colors[0];
                if (c.red != last[0] || c.green != last[1] || c.blue != last[2]) ++shown;
                last[0] = c.red, last[1] = c.green, last[2] = c.blue;
            }
            std::this_thread::sleep_for(ms(20));
        }
    });
    // The game plays for 3 s, then the second phase gives late acknowledgements and the last look
    // at the shapes time to pass. The sender's wakes are judged in the third phase alone.
    const std::vector<phase_seen> seen = play_phases(r, sender, {{60, 1, 3}, {0, 0, 2.5}, {0, 0, 3}});
    playing = false;
    reader.join();
    r.release();
    std::printf("%d colours seen; %ld wakes while the game stopped\n", shown.load(), seen[2].wakes);
    // About 20 colours a second for 3 s would be some 60, so 15 leaves a wide margin and still
    // catches a device that stopped following.
    EXPECT_GE(shown.load(), 15) << "the device froze";
    EXPECT_LE(seen[2].wakes, 4) << "the sender kept waking with the game stopped";
}

// Each phase is written as {calls a second, one change in so many calls, seconds}. The changes of
// pace lie between the phases, so a sender that adapts too slowly shows up in the phase after one.
std::vector<table_row> pace_rows() {
    std::vector<table_row> rows;
    rows.push_back({"game_speeding_up_from_20_to_240_hz", [](row_t& r) {
                        game_at_paces(r, {{20, 1, 1}, {240, 1, 1.5}});
                    }});
    rows.push_back({"game_speeding_up_from_60_to_240_hz", [](row_t& r) {
                        game_at_paces(r, {{60, 1, 1}, {240, 1, 1.5}});
                    }});
    rows.push_back({"game_slowing_down_from_240_to_20_hz", [](row_t& r) {
                        game_at_paces(r, {{240, 1, 1}, {20, 1, 1.5}});
                    }});
    rows.push_back({"game_at_20_hz_pausing_330_ms_then_at_144_hz", [](row_t& r) {
                        // The middle phase makes no calls at all for 330 ms, so the sender meets a
                        // pause between two paces.
                        game_at_paces(r, {{20, 1, 1}, {0, 0, 0.33}, {144, 1, 1.5}});
                    }});
    rows.push_back({"game_at_240_hz_changing_every_50_ms_then_every_frame", [](row_t& r) {
                        game_at_paces(r, {{240, 12, 1.5}, {240, 1, 1.5}});
                    }});
    rows.push_back({"game_at_60_hz_changing_every_frame_one_in_five_one_in_twenty_none_idle", [](row_t& r) {
                        // At 60 calls a second these are 60, 12, 3 and 0 changes a second, and
                        // then no calls. It separates a sender that wakes for each change from one
                        // that wakes for each call.
                        game_at_paces(r, {{60, 1, 2}, {60, 5, 2}, {60, 20, 2}, {60, 0, 2}, {0, 0, 3}});
                    }});
    rows.push_back(
        {"counters_50_ms_ahead_of_the_senders", [](row_t& r) { game_on_disagreeing_counters(r, 50, false); }});
    rows.push_back(
        {"counters_50_ms_behind_the_senders", [](row_t& r) { game_on_disagreeing_counters(r, -50, false); }});
    rows.push_back(
        {"counters_in_step_and_50_ms_behind_in_turn", [](row_t& r) { game_on_disagreeing_counters(r, -50, true); }});
    rows.push_back({"head_acknowledging_each_colour_write_50_ms_late", [](row_t& r) {
                        game_against_slow_acks(r, {"--ack-delay-ms", "50"});
                    }});
    rows.push_back(
        {"head_acknowledging_no_colour_write", [](row_t& r) { game_against_slow_acks(r, {"--no-colour-acks"}); }});
    return rows;
}

std::vector<table_row> heavy_rows() {
    std::vector<table_row> rows;
    // A Direct mode that is not active and carries 65,535 colours: taking it
    // over writes 262 KB per device.
    const auto heavy_modes = [](size_t n) {
        std::vector<orgb_server::Device> set = strips(n, 8);
        for (auto& d : set) {
            // Static goes in front, so Direct moves to index 1; that is why the colours are put
            // into modes[1].
            d.modes.insert(d.modes.begin(), mode("Static", 0, 2));
            d.modes[1].colors.assign(65535, 0x00112233);
        }
        return set;
    };
    rows.push_back({"stops_reading_after_its_replies", [=](row_t& r) {
                        // 25 devices at 262 KB each are about 6.5 MB to write when the runtime
                        // takes them all over.
                        plan_t p = good(heavy_modes(25));
                        p.receive_buffer = 4096;
                        p.tick = [](session_t& s) {
                            // Stops reading once the last block has been asked for, so that what
                            // the runtime writes after that piles up in the sockets.
                            if (s.served) s.misbehave(), s.reading = false;
                        };
                        game_against(r, p, -1, 30, true);
                    }});
    rows.push_back({"slow_reader_at_start", [=](row_t& r) {
                        plan_t p = good(heavy_modes(25));
                        p.receive_buffer = 4096;
                        // At 64 KiB per 20 ms the 6.5 MB take about two seconds, far longer than
                        // the start's own budget of 0.4 s.
                        p.drain_bytes = 64 * 1024;
                        p.drain_ms = 20;
                        game_against(r, p, -1, 30);
                    }});
    rows.push_back({"slow_drain_during_release", [](row_t& r) {
                        // Eight 65,535-LED devices, from the first re-read on, on a
                        // server that drains 64 KiB per 30 ms.
                        plan_t p = growing(strips(8, 65535));
                        // One frame for all eight devices is about 2.1 MB. At 64 KiB per 30 ms it
                        // drains in close to a second, as long as LFX_Release may take in all.
                        p.receive_buffer = 4096;
                        p.drain_bytes = 64 * 1024;
                        p.drain_ms = 30;
                        p.tick = once_served(0.1, [](session_t& s) { s.send(packet(0, 100, {})); });
                        r.serve(p);
                        r.load();
                        r.start(0);
                        // The second read brings the large set. Without this wait the frames and
                        // the release could meet the small set only.
                        EXPECT_TRUE(eventually([&] { return r.stats.reads.load() >= 2; }, ms(5000)));
                        r.play(30, ms(2));
                        r.release();
                    }});
    // A re-read full of empty zones: past the zone cap (65,535 per
    // controller, 16 MiB in all), and at the caps (1,024 per controller, 128
    // controllers). What the runtime holds stays within a few times the caps.
    for (bool at_cap : {false, true}) {
        rows.push_back(
            {at_cap ? "empty_zones_at_the_caps_in_a_re_read" : "empty_zones_16_mib_in_a_re_read", [at_cap](row_t& r) {
                 const size_t zones = at_cap ? orgb::kMaxZones : 65535;
                 // Takes a block as 27 bytes a zone and 128 more, and uses as many controllers as
                 // the total cap holds: 16 MiB over 1,769,573 bytes makes 9. With the zones at
                 // their cap, the number of controllers is at its cap instead.
                 const size_t n = at_cap ? orgb::kMaxControllers : orgb::kMaxTotalBlockBytes / (zones * 27 + 128);
                 std::vector<orgb_server::Device> set;
                 for (size_t i = 0; i < n; ++i) {
                     orgb_server::Device d = device("Empty " + std::to_string(i), std::vector<uint32_t>(zones, 0));
                     for (auto& z : d.zones) z.name.clear();
                     // One LED in the last zone, so that the controller is not empty as a whole
                     // and the zones before it have to be read to reach it.
                     d.zones.back().leds_count = 1;
                     d.led_names = {""}, d.led_values = {0}, d.colors = {0};
                     set.push_back(d);
                 }
                 plan_t p = growing(std::move(set));
                 p.version = 5;
                 p.tick = once_served(0.2, [](session_t& s) { s.send(packet(0, 100, {})); });
                 r.serve(p);  // encodes every block now, before the count starts
                 r.load();
                 const size_t before = r.heap_peak_from_now();
                 r.start(0);
                 ASSERT_TRUE(eventually([&] { return r.stats.reads.load() >= 2; }, ms(5000)));
                 r.play(120);
                 // The heap is that of the whole process, so the fake server's work during the row
                 // is in the figure as well. The blocks encoded by serve() are not, as they were
                 // there before the count began.
                 const double held_mb = double(r.heap_peak() - before) / 1e6;
                 std::printf("heap held around the re-read: up to %.1f MB\n", held_mb);
                 // What the model holds is capped, not only the bytes read.
                 EXPECT_LE(held_mb, 3.0 * orgb::kMaxTotalBlockBytes / 1e6);
                 r.release();
             }});
    }
    return rows;
}

std::vector<table_row> loader_rows() {
    std::vector<table_row> rows;
    rows.push_back({"two_threads_starting_and_stopping_at_once", [](row_t& r) {
                        r.serve(good(strips(2, 16)));
                        r.load();
                        runtime_api& api = r.api();
                        for (int round = 0; round < 10; ++round) {
                            // 9 is none of the statuses the calls should return, so a value that
                            // was never set would fail the checks.
                            uint32_t first = 9, second = 9;
                            const auto at_once = [&](const char* what, void_fn entry) {
                                std::atomic<int> ready{0};
                                const auto one = [&](uint32_t& out) {
                                    ++ready;
                                    // Each thread spins until the other is there too, so that the
                                    // two calls begin as close together as possible.
                                    while (ready < 2) {
                                    }
                                    out = r.call(what, kStartBound, [&] { return entry(); });
                                };
                                std::thread other([&] { one(second); });
                                one(first);
                                other.join();
                            };
                            // The second start finds the runtime running or starting and has to
                            // report success too; both threads see 0.
                            at_once("LFX_Initialize", api.Initialize);
                            EXPECT_EQ(first, 0u);
                            EXPECT_EQ(second, 0u);
                            r.play(4, ms(1));
                            at_once("LFX_Release", api.Release);
                            EXPECT_EQ(std::min(first, second), 0u) << "one of the releases stops the lights";
                            EXPECT_EQ(std::max(first, second), 2u) << "the other finds them stopped";
                        }
                    }});
    rows.push_back({"start_and_stop_50_times", [](row_t& r) {
                        r.serve(good(strips(2, 16)));
                        r.load();
                        // Repeated in one process with the library kept loaded, so that state left
                        // over from one session would meet the next. The counts taken around the
                        // row show threads or descriptors lost in any round.
                        for (int round = 0; round < 50; ++round) {
                            r.start(0);
                            r.play(2, ms(1));
                            r.release();
                        }
                    }});
    rows.push_back({"settings_file_that_is_a_fifo", [](row_t& r) {
                        // Nobody writes to the fifo, so that a plain open for reading would wait
                        // for ever and the start would never return.
                        ASSERT_EQ(mkfifo(lfxb_test::join(r.folder(), "lightfx-openrgb.ini").c_str(), 0600), 0);
                        game_against(r, good(), 0);
                    }});
    rows.push_back({"loaded_by_a_relative_path_then_chdir", [](row_t& r) {
                        // The runtime's own folder names the good server; the folder
                        // the game moves to names one where nothing listens.
                        const uint16_t port = r.serve(good());
                        // serve() has just named the server in the environment. That is taken
                        // back, so that only a settings file can lead to it.
                        r.name_server(std::nullopt);
                        write_text(lfxb_test::join(r.folder(), "lightfx-openrgb.ini"),
                                   "server = 127.0.0.1:" + std::to_string(port) + "\n");
                        const std::string elsewhere = lfxb_test::join(r.folder(), "elsewhere");
                        ASSERT_TRUE(lfxb_test::make_dir(elsewhere));
                        write_text(lfxb_test::join(elsewhere, "lightfx-openrgb.ini"), "server = 127.0.0.1:1\n");
                        char was[PATH_MAX];
                        ASSERT_NE(getcwd(was, sizeof was), nullptr);
                        ASSERT_EQ(chdir(r.folder().c_str()), 0);
                        r.load("./" + lfxb_test::runtime_file_name());
                        // The move comes after the load and before the start. The result is only
                        // noted here, and checked once the process is back in its old folder.
                        const bool moved = chdir(elsewhere.c_str()) == 0;
                        r.start(0);
                        r.play(8);
                        r.release();
                        ASSERT_EQ(chdir(was), 0);
                        EXPECT_TRUE(moved);
                        lfxb_test::remove_file(lfxb_test::join(elsewhere, "lightfx-openrgb.ini"));
                    }});
    rows.push_back({"address_with_a_leading_zero", [](row_t& r) {
                        // 127.0.0.010 must not be read as octal, which is 127.0.0.8.
                        const uint16_t port = r.serve(good());
                        const uint16_t octal = r.serve(good(), "127.0.0.8");
                        write_text(lfxb_test::join(r.folder(), "lightfx-openrgb.ini"),
                                   "server = 127.0.0.1:" + std::to_string(port) + "\n");
                        // Names the port of the second server. Read as octal, 010 is 8, which
                        // would lead straight to that server on 127.0.0.8.
                        r.name_server("127.0.0.010:" + std::to_string(octal));
                        r.load();
                        r.start(0);
                        r.release();
                        EXPECT_EQ(r.connections(1), 0) << "127.0.0.010 was read as 127.0.0.8";
                        EXPECT_GE(r.connections(0), 1) << "the unusable address did not fall through to the file's";
                    }});
    rows.push_back({"address_of_bad_brackets", [](row_t& r) {
                        const uint16_t port = r.serve(good());
                        write_text(lfxb_test::join(r.folder(), "lightfx-openrgb.ini"),
                                   "server = 127.0.0.1:" + std::to_string(port) + "\n");
                        // Has the brackets of an IPv6 address but no such address inside them. The
                        // settings file names a good server meanwhile.
                        r.name_server("[a:b]:1");
                        r.load();
                        r.start(0);
                        r.release();
                    }});
    rows.push_back({"caller_with_a_64_kib_stack", [](row_t& r) {
                        r.serve(good(strips(2, 16)));
                        r.load();
                        // Below the stack, 1 MiB that nobody may touch: what overruns
                        // the stack faults instead of landing on whatever lies there.
                        constexpr size_t kStack = 64 * 1024, kBelow = 1 << 20;
                        void* region = mmap(nullptr, kBelow + kStack, PROT_NONE,
                                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
                        ASSERT_NE(region, MAP_FAILED);
                        // Stacks grow downwards, so the lowest address of this one lies directly
                        // above the closed megabyte, and the first step past it faults.
                        char* stack = static_cast<char*>(region) + kBelow;
                        ASSERT_EQ(mprotect(stack, kStack, PROT_READ | PROT_WRITE), 0);
                        pthread_attr_t attributes;
                        pthread_attr_init(&attributes);
                        // With pthread_attr_setstack the memory stays the caller's: it has to live
                        // until the join, and is unmapped below only after that.
                        ASSERT_EQ(pthread_attr_setstack(&attributes, stack, kStack), 0);
                        pthread_t caller;
                        ASSERT_EQ(pthread_create(
                                      &caller, &attributes,
                                      [](void* row) -> void* {
                                          auto& rr = *static_cast<row_t*>(row);
                                          rr.start(0);
                                          rr.play(8, ms(1));
                                          rr.release();
                                          return nullptr;
                                      },
                                      &r),
                                  0);
                        pthread_join(caller, nullptr);
                        pthread_attr_destroy(&attributes);
                        munmap(region, kBelow + kStack);
                    }});
    rows.push_back(
        {"zones_times_settings_lines", [](row_t& r) {
             // Controllers at the zone cap, each zone one LED, as many as
             // one read may hold, and every placement line the settings may hold.
             const orgb_server::Device one = device("Dev 0", std::vector<uint32_t>(orgb::kMaxZones, 1));
             const bytes block = orgb_server::controller_block(one, 4);
             orgb::controller_t decoded;
             ASSERT_TRUE(orgb::decode_controller(block.data(), block.size(), 4, decoded));
             // held_bytes gives what one decoded controller costs in memory. As many are used as
             // the cap on held bytes allows, but no more than the cap on controllers.
             const size_t n = std::min<size_t>(orgb::kMaxControllers, orgb::kMaxHeldBytes / orgb::held_bytes(decoded));
             std::printf("%zu controllers of %zu zones\n", n, orgb::kMaxZones);
             std::vector<orgb_server::Device> set;
             for (uint32_t i = 0; i < n; ++i)
                 set.push_back(device("Dev " + std::to_string(i), std::vector<uint32_t>(orgb::kMaxZones, 1)));
             std::string ini = "[placement]\n";
             // The device number goes round while the zone number keeps counting, so the lines are
             // spread over the devices and each names another zone. The work is then zones times
             // lines, which has to fit the start's bound.
             for (uint32_t k = 0; k < orgb::kMaxAssignments; ++k)
                 ini += "Dev " + std::to_string(k % orgb::kMaxControllers) + " / Zone " + std::to_string(k) +
                        " = front lower left, rear upper right\n";
             write_text(lfxb_test::join(r.folder(), "lightfx-openrgb.ini"), ini);
             game_against(r, good(set), 0, 20);
         }});
    rows.push_back({"unloaded_without_release_while_idle", [](row_t& r) {
                        r.serve(good(strips(2, 16)));
                        r.load();
                        r.start(0);
                        r.play(8);
                        // Gives the sender time to finish its work and park, so that the unload
                        // meets it while it waits.
                        std::this_thread::sleep_for(ms(300));
                        r.unload();
                        r.come_back_and_release();
                    }});
    rows.push_back({"unloaded_without_release_while_reconnecting", [](row_t& r) {
                        plan_t p = good(strips(2, 16));
                        // The first connection ends soon; the next ones never answer.
                        p.tick = [](session_t& s) {
                            if (s.connection == 1 && s.since_served() > 0.2) s.closed = true;
                            // The mark here says that the reconnection has arrived; from then on
                            // it is never answered, so the unload falls into the runtime's wait.
                            if (s.connection > 1) s.misbehave(), s.answering = false;
                        };
                        r.serve(p);
                        r.load();
                        r.start(0);
                        ASSERT_TRUE(eventually([&] { return r.stats.misbehaving.load(); }, ms(5000)));
                        r.unload();
                        r.come_back_and_release();
                    }});
    rows.push_back({"unloaded_without_release_while_busy", [](row_t& r) {
                        plan_t p = good(strips(8, 10000));
                        p.receive_buffer = 4096;
                        p.drain_bytes = 64 * 1024;
                        p.drain_ms = 20;
                        r.serve(p);
                        r.load();
                        r.start(0);
                        // A frame is about 320 KB and takes some 100 ms to drain at this rate,
                        // while 30 frames come a millisecond apart. The sender is therefore still
                        // writing when the library is unloaded.
                        r.play(30, ms(1));
                        r.unload();
                        r.come_back_and_release();
                    }});
    return rows;
}

// Runs while the tests are registered, before the first row. The functions it calls should stay
// cheap; large sets are built inside the rows' bodies, when they run.
std::vector<table_row> all_rows() {
    std::vector<table_row> rows;
    for (auto part : {caps_rows, shape_rows, protocol_rows, broken_start_rows, mid_game_rows, head_rows, pace_rows,
                      heavy_rows, loader_rows})
        for (auto& row : part()) rows.push_back(std::move(row));
    return rows;
}

// GoogleTest finds this by argument type when it prints the parameter; without it, a failure would
// show the bytes of the structure.
void PrintTo(const table_row& row, std::ostream* out) { *out << row.name; }

class OpenRgbHostileTable : public ::testing::TestWithParam<table_row> {};

TEST_P(OpenRgbHostileTable, Holds) {
    // The watchdog starts before the counts are taken, so that its own thread is in both of them.
    watchdog_t dog;
    const int threads = threads_now(), descriptors = descriptors_now();
    {
        row_t r(dog);
        // A failed ASSERT in a body returns from the body only, and r's destructor at the end of
        // this block still stops the servers and unloads the runtime before anything is compared.
        GetParam().body(r);
        r.print_worst();
    }
    // Threads and descriptors may go a little after the unload, so both are given time to match at
    // the same moment. The two checks after it then say which of them did not.
    EXPECT_TRUE(eventually([&] { return threads_now() == threads && descriptors_now() == descriptors; }, kSettle));
    EXPECT_EQ(threads_now(), threads) << "threads left behind";
    EXPECT_EQ(descriptors_now(), descriptors) << "descriptors left open";
}

// The row's name becomes part of the test's name, so names have to be unique and may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, OpenRgbHostileTable, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<table_row>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace lfxb_test
