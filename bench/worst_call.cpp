/*
 * Times the event functions to find, for each entry of kEvents, the largest count whose call still
 * fits one frame, and prints it. A round first times the event at a count of 1e9, and only when
 * that is too slow does it bisect for the limit. Every timing goes through call_us, which refills
 * the shared action_queue with a different effect first. The process's first bonus is timed before
 * all of this and once only, because its one-time cost cannot be repeated.
 */
#include "worst_call.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "effects/effects.h"
#include "engine/engine.h"
#include "samples.h"

namespace {

// About 4167 microseconds. Timings are compared with it directly, so `now_us` must count in
// microseconds.
constexpr double kFrameUs = 1e6 / 240;

struct event_kind {
    const char* name;
    double (*call)(double count);
    double (*fill)();  // another effect that fills the queue first
};

double fill_with_death() { return alienfx_player_death_ex(1e9, widened(1.2f)); }
double fill_with_hurt() { return alienfx_player_hurt_ex(1e9, widened(0.3f)); }

const event_kind kEvents[] = {
    {"player hurt, repeat_count", [](double n) { return alienfx_player_hurt_ex(n, widened(0.3f)); }, fill_with_death},
    {"progress, repeat_count", [](double n) { return alienfx_progress_ex(n, widened(1.0f)); }, fill_with_death},
    {"player death, repeat_count", [](double n) { return alienfx_player_death_ex(n, widened(1.2f)); }, fill_with_hurt},
    {"bonus, repeat_count", [](double n) { return alienfx_bonus_ex(n, widened(1.0f), 30); }, fill_with_death},
};

// Median of five calls of the event with `count`, each on a full queue.
double call_us(double (*now_us)(), const event_kind& event, double count) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        // The refill stays outside the timed span, and is repeated because the call before it may
        // have changed the queue.
        event.fill();
        const double start = now_us();
        event.call(count);
        times.push_back(now_us() - start);
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

}  // namespace

void print_worst_calls(double (*now_us)(), double first_bonus_colors, int rounds) {
    clear_actions();
    const double start = now_us();
    alienfx_bonus_ex(1, widened(1.0f), first_bonus_colors);
    const double first_bonus = now_us() - start;
    const std::size_t first_steps = action_queue.size();
    const double clear_start = now_us();
    clear_actions();
    const double clear = now_us() - clear_start;
    std::printf(
        "first bonus of the process, %.0f colours: %.0f us (%zu steps), clearing them: %.0f us "
        "(once a process: run the command again for its range)\n",
        first_bonus_colors, first_bonus, first_steps, clear);
    std::printf(
        "one 240 fps frame: %.0f us; each event below is called on a queue full of another effect;\n"
        "ranges over %d rounds, each the median of five calls\n",
        kFrameUs, rounds);
    for (const event_kind& event : kEvents) {
        bench::range huge, limit, at_limit;
        int unlimited = 0;  // rounds in which even the bound fits a frame
        std::size_t most_steps = 0;
        for (int round = 0; round < rounds; ++round) {
            const double at_bound = call_us(now_us, event, 1e9);
            huge.add(at_bound);
            // Read before the bisection below runs the event with other counts; the figure printed
            // is the last round's.
            most_steps = action_queue.size();
            if (at_bound < kFrameUs) {
                ++unlimited;
                continue;
            }
            // The call's time grows with its count up to the queue bound.
            double low = 0, high = 1 << 16;
            // Neither end is timed: 0 is taken to fit and 65536 to be too slow. Sixteen halvings
            // leave them 1 apart, so `low` ends between 0 and 65535.
            while (high - low > 1) {
                const double middle = std::floor((low + high) / 2);
                (call_us(now_us, event, middle) < kFrameUs ? low : high) = middle;
            }
            limit.add(low);
            at_limit.add(call_us(now_us, event, low));
        }
        std::printf("%-28s ", event.name);
        // Here no round added to `limit` or `at_limit`, which still hold their starting extremes
        // and must not be printed.
        if (unlimited == rounds) {
            std::printf("any count");
        } else {
            std::printf("at most %s", limit.text("%.0f").c_str());
            if (unlimited > 0) std::printf(" (any count in %d rounds)", unlimited);
            std::printf(" (%s us)", at_limit.text("%.0f").c_str());
        }
        std::printf("; at the bound %s us (%zu steps)\n", huge.text("%.0f").c_str(), most_steps);
    }
    clear_actions();
}
