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

namespace lfxb_test {

struct lfx_color {
    uint8_t red, green, blue, brightness;
};
struct lfx_position {
    uint8_t x, y, z;
};

using void_fn = uint32_t (*)();
struct runtime_api {
    void_fn Initialize, Release, Reset, Update, UpdateDefault;
    uint32_t (*GetNumDevices)(uint32_t*);
    uint32_t (*GetDeviceDescription)(uint32_t, char*, uint32_t, uint8_t*);
    uint32_t (*GetNumLights)(uint32_t, uint32_t*);
    uint32_t (*GetLightDescription)(uint32_t, uint32_t, char*, uint32_t);
    uint32_t (*GetLightLocation)(uint32_t, uint32_t, lfx_position*);
    uint32_t (*GetLightColor)(uint32_t, uint32_t, lfx_color*);
    uint32_t (*SetLightColor)(uint32_t, uint32_t, const lfx_color*);
    uint32_t (*Light)(uint32_t, uint32_t);
    uint32_t (*SetLightActionColor)(uint32_t, uint32_t, uint32_t, const lfx_color*);
    uint32_t (*SetLightActionColorEx)(uint32_t, uint32_t, uint32_t, const lfx_color*, const lfx_color*);
    uint32_t (*ActionColor)(uint32_t, uint32_t, uint32_t);
    uint32_t (*ActionColorEx)(uint32_t, uint32_t, uint32_t, uint32_t);
    uint32_t (*SetTiming)(uint32_t);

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
