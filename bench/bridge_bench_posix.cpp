// What the bridge costs a game per frame and per event, against the floor of
// the system calls it makes, measured in the same run. Runs from the folder
// that holds the stand-in runtime, which the bridge's loader finds there.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "allocation_count.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "lightfx/lightfx.h"
#include "log/log.h"
#include "platform/platform.h"

namespace {

std::string desktop;
std::string user_dirs;
std::string log_path;

const char* const kStepLine = "    alienfx_update - Action(%s) - Duration(%f) - DurationDelta(%f) s- Started(%d)";

// A desktop folder of this run's own, named by the user-dirs file as the
// bridge reads it, and the runtime initialised.
void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    char base[] = "/tmp/lightfx-bench.XXXXXX";
    if (mkdtemp(base) == nullptr) std::abort();
    desktop = std::string(base) + "/Desktop";
    mkdir(desktop.c_str(), 0700);
    user_dirs = std::string(base) + "/user-dirs.dirs";
    if (std::FILE* dirs = std::fopen(user_dirs.c_str(), "w")) {
        std::fprintf(dirs, "XDG_DESKTOP_DIR=\"%s\"\n", desktop.c_str());
        std::fclose(dirs);
    }
    setenv("XDG_CONFIG_HOME", base, 1);
    log_path = desktop + "/" + log_file_name;
    if (alienfx_init() != 0) {
        std::fprintf(stderr, "the stand-in runtime did not initialise\n");
        std::exit(1);
    }
}

// Keeps the log from growing for the whole run.
void truncate_log() { truncate(log_path.c_str(), 0); }

void count_allocations(benchmark::State& state, long long before) {
    state.counters["allocs/call"] =
        benchmark::Counter(static_cast<double>(allocation_count() - before), benchmark::Counter::kAvgIterations);
}

void BM_LogLine(benchmark::State& state) {
    set_up();
    truncate_log();
    const long long before = allocation_count();
    for (auto _ : state) log_printf(kStepLine, "alienfx_default_state - light on", 0.2, 0.183334, 1);
    count_allocations(state, before);
}
BENCHMARK(BM_LogLine);

// The floor: the same system calls, made raw. The desktop lookup reads the
// user-dirs file (open, read, close); the line is appended (open, write, close).
void BM_LogLineFloor(benchmark::State& state) {
    set_up();
    truncate_log();
    char line[256];
    const int length = std::snprintf(line, sizeof line, "[CALL] %s\n", "    alienfx_update - Action(x) - ...");
    char dirs[512];
    for (auto _ : state) {
        const int config = open(user_dirs.c_str(), O_RDONLY);
        benchmark::DoNotOptimize(read(config, dirs, sizeof dirs));
        close(config);
        const int file = open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        benchmark::DoNotOptimize(write(file, line, static_cast<size_t>(length)));
        close(file);
    }
}
BENCHMARK(BM_LogLineFloor);

// The append alone, without any lookup of the folder.
void BM_AppendFloor(benchmark::State& state) {
    set_up();
    truncate_log();
    const char line[] = "[CALL]     alienfx_update - Action(x) - ...\n";
    for (auto _ : state) {
        const int file = open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        benchmark::DoNotOptimize(write(file, line, sizeof line - 1));
        close(file);
    }
}
BENCHMARK(BM_AppendFloor);

// The desktop lookup that a line makes when the settings have changed.
void BM_DesktopLookup(benchmark::State& state) {
    set_up();
    platform::native_path folder;
    const long long before = allocation_count();
    for (auto _ : state) benchmark::DoNotOptimize(platform::ops->desktop_folder(folder));
    count_allocations(state, before);
}
BENCHMARK(BM_DesktopLookup);

// A frame with a started step at the front: one log line, no runtime call.
void BM_UpdateStartedStep(benchmark::State& state) {
    set_up();
    truncate_log();
    alienfx_default_state();  // never runs out
    alienfx_update(16666);    // starts it
    const long long before = allocation_count();
    for (auto _ : state) alienfx_update(16666);
    count_allocations(state, before);
    clear_actions();
}
BENCHMARK(BM_UpdateStartedStep);

void BM_UpdateEmptyQueue(benchmark::State& state) {
    set_up();
    clear_actions();
    const long long before = allocation_count();
    for (auto _ : state) alienfx_update(16666);
    count_allocations(state, before);
}
BENCHMARK(BM_UpdateEmptyQueue);

// An event on an empty queue, as after the last effect ran out; the time
// includes emptying the queue of the call before.
void event_bench(benchmark::State& state, double (*event)(), std::size_t steps) {
    set_up();
    clear_actions();
    event();  // builds what the effect keeps ready-made
    if (action_queue.size() != steps) state.SkipWithError("unexpected number of steps");
    const long long before = allocation_count();
    for (auto _ : state) {
        clear_actions();
        event();
    }
    count_allocations(state, before);
    state.counters["steps"] = static_cast<double>(steps);
    clear_actions();
}
void BM_PlayerHurt(benchmark::State& state) { event_bench(state, alienfx_player_hurt, 5); }
void BM_Progress(benchmark::State& state) { event_bench(state, alienfx_progress, 9); }
void BM_Bonus(benchmark::State& state) { event_bench(state, alienfx_bonus, 91); }
void BM_PlayerDeath(benchmark::State& state) { event_bench(state, alienfx_player_death, 32); }
BENCHMARK(BM_PlayerHurt);
BENCHMARK(BM_Progress);
BENCHMARK(BM_Bonus);
BENCHMARK(BM_PlayerDeath);

// The memory one queued step holds: the record, its name's storage and the
// queue's own blocks, from the allocator's count of bytes in use.
void BM_QueuedStepMemory(benchmark::State& state) {
    set_up();
    clear_actions();
    const alienfx_action_t step = make_light_on_action("alienfx_bonus - light on", 0xFF0000, 0.033f, 0x04924924, 0);
    double per_step = 0;
    for (auto _ : state) {
        const std::size_t in_use = mallinfo2().uordblks;
        for (std::size_t i = 0; i < kMaxQueuedSteps; ++i) push_action(step);
        per_step = static_cast<double>(mallinfo2().uordblks - in_use) / kMaxQueuedSteps;
        clear_actions();
    }
    state.counters["bytes/step"] = per_step;
    state.counters["record_bytes"] = sizeof(alienfx_action_t);
}
BENCHMARK(BM_QueuedStepMemory)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
