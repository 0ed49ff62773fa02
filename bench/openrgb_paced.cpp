// A game paced at 60 and 240 frames a second (sleeping between frames, as a
// game does: back to back hides the sender's wake-up) calling LFX_Light and
// LFX_Update through a bridge: the game thread's time per frame, and how soon
// the colour is on the server. Run once per runtime and round by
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

// The last colour of device 0 as the server holds it: a controller-data
// request at protocol 0, whose block ends with the LEDs' colours.
bool last_colour(bench::socket_t s, uint8_t rgb[3]) {
    uint8_t request[16] = {'O', 'R', 'G', 'B', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    uint8_t header[16];
    if (!bench::send_all(s, request, sizeof request) || !bench::receive_all(s, header, sizeof header)) return false;
    const uint32_t size = header[12] | header[13] << 8 | header[14] << 16 | static_cast<uint32_t>(header[15]) << 24;
    static std::vector<uint8_t> block;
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

// From the call of LFX_Update until a second connection reads the colour back.
bool latency(const bridge_calls& lfx, const char* label, int round, int frames) {
    const bench::socket_t reader = bench::connect_loopback(server_port());
    if (reader == bench::kNoSocket) return false;
    std::vector<double> ms;
    const auto period = std::chrono::microseconds(16667);
    const auto start = clock_type::now();
    for (int frame = 0; frame < frames; ++frame) {
        const uint8_t level = static_cast<uint8_t>(frame % 250 + 1);
        lfx.light(kAllLights, 0xFF000000u | level);
        const auto before = clock_type::now();
        lfx.update();
        for (uint8_t rgb[3] = {0, 0, 0}; rgb[2] != level;) {
            if (!last_colour(reader, rgb) || clock_type::now() - before > std::chrono::seconds(2)) {
                bench::close_socket(reader);
                return false;
            }
        }
        ms.push_back(micros(clock_type::now() - before) / 1000);
        std::this_thread::sleep_until(start + period * (frame + 1));
    }
    bench::close_socket(reader);
    std::printf("%s %d latency ms %.3f %.3f %.3f\n", label, round, at_fraction(ms, 0.5), at_fraction(ms, 0.99),
                at_fraction(ms, 1.0));
    return true;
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
    int status = 0;
    if (argc > 6 && std::strcmp(argv[6], "latency") == 0 && !latency(lfx, label, round, 300)) {
        std::fprintf(stderr, "openrgb_paced: a colour did not reach the server within 2 s\n");
        status = 1;
    }
    lfx.release();
    return status;
}

// Ranges over the rounds; the ratio is taken round by round against the
// do-nothing runtime's run of the same round.
int summary(const char* file) {
    std::ifstream in(file);
    struct result {
        double median, p99;
    };
    std::map<std::string, std::map<int, result>> runs;  // "label rate mode" -> round -> result
    std::map<int, double> latency_p99, latency_p50;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string label, rate, mode;
        int round = 0;
        double median = 0, p99 = 0;
        if (!(fields >> label >> round >> rate >> mode >> median >> p99)) continue;
        if (rate == "latency") {
            latency_p50[round] = median;
            latency_p99[round] = p99;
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
    range p50, p99;
    for (const auto& [round, v] : latency_p99) p99.add(v);
    for (const auto& [round, v] : latency_p50) p50.add(v);
    if (!latency_p99.empty())
        std::printf("LFX_Update to the colour on the server, 60 Hz: median %s ms, p99 %s ms (%zu rounds)\n",
                    p50.text("%.2f").c_str(), p99.text("%.2f").c_str(), latency_p99.size());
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
