/*
 * Keeps the timed steps that effects append at the back and alienfx_update plays from the front.
 * Both ways of removing the front step raise front_changes, which tells the update whether its
 * step is still there after a runtime call. Repeating effects size their rounds with repetitions
 * before pushing, because a push onto a full queue is dropped.
 */
#include <cmath>

#include "engine/engine.h"

std::deque<alienfx_action_t> action_queue;
std::uint64_t front_changes = 0;

void clear_actions() {
    action_queue.clear();
    ++front_changes;
}

void pop_front_action() {
    // The queue must not be empty here.
    action_queue.pop_front();
    ++front_changes;
}

bool is_front_action(const std::string& first_name, const std::string& second_name) {
    if (action_queue.empty()) return false;
    const std::string& front = action_queue.front().name;
    return front == first_name || front == second_name;
}

alienfx_action_t make_light_on_action(const std::string& name, uint32_t color, float duration, uint32_t on_mask,
                                      uint32_t off_mask) {
    return {name, color, kFullBrightness, on_mask, off_mask, duration, false};
}

alienfx_action_t make_light_off_action(const std::string& name, uint32_t mask, float duration) {
    // The mask goes into on_mask with colour and brightness 0, so the step's light-on call is what
    // darkens those lights.
    return {name, 0, 0, mask, ~mask & kAllLightsMask, duration, false};
}

void push_action(const alienfx_action_t& action) {
    if (action_queue.size() >= kMaxQueuedSteps) return;
    action_queue.push_back(action);
}

std::size_t repetitions(double repeat_count, std::size_t steps_each, std::size_t closing_steps) {
    if (!(repeat_count > 0)) return 0;  // 0, negative and NaN: no repetition
    const std::size_t room = kMaxQueuedSteps > closing_steps ? kMaxQueuedSteps - closing_steps : 0;
    const std::size_t most = steps_each == 0 ? room : room / steps_each;
    // i < repeat_count holds for i = 0 .. ceil(repeat_count) - 1.
    const double wanted = std::ceil(repeat_count);
    // Comparing as doubles keeps an infinite count out of the cast; 2.5 becomes 3 rounds.
    return wanted >= static_cast<double>(most) ? most : static_cast<std::size_t>(wanted);
}
