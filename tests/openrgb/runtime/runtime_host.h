// What the OpenRGB runtime's tests share: the built runtime loaded by path
// with its 18 entry points resolved by name, servers to talk to, and a second
// connection that reads back what a server holds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/wire.h"
#include "host.h"
#include "lightfx_abi.h"

namespace lfxb_test {

// The records and the entry points' types are the LightFX ABI's.
using lfx_color = lfx_color_t;
using lfx_position = lfx_position_t;

using void_fn = LFX_Initialize_fn;
struct runtime_api {
    LFX_Initialize_fn Initialize;
    LFX_Release_fn Release;
    LFX_Reset_fn Reset;
    LFX_Update_fn Update;
    LFX_UpdateDefault_fn UpdateDefault;
    LFX_GetNumDevices_fn GetNumDevices;
    LFX_GetDeviceDescription_fn GetDeviceDescription;
    LFX_GetNumLights_fn GetNumLights;
    LFX_GetLightDescription_fn GetLightDescription;
    LFX_GetLightLocation_fn GetLightLocation;
    LFX_GetLightColor_fn GetLightColor;
    LFX_SetLightColor_fn SetLightColor;
    LFX_Light_fn Light;
    LFX_SetLightActionColor_fn SetLightActionColor;
    LFX_SetLightActionColorEx_fn SetLightActionColorEx;
    LFX_ActionColor_fn ActionColor;
    LFX_ActionColorEx_fn ActionColorEx;
    LFX_SetTiming_fn SetTiming;

    explicit runtime_api(const lfxb_test::library& runtime);
    bool complete() const;
};

// build/<preset>/runtimes/openrgb, where the runtime and a bridge copy live.
std::string runtime_dir();
std::string runtime_path();
// The test build of the runtime, with freeze points in its sender and the
// extra entry point LFXB_FreezeSender (LightFxHooks, beside the runtime).
std::string hooked_runtime_path();
using freeze_fn = uint32_t (*)(uint32_t);
// Freeze points (runtimes/openrgb/hooks.h).
enum freeze_point : uint32_t { kTakeFrame = 1, kOfferModel = 2, kPark = 4, kNetwork = 8 };
// The hooked build's trace of the sender's steps (LFXB_StepTrace), numbered as in
// runtimes/openrgb/sender/sender.h.
using step_trace_fn = uint32_t (*)(uint8_t* out, uint32_t size);
enum sender_step : uint8_t { kConnect = 0, kBind = 1, kPlay = 2, kReread = 3, kGiveBack = 4, kDone = 5 };

// The devices every server of these tests serves (tests/openrgb/runtime/devices.json).
enum test_device : uint32_t { kKeyboard = 0, kMouse = 1, kStrip = 2, kFan = 3 };

// Servers for a test: natively started here, under Wine started by the
// wrapper script around the test program and named in the environment.
class servers {
   public:
    servers();
    ~servers();
    servers(const servers&) = delete;
    servers& operator=(const servers&) = delete;
    // The personalities this run can test.
    static std::vector<std::string> personalities();
    // A server of that personality with the test devices; 0 on failure.
    // Extra server arguments are only for controlled() runs.
    uint16_t live(const std::string& personality, const std::vector<std::string>& extra = {});
    // The personality's harder variant, 0 when it has none: 0.9 with its
    // replies held by Nagle's delay (--nagle), head losing the second of two
    // back-to-back writes until the next (--stuck-writes 1, --late-writes).
    uint16_t variant(const std::string& personality);
    uint16_t silent();  // accepts connections, never answers
    uint16_t dead();    // nothing listens there
    // True where this run starts, kills and restarts its servers itself
    // (not under Wine).
    bool controlled() const;
    // Kills the live server; starts it again on its port.
    bool kill_live();
    bool restart_live();

   private:
    struct impl;
    impl* impl_;
};

// The options a personality's live server and its variant start with.
std::vector<std::string> live_options(const std::string& personality);
std::vector<std::string> variant_options(const std::string& personality);

// A copy of the runtime in a folder of its own with these settings beside
// it, loaded, its entry points resolved.
struct runtime_with_settings {
    lfxb_test::temp_dir folder{"lfxb-openrgb-ini"};
    std::unique_ptr<lfxb_test::library> library;
    std::unique_ptr<runtime_api> api;
    explicit runtime_with_settings(const std::string& settings);
    ~runtime_with_settings();
};

// The address of a server on this machine's loopback, as LFX_OPENRGB_SERVER takes it.
std::string loopback(uint16_t port);

// Reads every controller from the server on a connection of its own; false
// when that fails.
bool read_back(uint16_t port, std::vector<orgb::controller_t>& controllers);
// Polls `done` until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// A bound for calls that must end, far above what they take (the figures
// are the benchmark's): a loaded machine never reaches it, a hang does.
constexpr double kNoHangMs = 30000;
// Milliseconds that `call` took.
double elapsed_ms(const std::function<void()>& call);

}  // namespace lfxb_test
