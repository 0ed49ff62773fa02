// The bound played out to its last step: a sweep cut off before its closing
// step would leave the lights lit.
#include <vector>

#include "engine_fixture.h"

namespace lfxb_test {
namespace {

TEST_F(EngineTest, EndlessBonusStillEndsWithEveryLightDark) {
    init();
    fx.bonus_ex(kInfinity, 0, 30);
    const std::vector<lfxb_test::played_step> played = session.play(0);
    ASSERT_EQ(played.size(), 2184u * 30 + 1);
    for (std::size_t i = 0; i + 1 < played.size(); ++i) ASSERT_EQ(played[i].name, kBonusOn) << i;
    EXPECT_EQ(played.back(), (lfxb_test::played_step{kBonusOff, "0.00", lfxb_test::dark_start_calls(), 1}));
    for (uint32_t light = 0; light < 27; ++light) {
        sim_color_t shown = {1, 1, 1, 1};
        ASSERT_TRUE(session.sim().shown(light, &shown));
        EXPECT_EQ(shown.red + shown.green + shown.blue + shown.brightness, 0) << light;
    }
}

}  // namespace
}  // namespace lfxb_test
