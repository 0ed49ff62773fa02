// Running out of memory cannot be had on demand, so this program replaces the
// global allocator with one that fails the n-th allocation, and links the
// library's objects to look at the queue itself. The event exports must catch
// the failure (return 0.0) and leave a queue of whole, known steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "engine/engine.h"

namespace {

long allocations_until_failure = -1;  // -1: never fail

void* allocate(std::size_t size) {
    if (allocations_until_failure == 0) throw std::bad_alloc();
    if (allocations_until_failure > 0) --allocations_until_failure;
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

struct event_case {
    const char* what;
    std::function<double()> call;
    std::size_t steps;  // queued when memory does not run out
};

TEST(MemoryFailure, EventExportsCatchItAndLeaveAQueueOfWholeSteps) {
    const std::set<std::string> names = {
        "alienfx_player_hurt - light on",   "alienfx_player_hurt - light off",  "alienfx_bonus_flash - light on",
        "alienfx_muzzle_flash - light on",  "alienfx_default_state - light on", "alienfx_player_death - light on",
        "alienfx_player_death - light off", "alienfx_bonus - light on",         "alienfx_bonus - light off"};
    const std::vector<event_case> cases = {
        {"player hurt", alienfx_player_hurt, 5},
        {"progress", alienfx_progress, 9},
        {"bonus flash", alienfx_bonus_chosen, 2},
        {"muzzle flash", [] { return alienfx_muzzle_flash_ex(0.2); }, 2},
        {"default state", alienfx_default_state, 1},
        {"player death", alienfx_player_death, 32},
        {"bonus", alienfx_bonus, 91},
    };
    for (const event_case& c : cases) {
        // Fail each allocation of the call in turn, the first-use ones included,
        // until the call needs no more than it is given.
        long failures = 0;
        for (long fail_at = 0;; ++fail_at) {
            SCOPED_TRACE(std::string(c.what) + ", allocation " + std::to_string(fail_at) + " fails");
            alienfx_default_state();  // something queued that the call must replace
            allocations_until_failure = fail_at;
            const double result = c.call();
            const bool ran_out = allocations_until_failure == 0;
            allocations_until_failure = -1;
            EXPECT_EQ(result, 0.0);
            EXPECT_LE(action_queue.size(), kMaxQueuedSteps);
            for (const alienfx_action_t& step : action_queue) ASSERT_EQ(names.count(step.name), 1u) << step.name;
            if (!ran_out) {
                EXPECT_EQ(action_queue.size(), c.steps);
                break;
            }
            ++failures;
            ASSERT_LT(fail_at, 10000);
        }
        EXPECT_GT(failures, 0) << c.what << ": the failing allocator was never reached";
        // Once memory is back, the effect queues in full.
        alienfx_set_all_lights_off();
        c.call();
        EXPECT_EQ(action_queue.size(), c.steps) << c.what;
    }
}

}  // namespace
