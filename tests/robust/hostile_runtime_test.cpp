// A runtime that turns on the bridge: one that calls the bridge's exports
// back from inside its own entry points, and one that writes past the records
// it fills. The game goes on, its memory intact, and a runtime is unloaded
// only once its code has returned.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host.h"

namespace {

using strings = std::vector<std::string>;
using fn0 = double (*)();
using fn1 = double (*)(double);
using fn2 = double (*)(double, double);

// What the stand-in's hook does: call one export of the bridge, on every
// call of the hooked entry point or on the `fire_at`-th only.
struct reentry_t {
    const lfxb_test::library* bridge = nullptr;
    std::string export_name;
    int fire_at = 0;
    int seen = 0;
    std::vector<double> results;
};
reentry_t reentry;

double call_export(const lfxb_test::library& bridge, const std::string& name) {
    if (name == "alienfx_update") return bridge.get<fn1>(name.c_str())(100000);
    if (name == "KV_LFX_Light") return bridge.get<fn2>(name.c_str())(0x07FFFFFF, 0xFF00FF00);
    return bridge.get<fn0>(name.c_str())();
}

void hook() {
    ++reentry.seen;
    if (reentry.fire_at != 0 && reentry.seen != reentry.fire_at) return;
    reentry.results.push_back(call_export(*reentry.bridge, reentry.export_name));
}

// The bridge beside the whole stand-in, initialised, on a desktop of its own.
class HostileRuntime : public ::testing::Test {
   protected:
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect{desktop.path()};
    std::unique_ptr<lfxb_test::library> runtime =
        std::make_unique<lfxb_test::library>(lfxb_test::standin_runtime_path());
    std::unique_ptr<lfxb_test::sim_api> sim;
    lfxb_test::library bridge{lfxb_test::bridge_path()};

    void SetUp() override {
        ASSERT_TRUE(runtime->loaded());
        sim = std::make_unique<lfxb_test::sim_api>(*runtime);
        ASSERT_TRUE(sim->complete());
        sim->reset();
        ASSERT_TRUE(bridge.loaded());
        ASSERT_EQ(call("alienfx_init"), 0.0);
        reentry = {};
        reentry.bridge = &bridge;
    }

    // Frees the bridge's hold on the runtime, which later tests load afresh.
    void TearDown() override { call("alienfx_release"); }

    double call(const std::string& name) { return call_export(bridge, name); }

    std::string log() const { return lfxb_test::read_file(lfxb_test::join(desktop.path(), "LFX2_Test_Dummy_Log.txt")); }

    // Runs a stretch of play from an empty queue and returns what reached the
    // runtime (and in `log_added` the lines it logged); with `entry_point`,
    // under a hook that calls `export_name`.
    strings run(const std::function<void()>& play, const std::string& entry_point = "",
                const std::string& export_name = "", int fire_at = 0, std::string* log_added = nullptr) {
        call("alienfx_set_all_lights_off");
        sim->reset();
        const std::size_t log_before = log().size();
        if (!entry_point.empty()) {
            reentry.export_name = export_name;
            reentry.fire_at = fire_at;
            reentry.seen = 0;
            reentry.results.clear();
            sim->set_hook(entry_point.c_str(), hook);
        }
        play();
        const strings calls = sim->calls();
        if (log_added != nullptr) *log_added = log().substr(log_before);
        sim->set_hook(entry_point.c_str(), nullptr);
        return calls;
    }

    // The runtime's count of calls by the end of each frame.
    std::vector<uint32_t> hurt_and_play() {
        std::vector<uint32_t> frames;
        call("alienfx_player_hurt");
        for (int i = 0; i < 20; ++i) {
            call("alienfx_update");
            frames.push_back(sim->call_count());
        }
        return frames;
    }
};

// The calls up to and including the first of the entry point.
strings through_first(const strings& calls, const std::string& entry_point) {
    strings prefix;
    for (const std::string& c : calls) {
        prefix.push_back(c);
        if (c.compare(0, entry_point.size() + 1, entry_point + "(") == 0) break;
    }
    return prefix;
}

// What a re-entrant call leaves of the play it interrupts.
enum class outcome {
    unchanged,   // refused or already under way: the play is the same as without it
    first_step,  // the queue is emptied: the step that was starting completes, no other
    released,    // the runtime is released once the hooked call returns, and reached no more
};

struct reentry_row {
    const char* entry_point;
    const char* export_name;
    outcome expected;
    double result;  // what the re-entrant call returns
};

class Reentry : public HostileRuntime, public ::testing::WithParamInterface<reentry_row> {};

TEST_P(Reentry, LeavesThePlayWhole) {
    const reentry_row& row = GetParam();
    std::string reference_log, hooked_log;
    std::vector<uint32_t> reference_frames, hooked_frames;
    const strings reference = run([&] { reference_frames = hurt_and_play(); }, "", "", 0, &reference_log);
    ASSERT_GE(reference.size(), 15u) << "every step of the effect";
    ASSERT_NE(reference_log, "");
    const strings hooked =
        run([&] { hooked_frames = hurt_and_play(); }, row.entry_point, row.export_name, 0, &hooked_log);

    ASSERT_FALSE(reentry.results.empty());
    for (const double result : reentry.results) EXPECT_EQ(result, row.result);
    switch (row.expected) {
        case outcome::unchanged:
            EXPECT_EQ(hooked, reference);
            EXPECT_EQ(hooked_log, reference_log);
            EXPECT_EQ(hooked_frames, reference_frames) << "calls made by the end of each frame";
            break;
        case outcome::first_step:
            EXPECT_EQ(hooked, through_first(reference, "LFX_Update"));
            break;
        case outcome::released: {
            strings expected = through_first(reference, row.entry_point);
            expected.push_back("LFX_Release()");
            EXPECT_EQ(hooked, expected);
            EXPECT_EQ(sim->initialized(), 0);
            EXPECT_EQ(call("KV_LFX_Update"), -1.0) << "the binding is released";
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachReentry, Reentry,
    ::testing::Values(reentry_row{"LFX_Update", "alienfx_update", outcome::unchanged, 0.0},
                      reentry_row{"LFX_Light", "alienfx_update", outcome::unchanged, 0.0},
                      reentry_row{"LFX_Update", "alienfx_init", outcome::unchanged, -1.0},
                      reentry_row{"LFX_Update", "KV_LFX_Initialize", outcome::unchanged, -1.0},
                      reentry_row{"LFX_Update", "KV_LFX_Update", outcome::unchanged, -1.0},
                      reentry_row{"LFX_Light", "KV_LFX_Light", outcome::unchanged, -1.0},
                      reentry_row{"LFX_Light", "KV_LFX_Reset", outcome::unchanged, -1.0},
                      reentry_row{"LFX_Update", "alienfx_set_all_lights_off", outcome::first_step, 0.0},
                      reentry_row{"LFX_Light", "alienfx_set_all_lights_off", outcome::first_step, 0.0},
                      reentry_row{"LFX_Update", "alienfx_release", outcome::released, 0.0},
                      reentry_row{"LFX_Update", "KV_LFX_Release", outcome::released, 0.0},
                      reentry_row{"LFX_Light", "alienfx_release", outcome::released, 0.0},
                      reentry_row{"LFX_Light", "KV_LFX_Release", outcome::released, 0.0}),
    [](const auto& row) { return std::string(row.param.entry_point) + "_" + row.param.export_name; });

// A flash's dark end starts and ends in one update; an event that the
// runtime reports while that step starts replaces the queue, and the update
// must not then remove the new front in its place.
TEST_F(HostileRuntime, StepReplacedWhileItStartsIsNotRemovedInItsPlace) {
    auto flash_then_hurt = [&](bool host_calls_hurt) {
        call("alienfx_muzzle_flash");
        for (int i = 0; i < 12; ++i) {
            call("alienfx_update");
            // The host's own event, just after the update that started and ended the dark end.
            if (host_calls_hurt && sim->call_count() == 6) {
                call("alienfx_player_hurt");
                host_calls_hurt = false;
            }
        }
    };
    const strings expected = run([&] { flash_then_hurt(true); });
    ASSERT_GT(expected.size(), 9u);
    const strings hooked = run([&] { flash_then_hurt(false); }, "LFX_Update", "alienfx_player_hurt", 2);
    EXPECT_EQ(reentry.results, std::vector<double>{0.0});
    EXPECT_EQ(hooked, expected);
}

// With only the bridge holding the runtime, a release the runtime asks for
// from inside LFX_Update unloads it only after LFX_Update has returned.
class ReleaseFromInside : public HostileRuntime, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReleaseFromInside, UnloadsTheRuntimeOnlyOnceItsCallReturned) {
    reentry.export_name = GetParam();
    sim->set_hook("LFX_Update", hook);
    sim.reset();
    runtime.reset();
    ASSERT_TRUE(lfxb_test::file_exists(lfxb_test::standin_runtime_path()));
    EXPECT_EQ(call("KV_LFX_Update"), 0.0);
    EXPECT_EQ(reentry.results, std::vector<double>{0.0});
    EXPECT_EQ(call("KV_LFX_Update"), -1.0);
    EXPECT_EQ(call("alienfx_release"), 0.0);
    lfxb_test::library probe(lfxb_test::standin_runtime_path());
    lfxb_test::sim_api fresh(probe);
    ASSERT_TRUE(fresh.complete());
    EXPECT_EQ(fresh.call_count(), 0u) << "the runtime was unloaded and loads afresh";
}

INSTANTIATE_TEST_SUITE_P(EachRelease, ReleaseFromInside, ::testing::Values("KV_LFX_Release", "alienfx_release"),
                         [](const auto& name) { return std::string(name.param); });

// The runtime's shut-down code, run while the bridge unloads it, calls the
// bridge back: nothing loads the runtime again while it goes.
class CallFromShutDown : public HostileRuntime, public ::testing::WithParamInterface<const char*> {};

TEST_P(CallFromShutDown, IsRefusedAndTheRuntimeGoes) {
    reentry.export_name = GetParam();
    sim->set_hook("(unload)", hook);
    sim.reset();
    runtime.reset();
    EXPECT_EQ(call("KV_LFX_Release"), 0.0);
    EXPECT_EQ(reentry.results, std::vector<double>{-1.0});
    EXPECT_EQ(call("KV_LFX_Update"), -1.0);
    lfxb_test::library probe(lfxb_test::standin_runtime_path());
    lfxb_test::sim_api fresh(probe);
    ASSERT_TRUE(fresh.complete());
    EXPECT_EQ(fresh.call_count(), 0u) << "the runtime was unloaded and loads afresh";
}

INSTANTIATE_TEST_SUITE_P(EachCall, CallFromShutDown,
                         ::testing::Values("KV_LFX_Initialize", "alienfx_init", "KV_LFX_Release", "KV_LFX_Update"),
                         [](const auto& name) { return std::string(name.param); });

// Each query's record overrun by the runtime, up to the size of the bridge's
// scratch space: the host gets the record's own values and nothing more.
struct query_row {
    const char* name;
    std::function<double(const lfxb_test::library&, double*)> call;
    std::vector<double> expected;
};

std::vector<query_row> query_rows() {
    using numbers_fn = double (*)(double*);
    using device_numbers_fn = double (*)(double, double*);
    using device_description_fn = double (*)(double, char*, double, double*);
    using light_values_fn = double (*)(double, double, double*);
    static char text[64];
    return {
        {"KV_LFX_GetNumDevices",
         [](const lfxb_test::library& b, double* r) { return b.get<numbers_fn>("KV_LFX_GetNumDevices")(r); },
         {1}},
        {"KV_LFX_GetNumLights",
         [](const lfxb_test::library& b, double* r) { return b.get<device_numbers_fn>("KV_LFX_GetNumLights")(0, r); },
         {27}},
        {"KV_LFX_GetDeviceDescription",
         [](const lfxb_test::library& b, double* r) {
             return b.get<device_description_fn>("KV_LFX_GetDeviceDescription")(0, text, sizeof text, r);
         },
         {3}},
        {"KV_LFX_GetLightLocation",
         [](const lfxb_test::library& b, double* r) {
             return b.get<light_values_fn>("KV_LFX_GetLightLocation")(0, 5, r);
         },
         {2, 1, 0}},
        {"KV_LFX_GetLightColor",
         [](const lfxb_test::library& b, double* r) { return b.get<light_values_fn>("KV_LFX_GetLightColor")(0, 5, r); },
         {10, 20, 30, 40}},
    };
}

class RecordOverrun : public HostileRuntime, public ::testing::WithParamInterface<query_row> {};

TEST_P(RecordOverrun, OnlyTheRecordsOwnBytesComeBack) {
    const query_row& row = GetParam();
    using set_color_fn = double (*)(double, double, const double*);
    const double color[4] = {10, 20, 30, 40};
    ASSERT_EQ(bridge.get<set_color_fn>("KV_LFX_SetLightColor")(0, 5, color), 0.0);
    ASSERT_EQ(call("KV_LFX_Update"), 0.0);
    for (const uint32_t bytes : {16u, 256u}) {
        SCOPED_TRACE(bytes);
        sim->set_record_bytes(bytes);
        double result[8] = {-7, -7, -7, -7, -7, -7, -7, -7};
        EXPECT_EQ(row.call(bridge, result), 0.0);
        const std::vector<double> written(result, result + row.expected.size());
        EXPECT_EQ(written, row.expected);
        EXPECT_EQ(result[row.expected.size()], -7.0);
    }
}

INSTANTIATE_TEST_SUITE_P(EachQuery, RecordOverrun, ::testing::ValuesIn(query_rows()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
