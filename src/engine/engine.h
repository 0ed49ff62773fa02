// The effect engine: the timed lighting step, the action queue and the
// engine's exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "lightfx_abi.h"
#include "platform/platform.h"

struct alienfx_action_t {
    std::string name;
    uint32_t color;       // 0x00RRGGBB
    uint32_t brightness;  // 0xFF000000 or 0
    uint32_t on_mask;
    uint32_t off_mask;
    float duration;  // seconds still to run
    bool started;
};

struct alienfx_state_t {
    bool lightfx_initialized;
    bool engine_initialized;
};

constexpr uint32_t kAllLightsMask = lfx::kEveryLocation;
constexpr uint32_t kFullBrightness = 0xFF000000;

// The queue never holds more steps than this: far above the 91 of the largest
// default effect, and small enough (a few MiB) that no call can exhaust memory.
constexpr std::size_t kMaxQueuedSteps = 65536;

extern std::deque<alienfx_action_t> action_queue;
extern alienfx_state_t alienfx_state;
// Counts the clears and removals of the queue's front, by which a caller can
// tell whether the front is still the step it saw.
extern std::uint64_t front_changes;

void clear_actions();
void pop_front_action();
bool is_front_action(const std::string& first_name, const std::string& second_name);
alienfx_action_t make_light_on_action(const std::string& name, uint32_t color, float duration, uint32_t on_mask,
                                      uint32_t off_mask);
alienfx_action_t make_light_off_action(const std::string& name, uint32_t mask, float duration);
// Drops the step when the queue is full; the effects size their sequences so
// that this never happens to a closing step.
void push_action(const alienfx_action_t& action);

// Number of repetitions that a counter i = 0, 1, ... with i < repeat_count
// runs, limited so that repetitions of `steps_each` steps plus `closing_steps`
// stay within the queue bound.
std::size_t repetitions(double repeat_count, std::size_t steps_each, std::size_t closing_steps);

LFXB_EXPORT double alienfx_init();
LFXB_EXPORT double alienfx_release();
LFXB_EXPORT double alienfx_update(double frame_time_us);
LFXB_EXPORT double alienfx_set_all_lights_off();
