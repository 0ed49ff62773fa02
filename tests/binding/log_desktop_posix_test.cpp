// Where the log goes on Linux: without HOME and without an XDG config folder
// there is no desktop, and the line is dropped rather than written in the
// root or the current directory; a desktop moved between two lines gets the
// second.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "binding_support.h"

namespace {

TEST(LogWithoutDesktop, LineIsDroppedAndNothingIsCreatedElsewhere) {
    const std::string root_log = "/LFX2_Test_Dummy_Log.txt";
    ASSERT_FALSE(lfxb_test::file_exists(root_log)) << "left over from elsewhere";
    lfxb_test::temp_dir cwd;
    ASSERT_TRUE(lfxb_test::set_current_dir(cwd.path()));
    {
        const lfxb_test::env_var home("HOME", std::nullopt);
        const lfxb_test::env_var config("XDG_CONFIG_HOME", std::nullopt);
        lfxb_test::library bridge(lfxb_test::join(lfxb_test::variant_dir("no_runtime"), lfxb_test::bridge_file_name()));
        const lfxb_test::exports kv(bridge);
        ASSERT_TRUE(kv.complete());
        EXPECT_EQ(kv.initialize(), -1.0);
    }
    if (lfxb_test::file_exists(root_log)) {
        ADD_FAILURE() << "the line went to the root folder";
        lfxb_test::remove_file(root_log);  // so that it cannot spoil a later run
    }
    EXPECT_FALSE(lfxb_test::file_exists(lfxb_test::log_path(cwd.path())));
    EXPECT_FALSE(lfxb_test::file_exists(lfxb_test::join(cwd.path(), "Desktop")));
    ASSERT_TRUE(lfxb_test::set_current_dir(lfxb_test::build_dir()));
}

}  // namespace

namespace {

// HOME and XDG_CONFIG_HOME unset for the object's life, then as they were.
struct env_kept {
    lfxb_test::env_var home{"HOME", std::nullopt}, config{"XDG_CONFIG_HOME", std::nullopt};
};

void write_user_dirs(const std::string& config, const std::string& desktop) {
    ASSERT_TRUE(
        lfxb_test::write_file(lfxb_test::join(config, "user-dirs.dirs"), "XDG_DESKTOP_DIR=\"" + desktop + "\"\n"));
    ASSERT_TRUE(lfxb_test::age_file(lfxb_test::join(config, "user-dirs.dirs")));  // as a settled file is
}

// A user with two homes, each with a config folder naming "$HOME/DeskA" and
// holding both "DeskA" and "DeskB" (the same length, so that a rewrite in
// place keeps the file's size), and an extra config folder naming DeskB.
struct two_homes {
    env_kept env;
    lfxb_test::temp_dir base;
    std::string home = lfxb_test::join(base.path(), "home1");
    std::string other_home = lfxb_test::join(base.path(), "home2");
    std::string config = lfxb_test::join(home, ".config");
    std::string other_config = lfxb_test::join(base.path(), "config");

    two_homes() {
        for (const std::string& folder : {home, other_home}) {
            EXPECT_TRUE(lfxb_test::make_dir(folder));
            for (const char* name : {"DeskA", "DeskB", "Desktop", ".config"})
                EXPECT_TRUE(lfxb_test::make_dir(lfxb_test::join(folder, name)));
            write_user_dirs(lfxb_test::join(folder, ".config"), "$HOME/DeskA");
        }
        EXPECT_TRUE(lfxb_test::make_dir(other_config));
        write_user_dirs(other_config, home + "/DeskB");
    }
};

struct desktop_move {
    const char* name;
    std::function<void(two_homes&)> move;
    std::function<std::string(two_homes&)> new_desktop;
};

const desktop_move kMoves[] = {
    {"user-dirs.dirs rewritten in place", [](two_homes& h) { write_user_dirs(h.config, "$HOME/DeskB"); },
     [](two_homes& h) { return lfxb_test::join(h.home, "DeskB"); }},
    {"user-dirs.dirs replaced by a renamed file",
     [](two_homes& h) {
         write_user_dirs(h.base.path(), "$HOME/DeskB");
         ASSERT_EQ(std::rename(lfxb_test::join(h.base.path(), "user-dirs.dirs").c_str(),
                               lfxb_test::join(h.config, "user-dirs.dirs").c_str()),
                   0);
     },
     [](two_homes& h) { return lfxb_test::join(h.home, "DeskB"); }},
    {"user-dirs.dirs removed",
     [](two_homes& h) { lfxb_test::remove_file(lfxb_test::join(h.config, "user-dirs.dirs")); },
     [](two_homes& h) { return lfxb_test::join(h.home, "Desktop"); }},
    {"XDG_CONFIG_HOME set", [](two_homes& h) { h.env.config.set(h.other_config); },
     [](two_homes& h) { return lfxb_test::join(h.home, "DeskB"); }},
    {"HOME changed", [](two_homes& h) { h.env.home.set(h.other_home); },
     [](two_homes& h) { return lfxb_test::join(h.other_home, "DeskA"); }},
};

// A game (the bridge that finds no runtime) played by a user of two_homes.
struct user_at_home {
    two_homes homes;
    const bool at_home = homes.env.home.set(homes.home);
    lfxb_test::library bridge{lfxb_test::join(lfxb_test::variant_dir("no_runtime"), lfxb_test::bridge_file_name())};
    const lfxb_test::exports kv{bridge};
};

// The log follows each move between two lines, from the very next line.
TEST(LogDesktopMoves, TheLineAfterAMoveLandsOnTheNewDesktop) {
    for (const desktop_move& move : kMoves) {
        SCOPED_TRACE(move.name);
        user_at_home user;
        two_homes& homes = user.homes;
        const lfxb_test::exports& kv = user.kv;
        ASSERT_TRUE(user.at_home && kv.complete());
        const std::string first = lfxb_test::join(homes.home, "DeskA");
        EXPECT_EQ(kv.initialize(), -1.0);
        EXPECT_EQ(kv.initialize(), -1.0);  // the second run of lines from the folder it keeps
        move.move(homes);
        EXPECT_EQ(kv.initialize(), -1.0);
        const std::vector<std::string> two_runs = {lfxb_test::kTryLocal, lfxb_test::kLoadFailed, lfxb_test::kTryLocal,
                                                   lfxb_test::kLoadFailed};
        EXPECT_EQ(lfxb_test::log_lines(first), two_runs);
        EXPECT_EQ(lfxb_test::log_lines(move.new_desktop(homes)),
                  (std::vector<std::string>{lfxb_test::kTryLocal, lfxb_test::kLoadFailed}));
    }
}

}  // namespace

namespace {

// Without a settings folder at first, the settings' creation is still seen.
TEST(LogDesktopMoves, SettingsFolderMadeAfterTheFirstLineIsFollowed) {
    env_kept kept;
    lfxb_test::temp_dir home;
    ASSERT_TRUE(lfxb_test::make_dir(lfxb_test::join(home.path(), "Desktop")));
    ASSERT_TRUE(lfxb_test::make_dir(lfxb_test::join(home.path(), "DeskB")));
    kept.home.set(home.path());
    lfxb_test::library bridge(lfxb_test::join(lfxb_test::variant_dir("no_runtime"), lfxb_test::bridge_file_name()));
    const lfxb_test::exports kv(bridge);
    ASSERT_TRUE(kv.complete());
    EXPECT_EQ(kv.initialize(), -1.0);
    const std::string config = lfxb_test::join(home.path(), ".config");
    ASSERT_TRUE(lfxb_test::make_dir(config));
    ASSERT_TRUE(lfxb_test::write_file(lfxb_test::join(config, "user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/DeskB\"\n"));
    EXPECT_EQ(kv.initialize(), -1.0);
    const std::vector<std::string> one_run = {lfxb_test::kTryLocal, lfxb_test::kLoadFailed};
    EXPECT_EQ(lfxb_test::log_lines(lfxb_test::join(home.path(), "Desktop")), one_run);
    EXPECT_EQ(lfxb_test::log_lines(lfxb_test::join(home.path(), "DeskB")), one_run);
}

// The settings rewritten by another process or thread, or after the last
// line came from a thread that has ended: the next line follows them.
TEST(LogDesktopMoves, MoveByAnotherProcessOrThreadIsFollowed) {
    const auto rewrite = [](two_homes& h) { write_user_dirs(h.config, "$HOME/DeskB"); };
    const struct {
        const char* name;
        std::function<void(user_at_home&)> before_move, move;
    } kWays[] = {
        {"by another process", [](user_at_home&) {},
         [&](user_at_home& user) {
             const pid_t child = fork();
             if (child == 0) {
                 const bool written = lfxb_test::write_file(lfxb_test::join(user.homes.config, "user-dirs.dirs"),
                                                            "XDG_DESKTOP_DIR=\"$HOME/DeskB\"\n");
                 _exit(written ? 0 : 1);
             }
             int status = -1;
             ASSERT_EQ(waitpid(child, &status, 0), child);
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         }},
        {"by another thread", [](user_at_home&) {},
         [&](user_at_home& user) { std::thread([&] { rewrite(user.homes); }).join(); }},
        {"after lines from a thread that ended",
         [](user_at_home& user) { std::thread([&] { user.kv.initialize(); }).join(); },
         [&](user_at_home& user) { rewrite(user.homes); }},
    };
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        user_at_home user;
        ASSERT_TRUE(user.at_home && user.kv.complete());
        EXPECT_EQ(user.kv.initialize(), -1.0);
        EXPECT_EQ(user.kv.initialize(), -1.0);
        way.before_move(user);
        way.move(user);
        EXPECT_EQ(user.kv.initialize(), -1.0);
        EXPECT_EQ(lfxb_test::log_lines(lfxb_test::join(user.homes.home, "DeskB")),
                  (std::vector<std::string>{lfxb_test::kTryLocal, lfxb_test::kLoadFailed}));
    }
}

// A forked child that logs after the settings changed leaves the parent's
// view of them intact: the parent's next line follows the change too.
TEST(LogDesktopMoves, ChildProcessThatLogsLeavesTheParentFollowingMoves) {
    user_at_home user;
    two_homes& homes = user.homes;
    const lfxb_test::exports& kv = user.kv;
    ASSERT_TRUE(user.at_home && kv.complete());
    EXPECT_EQ(kv.initialize(), -1.0);
    write_user_dirs(homes.config, "$HOME/DeskB");
    const pid_t child = fork();
    if (child == 0) {
        kv.initialize();
        _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(kv.initialize(), -1.0);
    const std::vector<std::string> one_run = {lfxb_test::kTryLocal, lfxb_test::kLoadFailed};
    EXPECT_EQ(lfxb_test::log_lines(lfxb_test::join(homes.home, "DeskA")), one_run);
    EXPECT_EQ(lfxb_test::log_lines(lfxb_test::join(homes.home, "DeskB")),
              (std::vector<std::string>{lfxb_test::kTryLocal, lfxb_test::kLoadFailed, lfxb_test::kTryLocal,
                                        lfxb_test::kLoadFailed}));
}

}  // namespace

namespace {

// The bridge's fork handler goes with the bridge: a fork after unloading it
// calls nothing that is no longer there.
TEST(LogDesktopMoves, ForkAfterTheBridgeIsUnloadedIsHarmless) {
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect(desktop.path());
    {
        lfxb_test::library bridge(lfxb_test::join(lfxb_test::variant_dir("no_runtime"), lfxb_test::bridge_file_name()));
        const lfxb_test::exports kv(bridge);
        ASSERT_TRUE(kv.complete());
        EXPECT_EQ(kv.initialize(), -1.0);
    }
    ASSERT_FALSE(
        lfxb_test::module_loaded(lfxb_test::join(lfxb_test::variant_dir("no_runtime"), lfxb_test::bridge_file_name())));
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(lfxb_test::log_lines(desktop.path()).size(), 2u);
}

}  // namespace
