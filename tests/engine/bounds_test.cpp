// Arguments that would queue more steps than the bound, or that cannot size
// the rainbow table: the queue stays bounded and the lights still end dark.
#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

#include "engine_fixture.h"

namespace lfxb_test {
namespace {

using steps = std::vector<lfxb_test::played_step>;

constexpr int kMaxQueuedSteps = 65536;

struct bound_case {
    const char* what;
    std::function<void(double)> call;
    int queued;  // repetitions that fit, and the closing step
};

TEST_F(EngineTest, RepeatCountsPastTheBoundQueueFewerRepetitionsAndTheClosingStep) {
    init();
    const std::vector<bound_case> cases = {
        {"player hurt, 2 steps each", [&](double n) { fx.player_hurt_ex(n, 0.3); }, 32767 * 2 + 1},
        {"progress, 4 steps each", [&](double n) { fx.progress_ex(n, 1.0); }, 16383 * 4 + 1},
        {"player death, 31 steps each", [&](double n) { fx.player_death_ex(n, 1.2); }, 2114 * 31 + 1},
        {"bonus, 30 steps each", [&](double n) { fx.bonus_ex(n, 1.0, 30); }, 2184 * 30 + 1},
    };
    for (const bound_case& c : cases) {
        for (const double repeat_count : {65536.0, 2147483648.0, 4294967296.0, 1e300, kInfinity}) {
            SCOPED_TRACE(std::string(c.what) + ", repeat_count " + std::to_string(repeat_count));
            fx.set_all_lights_off();
            c.call(repeat_count);
            EXPECT_EQ(session.queue_length(), c.queued);
        }
    }
}

// A first colour count that cannot size the table leaves it empty for good:
// every bonus then queues its closing step alone, with the first call's
// duration / colour_count.
struct empty_table_case {
    const char* name;
    double color_count;
    const char* closing_duration;
    int closing_updates;  // at most 5: the closing step of NaN or infinity stays
};

// Names the case in test listings (the default prints raw bytes, pointers included).
void PrintTo(const empty_table_case& c, std::ostream* out) { *out << c.name; }

class EmptyRainbowTest : public EngineTest, public ::testing::WithParamInterface<empty_table_case> {};

TEST_P(EmptyRainbowTest, EveryBonusQueuesOnlyItsClosingStep) {
    init();
    const empty_table_case c = GetParam();
    const lfxb_test::played_step closing = {kBonusOff, c.closing_duration, lfxb_test::dark_start_calls(),
                                            c.closing_updates};
    fx.bonus_ex(1, 1.0, c.color_count);
    EXPECT_EQ(session.play(100000, 5), (steps{closing}));
    fx.set_all_lights_off();
    fx.bonus();
    EXPECT_EQ(session.play(100000, 5), (steps{closing}));
}

INSTANTIATE_TEST_SUITE_P(
    CountsWithoutAWholePositivePart, EmptyRainbowTest,
    ::testing::Values(empty_table_case{"half", 0.5, "2.00", 5}, empty_table_case{"minus_half", -0.5, "-2.00", 1},
                      empty_table_case{"minus_five", -5, "-0.20", 1}, empty_table_case{"minus_3e9", -3e9, "-0.00", 1},
                      empty_table_case{"minus_infinity", -kInfinity, "-0.00", 1}, empty_table_case{"zero", 0, "inf", 5},
                      empty_table_case{"nan", kNaN, "nan", 5}),
    [](const auto& test) { return std::string(test.param.name); });

// A first colour count too large for the queue is capped so that one sweep and
// its closing step fit; later calls keep that table.
class CappedRainbowTest : public EngineTest, public ::testing::WithParamInterface<double> {};

TEST_P(CappedRainbowTest, TableHoldsAtMostOneQueueLessOneColours) {
    init();
    const double color_count = GetParam();
    const int expected = color_count < kMaxQueuedSteps - 1 ? static_cast<int>(color_count) + 1 : kMaxQueuedSteps;
    fx.bonus_ex(1, 1.0, color_count);
    EXPECT_EQ(session.queue_length(), expected);
    fx.set_all_lights_off();
    fx.bonus_ex(kInfinity, 1.0, 30);
    EXPECT_EQ(session.queue_length(), expected);
}

INSTANTIATE_TEST_SUITE_P(LargeCounts, CappedRainbowTest,
                         ::testing::Values(65534.0, 65535.0, 65536.0, 1e9, 2147483648.0, 1e300, kInfinity));

}  // namespace
}  // namespace lfxb_test
