// A game that forks while its lights are on (a helper process, a crash
// reporter): the child has none of the parent's threads. Whatever the child
// does, it never hangs: the parent's session is not the child's (its calls
// say "not initialised"), it may start one of its own, and the parent plays
// on, on its own connection.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "runtime_host.h"

namespace lfxb_test {
namespace {

constexpr uint32_t kAll = 0x07FFFFFF;

// What the child's exit handler reaches; set before the fork.
runtime_api* api_in_child = nullptr;
int report_fd = -1;

// Ends the child once its release has run: the rest of the exit is the
// test program's (and its leak check sees the parent's threads as running).
void release_at_exit() {
    const uint8_t status = static_cast<uint8_t>(api_in_child->Release());
    _exit(write(report_fd, &status, 1) == 1 ? 0 : 90);
}

bool shows(uint16_t port, uint32_t device, orgb::rgb_t color) {
    std::vector<orgb::controller_t> now;
    if (!read_back(port, now) || now.size() <= device) return false;
    for (const auto& c : now[device].colors)
        if (c.red != color.red || c.green != color.green || c.blue != color.blue) return false;
    return true;
}

// Plays `word` until the server shows it on the strip: another connection
// may still be writing its own colours for a moment.
bool play_until_shown(runtime_api& api, uint16_t port, uint32_t word) {
    const orgb::rgb_t color{uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
    return eventually(
        [&] {
            if (api.Light(kAll, word) != 0 || api.Update() != 0) return false;
            return shows(port, kStrip, color);
        },
        std::chrono::seconds(5));
}

// The child's part of a case: its exit code says which step failed (0: none).
using child_part = int (*)(runtime_api& api, uint16_t port);

int child_releases_at_once(runtime_api& api, uint16_t) {
    if (api.Release() != 2) return 10;
    if (api.Light(kAll, 0xFF00FF00) != 2 || api.Update() != 2) return 11;
    return 0;
}

int child_plays_a_session_of_its_own(runtime_api& api, uint16_t port) {
    if (api.Initialize() != 0) return 20;
    if (!play_until_shown(api, port, 0xFF00FF00)) return 21;
    return api.Release() == 0 ? 0 : 22;
}

int child_exits_with_the_parents_session(runtime_api&, uint16_t) {
    std::atexit(release_at_exit);
    return 0;
}

int child_exits_with_its_own_session(runtime_api& api, uint16_t port) {
    std::atexit(release_at_exit);
    if (api.Initialize() != 0) return 40;
    return play_until_shown(api, port, 0xFF00FF00) ? 0 : 41;
}

TEST(OpenRgbRuntimeFork, AForkedChildNeverHangsAndTheParentPlaysOn) {
    struct fork_case {
        const char* what;
        child_part child;
        int reported;  // what the exit handler's release says; -1: none runs
    };
    const fork_case cases[] = {
        {"release at once", child_releases_at_once, -1},
        {"a session of its own", child_plays_a_session_of_its_own, -1},
        {"release from atexit, the parent's session", child_exits_with_the_parents_session, 2},
        {"release from atexit, its own session", child_exits_with_its_own_session, 0},
    };
    servers live;
    const uint16_t port = live.live(servers::personalities().back());
    ASSERT_NE(port, 0) << "no test server";
    const lfxb_test::env_var server("LFX_OPENRGB_SERVER", loopback(port));
    lfxb_test::library library(runtime_path());
    ASSERT_TRUE(library.loaded()) << runtime_path();
    runtime_api api(library);
    ASSERT_TRUE(api.complete());
    ASSERT_EQ(api.Initialize(), 0u);
    api_in_child = &api;
    uint8_t shade = 0x20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        report_fd = report[1];
        // A game thread plays through the fork: it may hold the game lock then.
        std::atomic<bool> playing{true};
        std::thread game([&] {
            while (playing) {
                api.Light(kAll, 0xFF101010);
                api.Update();
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const pid_t child = fork();
        if (child == 0) {
            close(report[0]);
            const int code = c.child(api, port);
            if (code != 0 || c.reported < 0) _exit(code);
            std::exit(0);
        }
        playing = false;
        game.join();
        close(report[1]);
        ASSERT_GT(child, 0);
        int status = -1;
        const bool ended = eventually([&] { return waitpid(child, &status, WNOHANG) == child; },
                                      std::chrono::milliseconds(static_cast<int>(kNoHangMs)));
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        uint8_t said = 0;
        const ssize_t got = read(report[0], &said, 1);
        close(report[0]);
        ASSERT_TRUE(ended) << "the child hung";
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
        EXPECT_EQ(got == 1 ? int(said) : -1, c.reported) << "the exit handler's release";
        shade = static_cast<uint8_t>(shade + 0x20);
        EXPECT_TRUE(play_until_shown(api, port, 0xFF000000u | shade)) << "the parent's session after the child";
    }
    EXPECT_EQ(api.Release(), 0u);
}

}  // namespace
}  // namespace lfxb_test
