// A game paced at 60 and 240 frames a second (sleeping between frames, as a
// game does: back to back hides the sender's wake-up) calling LFX_Light and
// LFX_Update through a bridge: the game thread's time per frame, and how soon
// the colour is on the server (at 60 Hz; at 240 Hz after 20 Hz; at 60 Hz
// changing one frame in five; and for a plain client's own write beside
// it). Run once per runtime and round by
// bench/openrgb.sh, which then prints the summary:
//   openrgb_paced run BRIDGE LABEL ROUND SECONDS [latency]
//   openrgb_paced summary RESULTS_FILE
// The runtime and this program find the server in LFX_OPENRGB_SERVER
// (127.0.0.1:PORT). Native and 32-bit Windows alike.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_host.h"
#include "bridge_calls.h"
#include "samples.h"

namespace {

using bench::at_fraction;
using bench::bridge_calls;
using bench::clock_type;
using bench::kAllLights;
using bench::micros;
using bench::range;

uint16_t server_port() {
    const char* address = std::getenv("LFX_OPENRGB_SERVER");
    const char* colon = address != nullptr ? std::strrchr(address, ':') : nullptr;
    return colon != nullptr ? static_cast<uint16_t>(std::atoi(colon + 1)) : 0;
}

std::vector<uint8_t>& last_block() {
    static std::vector<uint8_t> block;
    return block;
}

// The last colour of device 0 as the server holds it: a controller-data
// request at protocol 0, whose block ends with the LEDs' colours.
bool last_colour(bench::socket_t s, uint8_t rgb[3]) {
    uint8_t request[16] = {'O', 'R', 'G', 'B', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    uint8_t header[16];
    if (!bench::send_all(s, request, sizeof request) || !bench::receive_all(s, header, sizeof header)) return false;
    const uint32_t size = header[12] | header[13] << 8 | header[14] << 16 | static_cast<uint32_t>(header[15]) << 24;
    std::vector<uint8_t>& block = last_block();
    block.resize(size);
    if (size < 4 || !bench::receive_all(s, block.data(), size)) return false;
    std::memcpy(rgb, &block[size - 4], 3);
    return true;
}

void paced(const bridge_calls& lfx, const char* label, int round, int rate, bool changing, double seconds) {
    const int frames = static_cast<int>(rate * seconds);
    const auto period = std::chrono::nanoseconds(1000000000 / rate);
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(frames));
    const auto start = clock_type::now();
    for (int frame = 0; frame < frames; ++frame) {
        const double colour = 0xFF000000u | (changing ? static_cast<uint32_t>(frame % 250 + 1) : 0x102030u);
        const auto before = clock_type::now();
        lfx.light(kAllLights, colour);
        lfx.update();
        us.push_back(micros(clock_type::now() - before));
        std::this_thread::sleep_until(start + period * (frame + 1));
    }
    std::printf("%s %d %d %s %.3f %.3f %.3f\n", label, round, rate, changing ? "changing" : "unchanged",
                at_fraction(us, 0.5), at_fraction(us, 0.99), at_fraction(us, 1.0));
}

// A part of a latency run: `frames` frames at `hz`, the colour new on one in `every`.
struct phase_t {
    int hz, every, frames;
};

// Waits until the reader sees `level` as device 0's last colour; false after 2 s.
bool seen_on_server(bench::socket_t reader, uint8_t level, clock_type::time_point since) {
    for (uint8_t rgb[3] = {0, 0, 0}; rgb[2] != level;)
        if (!last_colour(reader, rgb) || clock_type::now() - since > std::chrono::seconds(2)) return false;
    return true;
}

// From the call of LFX_Update until a second connection reads the colour
// back, for the changed frames of the phases after the first (which sets the
// pace the game then leaves).
bool latency(const bridge_calls& lfx, const char* label, int round, const char* name,
             const std::vector<phase_t>& phases) {
    const bench::socket_t reader = bench::connect_loopback(server_port());
    if (reader == bench::kNoSocket) return false;
    std::vector<double> ms;
    int changes = 0;
    bool ok = true;
    for (size_t p = 0; p < phases.size() && ok; ++p) {
        const auto period = std::chrono::nanoseconds(1000000000 / phases[p].hz);
        const auto start = clock_type::now();
        for (int frame = 0; frame < phases[p].frames && ok; ++frame) {
            const bool changed = frame % phases[p].every == 0;
            if (changed) {
                ++changes;
                lfx.light(kAllLights, 0xFF000000u | static_cast<uint8_t>(changes % 250 + 1));
            }
            const auto before = clock_type::now();
            lfx.update();
            if (changed) {
                ok = seen_on_server(reader, static_cast<uint8_t>(changes % 250 + 1), before);
                if (p > 0 || phases.size() == 1) ms.push_back(micros(clock_type::now() - before) / 1000);
            }
            std::this_thread::sleep_until(start + period * (frame + 1));
        }
    }
    bench::close_socket(reader);
    if (ok)
        std::printf("%s %d latency %s %.3f %.3f %.3f\n", label, round, name, at_fraction(ms, 0.5),
                    at_fraction(ms, 0.99), at_fraction(ms, 1.0));
    return ok;
}

// Device 0's LED count, from its block's colours (a count, then that many
// colours, at the block's end): the largest count that fits.
uint16_t led_count(bench::socket_t reader) {
    uint8_t rgb[3];
    if (!last_colour(reader, rgb)) return 0;
    std::vector<uint8_t> block = last_block();
    for (size_t n = std::min<size_t>(4096, (block.size() - 2) / 4); n > 0; --n) {
        const size_t at = block.size() - 4 * n - 2;
        if ((block[at] | block[at + 1] << 8) == static_cast<int>(n)) return static_cast<uint16_t>(n);
    }
    return 0;
}

// The same colour changes written by a plain client of its own at 60 Hz,
// one UPDATELEDS to device 0 each, read back the same way: the floor for
// the runtime's latency.
bool plain_client_latency(const char* label, int round, int frames) {
    const bench::socket_t reader = bench::connect_loopback(server_port());
    const bench::socket_t writer = bench::connect_loopback(server_port());
    bool ok = reader != bench::kNoSocket && writer != bench::kNoSocket;
    const uint16_t leds = ok ? led_count(reader) : 0;
    ok = ok && leds > 0;
    std::vector<double> ms;
    const auto period = std::chrono::microseconds(16667);
    const auto start = clock_type::now();
    std::vector<uint8_t> packet(16 + 6 + 4 * size_t{leds});
    const uint32_t payload = static_cast<uint32_t>(packet.size() - 16);
    std::memcpy(packet.data(), "ORGB", 4);
    const uint32_t fields[3] = {0, 1050, payload};  // device 0, UPDATELEDS, the payload's size
    for (int f = 0; f < 3; ++f)
        for (int b = 0; b < 4; ++b) packet[4 + 4 * f + b] = static_cast<uint8_t>(fields[f] >> 8 * b);
    for (int b = 0; b < 4; ++b) packet[16 + b] = static_cast<uint8_t>(payload >> 8 * b);
    packet[20] = static_cast<uint8_t>(leds);
    packet[21] = static_cast<uint8_t>(leds >> 8);
    for (int frame = 0; frame < frames && ok; ++frame) {
        const uint8_t level = static_cast<uint8_t>((frame + 100) % 250 + 1);
        for (size_t led = 0; led < leds; ++led) packet[22 + 4 * led + 2] = level;
        const auto before = clock_type::now();
        ok = bench::send_all(writer, packet.data(), packet.size()) && seen_on_server(reader, level, before);
        ms.push_back(micros(clock_type::now() - before) / 1000);
        std::this_thread::sleep_until(start + period * (frame + 1));
    }
    if (reader != bench::kNoSocket) bench::close_socket(reader);
    if (writer != bench::kNoSocket) bench::close_socket(writer);
    if (ok)
        std::printf("%s %d latency plain-client %.3f %.3f %.3f\n", label, round, at_fraction(ms, 0.5),
                    at_fraction(ms, 0.99), at_fraction(ms, 1.0));
    return ok;
}

int run(int argc, char** argv) {
    if (argc < 6) return 2;
    bridge_calls lfx;
    if (!bench::load_bridge(argv[2], lfx) || lfx.initialize() != 0) {
        std::fprintf(stderr, "openrgb_paced: the bridge %s or its runtime did not start\n", argv[2]);
        return 1;
    }
    const char* label = argv[3];
    const int round = std::atoi(argv[4]);
    const double seconds = std::atof(argv[5]);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // connected and settled
    for (const int rate : {60, 240})
        for (const bool changing : {true, false}) paced(lfx, label, round, rate, changing, seconds);
    if (argc > 6 && std::strcmp(argv[6], "latency") == 0) {
        // Steady at 60 Hz; 20 Hz, then 240 Hz (the figures are the fast part's);
        // 60 Hz changing on one frame in five; and a plain client's own writes.
        const bool ok = latency(lfx, label, round, "60hz", {{60, 1, 300}}) &&
                        latency(lfx, label, round, "20-then-240hz", {{20, 1, 40}, {240, 1, 480}}) &&
                        latency(lfx, label, round, "60hz-one-in-five", {{60, 5, 600}}) &&
                        plain_client_latency(label, round, 300);
        if (!ok) {
            std::fprintf(stderr, "openrgb_paced: a colour did not reach the server within 2 s\n");
            lfx.release();
            return 1;
        }
    }
    lfx.release();
    return 0;
}

// Ranges over the rounds; the ratio is taken round by round against the
// do-nothing runtime's run of the same round.
int summary(const char* file) {
    std::ifstream in(file);
    struct result {
        double median, p99;
    };
    std::map<std::string, std::map<int, result>> runs;      // "label rate mode" -> round -> result
    std::map<std::string, range> latency_p50, latency_p99;  // by kind
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string label, rate, mode;
        int round = 0;
        double median = 0, p99 = 0;
        if (!(fields >> label >> round >> rate >> mode >> median >> p99)) continue;
        if (rate == "latency") {
            latency_p50[mode].add(median);
            latency_p99[mode].add(p99);
        } else {
            runs[label + " " + rate + " " + mode][round] = {median, p99};
        }
    }
    // Each runtime's median and p99 over the rounds, and the OpenRGB one's
    // ratio to another runtime's run of the same round.
    struct row_t {
        range median, p99;
    };
    const auto ranges = [](const std::map<int, result>& rounds) {
        row_t row;
        for (const auto& [round, r] : rounds) {
            row.median.add(r.median);
            row.p99.add(r.p99);
        }
        return row;
    };
    const auto ratios = [](const std::map<int, result>& rounds, const std::map<int, result>& base) {
        row_t row;
        for (const auto& [round, r] : rounds) {
            const auto other = base.find(round);
            if (other == base.end()) continue;
            row.median.add(r.median / other->second.median);
            row.p99.add(r.p99 / other->second.p99);
        }
        return row;
    };
    const auto us = [](const row_t& row) { return row.median.text("%.1f") + " / " + row.p99.text("%.1f") + " us"; };
    const auto times = [](const row_t& row) { return row.median.text("%.1f") + " / " + row.p99.text("%.1f") + "x"; };
    std::printf(
        "median / p99 per frame; x: the first runtime's ratio to the second, round by round (floor: the hand-over "
        "floor)\n");
    std::printf("%-4s %-9s | %-21s | %-21s | %-21s | %-17s | %-17s | %-17s\n", "Hz", "colours", "OpenRGB", "do-nothing",
                "hand-over floor", "OpenRGB x nothing", "OpenRGB x floor", "floor x nothing");
    for (const char* rate : {"60", "240"})
        for (const char* mode : {"changing", "unchanged"}) {
            const std::string row = std::string(rate) + " " + mode;
            const auto& openrgb = runs["openrgb " + row];
            const auto& none = runs["null " + row];
            const auto& floor = runs["floor " + row];
            if (openrgb.empty() || none.empty()) continue;
            std::printf("%-4s %-9s | %-21s | %-21s | %-21s | %-17s | %-17s | %-17s\n", rate, mode,
                        us(ranges(openrgb)).c_str(), us(ranges(none)).c_str(),
                        floor.empty() ? "-" : us(ranges(floor)).c_str(), times(ratios(openrgb, none)).c_str(),
                        floor.empty() ? "-" : times(ratios(openrgb, floor)).c_str(),
                        floor.empty() ? "-" : times(ratios(floor, none)).c_str());
        }
    const char* const kinds[][2] = {{"60hz", "runtime, 60 Hz"},
                                    {"20-then-240hz", "runtime, 240 Hz after 20 Hz"},
                                    {"60hz-one-in-five", "runtime, 60 Hz changing one frame in five"},
                                    {"plain-client", "a plain client's own write, 60 Hz"}};
    for (const auto& kind : kinds) {
        const auto p50 = latency_p50.find(kind[0]);
        if (p50 == latency_p50.end()) continue;
        std::printf("LFX_Update (or the write) to the colour on the server, %s: median %s ms, p99 %s ms\n", kind[1],
                    p50->second.text("%.2f").c_str(), latency_p99[kind[0]].text("%.2f").c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0) return run(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "summary") == 0) return summary(argv[2]);
    std::fprintf(stderr,
                 "usage: openrgb_paced run BRIDGE LABEL ROUND SECONDS [latency]\n"
                 "       openrgb_paced summary RESULTS_FILE\n");
    return 2;
}
