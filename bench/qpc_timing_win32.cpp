// The Windows build's figures, timed with QueryPerformanceCounter: a frame
// that plays the default state against the raw system calls of its line,
// the parts of a line, frames and events. Runs from
// the folder that holds the stand-in runtime (the application's folder).
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "default_state_line.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "lightfx/lightfx.h"
#include "log/log.h"
#include "log/log_message.h"
#include "platform/platform.h"
#include "worst_call.h"

namespace {

// An odd count, so the sorted index 7 / 2 = 3 is the true middle with three rounds on each side.
constexpr int kRounds = 7;  // the median of these is reported

// Microseconds from an arbitrary start, so only differences between two calls mean anything. At a
// frequency of 10,000,000 a count of 25 gives 2.5.
double now_us() {
    // The frequency is fixed while the system runs, so the static asks for it once, on the first
    // call.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

// Median over the rounds of the time per call of `body`, in microseconds.
template <typename Body>
double per_call_us(int calls, Body&& body, int rounds_wanted = kRounds) {
    // Both counts must be at least 1: no rounds would leave nothing to index, and no calls would
    // divide by zero.
    std::vector<double> rounds;
    for (int round = 0; round < rounds_wanted; ++round) {
        const double start = now_us();
        for (int i = 0; i < calls; ++i) body();
        // A round gives the mean over its calls, with the loop and one clock reading spread across
        // them.
        rounds.push_back((now_us() - start) / calls);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

std::wstring desktop_log() {
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, folder);
    return std::wstring(folder) + L"\\LFX2_Test_Dummy_Log.txt";
}

void truncate_log() {
    // CREATE_ALWAYS empties an existing log or creates a new one. On failure the log keeps its
    // lines and the run goes on.
    HANDLE file = CreateFileW(desktop_log().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// Medians of two bodies timed in alternating rounds, so that both see the
// same load on a shared machine.
template <typename A, typename B>
void interleaved_us(int calls, A&& a, B&& b, double& a_us, double& b_us) {
    std::vector<double> a_rounds, b_rounds;
    for (int round = 0; round < kRounds * 3; ++round) {
        // Asking for one round makes per_call_us return that round's mean. The median is taken
        // below over 21 rounds, at index 10.
        a_rounds.push_back(per_call_us(calls, a, 1));
        b_rounds.push_back(per_call_us(calls, b, 1));
    }
    std::sort(a_rounds.begin(), a_rounds.end());
    std::sort(b_rounds.begin(), b_rounds.end());
    a_us = a_rounds[a_rounds.size() / 2];
    b_us = b_rounds[b_rounds.size() / 2];
}

}  // namespace

// "lightfx_bench_win32.exe worst [COLOURS [ROUNDS]]" prints the longest event calls instead
// (ROUNDS: 5).
int main(int argc, char** argv) {
    if (alienfx_init() != 0) {
        std::printf("the stand-in runtime did not initialise\n");
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "worst") == 0) {
        print_worst_calls(now_us, argc > 2 ? std::atof(argv[2]) : 65535, argc > 3 ? std::atoi(argv[3]) : 5);
        alienfx_release();
        return 0;
    }
    // The path and the line are built once here, so the raw floor times neither the folder lookup
    // nor the formatting.
    const std::wstring log = desktop_log();
    const std::string line = default_state_line("\r\n");
    const DWORD length = static_cast<DWORD>(line.size());

    truncate_log();
    alienfx_default_state();
    alienfx_update(16666);  // starts the step that never runs out
    double frame = 0, floor_raw = 0;
    interleaved_us(
        100, [] { alienfx_update(16666); },
        [&] {
            // Opening and closing for every line is part of the floor. With append access alone,
            // each write lands at the end of the file.
            HANDLE file =
                CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD wrote = 0;
            WriteFile(file, line.data(), length, &wrote, nullptr);
            CloseHandle(file);
        },
        frame, floor_raw);
    truncate_log();
    // FLT_MAX prints as 39 digits before the point, a long case for %f. At that size neighbouring
    // doubles are 2^75 apart, so taking away 0.016666 leaves the same value.
    const double duration = static_cast<double>(FLT_MAX);
    const double printf_line = per_call_us(100, [&] {
        log_printf("    alienfx_update - Action(%s) - Duration(%f) - DurationDelta(%f) s- Started(%d)",
                   "alienfx_default_state - light on", duration, duration - 0.016666, 1);
    });
    truncate_log();
    const double lookup = per_call_us(200, [] {
        wchar_t folder[MAX_PATH] = {};
        SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, folder);
    });
    const double check = per_call_us(2000, [] { platform::ops->desktop_may_have_changed(); });
    char text[kFixedMax];
    const double numbers_printf = per_call_us(20000, [&] {
        std::snprintf(text, sizeof text, "%f", duration);
        std::snprintf(text, sizeof text, "%f", duration - 0.016666);
    });
    const double numbers_fixed = per_call_us(20000, [&] {
        format_fixed(text, duration);
        format_fixed(text, duration - 0.016666);
    });
    // The default state's step never runs out, so it has to leave the queue before the step and
    // empty-queue timings.
    clear_actions();
    truncate_log();
    const alienfx_action_t step = make_light_on_action("step", 0x0000FF, 0.0f, 1, 0);
    // One update both starts and ends the pushed step, so each pass begins with an empty queue, as
    // does the next measurement.
    const double step_frame = per_call_us(200, [&] {
        push_action(step);
        alienfx_update(16666);
    });
    truncate_log();
    // A single call is too short for the counter to resolve well, hence a million per round.
    const double empty = per_call_us(1000000, [] { alienfx_update(16666); });

    auto event = [](double (*fn)()) {
        // No update runs here, so this times queueing an event's steps, plus clearing those of the
        // call before. Without the clear, bonus would pile up 91 x 2000 = 182,000 steps in a
        // round.
        return per_call_us(2000, [fn] {
            clear_actions();
            fn();
        });
    };
    const double hurt = event(alienfx_player_hurt);
    const double progress = event(alienfx_progress);
    const double bonus = event(alienfx_bonus);
    const double death = event(alienfx_player_death);
    clear_actions();
    alienfx_release();

    std::printf("Windows build (%d-bit) under Wine, QueryPerformanceCounter, medians\n",
                static_cast<int>(sizeof(void*) * 8));
    // Above 1x is the bridge's own cost: 30 us over a 20 us floor prints 1.50x.
    std::printf("update, default state (one log line): %9.2f us = %.2fx its floor\n", frame, frame / floor_raw);
    std::printf("  floor, the same line with CreateFileW + WriteFile + CloseHandle: %9.2f us\n", floor_raw);
    std::printf("the same line through log_printf (printf's %%f): %9.2f us\n", printf_line);
    std::printf("desktop lookup (SHGetFolderPathW), made only after a change: %9.2f us\n", lookup);
    std::printf("desktop change check, made once a frame: %9.2f us\n", check);
    std::printf("the line's two numbers: printf %%f %9.3f us, the bridge's %9.3f us\n", numbers_printf, numbers_fixed);
    std::printf("update, a step starts and ends (four log lines, one desktop check): %9.2f us\n", step_frame);
    std::printf("update, empty queue: %9.4f us\n", empty);
    std::printf("player hurt (5 steps): %9.2f us\n", hurt);
    std::printf("progress (9 steps): %9.2f us\n", progress);
    std::printf("bonus (91 steps): %9.2f us\n", bonus);
    std::printf("player death (32 steps): %9.2f us\n", death);
    return 0;
}
