// The Windows build's figures, timed with QueryPerformanceCounter: one log
// line against the raw system calls it makes, frames and events. Runs from
// the folder that holds the stand-in runtime (the application's folder).
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "engine/engine.h"
#include "lightfx/lightfx.h"
#include "log/log.h"

namespace {

constexpr int kRounds = 7;  // the median of these is reported

double now_us() {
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
double per_call_us(int calls, Body&& body) {
    std::vector<double> rounds;
    for (int round = 0; round < kRounds; ++round) {
        const double start = now_us();
        for (int i = 0; i < calls; ++i) body();
        rounds.push_back((now_us() - start) / calls);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[kRounds / 2];
}

std::wstring desktop_log() {
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, folder);
    return std::wstring(folder) + L"\\LFX2_Test_Dummy_Log.txt";
}

void truncate_log() {
    HANDLE file = CreateFileW(desktop_log().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace

int main() {
    if (alienfx_init() != 0) {
        std::printf("the stand-in runtime did not initialise\n");
        return 1;
    }
    const char line[] = "[CALL]     alienfx_update - Action(alienfx_default_state - light on) - ...\n";
    const DWORD length = sizeof line - 1;

    truncate_log();
    const double log_line = per_call_us(200, [] {
        log_printf("    alienfx_update - Action(%s) - Duration(%f) - DurationDelta(%f) s- Started(%d)",
                   "alienfx_default_state - light on", 0.2, 0.183334, 1);
    });
    truncate_log();
    const double floor_raw = per_call_us(200, [&] {
        wchar_t folder[MAX_PATH] = {};
        SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, folder);
        const std::wstring path = std::wstring(folder) + L"\\LFX2_Test_Dummy_Log.txt";
        HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, 0, nullptr);
        DWORD wrote = 0;
        WriteFile(file, line, length, &wrote, nullptr);
        CloseHandle(file);
    });
    const double lookup = per_call_us(200, [] {
        wchar_t folder[MAX_PATH] = {};
        SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, folder);
    });
    truncate_log();

    alienfx_default_state();
    alienfx_update(16666);  // starts the step that never runs out
    const double started = per_call_us(200, [] { alienfx_update(16666); });
    truncate_log();
    clear_actions();
    const double empty = per_call_us(1000000, [] { alienfx_update(16666); });

    auto event = [](double (*fn)()) {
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

    std::printf("Windows build (32-bit) under Wine, QueryPerformanceCounter, median of %d rounds\n", kRounds);
    std::printf("log line (lookup, open, append, close): %9.2f us = %.2fx its floor\n", log_line, log_line / floor_raw);
    std::printf("  floor, raw calls (SHGetFolderPathW, CreateFileW, WriteFile, CloseHandle): %9.2f us\n", floor_raw);
    std::printf("  of which the desktop lookup alone: %9.2f us\n", lookup);
    std::printf("update, started step (one log line): %9.2f us = %.2fx the log line floor\n", started,
                started / floor_raw);
    std::printf("update, empty queue: %9.4f us\n", empty);
    std::printf("player hurt (5 steps): %9.2f us\n", hurt);
    std::printf("progress (9 steps): %9.2f us\n", progress);
    std::printf("bonus (91 steps): %9.2f us\n", bonus);
    std::printf("player death (32 steps): %9.2f us\n", death);
    return 0;
}
