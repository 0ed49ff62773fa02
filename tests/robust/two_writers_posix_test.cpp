// Two game processes appending to one log at once lose no line and split
// none: each line is one O_APPEND write. (Linux only: Wine loses lines even
// through an append-only handle, so Windows would need a real machine.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host.h"

namespace {

using fn0 = double (*)();
using fn1 = double (*)(double);

constexpr int kFrames = 10000;

// A game in a child process that waits for the pipe `go` to close, then
// plays the default state for kFrames frames, one log line each, and ends.
pid_t start_game(const int go[2]) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    close(go[1]);
    char byte = 0;
    if (read(go[0], &byte, 1) < 0) _exit(3);
    lfxb_test::library bridge(lfxb_test::bridge_path());
    if (!bridge.loaded() || bridge.get<fn0>("alienfx_init")() != 0) _exit(2);
    bridge.get<fn0>("alienfx_default_state")();
    const fn1 update = bridge.get<fn1>("alienfx_update");
    for (int frame = 0; frame < kFrames; ++frame) update(16666);
    bridge.get<fn0>("alienfx_release")();
    _exit(0);
}

// Runs `games` games at once on `desktop`; the log's lines, sorted.
std::vector<std::string> play_at_once(const std::string& desktop, int games) {
    lfxb_test::desktop_override redirect(desktop);
    int go[2];
    EXPECT_EQ(pipe(go), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < games; ++i) pids.push_back(start_game(go));
    close(go[0]);
    close(go[1]);  // every game starts now
    for (const pid_t pid : pids) {
        int status = -1;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::vector<std::string> lines;
    const std::string text = lfxb_test::read_file(lfxb_test::join(desktop, "LFX2_Test_Dummy_Log.txt"));
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the log ends inside a line";
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(TwoWriters, BothGamesKeepEveryLine) {
    lfxb_test::temp_dir alone, shared;
    const std::vector<std::string> one = play_at_once(alone.path(), 1);
    ASSERT_GT(one.size(), static_cast<std::size_t>(kFrames));
    std::vector<std::string> twice;
    for (const std::string& line : one) twice.insert(twice.end(), 2, line);
    const std::vector<std::string> both = play_at_once(shared.path(), 2);
    EXPECT_EQ(both.size(), twice.size());
    EXPECT_TRUE(both == twice) << "lines lost, split or glued";
}

// Both start on an older bridge's log, far past the bound, and check its size
// with their first lines: one moves it (cut to its first 60 MiB), the other
// finds it moved, and every line of both goes to the new log.
TEST(TwoWriters, StartingOnABigLogOneMovesItAndNoLineIsLost) {
    lfxb_test::temp_dir alone, shared;
    const std::vector<std::string> one = play_at_once(alone.path(), 1);
    std::vector<std::string> twice;
    for (const std::string& line : one) twice.insert(twice.end(), 2, line);
    const std::string head = "[CALL] an older line\n";
    const std::string log = lfxb_test::join(shared.path(), "LFX2_Test_Dummy_Log.txt");
    ASSERT_TRUE(lfxb_test::write_file(log, head));
    ASSERT_EQ(truncate(log.c_str(), 320LL << 20), 0);  // sparse, made at once
    EXPECT_TRUE(play_at_once(shared.path(), 2) == twice) << "lines lost, split or glued";
    const std::string aside = lfxb_test::join(shared.path(), "LFX2_Test_Dummy_Log.old.txt");
    struct stat moved {};
    ASSERT_EQ(stat(aside.c_str(), &moved), 0);
    EXPECT_LE(moved.st_size, 60LL << 20);
    std::FILE* file = std::fopen(aside.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string start(head.size(), '\0');
    EXPECT_EQ(std::fread(&start[0], 1, start.size(), file), start.size());
    std::fclose(file);
    EXPECT_EQ(start, head);
}

}  // namespace
