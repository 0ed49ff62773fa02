// Cases the real system cannot produce here on demand, through the platform
// seam: a runtime file at the fixed system path (never written to on Linux),
// a desktop folder that cannot be determined, and one that moves after every
// line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding_support.h"
#include "engine/engine.h"
#include "lightfx/lightfx.h"
#include "log/log.h"
#include "platform/platform.h"

namespace {

struct fake_system {
    bool system_file_present = true;
    bool system_file_loads = true;
    bool desktop_known = true;
    std::string desktop;
    std::vector<std::string> loaded_paths;
    std::vector<std::string> loaded_names;
    int opens = 0;
    int checks = 0, lookups = 0;
    // When set, every line written moves the desktop there.
    std::string moves_to;
};
fake_system* fake = nullptr;

platform::module_handle load_path(const char* path) {
    fake->loaded_paths.emplace_back(path);
    // The stand-in plays the runtime installed at the fixed path.
    return fake->system_file_loads ? platform::native_ops.load_module_path(lfxb_test::standin_runtime_path().c_str())
                                   : nullptr;
}
platform::module_handle load_name(const char* name) {
    fake->loaded_names.emplace_back(name);
    return nullptr;
}
bool file_exists(const char* path) {
    return fake->system_file_present && std::string(path) == platform::runtime_system_path;
}
bool desktop_folder(platform::native_path& folder) {
    ++fake->lookups;
    if (!fake->desktop_known) return false;
    folder = platform::native_from_narrow(fake->desktop);
    return true;
}
// Each test's fake desktop is new to the log.
bool desktop_may_have_changed() {
    ++fake->checks;
    return true;
}
long append_to_file(const platform::native_path& path, const char* bytes, std::size_t size) {
    ++fake->opens;
    if (!fake->moves_to.empty()) fake->desktop = fake->moves_to;
    return platform::native_ops.append_to_file(path, bytes, size);
}

class Seam : public ::testing::Test {
   protected:
    fake_system system;
    lfxb_test::temp_dir desktop;
    lfxb_test::library runtime{lfxb_test::standin_runtime_path()};
    lfxb_test::sim_api sim{runtime};
    platform::ops_t ops = platform::native_ops;

    void SetUp() override {
        ASSERT_TRUE(sim.complete());
        sim.reset();
        system.desktop = desktop.path();
        fake = &system;
        ops.load_module_path = load_path;
        ops.load_module_name = load_name;
        ops.file_exists = file_exists;
        ops.desktop_folder = desktop_folder;
        ops.desktop_may_have_changed = desktop_may_have_changed;
        ops.append_to_file = append_to_file;
        platform::ops = &ops;
    }
    void TearDown() override {
        KV_LFX_Release();
        platform::ops = &platform::native_ops;
        fake = nullptr;
    }
    std::vector<std::string> log() const { return lfxb_test::log_lines(desktop.path()); }
};

TEST_F(Seam, RuntimeAtTheFixedPathIsLoadedFromThere) {
    EXPECT_EQ(KV_LFX_Initialize(), 0.0);
    EXPECT_EQ(system.loaded_paths, std::vector<std::string>{platform::runtime_system_path});
    EXPECT_TRUE(system.loaded_names.empty());
    EXPECT_EQ(log(), lfxb_test::initialize_lines(lfxb_test::kFoundSystem));
    EXPECT_EQ(sim.calls(), std::vector<std::string>{"LFX_Initialize()"});
}

TEST_F(Seam, RuntimeAtTheFixedPathThatDoesNotLoadIsNotTriedByName) {
    system.system_file_loads = false;
    EXPECT_EQ(KV_LFX_Initialize(), -1.0);
    EXPECT_TRUE(system.loaded_names.empty());
    EXPECT_EQ(log(), (std::vector<std::string>{lfxb_test::kFoundSystem, lfxb_test::kLoadFailed}));
}

TEST_F(Seam, NoFileAtTheFixedPathLoadsTheBareName) {
    system.system_file_present = false;
    EXPECT_EQ(KV_LFX_Initialize(), -1.0);
    EXPECT_TRUE(system.loaded_paths.empty());
    EXPECT_EQ(system.loaded_names, std::vector<std::string>{platform::runtime_file_name});
    EXPECT_EQ(log(), (std::vector<std::string>{lfxb_test::kTryLocal, lfxb_test::kLoadFailed}));
}

TEST_F(Seam, UndeterminedDesktopOpensNoFile) {
    system.desktop_known = false;
    lfxb_test::temp_dir cwd;
    ASSERT_TRUE(lfxb_test::set_current_dir(cwd.path()));
    log_printf("dropped");
    EXPECT_EQ(KV_LFX_Initialize(), 0.0) << "logging never stands in the way";
    EXPECT_EQ(system.opens, 0);
    EXPECT_FALSE(lfxb_test::file_exists(lfxb_test::log_path(cwd.path())));
    ASSERT_TRUE(lfxb_test::set_current_dir(lfxb_test::build_dir()));
}

// A frame that starts and ends a step writes four lines with one desktop
// check: a desktop that moves after its first line gets none of the rest,
// and the next frame follows the move.
TEST_F(Seam, FrameChecksTheDesktopOnceForAllItsLines) {
    ASSERT_EQ(alienfx_init(), 0.0);
    for (const char* name : {"first", "second"}) push_action(make_light_on_action(name, 0x0000FF, 0.0f, 1, 0));
    lfxb_test::temp_dir moved;
    system.moves_to = moved.path();
    system.checks = system.lookups = 0;
    const auto frame_lines = [](const std::string& name, int left) {
        return std::vector<std::string>{
            "[CALL]     alienfx_update - Action(" + name +
                ") - Duration(0.000000) - DurationDelta(-0.016666) s- Started(0)",
            "[CALL]     alienfx_update - [STARTING ACTION] Action(" + name + ") - Duration(0.00)",
            "[CALL]     alienfx_update - [POPING ACTION] Action(" + name + ") - Duration(0.00)",
            "[CALL]     alienfx_update - Actions(" + std::to_string(left) + ")"};
    };
    alienfx_update(16666);
    EXPECT_EQ(system.checks, 1);
    EXPECT_EQ(system.lookups, 1);
    alienfx_update(16666);
    EXPECT_EQ(system.checks, 2);
    EXPECT_EQ(system.lookups, 2);
    alienfx_release();
    std::vector<std::string> first = lfxb_test::initialize_lines(lfxb_test::kFoundSystem);
    for (const std::string& line : frame_lines("first", 1)) first.push_back(line);
    EXPECT_EQ(log(), first);
    EXPECT_EQ(lfxb_test::log_lines(moved.path()), frame_lines("second", 0));
}

}  // namespace
