// Player hurt, progress, the two flashes and the default state as the runtime
// and the log see them, and which events block which.
#include <functional>
#include <vector>

#include "engine_fixture.h"

namespace lfxb_test {
namespace {

using steps = std::vector<lfxb_test::played_step>;

// Frame time of the sequence tests: a tenth of a second.
constexpr double kFrame = 100000;

const lfxb_test::played_step kHurtPulse = {kHurtOn, "0.20", lfxb_test::start_calls(0x036DB6D9, 0x04924926, 0xFFFF0000),
                                           4};
const lfxb_test::played_step kHurtPause = {kHurtOff, "0.10", lfxb_test::dark_start_calls(), 3};

lfxb_test::played_step progress_step(uint32_t off_mask, uint32_t on_mask) {
    return {kHurtOn, "0.22", lfxb_test::start_calls(off_mask, on_mask, 0xFF00FF00), 4};
}
const lfxb_test::played_step kProgressPause = {kHurtOff, "0.11", lfxb_test::dark_start_calls(), 3};
const steps kProgressSweep = {progress_step(0x06DB6DB6, 0x01249249), progress_step(0x07FFFFFD, 0x00000002),
                              progress_step(0x036DB6DB, 0x04924924), kProgressPause};

lfxb_test::played_step flash(const std::string& name, const char* duration, int updates) {
    return {name, duration, lfxb_test::start_calls(0, kAllLights, 0xFFFFFF00), updates};
}
lfxb_test::played_step flash_end(const std::string& name) { return {name, "0.00", lfxb_test::dark_start_calls(), 1}; }

steps repeated(const steps& pattern, int times, const lfxb_test::played_step& closing) {
    steps all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), pattern.begin(), pattern.end());
    all.push_back(closing);
    return all;
}

struct sequence_case {
    const char* what;
    std::function<void()> call;
    steps expected;
};

// A fractional repeat count rounds up, so 2.5 gives 3 repetitions, while 0, NaN and negative
// counts leave the closing step alone.
TEST_F(EngineTest, EveryFixedColourEffectPlaysItsStepsInOrder) {
    init();
    const std::vector<sequence_case> cases = {
        {"player hurt", [&] { fx.player_hurt(); }, repeated({kHurtPulse, kHurtPause}, 2, kHurtPause)},
        {"player hurt 2.5 times", [&] { fx.player_hurt_ex(2.5, 0.3); },
         repeated({kHurtPulse, kHurtPause}, 3, kHurtPause)},
        {"player hurt 0 times, replacing a flash",
         [&] {
             // The flash is queued but not started; the hurt call must discard it even though it
             // queues no pulse in its place.
             fx.bonus_chosen();
             fx.player_hurt_ex(0, 0.3);
         },
         {kHurtPause}},
        {"player hurt NaN times", [&] { fx.player_hurt_ex(kNaN, 0.3); }, {kHurtPause}},
        {"player hurt -3 times", [&] { fx.player_hurt_ex(-3, 0.3); }, {kHurtPause}},
        {"progress", [&] { fx.progress(); }, repeated(kProgressSweep, 2, kProgressPause)},
        {"progress 2.5 times", [&] { fx.progress_ex(2.5, 1.0); }, repeated(kProgressSweep, 3, kProgressPause)},
        {"bonus flash", [&] { fx.bonus_chosen(); }, {flash(kBonusFlashOn, "0.50", 7), flash_end(kBonusFlashOn)}},
        {"muzzle flash: the bonus flash for 0.2 s",
         [&] { fx.muzzle_flash(); },
         {flash(kBonusFlashOn, "0.20", 4), flash_end(kBonusFlashOn)}},
        {"muzzle flash under its own names",
         [&] { fx.muzzle_flash_ex(0.2); },
         {flash(kMuzzleFlashOn, "0.20", 4), flash_end(kMuzzleFlashOn)}},
        {"flash of duration 0",
         [&] { fx.muzzle_flash_ex(0); },
         {flash(kMuzzleFlashOn, "0.00", 1), flash_end(kMuzzleFlashOn)}},
    };
    // The cases share one session, so each play has to drain the queue or the next call could be
    // blocked by what is left at the front.
    for (const sequence_case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(session.play(kFrame), c.expected);
    }
}

TEST_F(EngineTest, DefaultStateLightsEverythingPaleUntilReplacedAndTwoCallsLeaveOneStep) {
    init();
    fx.default_state();
    const steps played = session.play(kFrame, 20);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].name, kDefaultOn);
    EXPECT_EQ(played[0].duration, "340282346638528859811704183484516925440.00");
    EXPECT_EQ(played[0].calls, lfxb_test::start_calls(0, kAllLights, 0xFFBED2D7));
    EXPECT_EQ(played[0].updates, 20);

    fx.default_state();
    fx.default_state();
    EXPECT_EQ(session.queue_length(), 1);
    fx.default_state();
    fx.update(kFrame);
    fx.player_hurt();
    EXPECT_EQ(session.play(kFrame), repeated({kHurtPulse, kHurtPause}, 2, kHurtPause));
}

// The ready-made steps keep the first call's durations.
TEST_F(EngineTest, PulseDurationsAreThoseOfTheFirstCall) {
    init();
    fx.player_hurt_ex(1, 0.3);
    EXPECT_EQ(session.play(kFrame), (steps{kHurtPulse, kHurtPause, kHurtPause}));
    fx.player_hurt_ex(1, 3.0);
    EXPECT_EQ(session.play(kFrame), (steps{kHurtPulse, kHurtPause, kHurtPause}));
    fx.progress_ex(1, 1.0);
    EXPECT_EQ(session.play(kFrame), repeated(kProgressSweep, 1, kProgressPause));
    fx.progress_ex(1, 9.0);
    EXPECT_EQ(session.play(kFrame), repeated(kProgressSweep, 1, kProgressPause));
    // The flash's lit step is made on every call.
    fx.bonus_chosen_ex(0.5);
    // Without this the first flash would still be at the front and block the second, and 0.50
    // would be played.
    fx.set_all_lights_off();
    fx.bonus_chosen_ex(0.2);
    EXPECT_EQ(session.play(kFrame), (steps{flash(kBonusFlashOn, "0.20", 4), flash_end(kBonusFlashOn)}));
}

// steps_left shows which effect won. When the first one blocks, its opening step has already
// started and is not counted: hurt's 5 steps leave 4, progress's 9 leave 8. When it is replaced,
// the whole new effect counts: 5 for hurt, 2 for a flash.
struct front_case {
    const char* what;
    std::function<void()> first;
    std::function<void()> second;
    std::string next_name;     // the step that starts after the second call
    std::string next_on_call;  // its lit-mask call; "" for a random mask
    std::size_t steps_left;    // steps started after the second call
};

TEST_F(EngineTest, AnEffectAtTheFrontBlocksItselfAndTheEffectsThatShareItsNames) {
    init();
    const std::string yellow = "LFX_Light(0x07FFFFFF, 0xFFFFFF00)";
    const std::string dark = "LFX_Light(0x07FFFFFF, 0x00000000)";
    const std::vector<front_case> cases = {
        {"hurt blocks progress", [&] { fx.player_hurt(); }, [&] { fx.progress(); }, kHurtOff, dark, 4},
        {"progress blocks hurt", [&] { fx.progress(); }, [&] { fx.player_hurt(); }, kHurtOn,
         "LFX_Light(0x00000002, 0xFF00FF00)", 8},
        {"hurt blocks hurt", [&] { fx.player_hurt(); }, [&] { fx.player_hurt_ex(5, 3.0); }, kHurtOff, dark, 4},
        {"bonus flash blocks muzzle flash", [&] { fx.bonus_chosen(); }, [&] { fx.muzzle_flash(); }, kBonusFlashOn, dark,
         1},
        {"muzzle flash blocks bonus flash", [&] { fx.muzzle_flash(); }, [&] { fx.bonus_chosen(); }, kBonusFlashOn, dark,
         1},
        {"muzzle_flash_ex replaces bonus flash", [&] { fx.bonus_chosen(); }, [&] { fx.muzzle_flash_ex(0.2); },
         kMuzzleFlashOn, yellow, 2},
        {"muzzle flash replaces muzzle_flash_ex", [&] { fx.muzzle_flash_ex(0.2); }, [&] { fx.muzzle_flash(); },
         kBonusFlashOn, yellow, 2},
        {"bonus flash replaces hurt", [&] { fx.player_hurt(); }, [&] { fx.bonus_chosen(); }, kBonusFlashOn, yellow, 2},
        {"hurt replaces default state", [&] { fx.default_state(); }, [&] { fx.player_hurt(); }, kHurtOn,
         "LFX_Light(0x04924926, 0xFFFF0000)", 5},
        {"death blocks death", [&] { fx.player_death(); }, [&] { fx.player_death(); }, kDeathOn,
         "LFX_Light(0x07FFFFFF, 0xFFF60000)", 31},
        {"bonus replaces death", [&] { fx.player_death(); }, [&] { fx.bonus(); }, kBonusOn, "", 91},
        {"bonus blocks bonus", [&] { fx.bonus(); }, [&] { fx.bonus(); }, kBonusOn, "", 90},
    };
    // Frames of a quarter second: the first step has started and is still at
    // the front when the second call comes.
    for (const front_case& c : cases) {
        SCOPED_TRACE(c.what);
        fx.set_all_lights_off();
        c.first();
        fx.update(250000);
        c.second();
        const steps played = session.play(250000);
        ASSERT_EQ(played.size(), c.steps_left);
        EXPECT_EQ(played[0].name, c.next_name);
        ASSERT_EQ(played[0].calls.size(), 3u);
        if (!c.next_on_call.empty()) {
            EXPECT_EQ(played[0].calls[1], c.next_on_call);
        }
    }
}

// Both steps of a flash carry the light-on name, so the flash still counts as
// playing while only its closing step is left.
TEST_F(EngineTest, FlashStillBlocksWhileOnlyItsClosingStepIsQueued) {
    init();
    fx.bonus_chosen();
    // The 0.5 s step starts, drops to 0.25, then reaches 0 and is removed on the third update. A
    // flash call that got through after that would show up as a lit step.
    for (int i = 0; i < 3; ++i) fx.update(250000);
    fx.bonus_chosen();
    fx.muzzle_flash();
    EXPECT_EQ(session.play(250000), (steps{flash_end(kBonusFlashOn)}));
}

}  // namespace
}  // namespace lfxb_test
