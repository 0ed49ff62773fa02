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

using binding::kLoadFailed;
using binding::kTryLocal;
using binding::run_host_once;
using binding::two_lines;

TEST(Log, CreatedWithThePlatformsTextLineEnds) {
    host::temp_dir desktop;
    host::desktop_override redirect(desktop.path());
    run_host_once();
    EXPECT_EQ(host::read_file(binding::log_path(desktop.path())), two_lines());
}

TEST(Log, AppendsToWhatIsThereAcrossRuns) {
    host::temp_dir desktop;
    host::desktop_override redirect(desktop.path());
    const std::string earlier = "an earlier line without a line end";
    ASSERT_TRUE(host::write_file(binding::log_path(desktop.path()), earlier));
    run_host_once();
    run_host_once();
    EXPECT_EQ(host::read_file(binding::log_path(desktop.path())), earlier + two_lines() + two_lines());
}

// Two copies of the bridge in one process each keep their own view of the
// desktop: both follow a move, and unloading one leaves the other following.
TEST(Log, TwoBridgeCopiesFollowTheDesktopThroughUnloadAndReload) {
    host::temp_dir first, second, third;
    host::desktop_override redirect(first.path());
    const std::string copy_a = host::join(host::variant_dir("no_runtime"), host::bridge_file_name());
    const std::string copy_b = host::join(host::variant_dir("LFX_Release"), host::bridge_file_name());
    auto a = std::make_unique<host::library>(copy_a);
    host::library b(copy_b);
    ASSERT_TRUE(a->loaded() && b.loaded());
    // Each run unloads whatever runtime it found, so that no copy sees another's.
    const auto run = [](const host::library& bridge) {
        const binding::exports kv(bridge);
        kv.initialize();
        kv.release();
    };
    run(*a);
    {
        host::desktop_override moved(second.path());
        run(*a);
        a.reset();
        run(b);
        a = std::make_unique<host::library>(copy_a);
        ASSERT_TRUE(a->loaded());
        run(*a);
    }
    host::desktop_override moved_again(third.path());
    run(b);
    using lines = std::vector<std::string>;
    const lines a_run = {kTryLocal, kLoadFailed};
    const lines b_run = binding::initialize_lines(kTryLocal, "LFX_Release");
    lines on_second = a_run;
    on_second.insert(on_second.end(), b_run.begin(), b_run.end());
    on_second.insert(on_second.end(), a_run.begin(), a_run.end());
    EXPECT_EQ(binding::log_lines(first.path()), a_run);
    EXPECT_EQ(binding::log_lines(second.path()), on_second);
    EXPECT_EQ(binding::log_lines(third.path()), b_run);
}

TEST(Log, DesktopPathBeyondLatin1IsUsedAsItIs) {
    host::temp_dir base;
    const std::string desktop = host::join(base.path(), u8"Рабочий стол 桌面");
    ASSERT_TRUE(host::make_dir(desktop));
    host::desktop_override redirect(desktop);
    run_host_once();
    EXPECT_EQ(host::read_file(binding::log_path(desktop)), two_lines());
}

TEST(Log, MissingDesktopFolderDropsTheLines) {
    host::temp_dir base;
    const std::string desktop = host::join(base.path(), "gone");
    host::desktop_override redirect(desktop);
    run_host_once();
    EXPECT_FALSE(host::file_exists(desktop));
    EXPECT_FALSE(host::file_exists(binding::log_path(base.path())));
}

TEST(Log, LogNameTakenByAFolderDropsTheLines) {
    host::temp_dir desktop;
    host::desktop_override redirect(desktop.path());
    ASSERT_TRUE(host::make_dir(binding::log_path(desktop.path())));
    run_host_once();
    EXPECT_TRUE(host::read_file(binding::log_path(desktop.path())).empty());
}

TEST(Log, ReadOnlyLogFileIsLeftAsItIs) {
    host::temp_dir desktop;
    host::desktop_override redirect(desktop.path());
    const std::string log = binding::log_path(desktop.path());
    ASSERT_TRUE(host::write_file(log, "kept"));
    ASSERT_TRUE(binding::make_read_only(log));
    if (std::FILE* probe = std::fopen(log.c_str(), "a")) {
        std::fclose(probe);
        GTEST_SKIP() << "this user may write read-only files (root); the folder case covers an unopenable log";
    }
    run_host_once();
    EXPECT_EQ(host::read_file(log), "kept");
}

}  // namespace
