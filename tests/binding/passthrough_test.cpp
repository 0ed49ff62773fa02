// The pass-throughs with the whole stand-in loaded and initialised: what
// reaches the runtime for given reals, and exactly what comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "binding_support.h"

namespace {

// Fills the output arrays before a call. It differs from every result the tests expect, zero
// included, so a slot still holding it was not written.
constexpr double kGuard = 12345.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Passthrough : public ::testing::Test {
   protected:
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect{desktop.path()};
    lfxb_test::library runtime{lfxb_test::standin_runtime_path()};
    lfxb_test::sim_api sim{runtime};
    std::unique_ptr<lfxb_test::library> bridge;
    std::unique_ptr<lfxb_test::exports> kv;

    void SetUp() override {
        ASSERT_TRUE(sim.complete());
        sim.reset();
        bridge = std::make_unique<lfxb_test::library>(lfxb_test::bridge_path());
        kv = std::make_unique<lfxb_test::exports>(*bridge);
        ASSERT_TRUE(kv->complete());
        ASSERT_EQ(kv->initialize(), 0.0);
        sim.reset();
    }

    // The one call the runtime recorded since the last reset.
    std::string only_call() const {
        // Any count other than one comes back as text such as "<2 calls>", so the caller's
        // comparison fails and its message shows how many there were.
        const std::vector<std::string> calls = sim.calls();
        return calls.size() == 1 ? calls[0] : "<" + std::to_string(calls.size()) + " calls>";
    }
};

// Reals as the host passes them, and the 32-bit values the runtime must see.
struct word_case {
    double real;
    const char* hex;
};

TEST_F(Passthrough, RealsBecomeTheLow32BitsOfTheirTruncation) {
    // The conversion goes through a 64-bit integer: 4294967297.9 truncates to 2^32 + 1 and keeps
    // 1, and -4294967295 is -2^32 + 1, which also keeps 1. 9223372036854774784 is 2^63 - 1024, the
    // largest double below 2^63, hence 0xFFFFFC00. From 2^63 up, and for NaN and the infinities,
    // the word is 0.
    const word_case cases[] = {
        {-1.0, "0xFFFFFFFF"},
        {4294967296.0, "0x00000000"},
        {4278190080.0, "0xFF000000"},
        {3.9, "0x00000003"},
        {-0.5, "0x00000000"},
        {4294967297.9, "0x00000001"},
        {-4294967295.0, "0x00000001"},
        {2147483648.0, "0x80000000"},
        {9223372036854774784.0, "0xFFFFFC00"},
        {9223372036854775808.0, "0x00000000"},
        {-9223372036854775808.0, "0x00000000"},
        {kNaN, "0x00000000"},
        {kInf, "0x00000000"},
        {-kInf, "0x00000000"},
    };
    // Each real is tried in both argument positions with a fixed word in the other, so swapped
    // arguments or a conversion missing on one side would show.
    for (const word_case& c : cases) {
        sim.reset();
        EXPECT_EQ(kv->light(c.real, 0x01020304), 0.0);
        EXPECT_EQ(only_call(), std::string("LFX_Light(") + c.hex + ", 0x01020304)") << c.real;
        sim.reset();
        EXPECT_EQ(kv->light(0x0A0B0C0D, c.real), 0.0);
        EXPECT_EQ(only_call(), std::string("LFX_Light(0x0A0B0C0D, ") + c.hex + ")") << c.real;
    }
}

TEST_F(Passthrough, ArgumentsKeepTheirOrder) {
    // Eight reals are offered, but the expected call holds just the first four. In the call before
    // it, -16777216 becomes 2^32 - 16777216 = 0xFF000000.
    const double colors[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(kv->action_color_ex(7, 2, 4278190335.0, -16777216.0), 0.0);
    EXPECT_EQ(kv->set_light_action_color(0, 4, 2, colors), 0.0);
    EXPECT_EQ(kv->set_timing(-1), 0.0);
    EXPECT_EQ(kv->set_timing(250.7), 0.0);
    EXPECT_EQ(sim.calls(), (std::vector<std::string>{"LFX_ActionColorEx(0x00000007, 2, 0xFF0000FF, 0xFF000000)",
                                                     "LFX_SetLightActionColor(0, 4, 2, {1, 2, 3, 4})",
                                                     "LFX_SetTiming(4294967295)", "LFX_SetTiming(250)"}));
}

// Four colour components at a time, and the bytes the runtime must receive.
struct color_case {
    double reals[4];
    const char* bytes;
};

TEST_F(Passthrough, ColourComponentsBecomeTheLowByteOfTheirTruncation) {
    // 300 is 256 + 44 and gives 44; -1 gives 255. The range is narrower than for the words above:
    // -2147483649 has a low byte of 255 in a wider integer, yet 0 is expected, because a component
    // outside the signed 32-bit range becomes 0.
    const color_case cases[] = {
        {{255.9, 256, -1, 300}, "{255, 0, 255, 44}"},
        {{kNaN, kInf, -kInf, 0.99}, "{0, 0, 0, 0}"},
        {{2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0}, "{255, 0, 0, 0}"},
        {{-0.9, 511, -256, 65.5}, "{0, 255, 0, 65}"},
    };
    for (const color_case& c : cases) {
        // Exactly as many reals as are read: a sanitizer build catches a read beyond.
        const std::unique_ptr<double[]> color(new double[4]{c.reals[0], c.reals[1], c.reals[2], c.reals[3]});
        sim.reset();
        EXPECT_EQ(kv->set_light_color(0, 5, color.get()), 0.0);
        EXPECT_EQ(only_call(), std::string("LFX_SetLightColor(0, 5, ") + c.bytes + ")");
    }
}

TEST_F(Passthrough, ActionColorExReadsEightRealsAsTwoRecords) {
    // The second record wraps while the first does not, so records in the wrong order would show:
    // 256, -1, 300 and 255.9 become 0, 255, 44 and 255. The array again has no spare element.
    const std::unique_ptr<double[]> colors(new double[8]{10, 20, 30, 40, 256, -1, 300, 255.9});
    EXPECT_EQ(kv->set_light_action_color_ex(0, 26, 1, colors.get()), 0.0);
    EXPECT_EQ(only_call(), "LFX_SetLightActionColorEx(0, 26, 1, {10, 20, 30, 40}, {0, 255, 44, 255})");
}

TEST_F(Passthrough, QueriesWriteExactlyTheirCountOfReals) {
    // The extra elements catch a write past the result inside the array, where it can be compared,
    // instead of in unrelated memory.
    double one[1 + 2] = {kGuard, kGuard, kGuard};
    EXPECT_EQ(kv->get_num_devices(one), 0.0);
    EXPECT_EQ(one[0], 1.0);
    EXPECT_EQ(one[1], kGuard);

    double lights[1 + 2] = {kGuard, kGuard, kGuard};
    // 4294967296 is 2^32, whose low 32 bits are 0, so this asks about device 0.
    EXPECT_EQ(kv->get_num_lights(4294967296.0, lights), 0.0) << "device index converts like any real";
    EXPECT_EQ(lights[0], 27.0);
    EXPECT_EQ(lights[1], kGuard);

    double position[3 + 2] = {kGuard, kGuard, kGuard, kGuard, kGuard};
    EXPECT_EQ(kv->get_light_location(0, 19, position), 0.0);
    EXPECT_EQ(std::vector<double>(position, position + 5), (std::vector<double>{1, 0, 2, kGuard, kGuard}));

    // Four different values, so that components returned in the wrong order would not compare
    // equal.
    const double set[4] = {200, 100, 50, 255};
    ASSERT_EQ(kv->set_light_color(0, 8, set), 0.0);
    ASSERT_EQ(kv->update(), 0.0);
    double color[4 + 2] = {kGuard, kGuard, kGuard, kGuard, kGuard, kGuard};
    EXPECT_EQ(kv->get_light_color(0, 8, color), 0.0);
    EXPECT_EQ(std::vector<double>(color, color + 6), (std::vector<double>{200, 100, 50, 255, kGuard, kGuard}));
}

TEST_F(Passthrough, DeviceDescriptionFillsTheBufferAndWritesTheType) {
    sim.set_device_type(200);
    char text[64];
    // No zero byte is left in the buffer, so the string comparison below depends on the call
    // writing the terminator itself.
    std::fill(std::begin(text), std::end(text), '#');
    double type[1 + 1] = {kGuard, kGuard};
    EXPECT_EQ(kv->get_device_description(0, text, sizeof text, type), 0.0);
    EXPECT_STREQ(text, "Stand-in light device");
    EXPECT_EQ(type[0], 200.0);
    EXPECT_EQ(type[1], kGuard);
    EXPECT_EQ(only_call(), "LFX_GetDeviceDescription(0, 64)");
}

TEST_F(Passthrough, LightDescriptionPassesTheBufferAndItsSize) {
    char text[32] = {};
    EXPECT_EQ(kv->get_light_description(0, 5, text, sizeof text), 0.0);
    EXPECT_STREQ(text, "front middle right");
    EXPECT_EQ(only_call(), "LFX_GetLightDescription(0, 5, 32)");
}

TEST_F(Passthrough, StatusesComeBackExactlyAndResultsAreWrittenRegardless) {
    sim.set_status("LFX_GetNumDevices", 0xFFFFFFFF);
    double devices[1] = {kGuard};
    EXPECT_EQ(kv->get_num_devices(devices), 4294967295.0);
    EXPECT_EQ(devices[0], 1.0);

    double lights[1] = {kGuard};
    EXPECT_EQ(kv->get_num_lights(1, lights), 1.0) << "no such device";
    EXPECT_EQ(lights[0], 0.0) << "the runtime filled nothing";

    const char* const bare[] = {"LFX_Reset", "LFX_Update", "LFX_UpdateDefault"};
    const lfxb_test::status_fn calls[] = {kv->reset, kv->update, kv->update_default};
    for (int i = 0; i < 3; ++i) {
        sim.set_status(bare[i], 0x80000000u + static_cast<uint32_t>(i));
        EXPECT_EQ(calls[i](), 2147483648.0 + i) << bare[i];
    }
}

TEST_F(Passthrough, RuntimeThatFillsNothingYieldsZeros) {
    // The calls still return 0, but the runtime supplies no data. The guards must be replaced by
    // zeros, not kept or overwritten with leftover memory.
    sim.set_fill(0);
    double devices[1] = {kGuard}, lights[1] = {kGuard}, type[1] = {kGuard};
    double position[3] = {kGuard, kGuard, kGuard}, color[4] = {kGuard, kGuard, kGuard, kGuard};
    char text[8] = {};
    EXPECT_EQ(kv->get_num_devices(devices), 0.0);
    EXPECT_EQ(kv->get_num_lights(0, lights), 0.0);
    EXPECT_EQ(kv->get_device_description(0, text, sizeof text, type), 0.0);
    EXPECT_EQ(kv->get_light_location(0, 26, position), 0.0);
    EXPECT_EQ(kv->get_light_color(0, 26, color), 0.0);
    EXPECT_EQ(devices[0], 0.0);
    EXPECT_EQ(lights[0], 0.0);
    EXPECT_EQ(type[0], 0.0);
    EXPECT_EQ(std::vector<double>(position, position + 3), std::vector<double>(3, 0.0));
    EXPECT_EQ(std::vector<double>(color, color + 4), std::vector<double>(4, 0.0));
}

TEST_F(Passthrough, NullHostPointersReachNothing) {
    char text[8] = {'k', 'e', 'e', 'p', 0};
    double result[1] = {kGuard};
    // The calls run in order while this array is being initialised, so all of them are over before
    // the first check. The two GetDeviceDescription rows each pass one valid pointer, and the
    // checks at the end show that neither result nor text was touched.
    const std::pair<const char*, double> calls[] = {
        {"GetNumDevices", kv->get_num_devices(nullptr)},
        {"GetDeviceDescription buffer", kv->get_device_description(0, nullptr, 8, result)},
        {"GetDeviceDescription result", kv->get_device_description(0, text, sizeof text, nullptr)},
        {"GetNumLights", kv->get_num_lights(0, nullptr)},
        {"GetLightDescription", kv->get_light_description(0, 0, nullptr, 8)},
        {"GetLightLocation", kv->get_light_location(0, 0, nullptr)},
        {"GetLightColor", kv->get_light_color(0, 0, nullptr)},
        {"SetLightColor", kv->set_light_color(0, 0, nullptr)},
        {"SetLightActionColor", kv->set_light_action_color(0, 0, 0, nullptr)},
        {"SetLightActionColorEx", kv->set_light_action_color_ex(0, 0, 0, nullptr)},
    };
    for (const auto& [name, status] : calls) EXPECT_EQ(status, -1.0) << name;
    EXPECT_TRUE(sim.calls().empty());
    EXPECT_EQ(result[0], kGuard);
    EXPECT_STREQ(text, "keep");
}

TEST_F(Passthrough, LightThenUpdateShowsTheColourAndLogsNothing) {
    EXPECT_EQ(kv->light(0x07FFFFFF, 0xFF00FF00), 0.0);
    EXPECT_EQ(kv->update(), 0.0);
    sim_color_t shown{};
    ASSERT_EQ(sim.shown(13, &shown), 1);
    EXPECT_EQ(shown.red, 0);
    EXPECT_EQ(shown.green, 255);
    EXPECT_EQ(shown.blue, 0);
    EXPECT_EQ(shown.brightness, 255);
    EXPECT_EQ(lfxb_test::log_lines(desktop.path()).size(), 19u) << "only the initialisation logged";
}

}  // namespace
