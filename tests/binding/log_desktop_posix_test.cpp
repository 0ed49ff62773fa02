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

// Removes an environment variable for the life of the object.
class unset_env {
   public:
    explicit unset_env(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) previous_ = value;
        unsetenv(name);
    }
    ~unset_env() {
        if (previous_) setenv(name_, previous_->c_str(), 1);
    }

   private:
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(LogWithoutDesktop, LineIsDroppedAndNothingIsCreatedElsewhere) {
    const std::string root_log = "/LFX2_Test_Dummy_Log.txt";
    ASSERT_FALSE(host::file_exists(root_log)) << "left over from elsewhere";
    host::temp_dir cwd;
    ASSERT_TRUE(binding::set_current_dir(cwd.path()));
    {
        const unset_env home("HOME");
        const unset_env config("XDG_CONFIG_HOME");
        host::library bridge(host::join(host::variant_dir("no_runtime"), host::bridge_file_name()));
        const binding::exports kv(bridge);
        ASSERT_TRUE(kv.complete());
        EXPECT_EQ(kv.initialize(), -1.0);
    }
    if (host::file_exists(root_log)) {
        ADD_FAILURE() << "the line went to the root folder";
        host::remove_file(root_log);  // so that it cannot spoil a later run
    }
    EXPECT_FALSE(host::file_exists(binding::log_path(cwd.path())));
    EXPECT_FALSE(host::file_exists(host::join(cwd.path(), "Desktop")));
    ASSERT_TRUE(binding::set_current_dir(host::build_dir()));
}

}  // namespace

namespace {

// HOME and XDG_CONFIG_HOME as they were, put back when the object goes.
class env_kept {
   public:
    env_kept() : home_("HOME"), config_("XDG_CONFIG_HOME") {}

   private:
    unset_env home_, config_;
};

void write_user_dirs(const std::string& config, const std::string& desktop) {
    ASSERT_TRUE(host::write_file(host::join(config, "user-dirs.dirs"), "XDG_DESKTOP_DIR=\"" + desktop + "\"\n"));
    ASSERT_TRUE(host::age_file(host::join(config, "user-dirs.dirs")));  // as a settled file is
}

// A user with two homes, each with a config folder naming "$HOME/DeskA" and
// holding both "DeskA" and "DeskB" (the same length, so that a rewrite in
// place keeps the file's size), and an extra config folder naming DeskB.
struct two_homes {
    host::temp_dir base;
    std::string home = host::join(base.path(), "home1");
    std::string other_home = host::join(base.path(), "home2");
    std::string config = host::join(home, ".config");
    std::string other_config = host::join(base.path(), "config");

    two_homes() {
        for (const std::string& folder : {home, other_home}) {
            EXPECT_TRUE(host::make_dir(folder));
            for (const char* name : {"DeskA", "DeskB", "Desktop", ".config"})
                EXPECT_TRUE(host::make_dir(host::join(folder, name)));
            write_user_dirs(host::join(folder, ".config"), "$HOME/DeskA");
        }
        EXPECT_TRUE(host::make_dir(other_config));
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
     [](two_homes& h) { return host::join(h.home, "DeskB"); }},
    {"user-dirs.dirs replaced by a renamed file",
     [](two_homes& h) {
         write_user_dirs(h.base.path(), "$HOME/DeskB");
         ASSERT_EQ(std::rename(host::join(h.base.path(), "user-dirs.dirs").c_str(),
                               host::join(h.config, "user-dirs.dirs").c_str()),
                   0);
     },
     [](two_homes& h) { return host::join(h.home, "DeskB"); }},
    {"user-dirs.dirs removed", [](two_homes& h) { host::remove_file(host::join(h.config, "user-dirs.dirs")); },
     [](two_homes& h) { return host::join(h.home, "Desktop"); }},
    {"XDG_CONFIG_HOME set", [](two_homes& h) { setenv("XDG_CONFIG_HOME", h.other_config.c_str(), 1); },
     [](two_homes& h) { return host::join(h.home, "DeskB"); }},
    {"HOME changed", [](two_homes& h) { setenv("HOME", h.other_home.c_str(), 1); },
     [](two_homes& h) { return host::join(h.other_home, "DeskA"); }},
};

// A game (the bridge that finds no runtime) played by a user of two_homes.
struct user_at_home {
    const env_kept kept;
    two_homes homes;
    const bool at_home = setenv("HOME", homes.home.c_str(), 1) == 0;
    host::library bridge{host::join(host::variant_dir("no_runtime"), host::bridge_file_name())};
    const binding::exports kv{bridge};
};

// The log follows each move between two lines, from the very next line.
TEST(LogDesktopMoves, TheLineAfterAMoveLandsOnTheNewDesktop) {
    for (const desktop_move& move : kMoves) {
        SCOPED_TRACE(move.name);
        user_at_home user;
        two_homes& homes = user.homes;
        const binding::exports& kv = user.kv;
        ASSERT_TRUE(user.at_home && kv.complete());
        const std::string first = host::join(homes.home, "DeskA");
        EXPECT_EQ(kv.initialize(), -1.0);
        EXPECT_EQ(kv.initialize(), -1.0);  // the second run of lines from the folder it keeps
        move.move(homes);
        EXPECT_EQ(kv.initialize(), -1.0);
        const std::vector<std::string> two_runs = {binding::kTryLocal, binding::kLoadFailed, binding::kTryLocal,
                                                   binding::kLoadFailed};
        EXPECT_EQ(binding::log_lines(first), two_runs);
        EXPECT_EQ(binding::log_lines(move.new_desktop(homes)),
                  (std::vector<std::string>{binding::kTryLocal, binding::kLoadFailed}));
    }
}

}  // namespace

namespace {

// Without a settings folder at first, the settings' creation is still seen.
TEST(LogDesktopMoves, SettingsFolderMadeAfterTheFirstLineIsFollowed) {
    const env_kept kept;
    host::temp_dir home;
    ASSERT_TRUE(host::make_dir(host::join(home.path(), "Desktop")));
    ASSERT_TRUE(host::make_dir(host::join(home.path(), "DeskB")));
    setenv("HOME", home.path().c_str(), 1);
    host::library bridge(host::join(host::variant_dir("no_runtime"), host::bridge_file_name()));
    const binding::exports kv(bridge);
    ASSERT_TRUE(kv.complete());
    EXPECT_EQ(kv.initialize(), -1.0);
    const std::string config = host::join(home.path(), ".config");
    ASSERT_TRUE(host::make_dir(config));
    ASSERT_TRUE(host::write_file(host::join(config, "user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/DeskB\"\n"));
    EXPECT_EQ(kv.initialize(), -1.0);
    const std::vector<std::string> one_run = {binding::kTryLocal, binding::kLoadFailed};
    EXPECT_EQ(binding::log_lines(host::join(home.path(), "Desktop")), one_run);
    EXPECT_EQ(binding::log_lines(host::join(home.path(), "DeskB")), one_run);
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
                 const bool written = host::write_file(host::join(user.homes.config, "user-dirs.dirs"),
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
        EXPECT_EQ(binding::log_lines(host::join(user.homes.home, "DeskB")),
                  (std::vector<std::string>{binding::kTryLocal, binding::kLoadFailed}));
    }
}

// A forked child that logs after the settings changed leaves the parent's
// view of them intact: the parent's next line follows the change too.
TEST(LogDesktopMoves, ChildProcessThatLogsLeavesTheParentFollowingMoves) {
    user_at_home user;
    two_homes& homes = user.homes;
    const binding::exports& kv = user.kv;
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
    const std::vector<std::string> one_run = {binding::kTryLocal, binding::kLoadFailed};
    EXPECT_EQ(binding::log_lines(host::join(homes.home, "DeskA")), one_run);
    EXPECT_EQ(
        binding::log_lines(host::join(homes.home, "DeskB")),
        (std::vector<std::string>{binding::kTryLocal, binding::kLoadFailed, binding::kTryLocal, binding::kLoadFailed}));
}

}  // namespace

namespace {

// The bridge's fork handler goes with the bridge: a fork after unloading it
// calls nothing that is no longer there.
TEST(LogDesktopMoves, ForkAfterTheBridgeIsUnloadedIsHarmless) {
    host::temp_dir desktop;
    host::desktop_override redirect(desktop.path());
    {
        host::library bridge(host::join(host::variant_dir("no_runtime"), host::bridge_file_name()));
        const binding::exports kv(bridge);
        ASSERT_TRUE(kv.complete());
        EXPECT_EQ(kv.initialize(), -1.0);
    }
    ASSERT_FALSE(binding::module_loaded(host::join(host::variant_dir("no_runtime"), host::bridge_file_name())));
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(binding::log_lines(desktop.path()).size(), 2u);
}

}  // namespace
