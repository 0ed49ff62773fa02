// The memory a bad real can cost: whatever a parameter carries, the queue
// stays within its bound and still ends with the effect's closing step.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bad_values.h"
#include "effects/effects.h"
#include "engine/engine.h"

namespace {

struct bound_row {
    const char* name;
    std::size_t parameters;
    std::function<void(const double* reals)> call;
    const char* closing;  // name of the step that must end the queue
};

TEST(QueueBound, NoParameterValueQueuesPastTheBoundOrLosesTheClosingStep) {
    const double defaults[] = {2, 0.3, 30};
    const std::vector<bound_row> rows = {
        {"player hurt", 2, [](const double* r) { alienfx_player_hurt_ex(r[0], r[1]); },
         "alienfx_player_hurt - light off"},
        {"progress", 2, [](const double* r) { alienfx_progress_ex(r[0], r[1]); }, "alienfx_player_hurt - light off"},
        {"bonus flash", 1, [](const double* r) { alienfx_bonus_chosen_ex(r[0]); }, "alienfx_bonus_flash - light on"},
        {"muzzle flash", 1, [](const double* r) { alienfx_muzzle_flash_ex(r[0]); }, "alienfx_muzzle_flash - light on"},
        {"player death", 2, [](const double* r) { alienfx_player_death_ex(r[0], r[1]); },
         "alienfx_player_death - light off"},
        // The first bonus here sizes the table with the largest count there is.
        {"bonus", 3, [](const double* r) { alienfx_bonus_ex(r[0], r[1], r[2]); }, "alienfx_bonus - light off"},
    };
    alienfx_bonus_ex(1, 1, lfxb_test::kInf);
    for (const bound_row& row : rows) {
        for (std::size_t bad = 0; bad < row.parameters; ++bad) {
            for (const lfxb_test::bad_value& value : lfxb_test::kBadValues) {
                SCOPED_TRACE(std::string(row.name) + " parameter " + std::to_string(bad) + " = " + value.label);
                double reals[3] = {defaults[0], defaults[1], defaults[2]};
                reals[bad] = value.real;
                clear_actions();
                row.call(reals);
                ASSERT_FALSE(action_queue.empty());
                EXPECT_LE(action_queue.size(), kMaxQueuedSteps);
                EXPECT_EQ(action_queue.back().name, row.closing);
            }
        }
    }
}

}  // namespace
