// Player death and bonus: the fade and rainbow tables as the colour words of
// the runtime's light calls, the random sections and the tables' first call.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine_fixture.h"

namespace lfxb_test {
namespace {

using steps = std::vector<lfxb_test::played_step>;

constexpr double kFrame = 100000;

const uint32_t kFadeRed[30] = {255, 246, 238, 229, 221, 212, 204, 195, 187, 178, 169, 161, 153, 144, 135,
                               127, 118, 110, 101, 93,  84,  76,  67,  59,  50,  42,  33,  25,  16,  8};

const uint32_t kRainbow[30] = {0xFF0000, 0xFF3300, 0xFF6600, 0xFF9900, 0xFFCC00, 0xFFFF00, 0xCBFF00, 0x99FF00,
                               0x65FF00, 0x32FF00, 0x00FF00, 0x00FF33, 0x00FF66, 0x00FF98, 0x00FFCB, 0x00FFFF,
                               0x00CBFF, 0x0098FF, 0x0065FF, 0x0033FF, 0x0000FF, 0x3200FF, 0x6600FF, 0x9800FF,
                               0xCC00FF, 0xFF00FF, 0xFF00CC, 0xFF0099, 0xFF0066, 0xFF0033};

const uint32_t kSections[6] = {0x04924924, 0x01249249, 0x070381C0, 0x001C0E07, 0x000001FF, 0x07FC0000};

// The colour word of a "LFX_Light(0x%08X, 0x%08X)" call, and one to compare.
std::string color_word(const std::string& light_call) { return light_call.substr(22, 10); }
std::string hex(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(word));
    return text;
}

const lfxb_test::played_step kDeathEnd = {kDeathOff, "0.00", lfxb_test::dark_start_calls(), 1};

steps fade(const char* duration, int updates) {
    steps all;
    for (const uint32_t red : kFadeRed)
        all.push_back({kDeathOn, duration, lfxb_test::start_calls(0, kAllLights, kFull | red << 16), updates});
    return all;
}

steps concat(std::vector<steps> parts) {
    steps all;
    for (const steps& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(EngineTest, PlayerDeathFadesEveryLightFromRedToFaintRedThenGoesDark) {
    init();
    fx.player_death();  // 1.2 s over thirty steps of 0.04 s
    EXPECT_EQ(session.play(kFrame), concat({fade("0.04", 2), {kDeathEnd, kDeathEnd}}));
    fx.player_death_ex(2, 1.2);
    EXPECT_EQ(session.play(kFrame), concat({fade("0.04", 2), {kDeathEnd}, fade("0.04", 2), {kDeathEnd, kDeathEnd}}));
    // Its step duration comes from every call, not from the first.
    fx.player_death_ex(1, 3.0);
    EXPECT_EQ(session.play(kFrame), concat({fade("0.10", 3), {kDeathEnd, kDeathEnd}}));
    fx.player_death_ex(0, 3.0);
    EXPECT_EQ(session.play(kFrame), (steps{kDeathEnd}));
}

// The test draws from the generator that the bridge uses: glibc's is
// process-wide, and msvcrt's belongs to the calling thread, which both share.
TEST_F(EngineTest, BonusSweepsTheRainbowThreeTimesOnSectionsDrawnFromRand) {
    init();
    for (const unsigned seed : {1u, 12345u, 4000000000u}) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        fx.bonus();
        fx.bonus();  // stopped by the front test: draws nothing
        const int next_draw = std::rand();
        std::srand(seed);
        steps expected;
        for (int i = 0; i < 90; ++i) {
            const uint32_t section = kSections[std::rand() % 6];
            expected.push_back({kBonusOn, "0.03", lfxb_test::start_calls(0, section, kFull | kRainbow[i % 30]), 2});
        }
        EXPECT_EQ(std::rand(), next_draw);
        expected.push_back({kBonusOff, "0.03", lfxb_test::dark_start_calls(), 2});
        EXPECT_EQ(session.play(kFrame), expected);
        fx.set_all_lights_off();
    }
}

TEST_F(EngineTest, RainbowTableKeepsTheSizeOfTheFirstCallAndTheClosingStepItsDuration) {
    init();
    fx.bonus_ex(1, 1.0, 30);
    EXPECT_EQ(session.play(kFrame).size(), 31u);
    fx.bonus_ex(2, 1.0, 10);
    const steps played = session.play(kFrame);
    ASSERT_EQ(played.size(), 61u);
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(played[i].duration, "0.10");
        EXPECT_EQ(played[i].updates, 3);
        ASSERT_EQ(played[i].calls.size(), 3u);
        EXPECT_EQ(color_word(played[i].calls[1]), hex(kFull | kRainbow[i % 30])) << i;
    }
    EXPECT_EQ(played[60], (lfxb_test::played_step{kBonusOff, "0.03", lfxb_test::dark_start_calls(), 2}));
}

// A fractional first count sizes the table by its whole part; the hues still
// divide by the whole count: 1/30.5, 15/30.5 and 29/30.5 of the circle.
TEST_F(EngineTest, FractionalFirstColourCountDividesTheHuesByTheFullCount) {
    init();
    fx.bonus_ex(1, 1.0, 30.5);
    const steps played = session.play(kFrame);
    ASSERT_EQ(played.size(), 31u);
    const auto word = [&](std::size_t i) { return color_word(played[i].calls.at(1)); };
    EXPECT_EQ(word(0), hex(0xFFFF0000));
    EXPECT_EQ(word(1), hex(0xFFFF3200));
    EXPECT_EQ(word(15), hex(0xFF00FFF2));
    EXPECT_EQ(word(29), hex(0xFFFF004B));
    EXPECT_EQ(played[0].duration, "0.03");
    EXPECT_EQ(played[30].name, kBonusOff);
}

}  // namespace
}  // namespace lfxb_test
