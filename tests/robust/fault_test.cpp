// Faults of the runtime, of the log file and of the host's own conduct: in
// each the game goes on, nothing crashes, and every line that can be written
// is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entry_point_names.h"
#include "fault_env.h"
#include "host.h"

namespace {

using strings = std::vector<std::string>;
using fn0 = double (*)();
using fn1 = double (*)(double);
using fn2 = double (*)(double, double);
using numbers_fn = double (*)(double*);

const char* const kLogName = "LFX2_Test_Dummy_Log.txt";

const strings kEntryPoints(lfxb_test::entry_point_names(),
                           lfxb_test::entry_point_names() + lfxb_test::kEntryPointCount);

// What one stretch of play left: the runtime's record, the lines added to
// the log, and the statuses the host got back.
struct phase_result {
    strings calls;
    std::string log_added;
    std::vector<double> statuses;
};

// A game: the bridge from `bridge_folder` with the stand-in beside it, on a
// desktop folder of the given name inside a temporary folder.
class game {
   public:
    explicit game(const std::string& bridge_folder, const std::string& desktop_name = "Desktop")
        : desktop_(lfxb_test::join(base_.path(), desktop_name)),
          made_desktop_(lfxb_test::make_dir(desktop_)),
          redirect_(desktop_),
          runtime_(lfxb_test::join(bridge_folder, lfxb_test::runtime_file_name())),
          bridge_(lfxb_test::join(bridge_folder, lfxb_test::bridge_file_name())) {
        if (runtime_.loaded()) sim_ = std::make_unique<lfxb_test::sim_api>(runtime_);
        if (sim_) sim_->reset();
    }

    bool ready() const { return made_desktop_ && bridge_.loaded(); }
    const std::string& desktop() const { return desktop_; }
    std::string log_path() const { return lfxb_test::join(desktop_, kLogName); }
    std::string log() const { return lfxb_test::read_file(log_path()); }
    lfxb_test::sim_api* sim() { return sim_.get(); }
    strings calls() const { return sim_ ? sim_->calls() : strings{}; }

    double call(const char* name) { return bridge_.get<fn0>(name)(); }
    double call(const char* name, double value) { return bridge_.get<fn1>(name)(value); }

    // Events, frames and direct calls, as a game makes them in a few seconds;
    // `read_log` false while the log is no file that can be read.
    phase_result play(bool read_log = true) {
        const std::size_t calls_before = calls().size();
        const std::string before = read_log ? log() : std::string{};
        phase_result result;
        auto status = [&](double value) { result.statuses.push_back(value); };
        status(call("alienfx_set_all_lights_off"));
        status(call("alienfx_player_hurt"));
        for (int i = 0; i < 20; ++i) status(call("alienfx_update", 100000));
        status(call("alienfx_muzzle_flash"));
        for (int i = 0; i < 8; ++i) status(call("alienfx_update", 100000));
        double devices = 0;
        status(bridge_.get<numbers_fn>("KV_LFX_GetNumDevices")(&devices));
        status(devices);
        status(bridge_.get<fn2>("KV_LFX_Light")(0x1FF, 0xFF0000FF));
        status(call("KV_LFX_Update"));
        std::srand(7);  // the sections a bonus lights are drawn from the C library's generator
        status(call("alienfx_bonus"));
        for (int i = 0; i < 5; ++i) status(call("alienfx_update", 16666));
        const std::string after = read_log ? log() : std::string{};
        result.log_added = after.compare(0, before.size(), before) == 0 ? after.substr(before.size()) : "<rewritten>";
        const strings all = calls();
        result.calls.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(calls_before, all.size())), all.end());
        return result;
    }

   private:
    lfxb_test::temp_dir base_;
    std::string desktop_;
    bool made_desktop_;
    lfxb_test::desktop_override redirect_;
    lfxb_test::library runtime_;
    std::unique_ptr<lfxb_test::sim_api> sim_;
    lfxb_test::library bridge_;
};

// Where game::play records the statuses of its direct calls.
constexpr std::size_t kNumDevicesStatus = 31;
constexpr std::size_t kDevicesCount = 32;
constexpr std::size_t kLightStatus = 33;
constexpr std::size_t kUpdateStatus = 34;

std::string lib_dir() { return lfxb_test::join(lfxb_test::build_dir(), "lib"); }

int count_lines(const std::string& text) {
    int lines = 0;
    for (std::size_t at = 0; (at = text.find("[CALL] ", at)) != std::string::npos; ++at) ++lines;
    return lines;
}

// The same play twice with the runtime reached and the log written: what a
// fault must leave unchanged, and what it may drop.
phase_result reference(game& g) {
    const phase_result first = g.play();
    EXPECT_GT(first.calls.size(), 20u);
    EXPECT_GT(count_lines(first.log_added), 20);
    return first;
}

// A fault on the log file or its folder, in force between apply and clear.
struct log_fault {
    std::function<bool(game&)> apply;
    std::function<bool(game&)> clear;
    std::shared_ptr<lfxb_test::exclusive_hold> hold;
};

class LogFault : public ::testing::TestWithParam<const char*> {};

log_fault make_fault(const std::string& name) {
    log_fault fault{nullptr, nullptr, nullptr};
    if (name == "FolderMissing") {
        fault.apply = [](game& g) { return std::rename(g.desktop().c_str(), (g.desktop() + ".away").c_str()) == 0; };
        fault.clear = [](game& g) { return std::rename((g.desktop() + ".away").c_str(), g.desktop().c_str()) == 0; };
    } else if (name == "FileReadOnly") {
        fault.apply = [](game& g) { return lfxb_test::make_unwritable(g.log_path()); };
        fault.clear = [](game& g) { return lfxb_test::make_writable(g.log_path()); };
    } else if (name == "DiskFull") {
        fault.apply = [](game& g) { return lfxb_test::replace_with_full_device(g.log_path()); };
        fault.clear = [](game& g) { return lfxb_test::restore_from_full_device(g.log_path()); };
    } else if (name == "HeldWithoutSharing") {
        auto hold = std::make_shared<std::unique_ptr<lfxb_test::exclusive_hold>>();
        fault.apply = [hold](game& g) {
            *hold = std::make_unique<lfxb_test::exclusive_hold>(g.log_path());
            return (*hold)->held();
        };
        fault.clear = [hold](game&) {
            hold->reset();
            return true;
        };
    }
    return fault;
}

TEST_P(LogFault, GameGoesOnAndTheLogResumesAfterwards) {
    game g(lib_dir());
    ASSERT_TRUE(g.ready());
    ASSERT_EQ(g.call("alienfx_init"), 0.0);
    const phase_result before = reference(g);
    const std::string log_before = g.log();

    log_fault fault = make_fault(GetParam());
    if (!fault.apply(g)) GTEST_SKIP() << "this platform cannot produce the fault " << GetParam();
    const phase_result during = g.play(false);
    ASSERT_TRUE(fault.clear(g));

    EXPECT_EQ(during.calls, before.calls);
    EXPECT_EQ(during.statuses, before.statuses);
    EXPECT_EQ(g.log(), log_before) << "no line may land anywhere while the fault lasts";
    // Lines the fault kept out are gone; every later line is written again.
    const phase_result after = g.play();
    EXPECT_EQ(after.calls, before.calls);
    EXPECT_EQ(after.log_added, before.log_added);
    EXPECT_EQ(g.call("alienfx_release"), 0.0);
}

INSTANTIATE_TEST_SUITE_P(EachLogFault, LogFault,
                         ::testing::Values("FolderMissing", "FileReadOnly", "DiskFull", "HeldWithoutSharing"),
                         [](const auto& fault) { return std::string(fault.param); });

// A full disk that takes part of a line: the next line that reaches the file
// ends it first, so that it starts on a line of its own; nothing else changes.
TEST(Fault, LineCutByAFullDiskIsEndedBeforeTheNextLine) {
    game g(lib_dir());
    ASSERT_TRUE(g.ready());
    ASSERT_EQ(g.call("alienfx_init"), 0.0);
    g.call("alienfx_default_state");
    const std::string before = g.log();
    constexpr long kRoomLeft = 25;
    if (!lfxb_test::limit_file_size(static_cast<long>(before.size()) + kRoomLeft))
        GTEST_SKIP() << "this platform cannot limit a file's size";
    g.call("alienfx_update", 16666);  // two lines: the first is cut, the second refused
    ASSERT_TRUE(lfxb_test::lift_file_size_limit());
    EXPECT_EQ(g.log().size(), before.size() + kRoomLeft);
    g.call("alienfx_update", 16666);
    g.call("alienfx_update", 16666);
    const std::string added = g.log().substr(before.size());
    const std::string end = lfxb_test::text_line_end();
    // Both later frames write the same line.
    const std::size_t second = added.rfind("[CALL] ");
    ASSERT_NE(second, std::string::npos);
    const std::string frame_line = added.substr(second);
    EXPECT_EQ(added, frame_line.substr(0, kRoomLeft) + end + frame_line + frame_line);
    EXPECT_EQ(g.call("alienfx_release"), 0.0);
}

TEST(Fault, DesktopBeyondLatin1KeepsEveryLine) {
    game plain(lib_dir());
    ASSERT_TRUE(plain.ready());
    ASSERT_EQ(plain.call("alienfx_init"), 0.0);
    const phase_result expected = reference(plain);

    game g(lib_dir(), u8"Рабочий стол \u684C\u9762 \U0001F3AE");
    ASSERT_TRUE(g.ready());
    ASSERT_EQ(g.call("alienfx_init"), 0.0);
    const phase_result played = g.play();
    EXPECT_EQ(played.calls, expected.calls);
    EXPECT_EQ(played.log_added, expected.log_added);
}

TEST(Fault, MissingRuntimeLeavesEveryExportHarmless) {
    game g(lfxb_test::variant_dir("no_runtime"));
    ASSERT_TRUE(g.ready());
    EXPECT_EQ(g.call("alienfx_init"), -1.0);
    const std::string init_log = g.log();
    EXPECT_EQ(count_lines(init_log), 2) << init_log;
    const phase_result played = g.play();
    for (std::size_t i = 0; i < played.statuses.size(); ++i) {
        const bool passthrough = i == kNumDevicesStatus || i == kLightStatus || i == kUpdateStatus;
        EXPECT_EQ(played.statuses[i], passthrough ? -1.0 : 0.0) << "status " << i;
    }
    EXPECT_EQ(played.log_added, "");
    EXPECT_EQ(g.call("alienfx_release"), 0.0);
}

class GameWithoutEntryPoint : public ::testing::TestWithParam<std::string> {};

TEST_P(GameWithoutEntryPoint, GameGoesOnWithoutReachingTheRuntime) {
    const std::string missing = GetParam();
    game g(lfxb_test::variant_dir(missing));
    ASSERT_TRUE(g.ready());
    ASSERT_NE(g.sim(), nullptr);
    EXPECT_EQ(g.call("alienfx_init"), -1.0);
    const phase_result played = g.play();
    EXPECT_EQ(played.calls, strings{});
    EXPECT_EQ(played.log_added, "");
    EXPECT_EQ(g.call("KV_LFX_Initialize"), -1.0);
    g.sim()->reset();
    EXPECT_EQ(g.call("alienfx_release"), 0.0);
    // The runtime stayed loaded; its own shut-down is all it may see.
    const strings released = g.calls();
    EXPECT_TRUE(released.empty() || released == strings{"LFX_Release()"}) << ::testing::PrintToString(released);
    EXPECT_EQ(g.sim()->initialized(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachEntryPoint, GameWithoutEntryPoint, ::testing::ValuesIn(kEntryPoints),
                         [](const auto& entry) { return entry.param; });

class FailureStatus : public ::testing::TestWithParam<std::string> {};

// The engine ignores the statuses of lights, updates and release; the host
// gets each one back from its own direct call.
TEST_P(FailureStatus, EveryStatusComesBackAndTheLightsPlayOn) {
    const std::string entry = GetParam();
    for (const uint32_t status : {1u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(status);
        game g(lib_dir());
        ASSERT_TRUE(g.ready());
        ASSERT_EQ(g.call("alienfx_init"), 0.0);
        const phase_result before = reference(g);
        g.sim()->set_status(entry.c_str(), status);
        if (entry == "LFX_Initialize") {
            // A refused initialisation leaves the engine as it was: still ready.
            EXPECT_EQ(g.call("alienfx_init"), static_cast<double>(status));
            EXPECT_EQ(g.play().calls, before.calls);
            ASSERT_EQ(g.call("alienfx_release"), 0.0);
            EXPECT_EQ(g.call("alienfx_init"), static_cast<double>(status));
            const phase_result refused = g.play();
            EXPECT_EQ(refused.calls,
                      strings({"LFX_GetNumDevices()", "LFX_Light(0x000001FF, 0xFF0000FF)", "LFX_Update()"}))
                << "only the host's own direct calls reach the runtime";
            EXPECT_EQ(count_lines(refused.log_added), 0);
            continue;
        }
        const phase_result during = g.play();
        EXPECT_EQ(during.calls, before.calls);
        EXPECT_EQ(during.log_added, before.log_added);
        if (entry == "LFX_GetNumDevices") {
            EXPECT_EQ(during.statuses[kNumDevicesStatus], static_cast<double>(status));
            EXPECT_EQ(during.statuses[kDevicesCount], 1.0);
        }
        if (entry == "LFX_Light") {
            EXPECT_EQ(during.statuses[kLightStatus], static_cast<double>(status));
        }
        if (entry == "LFX_Update") {
            EXPECT_EQ(during.statuses[kUpdateStatus], static_cast<double>(status));
        }
        EXPECT_EQ(g.call("KV_LFX_Release"), entry == "LFX_Release" ? static_cast<double>(status) : 0.0);
        EXPECT_EQ(g.sim()->initialized(), 0);
        EXPECT_EQ(g.call("alienfx_release"), 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(EachEntryPoint, FailureStatus, ::testing::ValuesIn(kEntryPoints),
                         [](const auto& entry) { return entry.param; });

TEST(Fault, RuntimeReleasedBehindTheEnginesBack) {
    game g(lib_dir());
    ASSERT_TRUE(g.ready());
    ASSERT_EQ(g.call("alienfx_init"), 0.0);
    const phase_result before = reference(g);
    ASSERT_EQ(g.call("KV_LFX_Release"), 0.0);
    EXPECT_EQ(g.sim()->initialized(), 0);

    // The engine still counts as ready: it plays and logs its steps, but not
    // one call reaches the unloaded runtime.
    const phase_result released = g.play();
    EXPECT_EQ(released.calls, strings{});
    EXPECT_EQ(released.log_added, before.log_added);
    for (const std::size_t passthrough : {kNumDevicesStatus, kLightStatus, kUpdateStatus})
        EXPECT_EQ(released.statuses[passthrough], -1.0);

    // Initialised again by the host, the same play reaches the lights again.
    ASSERT_EQ(g.call("KV_LFX_Initialize"), 0.0);
    const phase_result again = g.play();
    EXPECT_EQ(again.calls, before.calls);
    EXPECT_EQ(again.log_added, before.log_added);
    EXPECT_EQ(g.call("alienfx_release"), 0.0);
    EXPECT_EQ(g.call("alienfx_release"), 0.0);  // twice: nothing is loaded any more
}

}  // namespace
