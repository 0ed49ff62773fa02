// Two threads make the first call of every event export at the same moment,
// under ThreadSanitizer: the one-time construction of each export's
// ready-made steps and tables must be safe. The action queue itself is
// unguarded by design (the host calls on one thread), so its three
// operations are serialised here, through the linker's --wrap, to keep its
// races out of a check that is about the construction alone.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "effects/effects.h"
#include "engine/engine.h"

namespace {
std::mutex queue_lock;
}

void real_clear_actions() __asm__("__real__Z13clear_actionsv");
bool real_is_front_action(const std::string&, const std::string&) __asm__(
    "__real__Z15is_front_actionRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_");
void real_push_action(const alienfx_action_t&) __asm__("__real__Z11push_actionRK16alienfx_action_t");

void wrap_clear_actions() __asm__("__wrap__Z13clear_actionsv");
bool wrap_is_front_action(const std::string&, const std::string&) __asm__(
    "__wrap__Z15is_front_actionRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_");
void wrap_push_action(const alienfx_action_t&) __asm__("__wrap__Z11push_actionRK16alienfx_action_t");

void wrap_clear_actions() {
    std::lock_guard<std::mutex> hold(queue_lock);
    real_clear_actions();
}
bool wrap_is_front_action(const std::string& first, const std::string& second) {
    std::lock_guard<std::mutex> hold(queue_lock);
    return real_is_front_action(first, second);
}
void wrap_push_action(const alienfx_action_t& action) {
    std::lock_guard<std::mutex> hold(queue_lock);
    real_push_action(action);
}

namespace {

struct event {
    const char* name;
    double (*call)();
    std::size_t steps;  // what one call queues on an empty queue
};

const std::vector<event> kEvents = {
    {"player hurt", alienfx_player_hurt, 5},
    {"progress", alienfx_progress, 9},
    {"bonus flash", alienfx_bonus_chosen, 2},
    {"muzzle flash", alienfx_muzzle_flash, 2},
    {"default state", alienfx_default_state, 1},
    {"player death", alienfx_player_death, 32},
    {"bonus", alienfx_bonus, 91},
};

// Both threads wait here, then call at once.
std::atomic<int> arrived{0};
void meet(int round) {
    arrived.fetch_add(1);
    while (arrived.load() < 2 * (round + 1)) {
    }
}

// An empty queue before each round, so that neither thread's front test
// stops it on the steps of the round before.
void player(bool clears) {
    for (std::size_t i = 0; i < kEvents.size(); ++i) {
        if (clears) clear_actions();
        meet(static_cast<int>(i));
        kEvents[i].call();
    }
}

}  // namespace

int main() {
    std::thread first(player, true);
    std::thread second(player, false);
    first.join();
    second.join();
    // Built once, by whichever thread came first: every effect queues whole.
    int failures = 0;
    for (const event& e : kEvents) {
        clear_actions();
        e.call();
        if (action_queue.size() != e.steps) {
            std::printf("%s queued %zu steps, not %zu\n", e.name, action_queue.size(), e.steps);
            ++failures;
        }
    }
    clear_actions();
    return failures == 0 ? 0 : 1;
}
