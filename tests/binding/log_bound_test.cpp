// The log's bound as a player sees it on the desktop: a log past 60 MiB is
// renamed "LFX2_Test_Dummy_Log.old.txt" (replacing the one before) and a new
// log begun, no file left over 64 MiB, and no line lost when the rename fails.
// Big logs are made sparse, in an instant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "binding_support.h"
#include "log_host_run.h"

namespace {

namespace fs = std::filesystem;
using lfxb_test::run_host_once;
using lfxb_test::two_lines;

constexpr long long kMiB = 1LL << 20;
constexpr long long kMoveAt = 60 * kMiB;
constexpr long long kBound = 64 * kMiB;

const char* const kHead = "[CALL] an older line\n";
const char* const kNearCut = "[CALL] the last line within 60 MiB\n";

std::string aside_path(const std::string& desktop) { return lfxb_test::join(desktop, "LFX2_Test_Dummy_Log.old.txt"); }

// A log of `size` bytes: kHead, a hole, kNearCut ending 100 bytes before
// kMoveAt when the size reaches that far, a hole.
void make_log(const std::string& path, long long size) {
    ASSERT_TRUE(lfxb_test::write_file(path, kHead));
    fs::resize_file(fs::u8path(path), static_cast<std::uintmax_t>(size));
    if (size < kMoveAt) return;
    std::fstream file(fs::u8path(path), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(kMoveAt - 100 - static_cast<long long>(std::string(kNearCut).size()));
    file << kNearCut;
    ASSERT_TRUE(file.good());
}

std::string read_range(const std::string& path, long long offset, std::size_t count) {
    std::ifstream file(fs::u8path(path), std::ios::binary);
    file.seekg(offset);
    std::string bytes(count, '\0');
    file.read(&bytes[0], static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

long long size_of(const std::string& path) { return static_cast<long long>(fs::file_size(fs::u8path(path))); }

// The files on the desktop: at most the log and the moved-aside log.
std::vector<std::string> desktop_files(const std::string& desktop) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::u8path(desktop)))
        names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

struct start_case {
    const char* name;
    long long log_size;
    long long older_aside_size;  // -1: none
    bool moves;
    long long aside_size;  // after the run
};

class LogBound : public testing::TestWithParam<start_case> {};

TEST_P(LogBound, GameStartingOnABigLog) {
    const start_case& c = GetParam();
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect(desktop.path());
    const std::string log = lfxb_test::log_path(desktop.path()), aside = aside_path(desktop.path());
    make_log(log, c.log_size);
    if (c.older_aside_size >= 0) make_log(aside, c.older_aside_size);
    run_host_once();
    std::vector<std::string> expected = {"LFX2_Test_Dummy_Log.txt"};
    if (c.moves || c.older_aside_size >= 0) expected.insert(expected.begin(), "LFX2_Test_Dummy_Log.old.txt");
    EXPECT_EQ(desktop_files(desktop.path()), expected);
    for (const std::string& name : desktop_files(desktop.path()))
        EXPECT_LE(size_of(lfxb_test::join(desktop.path(), name)), kBound) << name;
    if (c.moves) {
        EXPECT_EQ(lfxb_test::read_file(log), two_lines());
        EXPECT_EQ(size_of(aside), c.aside_size);
        EXPECT_EQ(read_range(aside, 0, std::string(kHead).size()), kHead);
    } else {
        EXPECT_EQ(size_of(log), c.log_size + static_cast<long long>(two_lines().size()));
        EXPECT_EQ(read_range(log, c.log_size, 1024), two_lines());
        if (c.older_aside_size >= 0) {
            EXPECT_EQ(size_of(aside), c.older_aside_size);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogBound,
    testing::Values(start_case{"JustUnderTheMoveIsKept", kMoveAt - 1, -1, false, 0},
                    start_case{"AtTheMoveIsMovedWhole", kMoveAt, -1, true, kMoveAt},
                    start_case{"MoveReplacesTheOlderAside", kMoveAt + kMiB, 10 * kMiB, true, kMoveAt + kMiB},
                    // An older bridge's log keeps its lines within the first 60 MiB.
                    start_case{"PastTheBoundIsCutAtALineEnd", 5 * kBound, -1, true, kMoveAt - 100},
                    start_case{"UnderTheMoveLeavesTheAsideAlone", kMiB, 10 * kMiB, false, 0}),
    [](const testing::TestParamInfo<start_case>& instance) { return std::string(instance.param.name); });

// A rename that fails (the aside name taken by a folder) loses no line.
TEST(LogBoundFailure, FailedMoveKeepsAppending) {
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect(desktop.path());
    const std::string log = lfxb_test::log_path(desktop.path());
    make_log(log, kMoveAt);
    ASSERT_TRUE(lfxb_test::make_dir(aside_path(desktop.path())));
    run_host_once();
    EXPECT_EQ(size_of(log), kMoveAt + static_cast<long long>(two_lines().size()));
    EXPECT_EQ(read_range(log, kMoveAt, 1024), two_lines());
    EXPECT_TRUE(fs::is_directory(fs::u8path(aside_path(desktop.path()))));
}

using fn0 = double (*)();
using fn1 = double (*)(double);

// A game that reaches the move while it plays: the size is checked again
// after each 256 KiB it appends, and the lines after the move go to the new log.
TEST(LogBoundWhilePlaying, MovesWithinTheNextCheckAndLosesNoLine) {
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect(desktop.path());
    const std::string log = lfxb_test::log_path(desktop.path()), aside = aside_path(desktop.path());
    const long long start = kMoveAt - 1000;
    make_log(log, start);
    constexpr int kFrames = 2000;  // about 400 KiB of lines
    {
        lfxb_test::library bridge(lfxb_test::bridge_path());
        ASSERT_TRUE(bridge.loaded());
        ASSERT_EQ(bridge.get<fn0>("alienfx_init")(), 0.0);
        bridge.get<fn0>("alienfx_default_state")();
        const fn1 update = bridge.get<fn1>("alienfx_update");
        for (int frame = 0; frame < kFrames; ++frame) update(16666);
        bridge.get<fn0>("alienfx_release")();
    }
    ASSERT_TRUE(lfxb_test::file_exists(aside));
    const long long moved = size_of(aside);
    EXPECT_GE(moved, kMoveAt);
    EXPECT_LE(moved, start + 300 * 1024);  // checked within 256 KiB and a line
    const std::string before = read_range(aside, start, static_cast<std::size_t>(moved - start));
    const std::string after = lfxb_test::read_file(log);
    const std::string end = lfxb_test::text_line_end();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.compare(0, 7, "[CALL] "), 0) << "the new log begins with a whole line";
    EXPECT_EQ(before.substr(before.size() - end.size()), end) << "the moved log ends with a whole line";
    // Every frame's line is in one of the two files.
    std::size_t frame_lines = 0;
    for (const std::string* text : {&before, &after})
        for (std::size_t at = 0; (at = text->find("alienfx_update - Action(", at)) != std::string::npos; ++at)
            ++frame_lines;
    EXPECT_EQ(frame_lines, static_cast<std::size_t>(kFrames));
}

}  // namespace
