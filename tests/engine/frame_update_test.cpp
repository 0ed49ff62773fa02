// The frame update: timing in double precision over single-precision steps,
// the log lines of each update, the engine's lifecycle and the all-off call.
#include <cfloat>
#include <functional>
#include <vector>

#include "engine_fixture.h"

namespace lfxb_test {
namespace {

// Lines and calls are compared whole and in order, so an empty list asserts that the update was
// silent.
struct expected_update {
    double frame_us;
    std::vector<std::string> lines;
    std::vector<std::string> calls;
};

void expect_updates(lfxb_test::effect_session& session, const std::vector<expected_update>& updates) {
    for (std::size_t i = 0; i < updates.size(); ++i) {
        SCOPED_TRACE("update " + std::to_string(i + 1));
        session.fx().update(updates[i].frame_us);
        EXPECT_EQ(session.new_log_lines(), updates[i].lines);
        EXPECT_EQ(session.new_calls(), updates[i].calls);
    }
}

// Built during dynamic initialisation from kBonusFlashOn. That is sound because the header's const
// string has internal linkage and is defined earlier in this same translation unit.
const std::string kFlashAction = "Action(" + kBonusFlashOn + ")";
const std::vector<std::string> kNothing;

TEST_F(EngineTest, HalfSecondStepAtQuarterSecondFramesThenZeroDurationStepInOneUpdate) {
    init();
    fx.bonus_chosen_ex(0.5);
    expect_updates(session,
                   {{250000,
                     {update_line(kFlashAction + " - Duration(0.500000) - DurationDelta(0.250000) s- Started(0)"),
                      update_line("[STARTING ACTION] " + kFlashAction + " - Duration(0.50)")},
                     lfxb_test::start_calls(0, kAllLights, 0xFFFFFF00)},
                    {250000,
                     {update_line(kFlashAction + " - Duration(0.500000) - DurationDelta(0.250000) s- Started(1)")},
                     kNothing},
                    {250000,
                     {update_line(kFlashAction + " - Duration(0.250000) - DurationDelta(0.000000) s- Started(1)"),
                      update_line("[POPING ACTION] " + kFlashAction + " - Duration(0.00)"), update_line("Actions(1)")},
                     kNothing},
                    // The closing step of duration 0 starts and goes in the same update.
                    {250000,
                     {update_line(kFlashAction + " - Duration(0.000000) - DurationDelta(-0.250000) s- Started(0)"),
                      update_line("[STARTING ACTION] " + kFlashAction + " - Duration(0.00)"),
                      update_line("[POPING ACTION] " + kFlashAction + " - Duration(0.00)"), update_line("Actions(0)")},
                     lfxb_test::dark_start_calls()},
                    {250000, kNothing, kNothing}});
}

// The float 0.1 is a little above the double 0.1: subtracting in double
// precision leaves about 1.5e-9 after the second update.
TEST_F(EngineTest, FloatTenthSurvivesItsSecondTenthOfASecondAndGoesOnTheThird) {
    init();
    fx.bonus_chosen_ex(0.1);
    expect_updates(session,
                   {{100000,
                     {update_line(kFlashAction + " - Duration(0.100000) - DurationDelta(0.000000) s- Started(0)"),
                      update_line("[STARTING ACTION] " + kFlashAction + " - Duration(0.10)")},
                     lfxb_test::start_calls(0, kAllLights, 0xFFFFFF00)},
                    {100000,
                     {update_line(kFlashAction + " - Duration(0.100000) - DurationDelta(0.000000) s- Started(1)")},
                     kNothing},
                    {100000,
                     {update_line(kFlashAction + " - Duration(0.000000) - DurationDelta(-0.100000) s- Started(1)"),
                      update_line("[POPING ACTION] " + kFlashAction + " - Duration(-0.10)"), update_line("Actions(1)")},
                     kNothing}});
}

TEST_F(EngineTest, NegativeFrameTimeLengthensAStartedStep) {
    init();
    fx.bonus_chosen_ex(0.5);
    expect_updates(session,
                   {{250000,
                     {update_line(kFlashAction + " - Duration(0.500000) - DurationDelta(0.250000) s- Started(0)"),
                      update_line("[STARTING ACTION] " + kFlashAction + " - Duration(0.50)")},
                     lfxb_test::start_calls(0, kAllLights, 0xFFFFFF00)},
                    {-250000,
                     {update_line(kFlashAction + " - Duration(0.500000) - DurationDelta(0.750000) s- Started(1)")},
                     kNothing},
                    {250000,
                     {update_line(kFlashAction + " - Duration(0.750000) - DurationDelta(0.500000) s- Started(1)")},
                     kNothing},
                    {250000,
                     {update_line(kFlashAction + " - Duration(0.500000) - DurationDelta(0.250000) s- Started(1)")},
                     kNothing},
                    {250000,
                     {update_line(kFlashAction + " - Duration(0.250000) - DurationDelta(0.000000) s- Started(1)"),
                      update_line("[POPING ACTION] " + kFlashAction + " - Duration(0.00)"), update_line("Actions(1)")},
                     kNothing}});
}

TEST_F(EngineTest, LargestFloatDurationNeverRunsOut) {
    init();
    fx.default_state();
    const std::string largest = "340282346638528859811704183484516925440.000000";
    const std::string action = "Action(" + kDefaultOn + ")";
    fx.update(16666);
    EXPECT_EQ(session.new_log_lines(),
              (std::vector<std::string>{
                  update_line(action + " - Duration(" + largest + ") - DurationDelta(" + largest + ") s- Started(0)"),
                  update_line("[STARTING ACTION] " + action + " - Duration(" + largest.substr(0, largest.size() - 4) +
                              ")")}));
    EXPECT_EQ(session.new_calls(), lfxb_test::start_calls(0, kAllLights, 0xFFBED2D7));
    // From one frame to a day per frame: the remaining duration does not move.
    for (const double frame_us : {16666.0, 1e6, 8.64e10}) {
        for (int i = 0; i < 100; ++i) fx.update(frame_us);
        const std::vector<std::string> lines = session.new_log_lines();
        ASSERT_EQ(lines.size(), 100u);
        EXPECT_EQ(lines.back(),
                  update_line(action + " - Duration(" + largest + ") - DurationDelta(" + largest + ") s- Started(1)"));
    }
    EXPECT_EQ(session.new_calls(), kNothing);
}

TEST_F(EngineTest, NaNDurationStaysAtTheFrontUntilAnotherEffectEmptiesTheQueue) {
    init();
    fx.bonus_chosen_ex(kNaN);
    const std::vector<lfxb_test::played_step> stuck = session.play(100000, 50);
    ASSERT_EQ(stuck.size(), 1u);  // the closing step behind it never starts
    EXPECT_EQ(stuck[0].name, kBonusFlashOn);
    EXPECT_EQ(stuck[0].updates, 50);
    EXPECT_EQ(stuck[0].calls, lfxb_test::start_calls(0, kAllLights, 0xFFFFFF00));
    fx.player_hurt();
    EXPECT_EQ(session.play(100000).size(), 5u);
}

TEST_F(EngineTest, UpdateIsSilentUntilASuccessfulInitThenPlaysStepsQueuedBefore) {
    fx.player_hurt();
    const auto silent = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int i = 0; i < 5; ++i) fx.update(100000);
        EXPECT_EQ(session.new_log_lines(), kNothing);
        EXPECT_EQ(session.new_calls(), kNothing);
    };
    silent("never initialised");

    for (const uint32_t status : {7u, 0xFFFFFFFFu}) {
        session.sim().set_status("LFX_Initialize", status);
        EXPECT_EQ(fx.init(), static_cast<double>(status));
        session.forget();
        silent("initialisation refused");
    }
    session.sim().set_status("LFX_Initialize", 0);
    EXPECT_EQ(fx.init(), 0.0);
    EXPECT_EQ(fx.release(), 0.0);
    session.forget();
    silent("released");

    EXPECT_EQ(fx.init(), 0.0);
    const std::vector<lfxb_test::played_step> played = session.play(100000);
    ASSERT_EQ(played.size(), 5u);
    EXPECT_EQ(played[0].name, kHurtOn);
    EXPECT_EQ(played[0].calls, lfxb_test::start_calls(0x036DB6D9, 0x04924926, 0xFFFF0000));
}

// A failed second init reports its status but must not clear the ready state or the queue.
TEST_F(EngineTest, RefusedInitLeavesAReadyEngineReady) {
    init();
    fx.player_hurt();
    session.sim().set_status("LFX_Initialize", 5);
    EXPECT_EQ(fx.init(), 5.0);
    EXPECT_EQ(session.play(100000).size(), 5u);
}

// The remaining time and the started mark stay with the queued step. Two updates leave 0.25 s, the
// update while released takes nothing off, and the first one after init uses up the rest.
TEST_F(EngineTest, ReleaseThenInitContinuesAStartedStepWithoutStartingItAgain) {
    init();
    fx.bonus_chosen_ex(0.5);
    fx.update(250000);
    fx.update(250000);
    fx.release();
    fx.update(250000);
    EXPECT_EQ(fx.init(), 0.0);
    // The step's three start calls appear once, before the release; nothing lights it again after
    // the new init.
    EXPECT_EQ(session.new_calls(),
              (std::vector<std::string>{"LFX_Light(0x00000000, 0x00000000)", "LFX_Light(0x07FFFFFF, 0xFFFFFF00)",
                                        "LFX_Update()", "LFX_Release()", "LFX_Initialize()"}));
    session.forget();
    expect_updates(session,
                   {{250000,
                     {update_line(kFlashAction + " - Duration(0.250000) - DurationDelta(0.000000) s- Started(1)"),
                      update_line("[POPING ACTION] " + kFlashAction + " - Duration(0.00)"), update_line("Actions(1)")},
                     kNothing}});
}

// Turning the lights off sends no LFX_Update, so the runtime holds the dark state as pending and
// keeps showing the old one.
TEST_F(EngineTest, AllLightsOffEmptiesTheQueueWithOneLightCallAndNoUpdate) {
    init();
    fx.player_hurt();
    fx.update(100000);
    session.forget();
    EXPECT_EQ(fx.set_all_lights_off(), 0.0);
    EXPECT_EQ(session.new_calls(), (std::vector<std::string>{"LFX_Light(0x07FFFFFF, 0x00000000)"}));
    // Dark in the runtime's pending state; the lights show red until its next update.
    sim_color_t pending = {1, 1, 1, 1};
    // The two start values are opposites of what is expected: ones that must become 0 and zeros
    // that must become 255, so an untouched struct fails. Light 2 is used because bit 2 is set in
    // the pulse's lit mask 0x04924926.
    sim_color_t shown = {};
    ASSERT_TRUE(session.sim().pending(2, &pending));
    ASSERT_TRUE(session.sim().shown(2, &shown));
    EXPECT_EQ(pending.red + pending.brightness, 0);
    EXPECT_EQ(shown.red, 255);
    EXPECT_EQ(shown.brightness, 255);
    // With an empty queue an update makes no runtime call, so it does not push the pending dark
    // state to the lights either.
    fx.update(100000);
    EXPECT_EQ(session.new_log_lines(), kNothing);
    EXPECT_EQ(session.new_calls(), kNothing);
}

TEST_F(EngineTest, AllLightsOffOnANotReadyEngineOnlyEmptiesTheQueue) {
    fx.player_hurt();
    fx.set_all_lights_off();
    EXPECT_EQ(session.new_calls(), kNothing);
    // Only a ready engine can show that the queue was emptied: a pulse left in it would start, and
    // log, on the first update.
    init();
    fx.update(100000);
    EXPECT_EQ(session.new_log_lines(), kNothing);
    EXPECT_EQ(session.new_calls(), kNothing);
}

// The host released the runtime itself: the engine goes on, and the
// pass-throughs refuse its light calls.
TEST_F(EngineTest, RuntimeReleasedBehindTheEnginesBackRefusesTheLightsWithoutHarm) {
    init();
    fx.player_hurt();
    fx.kv_release();
    session.forget();
    const std::vector<lfxb_test::played_step> refused = session.play(100000);
    ASSERT_EQ(refused.size(), 5u);
    for (const lfxb_test::played_step& step : refused) EXPECT_EQ(step.calls, kNothing) << step.name;

    fx.release();
    EXPECT_EQ(fx.init(), 0.0);
    fx.player_hurt();
    const std::vector<lfxb_test::played_step> played = session.play(100000);
    ASSERT_EQ(played.size(), 5u);
    EXPECT_EQ(played[0].calls, lfxb_test::start_calls(0x036DB6D9, 0x04924926, 0xFFFF0000));
}

// alienfx_init is left out because it returns the runtime's status. alienfx_release comes last so
// that every other export in the second round meets a ready engine.
TEST_F(EngineTest, ExportsWithoutAResultOfTheirOwnReturnZero) {
    const std::vector<std::pair<const char*, std::function<double()>>> calls = {
        {"alienfx_update", [&] { return fx.update(16666); }},
        {"alienfx_player_hurt", fx.player_hurt},
        {"alienfx_player_hurt_ex", [&] { return fx.player_hurt_ex(1, 0.3); }},
        {"alienfx_progress", fx.progress},
        {"alienfx_progress_ex", [&] { return fx.progress_ex(1, 1.0); }},
        {"alienfx_bonus_chosen", fx.bonus_chosen},
        {"alienfx_bonus_chosen_ex", [&] { return fx.bonus_chosen_ex(0.5); }},
        {"alienfx_muzzle_flash", fx.muzzle_flash},
        {"alienfx_muzzle_flash_ex", [&] { return fx.muzzle_flash_ex(0.2); }},
        {"alienfx_default_state", fx.default_state},
        {"alienfx_player_death", fx.player_death},
        {"alienfx_player_death_ex", [&] { return fx.player_death_ex(1, 1.2); }},
        {"alienfx_bonus", fx.bonus},
        {"alienfx_bonus_ex", [&] { return fx.bonus_ex(1, 1.0, 30); }},
        {"alienfx_set_all_lights_off", fx.set_all_lights_off},
        {"alienfx_release", fx.release},
    };
    // The init at the end of the first round makes the engine ready for the second; the first
    // round runs before any init.
    for (const char* state : {"not ready", "ready"}) {
        for (const auto& [name, call] : calls) EXPECT_EQ(call(), 0.0) << name << ", " << state;
        ASSERT_EQ(fx.init(), 0.0);
    }
}

}  // namespace
}  // namespace lfxb_test
