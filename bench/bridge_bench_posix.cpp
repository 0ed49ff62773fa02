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
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "allocation_count.h"
#include "default_state_line.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "lightfx/lightfx.h"
#include "log/log.h"
#include "log/log_message.h"
#include "platform/platform.h"
#include "worst_call.h"

namespace {

std::string base_folder;
std::string desktop;
std::string user_dirs;
std::string log_path;

// The run's folder goes at exit with what the run put in it.
void remove_run_folder() {
    unlink(log_path.c_str());
    rmdir(desktop.c_str());
    unlink(user_dirs.c_str());
    rmdir(base_folder.c_str());
}

const char* const kStepLine = "    alienfx_update - Action(%s) - Duration(%f) - DurationDelta(%f) s- Started(%d)";

// A desktop folder of this run's own, named by the user-dirs file as the
// bridge reads it, and the runtime initialised.
void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    char base[] = "/tmp/lightfx-bench.XXXXXX";
    if (mkdtemp(base) == nullptr) std::abort();
    base_folder = base;
    std::atexit(remove_run_folder);
    desktop = std::string(base) + "/Desktop";
    mkdir(desktop.c_str(), 0700);
    user_dirs = std::string(base) + "/user-dirs.dirs";
    if (std::FILE* dirs = std::fopen(user_dirs.c_str(), "w")) {
        std::fprintf(dirs, "XDG_DESKTOP_DIR=\"%s\"\n", desktop.c_str());
        std::fclose(dirs);
    }
    // Settled, as a user's settings are: a file changed in the last moments is
    // read again by every line until its times can be trusted.
    const timespec hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, user_dirs.c_str(), hour_ago, 0);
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

// The floor of a frame that plays the default state: its line appended with
// the same system calls, made raw (open, write, close).
void BM_DefaultLineFloor(benchmark::State& state) {
    set_up();
    truncate_log();
    const std::string line = default_state_line("\n");
    for (auto _ : state) {
        const int file = open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        benchmark::DoNotOptimize(write(file, line.data(), line.size()));
        close(file);
    }
}
BENCHMARK(BM_DefaultLineFloor);

// The same line through the C library's formatter, as every other line is.
void BM_LogPrintfLine(benchmark::State& state) {
    set_up();
    truncate_log();
    const double duration = static_cast<double>(FLT_MAX);
    const long long before = allocation_count();
    for (auto _ : state) log_printf(kStepLine, "alienfx_default_state - light on", duration, duration - 0.016666, 1);
    count_allocations(state, before);
}
BENCHMARK(BM_LogPrintfLine);

// The two numbers of the default state's line: printf's "%f" and the bridge's.
void two_numbers(benchmark::State& state, void (*format)(char* text, double value)) {
    char text[kFixedMax];
    double value = static_cast<double>(FLT_MAX);
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        format(text, value);
        format(text, value - 0.016666);
        benchmark::ClobberMemory();
    }
}
void with_printf(char* text, double value) { std::snprintf(text, kFixedMax, "%f", value); }
void with_to_chars(char* text, double value) { format_fixed(text, value); }
BENCHMARK_CAPTURE(two_numbers, printf, with_printf);
BENCHMARK_CAPTURE(two_numbers, bridge, with_to_chars);

// The desktop lookup that a line makes after the settings changed, and the
// check that every line makes instead.
void BM_DesktopLookup(benchmark::State& state) {
    set_up();
    platform::native_path folder;
    for (auto _ : state) benchmark::DoNotOptimize(platform::ops->desktop_folder(folder));
}
BENCHMARK(BM_DesktopLookup);

void BM_DesktopChangeCheck(benchmark::State& state) {
    set_up();
    platform::native_path folder;
    platform::ops->desktop_folder(folder);
    for (auto _ : state) benchmark::DoNotOptimize(platform::ops->desktop_may_have_changed());
}
BENCHMARK(BM_DesktopChangeCheck);

// A frame that plays the default state (a started step at the front): one
// log line, no runtime call. Its floor is BM_DefaultLineFloor.
void BM_UpdateDefaultState(benchmark::State& state) {
    set_up();
    truncate_log();
    alienfx_default_state();  // never runs out
    alienfx_update(16666);    // starts it
    const long long before = allocation_count();
    for (auto _ : state) alienfx_update(16666);
    count_allocations(state, before);
    clear_actions();
}
BENCHMARK(BM_UpdateDefaultState);

// A frame that starts and ends a step of no duration: four log lines (the
// frame's, starting, popping, the count left) behind one desktop check, and
// the runtime's calls.
void BM_UpdateStepStartsAndEnds(benchmark::State& state) {
    set_up();
    truncate_log();
    clear_actions();
    const alienfx_action_t step = make_light_on_action("step", 0x0000FF, 0.0f, 1, 0);
    for (auto _ : state) {
        push_action(step);
        alienfx_update(16666);
    }
    clear_actions();
    truncate_log();
}
BENCHMARK(BM_UpdateStepStartsAndEnds);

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

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// "lightfx_bench worst [COLOURS [ROUNDS]]" prints the longest event calls instead
// (ROUNDS: 5).
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "worst") == 0) {
        set_up();
        print_worst_calls(now_us, argc > 2 ? std::atof(argv[2]) : 65535, argc > 3 ? std::atoi(argv[3]) : 5);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
