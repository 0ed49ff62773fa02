// Finding, loading, resolving and releasing the runtime, seen from a host:
// the bridge loaded by path, its exports called by name, the stand-in's call
// record and the log file read back.
#include <gtest/gtest.h>

#include <memory>

#include "binding_support.h"

namespace {

using lfxb_test::initialize_lines;
using lfxb_test::kLoadFailed;
using lfxb_test::kTryLocal;

// A desktop folder for the log, and the bridge of one folder with the
// stand-in it will load from there (none for the no_runtime folder).
class Loader : public ::testing::Test {
   protected:
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect{desktop.path()};
    std::unique_ptr<lfxb_test::library> runtime;
    std::unique_ptr<lfxb_test::sim_api> sim;
    std::unique_ptr<lfxb_test::library> bridge;
    std::unique_ptr<lfxb_test::exports> kv;

    void SetUp() override {
        ASSERT_FALSE(lfxb_test::file_exists(lfxb_test::system_runtime_path())) << "a runtime is installed";
    }

    void load(const std::string& folder, bool with_runtime = true) {
        if (with_runtime) {
            runtime = std::make_unique<lfxb_test::library>(lfxb_test::join(folder, lfxb_test::runtime_file_name()));
            ASSERT_TRUE(runtime->loaded());
            sim = std::make_unique<lfxb_test::sim_api>(*runtime);
            ASSERT_TRUE(sim->complete());
            sim->reset();
        }
        bridge = std::make_unique<lfxb_test::library>(lfxb_test::join(folder, lfxb_test::bridge_file_name()));
        ASSERT_TRUE(bridge->loaded());
        kv = std::make_unique<lfxb_test::exports>(*bridge);
        ASSERT_TRUE(kv->complete());
    }

    void load_whole() { load(lfxb_test::join(lfxb_test::build_dir(), "lib")); }

    std::vector<std::string> log() const { return lfxb_test::log_lines(desktop.path()); }
};

TEST_F(Loader, LocalRuntimeIsResolvedInOrderAndInitialised) {
    load_whole();
    EXPECT_EQ(kv->initialize(), 0.0);
    // One path line and 18 lookup lines, 19 in all.
    EXPECT_EQ(log(), initialize_lines(kTryLocal));
    EXPECT_EQ(sim->calls(), std::vector<std::string>{"LFX_Initialize()"});
    EXPECT_EQ(sim->initialized(), 1);
    EXPECT_EQ(kv->release(), 0.0);
    EXPECT_EQ(sim->calls(), (std::vector<std::string>{"LFX_Initialize()", "LFX_Release()"}));
    EXPECT_EQ(log(), initialize_lines(kTryLocal)) << "release logs nothing";
}

TEST_F(Loader, MissingRuntimeFailsAndLeavesEveryExportHarmless) {
    load(lfxb_test::variant_dir("no_runtime"), false);
    EXPECT_EQ(kv->initialize(), -1.0);
    EXPECT_EQ(log(), (std::vector<std::string>{kTryLocal, kLoadFailed}));
    for (const auto& [name, call] : lfxb_test::every_passthrough()) EXPECT_EQ(call(*kv), -1.0) << name;
    EXPECT_EQ(kv->release(), -1.0);
    EXPECT_EQ(log().size(), 2u);
}

TEST_F(Loader, CurrentDirectoryAndProgramPathAreNeverSearched) {
    lfxb_test::temp_dir planted("planted");
    ASSERT_TRUE(lfxb_test::copy_file(lfxb_test::standin_runtime_path(),
                                     lfxb_test::join(planted.path(), lfxb_test::runtime_file_name())));
    ASSERT_TRUE(lfxb_test::set_current_dir(planted.path()));
    const lfxb_test::env_var path("PATH", lfxb_test::program_path_with(planted.path()));
    load(lfxb_test::variant_dir("no_runtime"), false);
    EXPECT_EQ(kv->initialize(), -1.0);
    EXPECT_EQ(log(), (std::vector<std::string>{kTryLocal, kLoadFailed}));
    ASSERT_TRUE(lfxb_test::set_current_dir(lfxb_test::build_dir()));
}

// A host that loads the bridge by a relative path and then changes directory
// to a folder with a lib/ of its own, holding a planted runtime.
TEST_F(Loader, RelativeLoadPathStillFindsTheRuntimeBesideTheBridge) {
    lfxb_test::temp_dir planted("planted");
    const std::string planted_lib = lfxb_test::join(planted.path(), "lib");
    const std::string planted_runtime = lfxb_test::join(planted_lib, lfxb_test::runtime_file_name());
    ASSERT_TRUE(lfxb_test::make_dir(planted_lib));
    ASSERT_TRUE(lfxb_test::copy_file(lfxb_test::standin_runtime_path(), planted_runtime));
    runtime = std::make_unique<lfxb_test::library>(lfxb_test::standin_runtime_path());
    sim = std::make_unique<lfxb_test::sim_api>(*runtime);
    ASSERT_TRUE(sim->complete());
    sim->reset();

    ASSERT_TRUE(lfxb_test::set_current_dir(lfxb_test::build_dir()));
    bridge = std::make_unique<lfxb_test::library>(lfxb_test::join("lib", lfxb_test::bridge_file_name()));
    ASSERT_TRUE(bridge->loaded());
    kv = std::make_unique<lfxb_test::exports>(*bridge);
    ASSERT_TRUE(lfxb_test::set_current_dir(planted.path()));
    EXPECT_EQ(kv->initialize(), 0.0);
    EXPECT_EQ(sim->calls(), std::vector<std::string>{"LFX_Initialize()"}) << "the stand-in beside the bridge";
    EXPECT_FALSE(lfxb_test::module_loaded(planted_runtime));
    EXPECT_EQ(kv->release(), 0.0);
    ASSERT_TRUE(lfxb_test::set_current_dir(lfxb_test::build_dir()));
}

// One variant of the stand-in per entry point, each lacking that one: the
// lookups stop at it and the runtime is never initialised.
class MissingEntryPoint : public Loader, public ::testing::WithParamInterface<std::string> {};

TEST_P(MissingEntryPoint, StopsAtTheMissingNameWithoutInitialising) {
    const std::string& missing = GetParam();
    load(lfxb_test::variant_dir(missing));
    EXPECT_EQ(kv->initialize(), -1.0);
    EXPECT_EQ(log(), initialize_lines(kTryLocal, missing));
    EXPECT_TRUE(sim->calls().empty()) << sim->calls().front();
    EXPECT_EQ(sim->initialized(), 0);

    // Incomplete: nothing but release may reach the runtime.
    for (const auto& [name, call] : lfxb_test::every_passthrough()) EXPECT_EQ(call(*kv), -1.0) << name;
    EXPECT_TRUE(sim->calls().empty());

    // Release calls LFX_Release only when it was resolved, and unloads either way.
    const bool release_resolved = missing != "LFX_Initialize" && missing != "LFX_Release";
    EXPECT_EQ(kv->release(), release_resolved ? 0.0 : -1.0);
    EXPECT_EQ(sim->calls(), release_resolved ? std::vector<std::string>{"LFX_Release()"} : std::vector<std::string>{});
    sim.reset();
    runtime.reset();
    EXPECT_FALSE(
        lfxb_test::module_loaded(lfxb_test::join(lfxb_test::variant_dir(missing), lfxb_test::runtime_file_name())));
}

INSTANTIATE_TEST_SUITE_P(EachOfTheEighteen, MissingEntryPoint, ::testing::ValuesIn(lfxb_test::entry_points()),
                         [](const ::testing::TestParamInfo<std::string>& entry) { return entry.param; });

TEST_F(Loader, InitialiseFailureStatusComesBackExactlyAndLeavesTheRuntimeUsable) {
    load_whole();
    // The two large values do not fit a signed 32-bit integer: 4294967295 squeezed through one
    // would come back as -1, the same as the bridge's own failure result.
    for (const double status : {1.0, 2147483648.0, 4294967295.0}) {
        sim->set_status("LFX_Initialize", static_cast<uint32_t>(status));
        EXPECT_EQ(kv->initialize(), status);
        EXPECT_EQ(kv->update(), 0.0) << "ready whatever LFX_Initialize returned";
        // Releasing in each round makes the next initialise start from an unloaded bridge.
        EXPECT_EQ(kv->release(), 0.0);
    }
}

TEST_F(Loader, ReleaseReturnsItsStatusAndUnloadsAnyway) {
    load_whole();
    ASSERT_EQ(kv->initialize(), 0.0);
    sim->set_status("LFX_Release", 0xFFFFFFFF);
    EXPECT_EQ(kv->release(), 4294967295.0);
    EXPECT_EQ(kv->update(), -1.0);
    sim.reset();
    runtime.reset();
    EXPECT_FALSE(lfxb_test::module_loaded(lfxb_test::standin_runtime_path()));
}

TEST_F(Loader, ReleaseWithNothingLoadedCallsNothing) {
    load_whole();
    EXPECT_EQ(kv->release(), -1.0);
    ASSERT_EQ(kv->initialize(), 0.0);
    ASSERT_EQ(kv->release(), 0.0);
    // Clears the calls of the first round, so the empty record below speaks for the second release
    // alone.
    sim->reset();
    EXPECT_EQ(kv->release(), -1.0) << "second release";
    EXPECT_TRUE(sim->calls().empty());
    EXPECT_EQ(log(), initialize_lines(kTryLocal));
}

TEST_F(Loader, InitialiseReleaseInitialiseStartsAfresh) {
    load_whole();
    ASSERT_EQ(kv->initialize(), 0.0);
    ASSERT_EQ(kv->release(), 0.0);
    ASSERT_EQ(kv->initialize(), 0.0);
    std::vector<std::string> twice = initialize_lines(kTryLocal);
    // Copied first because inserting a vector's own range into itself is not allowed. The log is
    // appended to, so two rounds give 2 x 19 = 38 lines.
    const std::vector<std::string> once = twice;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(log(), twice);
    EXPECT_EQ(sim->calls(), (std::vector<std::string>{"LFX_Initialize()", "LFX_Release()", "LFX_Initialize()"}));
    EXPECT_EQ(kv->light(1, 0), 0.0);
}

TEST_F(Loader, RepeatedInitialiseLoadsAgainSoOneReleaseLeavesItLoaded) {
    load_whole();
    ASSERT_EQ(kv->initialize(), 0.0);
    ASSERT_EQ(kv->initialize(), 0.0);
    EXPECT_EQ(sim->calls(), (std::vector<std::string>{"LFX_Initialize()", "LFX_Initialize()"}));
    ASSERT_EQ(kv->release(), 0.0);
    EXPECT_EQ(kv->update(), -1.0);
    sim.reset();
    runtime.reset();
    EXPECT_TRUE(lfxb_test::module_loaded(lfxb_test::standin_runtime_path()));
}

TEST_F(Loader, NoEntryPointIsReachedBeforeInitialiseOrAfterRelease) {
    load_whole();
    for (const auto& [name, call] : lfxb_test::every_passthrough()) EXPECT_EQ(call(*kv), -1.0) << "before: " << name;
    ASSERT_EQ(kv->initialize(), 0.0);
    for (const auto& [name, call] : lfxb_test::every_passthrough()) EXPECT_EQ(call(*kv), 0.0) << "ready: " << name;
    EXPECT_EQ(sim->call_count(), 16u);
    ASSERT_EQ(kv->release(), 0.0);
    sim->reset();
    for (const auto& [name, call] : lfxb_test::every_passthrough()) EXPECT_EQ(call(*kv), -1.0) << "after: " << name;
    EXPECT_TRUE(sim->calls().empty());
}

}  // namespace
