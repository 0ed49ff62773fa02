// A fresh session per test case: under ctest each case runs in its own
// process, so the bridge's first-use steps and tables start unbuilt.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "effect_session.h"

namespace lfxb_test {

const std::string kHurtOn = "alienfx_player_hurt - light on";
const std::string kHurtOff = "alienfx_player_hurt - light off";
const std::string kBonusFlashOn = "alienfx_bonus_flash - light on";
const std::string kMuzzleFlashOn = "alienfx_muzzle_flash - light on";
const std::string kDefaultOn = "alienfx_default_state - light on";
const std::string kDeathOn = "alienfx_player_death - light on";
const std::string kDeathOff = "alienfx_player_death - light off";
const std::string kBonusOn = "alienfx_bonus - light on";
const std::string kBonusOff = "alienfx_bonus - light off";

constexpr uint32_t kAllLights = 0x07FFFFFF;
constexpr uint32_t kFull = 0xFF000000;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// "[CALL]     alienfx_update - " + text: a line of the frame update.
inline std::string update_line(const std::string& text) { return "[CALL]     alienfx_update - " + text; }

class EngineTest : public ::testing::Test {
   protected:
    lfxb_test::effect_session session;
    const lfxb_test::effect_exports& fx = session.fx();

    void SetUp() override { ASSERT_TRUE(session.ready()); }

    // A ready engine with nothing received yet.
    void init() {
        ASSERT_EQ(fx.init(), 0.0);
        session.forget();
    }
};

}  // namespace lfxb_test
