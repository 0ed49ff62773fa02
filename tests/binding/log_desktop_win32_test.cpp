// An empty Desktop shell folder makes the shell's lookup fail: the line is
// dropped, and no log appears at the root of the current drive.
#include <gtest/gtest.h>

#include "binding_support.h"

namespace {

TEST(LogWithoutDesktop, LineIsDroppedAndNothingIsCreatedElsewhere) {
    host::temp_dir cwd;
    ASSERT_EQ(cwd.path().compare(0, 3, "C:\\"), 0) << cwd.path();
    const std::string root_log = "C:\\LFX2_Test_Dummy_Log.txt";
    ASSERT_FALSE(host::file_exists(root_log)) << "left over from elsewhere";
    ASSERT_TRUE(binding::set_current_dir(cwd.path()));
    {
        host::desktop_override redirect("");
        host::library bridge(host::join(host::variant_dir("no_runtime"), host::bridge_file_name()));
        const binding::exports kv(bridge);
        ASSERT_TRUE(kv.complete());
        EXPECT_EQ(kv.initialize(), -1.0);
    }
    if (host::file_exists(root_log)) {
        ADD_FAILURE() << "the line went to the root of the drive";
        host::remove_file(root_log);  // so that it cannot spoil a later run
    }
    EXPECT_FALSE(host::file_exists(binding::log_path(cwd.path())));
    ASSERT_TRUE(binding::set_current_dir(host::build_dir()));
}

}  // namespace
