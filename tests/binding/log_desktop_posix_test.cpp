// Without HOME and without an XDG config folder there is no desktop: the line
// is dropped, and no log appears in the root or the current directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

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
