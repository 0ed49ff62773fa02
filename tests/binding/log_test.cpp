// The log file as a host's user finds it: on the desktop, in text mode,
// appended to across runs, and never a reason for an export to fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "binding_support.h"
#include "log_host_run.h"

namespace {

using lfxb_test::kLoadFailed;
using lfxb_test::kTryLocal;
using lfxb_test::run_host_once;
using lfxb_test::two_lines;

TEST(Log, CreatedWithThePlatformsTextLineEnds) {
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect(desktop.path());
    run_host_once();
    EXPECT_EQ(lfxb_test::read_file(lfxb_test::log_path(desktop.path())), two_lines());
}

TEST(Log, AppendsToWhatIsThereAcrossRuns) {
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect(desktop.path());
    const std::string earlier = "an earlier line without a line end";
    ASSERT_TRUE(lfxb_test::write_file(lfxb_test::log_path(desktop.path()), earlier));
    run_host_once();
    run_host_once();
    EXPECT_EQ(lfxb_test::read_file(lfxb_test::log_path(desktop.path())), earlier + two_lines() + two_lines());
}

// Two copies of the bridge in one process each keep their own view of the
// desktop: both follow a move, and unloading one leaves the other following.
TEST(Log, TwoBridgeCopiesFollowTheDesktopThroughUnloadAndReload) {
    lfxb_test::temp_dir first, second, third;
    lfxb_test::desktop_override redirect(first.path());
    const std::string copy_a = lfxb_test::join(lfxb_test::variant_dir("no_runtime"), lfxb_test::bridge_file_name());
    const std::string copy_b = lfxb_test::join(lfxb_test::variant_dir("LFX_Release"), lfxb_test::bridge_file_name());
    auto a = std::make_unique<lfxb_test::library>(copy_a);
    lfxb_test::library b(copy_b);
    ASSERT_TRUE(a->loaded() && b.loaded());
    // Each run unloads whatever runtime it found, so that no copy sees another's.
    const auto run = [](const lfxb_test::library& bridge) {
        const lfxb_test::exports kv(bridge);
        kv.initialize();
        kv.release();
    };
    run(*a);
    {
        lfxb_test::desktop_override moved(second.path());
        run(*a);
        a.reset();
        run(b);
        a = std::make_unique<lfxb_test::library>(copy_a);
        ASSERT_TRUE(a->loaded());
        run(*a);
    }
    lfxb_test::desktop_override moved_again(third.path());
    run(b);
    using lines = std::vector<std::string>;
    const lines a_run = {kTryLocal, kLoadFailed};
    const lines b_run = lfxb_test::initialize_lines(kTryLocal, "LFX_Release");
    lines on_second = a_run;
    on_second.insert(on_second.end(), b_run.begin(), b_run.end());
    on_second.insert(on_second.end(), a_run.begin(), a_run.end());
    EXPECT_EQ(lfxb_test::log_lines(first.path()), a_run);
    EXPECT_EQ(lfxb_test::log_lines(second.path()), on_second);
    EXPECT_EQ(lfxb_test::log_lines(third.path()), b_run);
}

TEST(Log, DesktopPathBeyondLatin1IsUsedAsItIs) {
    lfxb_test::temp_dir base;
    const std::string desktop = lfxb_test::join(base.path(), u8"Рабочий стол 桌面");
    ASSERT_TRUE(lfxb_test::make_dir(desktop));
    lfxb_test::desktop_override redirect(desktop);
    run_host_once();
    EXPECT_EQ(lfxb_test::read_file(lfxb_test::log_path(desktop)), two_lines());
}

TEST(Log, MissingDesktopFolderDropsTheLines) {
    lfxb_test::temp_dir base;
    const std::string desktop = lfxb_test::join(base.path(), "gone");
    lfxb_test::desktop_override redirect(desktop);
    run_host_once();
    EXPECT_FALSE(lfxb_test::file_exists(desktop));
    EXPECT_FALSE(lfxb_test::file_exists(lfxb_test::log_path(base.path())));
}

TEST(Log, LogNameTakenByAFolderDropsTheLines) {
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect(desktop.path());
    ASSERT_TRUE(lfxb_test::make_dir(lfxb_test::log_path(desktop.path())));
    run_host_once();
    EXPECT_TRUE(lfxb_test::read_file(lfxb_test::log_path(desktop.path())).empty());
}

TEST(Log, ReadOnlyLogFileIsLeftAsItIs) {
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect(desktop.path());
    const std::string log = lfxb_test::log_path(desktop.path());
    ASSERT_TRUE(lfxb_test::write_file(log, "kept"));
    ASSERT_TRUE(lfxb_test::make_read_only(log));
    if (std::FILE* probe = std::fopen(log.c_str(), "a")) {
        std::fclose(probe);
        GTEST_SKIP() << "this user may write read-only files (root); the folder case covers an unopenable log";
    }
    run_host_once();
    EXPECT_EQ(lfxb_test::read_file(log), "kept");
}

}  // namespace
