// The log's exact bytes for each kind of line the bridge writes, against a
// record of what it has always written on this platform: the loader's lines,
// the frame update's line over a table of step durations and frame times
// (negative, tiny, huge, not a number), and the start, retire and queue lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "binding_support.h"

namespace {

using fn0 = double (*)();
using fn1 = double (*)(double);

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Seconds a step lasts (a float in the engine), and microseconds a frame took.
const double kDurations[] = {0.0, -1.0, 1e-7, static_cast<double>(0.1f), 0.5, 3.4e38, 1e39, kNaN, -kNaN};
const double kFrameTimes[] = {16666, 0, -250000, 0.1, 1e-300, 4.0e6, 1e300, kNaN, -kNaN, kInf, -kInf};

void play_every_line_kind(const lfxb_test::library& bridge) {
    const auto call = [&](const char* name) { return bridge.get<fn0>(name)(); };
    const auto update = bridge.get<fn1>("alienfx_update");
    const auto flash = bridge.get<fn1>("alienfx_muzzle_flash_ex");
    ASSERT_EQ(call("alienfx_init"), 0.0);
    for (const double duration : kDurations) {
        flash(duration);
        for (const double frame : kFrameTimes) update(frame);
        call("alienfx_set_all_lights_off");
    }
    call("alienfx_default_state");
    for (const double frame : kFrameTimes) update(frame);
    call("alienfx_set_all_lights_off");
    call("alienfx_release");
}

TEST(LogBytes, EveryLineKindIsWrittenAsAlways) {
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect(desktop.path());
    {
        lfxb_test::library bridge(lfxb_test::bridge_path());
        ASSERT_TRUE(bridge.loaded());
        play_every_line_kind(bridge);
    }
    {
        lfxb_test::library lone(lfxb_test::join(lfxb_test::variant_dir("no_runtime"), lfxb_test::bridge_file_name()));
        ASSERT_TRUE(lone.loaded());
        EXPECT_EQ(lone.get<fn0>("KV_LFX_Initialize")(), -1.0);
    }
    const std::string record =
        lfxb_test::join(lfxb_test::join(lfxb_test::build_dir(), "tests"), "log_bytes_record.txt");
    const std::string expected = lfxb_test::read_file(record);
    ASSERT_FALSE(expected.empty()) << record;
    const std::string written = lfxb_test::read_file(lfxb_test::log_path(desktop.path()));
    if (written != expected) {
        lfxb_test::write_file(record + ".actual", written);
        FAIL() << "the log differs from " << record << "; what was written is in " << record << ".actual";
    }
}

}  // namespace
