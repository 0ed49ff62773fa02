// Where the runtime is found on Windows. This program lives in its own folder
// with a whole stand-in beside it, and runs alone, because it puts a stand-in
// into the system folder for a while.
#include <gtest/gtest.h>

#include <memory>

#include "binding_support.h"

namespace {

const std::string kSystemRuntime = binding::system_runtime_path();

std::string app_folder() { return host::join(host::build_dir(), "app_folder"); }

// Removes the copy in the system folder however the test ends.
struct system_copy {
    system_copy() { placed = host::copy_file(host::runtime_path(), kSystemRuntime); }
    ~system_copy() { host::remove_file(kSystemRuntime); }
    bool placed;
};

TEST(Placement, ApplicationFolderComesBeforeTheBridgesFolder) {
    ASSERT_FALSE(host::file_exists(kSystemRuntime));
    host::temp_dir desktop;
    host::desktop_override redirect(desktop.path());
    host::library runtime(host::join(app_folder(), host::runtime_file_name()));
    ASSERT_TRUE(runtime.loaded());
    host::sim_api sim(runtime);
    sim.reset();
    {
        // Beside this bridge lies a stand-in without LFX_Initialize.
        host::library bridge(host::join(host::variant_dir("LFX_Initialize"), host::bridge_file_name()));
        const binding::exports kv(bridge);
        ASSERT_TRUE(kv.complete());
        EXPECT_EQ(kv.initialize(), 0.0);
        EXPECT_EQ(kv.release(), 0.0);
    }
    EXPECT_EQ(sim.calls(), (std::vector<std::string>{"LFX_Initialize()", "LFX_Release()"}));
    EXPECT_EQ(binding::log_lines(desktop.path()), binding::initialize_lines(binding::kTryLocal));
}

TEST(Placement, RuntimeInTheSystemFolderIsLoadedByItsFixedPath) {
    host::temp_dir desktop;
    host::desktop_override redirect(desktop.path());
    const system_copy copy;
    ASSERT_TRUE(copy.placed);
    {
        host::library runtime(kSystemRuntime);
        ASSERT_TRUE(runtime.loaded());
        host::sim_api sim(runtime);
        sim.reset();
        host::library bridge(host::bridge_path());
        const binding::exports kv(bridge);
        ASSERT_TRUE(kv.complete());
        EXPECT_EQ(kv.initialize(), 0.0);
        EXPECT_EQ(sim.calls(), std::vector<std::string>{"LFX_Initialize()"}) << "the system folder's copy";
        EXPECT_EQ(kv.release(), 0.0);
    }
    EXPECT_EQ(binding::log_lines(desktop.path()), binding::initialize_lines(binding::kFoundSystem));
}

}  // namespace
