#include <gtest/gtest.h>

#include "host.h"

TEST(Smoke, InitialisesTheStandInAndLogsOnTheDesktop) {
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect(desktop.path());
    lfxb_test::library runtime(lfxb_test::standin_runtime_path());
    ASSERT_TRUE(runtime.loaded());
    lfxb_test::sim_api sim(runtime);
    ASSERT_TRUE(sim.complete());
    sim.reset();
    {
        lfxb_test::library bridge(lfxb_test::bridge_path());
        ASSERT_TRUE(bridge.loaded());
        auto init = bridge.get<double (*)()>("alienfx_init");
        auto hurt = bridge.get<double (*)()>("alienfx_player_hurt");
        auto update = bridge.get<double (*)(double)>("alienfx_update");
        auto release = bridge.get<double (*)()>("alienfx_release");
        EXPECT_EQ(init(), 0.0);
        EXPECT_EQ(hurt(), 0.0);
        EXPECT_EQ(update(16666), 0.0);
        release();
    }
    const std::vector<std::string> calls = sim.calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], "LFX_Initialize()");
    // The dark and lit masks complement each other: 0x036DB6D9 + 0x04924926 = 0x07FFFFFF, with no
    // bit in both.
    EXPECT_EQ(calls[1], "LFX_Light(0x036DB6D9, 0x00000000)");
    EXPECT_EQ(calls[2], "LFX_Light(0x04924926, 0xFFFF0000)");
    EXPECT_EQ(calls[3], "LFX_Update()");
    EXPECT_EQ(calls[4], "LFX_Release()");
    const std::string log = lfxb_test::read_file(lfxb_test::join(desktop.path(), "LFX2_Test_Dummy_Log.txt"));
    EXPECT_NE(
        log.find("[CALL] Did not found LightFx at System32, trying to use the local dir" + lfxb_test::text_line_end()),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("[STARTING ACTION] Action(alienfx_player_hurt - light on)"), std::string::npos) << log;
}
