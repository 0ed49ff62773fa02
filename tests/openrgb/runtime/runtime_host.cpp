/*
 * Gives the runtime's tests their common tools: paths to the built runtime, its entry points,
 * server options, and helpers that read a server back, poll and time. A test loads a library first
 * and builds a runtime_api from it, then checks complete() before calling through the pointers.
 * These are valid only while that library stays loaded. Since a server may show a change some time
 * after the call that caused it, tests combine read_back with eventually instead of reading once.
 */
#include "runtime_host.h"

#include <gtest/gtest.h>

#include <thread>

#include "client/link.h"

namespace lfxb_test {

// Looks up each entry point by its exported name. The decltype casts take each pointer's type from
// its member, so the two cannot drift apart. Nothing is checked here; complete() does that.
runtime_api::runtime_api(const lfxb_test::library& r)
    : Initialize(r.get<void_fn>("LFX_Initialize")),
      Release(r.get<void_fn>("LFX_Release")),
      Reset(r.get<void_fn>("LFX_Reset")),
      Update(r.get<void_fn>("LFX_Update")),
      UpdateDefault(r.get<void_fn>("LFX_UpdateDefault")),
      GetNumDevices(r.get<decltype(GetNumDevices)>("LFX_GetNumDevices")),
      GetDeviceDescription(r.get<decltype(GetDeviceDescription)>("LFX_GetDeviceDescription")),
      GetNumLights(r.get<decltype(GetNumLights)>("LFX_GetNumLights")),
      GetLightDescription(r.get<decltype(GetLightDescription)>("LFX_GetLightDescription")),
      GetLightLocation(r.get<decltype(GetLightLocation)>("LFX_GetLightLocation")),
      GetLightColor(r.get<decltype(GetLightColor)>("LFX_GetLightColor")),
      SetLightColor(r.get<decltype(SetLightColor)>("LFX_SetLightColor")),
      Light(r.get<decltype(Light)>("LFX_Light")),
      SetLightActionColor(r.get<decltype(SetLightActionColor)>("LFX_SetLightActionColor")),
      SetLightActionColorEx(r.get<decltype(SetLightActionColorEx)>("LFX_SetLightActionColorEx")),
      ActionColor(r.get<decltype(ActionColor)>("LFX_ActionColor")),
      ActionColorEx(r.get<decltype(ActionColorEx)>("LFX_ActionColorEx")),
      SetTiming(r.get<decltype(SetTiming)>("LFX_SetTiming")) {}

bool runtime_api::complete() const {
    return Initialize && Release && Reset && Update && UpdateDefault && GetNumDevices && GetDeviceDescription &&
           GetNumLights && GetLightDescription && GetLightLocation && GetLightColor && SetLightColor && Light &&
           SetLightActionColor && SetLightActionColorEx && ActionColor && ActionColorEx && SetTiming;
}

std::string runtime_dir() { return lfxb_test::join(lfxb_test::join(lfxb_test::build_dir(), "runtimes"), "openrgb"); }
std::string runtime_path() { return lfxb_test::join(runtime_dir(), lfxb_test::runtime_file_name()); }
std::string hooked_runtime_path() {
    std::string name = lfxb_test::runtime_file_name();
    // Inserts after the 7 letters of "LightFx", so "LightFx.dll" becomes "LightFxHooks.dll". The
    // file name must contain that word.
    name.insert(name.find("LightFx") + 7, "Hooks");
    return lfxb_test::join(runtime_dir(), name);
}

// head keeps a profile to load (the file's state), for a test's load mid-game.
std::vector<std::string> live_options(const std::string& personality) {
    return personality == "head" ? std::vector<std::string>{"--profile", "Saved"} : std::vector<std::string>{};
}

std::vector<std::string> variant_options(const std::string& personality) {
    if (personality == "0.9") return {"--nagle"};
    if (personality == "head") return {"--stuck-writes", "1", "--late-writes"};
    return {};
}

bool read_back(uint16_t port, std::vector<orgb::controller_t>& controllers) {
    return orgb::read_server({"127.0.0.1", port}, "read-back", 2000, controllers);
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the clock, so `done` runs at least once even with a zero timeout, and once
        // more after the last sleep. A slow `done` is not cut short and can overrun the timeout.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

runtime_with_settings::runtime_with_settings(const std::string& settings) {
    const std::string copy = lfxb_test::join(folder.path(), lfxb_test::runtime_file_name());
    EXPECT_TRUE(lfxb_test::copy_file(runtime_path(), copy));
    // The settings file is written before the library is loaded, so it is there whenever the
    // runtime looks for it.
    EXPECT_TRUE(lfxb_test::write_file(lfxb_test::join(folder.path(), "lightfx-openrgb.ini"), settings));
    library = std::make_unique<lfxb_test::library>(copy);
    api = std::make_unique<runtime_api>(*library);
    EXPECT_TRUE(api->complete());
}
runtime_with_settings::~runtime_with_settings() {
    // The pointers go before the library they point into, and the library is unloaded before the
    // folder holding its file is destroyed.
    api.reset();
    library.reset();
}

std::string loopback(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

double elapsed_ms(const std::function<void()>& call) {
    // The steady clock keeps the figure right when the system time is changed meanwhile.
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace lfxb_test
