// What the OpenRGB runtime costs a game, and how soon its colours reach a
// server: the built runtime loaded by path against the test server (1.0rc3
// personality, the runtime tests' devices), which this program starts.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "link.h"

namespace {

using void_fn = uint32_t (*)();
using light_fn = uint32_t (*)(uint32_t, uint32_t);
void_fn lfx_update = nullptr;
light_fn lfx_light = nullptr;
uint16_t port = 0;
pid_t server = -1;

// Starts the server and reads its "listening 127.0.0.1:<port>" line.
uint16_t start_server() {
    int out[2];
    if (pipe(out) != 0) return 0;
    server = fork();
    if (server == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(LFXB_OPENRGB_TEST_SERVER, LFXB_OPENRGB_TEST_SERVER, "--personality", "1.0rc3", "--devices",
              LFXB_OPENRGB_TEST_DEVICES, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const auto colon = line.rfind(':');
    return colon == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
}

void stop_server() {
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
}

void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    port = start_server();
    if (port == 0) std::abort();
    std::atexit(stop_server);
    setenv("LFX_OPENRGB_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    void* runtime = dlopen(LFXB_OPENRGB_RUNTIME, RTLD_NOW | RTLD_LOCAL);
    if (runtime == nullptr) std::abort();
    const auto initialize = reinterpret_cast<void_fn>(dlsym(runtime, "LFX_Initialize"));
    lfx_update = reinterpret_cast<void_fn>(dlsym(runtime, "LFX_Update"));
    lfx_light = reinterpret_cast<light_fn>(dlsym(runtime, "LFX_Light"));
    if (initialize == nullptr || initialize() != 0) std::abort();
}

constexpr uint32_t kAll = 0x07FFFFFF;

// The game thread's whole cost of a frame: one mask call and the hand-over.
void BM_LightAndUpdate(benchmark::State& state) {
    set_up();
    uint32_t word = 0xFF000000;
    for (auto _ : state) {
        lfx_light(kAll, ++word);
        lfx_update();
    }
}
BENCHMARK(BM_LightAndUpdate);

// From LFX_Update until a second connection reads the new colour back.
void BM_UpdateToServer(benchmark::State& state) {
    set_up();
    orgb::link_t reader;
    auto deadline = orgb::clock_type::now() + std::chrono::seconds(2);
    if (!orgb::open_link(reader, {"127.0.0.1", port}, "bench reader", deadline)) std::abort();
    std::vector<double> ms;
    uint8_t level = 0;
    for (auto _ : state) {
        level = static_cast<uint8_t>(level % 250 + 1);
        const auto start = orgb::clock_type::now();
        lfx_light(kAll, 0xFF000000u | level);
        lfx_update();
        std::vector<orgb::controller_t> now;
        for (;;) {
            deadline = orgb::clock_type::now() + std::chrono::seconds(2);
            if (!orgb::read_controllers(reader, deadline, now) || now.empty()) std::abort();
            if (now[0].colors[0].blue == level) break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(orgb::clock_type::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    orgb::close_link(reader);
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_UpdateToServer)->Iterations(500)->UseRealTime();

double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A game at 240 frames a second for two seconds, every frame a new colour:
// the process's CPU time less this (the game's) thread's is the sender's.
void BM_SenderCpuAt240Hz(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        const double process = cpu_seconds(RUSAGE_SELF), game = cpu_seconds(RUSAGE_THREAD);
        const auto start = orgb::clock_type::now();
        for (uint32_t frame = 0; frame < 480; ++frame) {
            lfx_light(kAll, 0xFF000000u | frame);
            lfx_update();
            std::this_thread::sleep_until(start + std::chrono::microseconds(4167) * (frame + 1));
        }
        const double wall = std::chrono::duration<double>(orgb::clock_type::now() - start).count();
        const double sender = (cpu_seconds(RUSAGE_SELF) - process) - (cpu_seconds(RUSAGE_THREAD) - game);
        state.counters["sender_cpu_percent"] = 100.0 * sender / wall;
    }
}
BENCHMARK(BM_SenderCpuAt240Hz)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
