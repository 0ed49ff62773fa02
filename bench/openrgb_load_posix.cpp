// The OpenRGB runtime under load, natively, through the bridge against the
// test server (1.0rc3 personality) with devices this program writes in a
// temporary folder of its own (removed at exit):
// - the worst game-thread LFX_Light + LFX_Update over 5 s at 1 kHz against
//   128 controllers (12,000 LEDs in all, and 640,000), quiet, announcing
//   DEVICE_LIST_UPDATED three times a second, and closing every connection
//   1 s after it opened;
// - the bytes a one-light change sends (counted by a relay between the
//   runtime and the server) against the fewest the protocol allows for the
//   LEDs that changed;
// - the sender's CPU time at 240 Hz for 128 controllers and for 10,000 LEDs
//   against a minimal sender that sends one UPDATELEDS per controller a frame;
// - the longest LFX_Light + LFX_Update of 1 to 8 game threads calling in
//   tight loops, where each waits for the others at the game lock.
//   openrgb_load [worst|bytes|cpu|threads]...   (all four by default)
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_host.h"
#include "bridge_calls.h"
#include "samples.h"

namespace {

using bench::at_fraction;
using bench::clock_type;
using bench::kAllLights;
using bench::micros;

// Runs each chosen measurement as a cycle: write a devices file, start a test server on it, name
// its port (or a relay's) in the environment, initialise the bridge, drive frames, release, stop
// the server. This one set of bridge calls is shared by all four measurements, and main fills it
// before any of them runs. A single server_pid likewise holds the current server, so one server
// must be stopped before the next is started. The relays and the minimal sender run on threads of
// their own and hand their figures back through atomics.
bench::bridge_calls lfx;

// ---- The temporary folder and the devices files in it.

std::string temp_folder;

// Emptying temp_folder at the end makes a second call do nothing. It unlinks plain files and does
// not descend into subfolders, and rmdir succeeds on an empty folder only.
void remove_temp_folder() {
    if (temp_folder.empty()) return;
    if (DIR* dir = opendir(temp_folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                unlink((temp_folder + "/" + entry->d_name).c_str());
        closedir(dir);
    }
    rmdir(temp_folder.c_str());
    temp_folder.clear();
}

struct zone_shape {
    const char* name;
    int type;  // 1 linear, 2 matrix
    unsigned leds, rows, columns;
};

// `count` controllers of the given zones, in the server's devices schema.
std::string write_devices(const char* file, const char* name, int type, unsigned count,
                          const std::vector<zone_shape>& zones) {
    // A file of the same name is overwritten: worst() writes big.json once per size, after the
    // servers that read the earlier one have been stopped.
    const std::string path = temp_folder + "/" + file;
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) std::abort();
    std::fprintf(out, "{\"devices\": [\n");
    for (unsigned d = 0; d < count; ++d) {
        std::fprintf(out,
                     "%s{\"name\": \"%s %u\", \"type\": %d, \"vendor\": \"Bench\", \"serial\": \"B-%u\", "
                     "\"location\": \"loopback %u\", \"modes\": [{\"name\": \"Direct\", \"flags\": 32, "
                     "\"color_mode\": 1}], \"controller_flags\": 1, \"zones\": [",
                     d == 0 ? "" : ",\n", name, d, type, d, d);
        // Counts the LEDs of the zones written so far. For the 6 x 18 keyboard, the map cell at
        // row 2, column 3 is 0 + 2 * 18 + 3 = 39.
        unsigned leds = 0;
        for (std::size_t z = 0; z < zones.size(); ++z) {
            const zone_shape& shape = zones[z];
            std::fprintf(out,
                         "%s{\"name\": \"%s\", \"type\": %d, \"leds_min\": %u, \"leds_max\": %u, \"leds_count\": %u",
                         z == 0 ? "" : ", ", shape.name, shape.type, shape.leds, shape.leds, shape.leds);
            // A zone with rows 0 gets no matrix. For one that has it, rows times columns should
            // equal leds, as in 6 x 18 = 108.
            if (shape.rows > 0) {
                std::fprintf(out, ", \"matrix\": {\"rows\": %u, \"columns\": %u, \"map\": [", shape.rows,
                             shape.columns);
                for (unsigned r = 0; r < shape.rows; ++r) {
                    std::fprintf(out, "%s[", r == 0 ? "" : ", ");
                    for (unsigned c = 0; c < shape.columns; ++c)
                        std::fprintf(out, "%s%u", c == 0 ? "" : ", ", leds + r * shape.columns + c);
                    std::fprintf(out, "]");
                }
                std::fprintf(out, "]}");
            }
            std::fprintf(out, "}");
            leds += shape.leds;
        }
        std::fprintf(out, "], \"led_names\": [");
        // Names run through the whole device, so their number is the sum of the zones' LED counts.
        for (unsigned i = 0; i < leds; ++i) std::fprintf(out, "%s\"LED %u\"", i == 0 ? "" : ",", i);
        std::fprintf(out, "]}");
    }
    std::fprintf(out, "\n]}\n");
    std::fclose(out);
    return path;
}

// ---- The test server.

pid_t server_pid = -1;

// Waits until the child has ended, which also reaps it. Resetting the pid turns later calls into
// no-ops, so a measurement, the exit handler and a round without a server can each call this
// freely.
void stop_server() {
    if (server_pid <= 0) return;
    kill(server_pid, SIGTERM);
    waitpid(server_pid, nullptr, 0);
    server_pid = -1;
}

// Starts the server and reads its "listening 127.0.0.1:<port>" line.
uint16_t start_server(const std::string& devices, std::vector<std::string> extra) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    std::vector<std::string> args = {LFXB_OPENRGB_TEST_SERVER, "--personality", "1.0rc3", "--devices", devices};
    args.insert(args.end(), extra.begin(), extra.end());
    // Overwrites the previous pid, hence the need for stop_server() before a second start.
    server_pid = fork();
    if (server_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        std::vector<char*> argv;
        // execv takes pointers to mutable characters. They point into the strings of args, which
        // must stay unchanged until the call.
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached when execv fails. _exit skips the exit handlers inherited from the parent, which
        // would otherwise remove the temporary folder while the parent still uses it.
        _exit(127);
    }
    // While the parent held this write end open, the read loop below would never see end of file
    // from a child that died before printing its line.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const auto colon = line.rfind(':');
    if (colon == std::string::npos) {
        std::fprintf(stderr, "openrgb_load: the test server did not start\n");
        std::exit(1);
    }
    return static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
}

// ---- A relay between the runtime and the server that counts what the runtime sends.

struct relay_t {
    int listener = -1;
    // port is the relay's own, picked by the system in start(); server is the port it forwards to.
    uint16_t port = 0, server = 0;
    // A byte written to this pipe gets the thread out of a poll that has no timeout.
    int wake[2] = {-1, -1};
    std::thread thread;
    // Bytes from the runtime's side only. Atomic because the game thread reads it while the relay
    // runs.
    std::atomic<uint64_t> sent{0};
    // A thread's CPU clock is read here by the thread itself, so the relay publishes its own value
    // for side_by_side() to subtract.
    std::atomic<double> cpu_seconds{0};

    void run() {
        std::vector<std::pair<int, int>> pairs;  // runtime side, server side
        char buffer[65536];
        for (;;) {
            // Slots 0 and 1 are fixed; after them each known pair takes two, the runtime's side
            // first. Pair 0 has slots 2 and 3, pair 1 has slots 4 and 5.
            std::vector<pollfd> fds = {{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
            for (const auto& p : pairs) {
                fds.push_back({p.first, POLLIN, 0});
                fds.push_back({p.second, POLLIN, 0});
            }
            // A failed poll, for example one interrupted by a signal, is simply tried again.
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents != 0) break;
            if (fds[1].revents & POLLIN) {
                const int client = accept(listener, nullptr, nullptr);
                const int upstream = static_cast<int>(bench::connect_loopback(server));
                if (client >= 0 && upstream >= 0) {
                    pairs.emplace_back(client, upstream);
                } else {
                    if (client >= 0) close(client);
                    if (upstream >= 0) close(upstream);
                }
            }
            std::vector<std::pair<int, int>> kept;
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                bool open = true;
                for (int side = 0; side < 2 && open; ++side) {
                    if (fds[2 + 2 * i + side].revents == 0) continue;
                    const int from = side == 0 ? pairs[i].first : pairs[i].second;
                    const int to = side == 0 ? pairs[i].second : pairs[i].first;
                    const ssize_t got = recv(from, buffer, sizeof buffer, 0);
                    // A closed connection (0), a receive error (-1) and a failed send all end the
                    // pair.
                    open = got > 0 && bench::send_all(to, buffer, static_cast<std::size_t>(got));
                    // Counted after the bytes were passed on. Replies from the server are left
                    // out, as the measurement is of what the runtime sends.
                    if (open && side == 0) sent += static_cast<uint64_t>(got);
                }
                if (open) {
                    kept.push_back(pairs[i]);
                } else {
                    // Closing both ends passes a disconnect on to the other party, whichever side
                    // it came from.
                    close(pairs[i].first);
                    close(pairs[i].second);
                }
            }
            pairs.swap(kept);
            // Refreshed once per pass, so the value lags by whatever the thread has spent since
            // its last wake-up.
            cpu_seconds = bench::thread_cpu_seconds();
        }
        for (const auto& p : pairs) {
            close(p.first);
            close(p.second);
        }
    }

    void start(uint16_t server_port) {
        server = server_port;
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address has port 0, so bind picks a free one and getsockname reads it back.
        // Listening begins before the thread exists, which lets a client connect as soon as
        // start() returns.
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe(wake) != 0)
            std::abort();
        port = ntohs(address.sin_port);
        thread = std::thread([this] { run(); });
    }

    void stop() {
        // The order matters: wake the thread, join it, and only then close the descriptors it was
        // polling.
        if (write(wake[1], "x", 1) != 1) std::abort();
        thread.join();
        close(listener);
        close(wake[0]);
        close(wake[1]);
    }
};

// ---- The bridge and the server's colours.

void use_server(uint16_t port) { setenv("LFX_OPENRGB_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1); }

// The colours of one device as the server holds them (protocol 0 block: its
// last 4 x leds bytes).
std::vector<uint32_t> server_colours(uint16_t port, uint32_t device, unsigned leds) {
    // A fresh connection for each read. bytes_for() passes the server's own port here, not the
    // relay's, so this traffic stays out of the relay's count.
    const bench::socket_t s = bench::connect_loopback(port);
    uint8_t request[16] = {'O', 'R', 'G', 'B'};
    std::memcpy(request + 4, &device, 4);
    // Byte 8 starts the packet id, and 1 asks for a controller's data. The size field stays zero
    // because the request has no body.
    request[8] = 1;
    uint8_t header[16];
    // Starts as zeros and keeps that length if any step fails, so callers may index up to leds
    // either way.
    std::vector<uint32_t> colours(leds);
    if (s != bench::kNoSocket && bench::send_all(s, request, 16) && bench::receive_all(s, header, 16)) {
        uint32_t size;
        // The reply's size field is in the last four header bytes. For 108 LEDs the colours are
        // then the last 432 bytes of the block, and the size check below keeps that subtraction
        // from going under zero.
        std::memcpy(&size, header + 12, 4);
        std::vector<uint8_t> block(size);
        if (bench::receive_all(s, block.data(), size) && size >= 4 * leds)
            std::memcpy(colours.data(), block.data() + size - 4 * leds, 4 * leds);
    }
    bench::close_socket(s);
    return colours;
}

double cpu_clock(clockid_t which) {
    timespec t{};
    clock_gettime(which, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// ---- The worst game-thread call.

constexpr int kRounds = 3;

// Each range receives one value per round. Times are in microseconds except start_ms and
// release_ms.
struct worst_ranges {
    bench::range median, p999, worst, start_ms, release_ms;
    int failed_starts = 0;
};

// With no devices file, no server: the do-nothing runtime needs none.
void worst_round(worst_ranges& out, const bench::bridge_calls& bridge, const std::string& devices,
                 const std::vector<std::string>& server_args) {
    if (!devices.empty()) use_server(start_server(devices, server_args));
    const auto started = clock_type::now();
    if (bridge.initialize() != 0) ++out.failed_starts;
    out.start_ms.add(micros(clock_type::now() - started) / 1000);
    // Keeps the first second after the start out of the per-frame figures.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> us;
    const auto begin = clock_type::now();
    for (int frame = 0; frame < 5000; ++frame) {
        const auto before = clock_type::now();
        // The low byte runs from 1 to 250 and then starts again at 1, so two frames in a row never
        // have the same colour.
        bridge.light(kAllLights, 0xFF000000u | static_cast<uint32_t>(frame % 250 + 1));
        bridge.update();
        us.push_back(micros(clock_type::now() - before));
        // The deadline is counted from begin, not from the last wake-up, so oversleeping does not
        // add up: frame 0 ends at 1 ms and frame 4999 at 5 s. A late frame is followed at once by
        // the next.
        std::this_thread::sleep_until(begin + std::chrono::microseconds(1000) * (frame + 1));
    }
    const auto releasing = clock_type::now();
    // Released while the server still runs, so the time is that of leaving a live server.
    bridge.release();
    out.release_ms.add(micros(clock_type::now() - releasing) / 1000);
    stop_server();
    // With 5000 samples a round, the 0.999 fraction leaves about five slower frames, and the worst
    // column shows what those can reach.
    out.median.add(at_fraction(us, 0.5));
    out.p999.add(at_fraction(us, 0.999));
    out.worst.add(at_fraction(us, 1.0));
}

// 128 controllers of 12,000 LEDs would be past the runtime's 16 MiB cap on
// one read of the list: 12,000 LEDs in all, and the largest set under the cap.
void worst() {
    std::printf("\nGame-thread LFX_Light + LFX_Update, 5 s at 1 kHz, 128 controllers; ranges over %d rounds\n",
                kRounds);
    std::printf("%-44s | %-9s %-11s %-13s | %-13s | %s\n", "LEDs a controller, server", "median us", "p99.9 us",
                "worst us", "LFX_Initialize", "LFX_Release");
    // Each set of arguments changes the server's behaviour and leaves the devices alone. Both
    // intervals are shorter than the five measured seconds, so the disturbances fall inside them.
    const struct {
        const char* what;
        std::vector<std::string> args;
    } servers[] = {{"quiet", {}},
                   {"DEVICE_LIST_UPDATED every 333 ms", {"--announce-ms", "333"}},
                   {"closes each connection after 1 s", {"--close-after-ms", "1000"}}};
    const auto print = [](const std::string& what, const worst_ranges& r) {
        std::printf("%-44s | %-9s %-11s %-13s | %-10s ms | %s ms%s\n", what.c_str(), r.median.text("%.1f").c_str(),
                    r.p999.text("%.0f").c_str(), r.worst.text("%.0f").c_str(), r.start_ms.text("%.0f").c_str(),
                    r.release_ms.text("%.0f").c_str(), r.failed_starts > 0 ? " (a start failed)" : "");
    };
    // What the machine's scheduling alone costs a thread that sleeps 1 ms at a time.
    bench::bridge_calls none;
    // A do-nothing bridge that does not load drops this baseline row; the other rows are still
    // measured.
    if (bench::load_bridge(LFXB_NULL_BRIDGE, none)) {
        worst_ranges r;
        for (int round = 0; round < kRounds; ++round) worst_round(r, none, "", {});
        print("the do-nothing runtime, no server", r);
    }
    // 94 * 128 = 12,032 LEDs in all, and 5000 * 128 = 640,000.
    for (const unsigned leds : {94u, 5000u}) {
        const std::string devices = write_devices("big.json", "Strip", 4, 128, {{"Strip", 1, leds, 0, 0}});
        for (const auto& server : servers) {
            worst_ranges r;
            for (int round = 0; round < kRounds; ++round) worst_round(r, lfx, devices, server.args);
            print(std::to_string(leds) + ", " + server.what, r);
        }
    }
}

// ---- Bytes of a one-light change.

constexpr unsigned kHeader = 16;

// The fewest bytes that set exactly `changed` LEDs (indices, ascending) of a
// device with these zones: one UPDATELEDS up to the last, or per zone one
// UPDATEZONELEDS up to its last or an UPDATESINGLELED each.
unsigned minimum_bytes(const std::vector<unsigned>& changed, const std::vector<zone_shape>& zones) {
    // back() below needs at least one element.
    if (changed.empty()) return 0;
    // Header, 6 bytes of size and count, then 4 per LED from LED 0 to the last changed one, as the
    // packet cannot begin later. For LEDs 3 and 4 of one zone: 16 + 6 + 4 * 5 = 42.
    const unsigned whole = kHeader + 6 + 4 * (changed.back() + 1);
    unsigned by_zone = 0, start = 0;
    for (const zone_shape& z : zones) {
        unsigned count = 0, last = 0;
        for (const unsigned led : changed)
            if (led >= start && led < start + z.leds) {
                ++count;
                last = led - start;
            }
        // The cheaper way is chosen zone by zone. LEDs 3 and 4 cost min(16 + 10 + 20, 2 * 24) = 46
        // here, so the whole-device packet wins with 42. LED 3 alone costs 24, against 38 for the
        // whole device.
        if (count > 0) by_zone += std::min(kHeader + 10 + 4 * (last + 1), count * (kHeader + 8));
        // start is the device-wide index of the next zone's first LED, which turns led into an
        // index within its zone.
        start += z.leds;
    }
    return std::min(whole, by_zone);
}

// Finds the changed LEDs by comparing the server's colours before and after, so nothing here needs
// to know how the runtime maps lights to LEDs. Exactly one device is served, and it is read as
// device 0.
void bytes_for(const char* what, const char* file, int type, const std::vector<zone_shape>& zones) {
    unsigned leds = 0;
    for (const zone_shape& z : zones) leds += z.leds;
    const uint16_t server = start_server(write_devices(file, what, type, 1, zones), {});
    relay_t relay;
    relay.start(server);
    use_server(relay.port);
    if (lfx.initialize() != 0) std::fprintf(stderr, "openrgb_load: LFX_Initialize failed\n");
    // Updates are handed over without a confirmation to wait for, so a fixed pause gives them time
    // to reach the server.
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    // One light at a time until one holds LEDs of this device.
    for (int light = 0; light < 27; ++light) {
        // Every light goes back to one base colour, so the next update differs from it by the
        // tested light alone.
        lfx.light(kAllLights, 0xFF000010);
        lfx.update();
        settle();
        const std::vector<uint32_t> before = server_colours(server, 0, leds);
        // Taken after the pause, which leaves the base colour's own bytes out of the difference.
        const uint64_t sent_before = relay.sent;
        // The mask has one bit per light: light 0 is 1, light 26 is 0x4000000, and together the 27
        // bits make kAllLights.
        lfx.light(static_cast<double>(1u << light), 0xFF00FF00);
        lfx.update();
        settle();
        const uint64_t sent = relay.sent - sent_before;
        const std::vector<uint32_t> after = server_colours(server, 0, leds);
        std::vector<unsigned> changed;
        for (unsigned i = 0; i < leds; ++i)
            if (before[i] != after[i]) changed.push_back(i);
        // A light without LEDs on this device changes nothing, so the next is tried. This also
        // keeps the minimum that is divided by below above zero.
        if (changed.empty()) continue;
        const unsigned least = minimum_bytes(changed, zones);
        std::printf("%-22s | light %2d: %5zu LEDs | %7llu bytes | minimum %6u | %5.2fx\n", what, light, changed.size(),
                    static_cast<unsigned long long>(sent), least, static_cast<double>(sent) / least);
        break;
    }
    // The runtime lets go first, then the relay it was connected through, then the server behind
    // both.
    lfx.release();
    relay.stop();
    stop_server();
}

void bytes() {
    std::printf("\nBytes sent for a one-light change (the first light that holds LEDs), against the fewest\n");
    bytes_for("keyboard, 6 x 18 keys", "keyboard.json", 5, {{"Keys", 2, 108, 6, 18}});
    bytes_for("strip, 10,000 LEDs", "strip.json", 4, {{"Strip", 1, 10000, 0, 0}});
}

// ---- Sender CPU.
// The runtime's sender and the minimal one run side by side, each through a
// relay of its own, from the same paced game thread: both meet the same
// machine. On a shared machine, runs a few seconds apart differ by up to 2x.

// One UPDATELEDS per controller a frame, all in one send, from a thread
// woken by the game's frame: the least a sender can do for these bytes.
struct minimal_sender {
    // Guards frame and stopping, which the game thread writes and the sender waits on.
    std::mutex lock;
    std::condition_variable wake;
    // The newest frame's number. 0 means none yet, which is why the game counts from 1.
    uint64_t frame = 0;
    bool stopping = false;
    std::thread thread;
    std::atomic<double> cpu_seconds{0};  // its thread's, after each frame

    void run(uint16_t port, unsigned controllers, unsigned leds) {
        const bench::socket_t s = bench::connect_loopback(port);
        std::vector<uint8_t> packets;
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(lock);
                // Comparing with seen guards against spurious wake-ups and catches a frame
                // published while the last was being sent. If several came in that time, only the
                // newest goes out.
                wake.wait(hold, [&] { return stopping || frame != seen; });
                if (stopping) break;
                seen = frame;
            }
            const uint32_t colour = static_cast<uint32_t>(seen % 250 + 1) << 16;
            // The body: 4 bytes of size, 2 of count, 4 per LED. For 120 LEDs that is 486, or 502
            // with the header, and 128 controllers make 64,256 bytes a frame.
            const uint32_t size = 6 + 4 * leds;
            packets.resize(static_cast<std::size_t>(controllers) * (kHeader + size));
            uint8_t* at = packets.data();
            for (uint32_t d = 0; d < controllers; ++d) {
                const uint32_t header[4] = {0x4247524F, d, 1050, size};  // "ORGB"
                // The count field has 16 bits, so leds must not exceed 65,535.
                const uint16_t n = static_cast<uint16_t>(leds);
                std::memcpy(at, header, kHeader);
                std::memcpy(at + kHeader, &size, 4);
                std::memcpy(at + kHeader + 4, &n, 2);
                at += kHeader + 6;
                for (unsigned i = 0; i < leds; ++i, at += 4) std::memcpy(at, &colour, 4);
            }
            bench::send_all(s, packets.data(), packets.size());
            cpu_seconds = bench::thread_cpu_seconds();
        }
        bench::close_socket(s);
    }
    void start(uint16_t port, unsigned controllers, unsigned leds) {
        thread = std::thread([=] { run(port, controllers, leds); });
    }
    void next_frame(uint64_t f) {
        {
            // The lock ends before the notify, so the woken thread need not wait for it.
            std::lock_guard<std::mutex> hold(lock);
            frame = f;
        }
        wake.notify_one();
    }
    void stop() {
        {
            std::lock_guard<std::mutex> hold(lock);
            // Set under the lock, or the sender could check its condition just before the change,
            // sleep just after the notify, and leave join() waiting. A frame not yet picked up is
            // dropped.
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }
};

constexpr int kCpuFrames = 960;  // 4 s at 240 Hz
constexpr int kCpuRounds = 5;    // a round's ratio varies with the machine: the median is steadier

// CPU is in milliseconds per second of wall time, so 10 is one per cent of a processor. Bytes are
// per frame.
struct cpu_result {
    double runtime_ms_per_s, runtime_bytes, minimal_ms_per_s, minimal_bytes;
};

cpu_result side_by_side(uint16_t server, unsigned controllers, unsigned leds) {
    relay_t runtime_relay, minimal_relay;
    runtime_relay.start(server);
    minimal_relay.start(server);
    // The environment must name the relay before initialize() runs.
    use_server(runtime_relay.port);
    if (lfx.initialize() != 0) std::fprintf(stderr, "openrgb_load: LFX_Initialize failed\n");
    minimal_sender minimal;
    minimal.start(minimal_relay.port, controllers, leds);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Every thread of this process but the runtime's sender is counted on its own.
    const auto others = [&] {
        // Has to be called on the game thread, as the first term is the CPU time of whichever
        // thread calls it.
        return bench::thread_cpu_seconds() + runtime_relay.cpu_seconds + minimal_relay.cpu_seconds +
               minimal.cpu_seconds;
    };
    const double process = cpu_clock(CLOCK_PROCESS_CPUTIME_ID), other = others(), minimal_cpu = minimal.cpu_seconds;
    const uint64_t runtime_sent = runtime_relay.sent, minimal_sent = minimal_relay.sent;
    const auto begin = clock_type::now();
    for (int f = 0; f < kCpuFrames; ++f) {
        lfx.light(kAllLights, 0xFF000000u | static_cast<uint32_t>(f % 250 + 1));
        lfx.update();
        minimal.next_frame(static_cast<uint64_t>(f) + 1);
        std::this_thread::sleep_until(begin + std::chrono::nanoseconds(1000000000 / 240) * (f + 1));
    }
    const double wall = std::chrono::duration<double>(clock_type::now() - begin).count();
    // What the process gained minus what the known threads gained is left to the runtime. If the
    // process used 200 ms and the others 120 ms over 4 s, the remaining 80 ms give 20 ms/s.
    const double sender = (cpu_clock(CLOCK_PROCESS_CPUTIME_ID) - process) - (others() - other);
    // Read before anything is stopped, so shutting down is in neither figure.
    cpu_result r{1000 * sender / wall, static_cast<double>(runtime_relay.sent - runtime_sent) / kCpuFrames,
                 1000 * (minimal.cpu_seconds - minimal_cpu) / wall,
                 static_cast<double>(minimal_relay.sent - minimal_sent) / kCpuFrames};
    minimal.stop();
    lfx.release();
    runtime_relay.stop();
    minimal_relay.stop();
    return r;
}

void cpu_for(const char* what, const char* file, unsigned controllers, unsigned leds) {
    // One server serves all rounds; the relays and both senders are new in each.
    const uint16_t server = start_server(write_devices(file, "Strip", 4, controllers, {{"Strip", 1, leds, 0, 0}}), {});
    bench::range runtime_ms, runtime_bytes, minimal_ms, minimal_bytes, ratio;
    std::vector<double> ratios;
    for (int round = 0; round < kCpuRounds; ++round) {
        const cpu_result r = side_by_side(server, controllers, leds);
        // Divided within a round, where both senders met the same conditions. The list is kept
        // beside the range because the median needs every value.
        ratios.push_back(r.runtime_ms_per_s / r.minimal_ms_per_s);
        runtime_ms.add(r.runtime_ms_per_s);
        runtime_bytes.add(r.runtime_bytes);
        minimal_ms.add(r.minimal_ms_per_s);
        minimal_bytes.add(r.minimal_bytes);
        ratio.add(r.runtime_ms_per_s / r.minimal_ms_per_s);
    }
    std::printf("%-26s | %-11s %-13s | %-11s %-13s | %sx, median %.2fx\n", what, runtime_ms.text("%.1f").c_str(),
                runtime_bytes.text("%.0f").c_str(), minimal_ms.text("%.1f").c_str(), minimal_bytes.text("%.0f").c_str(),
                ratio.text("%.2f").c_str(), at_fraction(ratios, 0.5));
    stop_server();
}

void cpu() {
    std::printf(
        "\nSender CPU at 240 Hz for 4 s, every light changing each frame, the runtime's and the minimal sender\n"
        "side by side; ranges over %d rounds\n",
        kCpuRounds);
    std::printf("%-26s | %-25s | %-25s | %s\n", "devices", "runtime's sender ms/s, B/frame", "minimal ms/s, B/frame",
                "ratio");
    cpu_for("128 controllers x 120 LEDs", "many.json", 128, 120);
    cpu_for("1 controller x 10,000 LEDs", "long.json", 1, 10000);
}

// ---- Game threads in tight loops.

constexpr int kThreadRounds = 3;
constexpr auto kThreadSpell = std::chrono::seconds(2);

void threads() {
    std::printf(
        "\nGame threads calling LFX_Light + LFX_Update back to back for 2 s, test devices, %u processors; "
        "ranges over %d rounds\n",
        std::thread::hardware_concurrency(), kThreadRounds);
    std::printf("%-8s | %-15s | %-13s | %-13s | %s\n", "threads", "calls a second", "p99.9 us", "worst us",
                "calls over 1 ms");
    const std::string devices = write_devices("threads.json", "Strip", 4, 4, {{"Strip", 1, 30, 0, 0}});
    use_server(start_server(devices, {}));
    for (const unsigned count : {1u, 2u, 4u, 8u}) {
        bench::range rate, p999, worst_us, over;
        for (int round = 0; round < kThreadRounds; ++round) {
            // A round that fails to start adds nothing, so the ranges then cover fewer rounds.
            if (lfx.initialize() != 0) continue;
            // Sized before the threads start. Each thread appends to its own element, so no lock
            // of the benchmark's own gets into the timing.
            std::vector<std::vector<double>> us(count);
            std::vector<std::thread> game;
            const auto until = clock_type::now() + kThreadSpell;
            for (unsigned t = 0; t < count; ++t)
                game.emplace_back([&, t] {
                    // Room for 4,194,304 samples, about 2.1 million calls a second over the spell,
                    // so that up to there no regrowth interrupts the loop.
                    us[t].reserve(1 << 22);
                    for (uint32_t i = 0; clock_type::now() < until; ++i) {
                        const auto before = clock_type::now();
                        // The second byte holds the thread and the lowest the call: thread 2, call
                        // 5 sends 0xFF000205. Threads thus keep overwriting each other's colour,
                        // and each call brings a change.
                        lfx.light(kAllLights, 0xFF000000u | (t << 8) | (i & 0xFF));
                        lfx.update();
                        us[t].push_back(micros(clock_type::now() - before));
                    }
                });
            // All callers must have finished before the runtime is released.
            for (auto& g : game) g.join();
            lfx.release();
            std::vector<double> all;
            for (const auto& u : us) all.insert(all.end(), u.begin(), u.end());
            // The rate of all threads together, not of one.
            rate.add(static_cast<double>(all.size()) / std::chrono::duration<double>(kThreadSpell).count());
            p999.add(at_fraction(all, 0.999));
            worst_us.add(at_fraction(all, 1.0));
            over.add(static_cast<double>(std::count_if(all.begin(), all.end(), [](double u) { return u > 1000; })));
        }
        std::printf("%-8u | %-15s | %-13s | %-13s | %s\n", count, rate.text("%.0f").c_str(), p999.text("%.1f").c_str(),
                    worst_us.text("%.0f").c_str(), over.text("%.0f").c_str());
    }
    stop_server();
}

void end_on_signal(int) {
    stop_server();
    remove_temp_folder();
    _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the folder is made, so this early return leaves nothing behind.
    if (!bench::load_bridge(LFXB_OPENRGB_BRIDGE, lfx)) return 1;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/openrgb-load-XXXXXX";
    // Replaces the X's in place, so pattern holds the real folder name afterwards.
    if (mkdtemp(&pattern[0]) == nullptr) return 1;
    temp_folder = pattern;
    // Exit handlers run in reverse order of registration: the server stops first, and then the
    // folder with its devices file goes.
    std::atexit(remove_temp_folder);
    std::atexit(stop_server);
    signal(SIGINT, end_on_signal);
    signal(SIGTERM, end_on_signal);
    // A peer that closes mid-send then shows up as a failed send instead of ending the program. An
    // ignored signal stays ignored across fork and exec, so the servers start with it ignored too.
    signal(SIGPIPE, SIG_IGN);
    // No desktop folder under this home: the bridge's log lines are dropped.
    setenv("HOME", temp_folder.c_str(), 1);
    std::vector<std::string> which(argv + 1, argv + argc);
    if (which.empty()) which = {"worst", "bytes", "cpu", "threads"};
    // Runs the names in the order given, repeats included. An unknown one is noticed only when its
    // turn comes, after those before it have run.
    for (const std::string& w : which) {
        if (w == "worst") {
            worst();
        } else if (w == "bytes") {
            bytes();
        } else if (w == "cpu") {
            cpu();
        } else if (w == "threads") {
            threads();
        } else {
            std::fprintf(stderr, "usage: openrgb_load [worst|bytes|cpu|threads]...\n");
            return 2;
        }
    }
    return 0;
}
