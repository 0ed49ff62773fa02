// A game that loads the built OpenRGB runtime itself, by path, and treats it
// as careless games do. One scenario per run (the argument):
//   unload-idle, unload-reconnecting, unload-busy: LFX_Initialize, then the
//     runtime is unloaded without LFX_Release while its sender is parked,
//     reconnecting (its server gone) or sending; the unload returns, the
//     runtime stays loaded, and the game runs on a while and ends.
//   release-unload [ROUNDS]: after LFX_Release and the unload the runtime
//     leaves the process (its sender gave its hold back), round after round.
//   exit-busy: the game ends with the sender sending, neither releasing nor
//     unloading.
//   relative-folder: loaded by a relative path, after which the game changes
//     folder: the settings still come from beside the runtime.
//   fifo-settings: a FIFO named like the settings file beside the runtime
//     does not hold LFX_Initialize up.
// The server's port comes as LFX_TEST_LIVE_PORT, a port where nothing
// listens as LFX_TEST_DEAD_PORT (with_servers.sh). Exit status 0 on success.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "platform/system.h"
#include "test_os.h"

namespace net = orgb::net;

namespace {

// One scenario a process: what it sets in the environment is its own till the end.
std::string env(const char* name) { return lfxb_test::env_value(name).value_or(""); }

using clock_type = std::chrono::steady_clock;

struct color_t {
    uint8_t red, green, blue, brightness;
};

struct api_t {
    uint32_t (*Initialize)();
    uint32_t (*Release)();
    uint32_t (*Update)();
    uint32_t (*Light)(uint32_t, uint32_t);
    uint32_t (*SetLightActionColor)(uint32_t, uint32_t, uint32_t, const color_t*);
    uint32_t (*SetTiming)(uint32_t);
};

template <typename Fn>
void resolve(void* module, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(lfxb_test::symbol(module, name));
}

bool resolve_all(void* module, api_t& api) {
    resolve(module, "LFX_Initialize", api.Initialize);
    resolve(module, "LFX_Release", api.Release);
    resolve(module, "LFX_Update", api.Update);
    resolve(module, "LFX_Light", api.Light);
    resolve(module, "LFX_SetLightActionColor", api.SetLightActionColor);
    resolve(module, "LFX_SetTiming", api.SetTiming);
    return api.Initialize && api.Release && api.Update && api.Light && api.SetLightActionColor && api.SetTiming;
}

int fail(int status, const char* what) {
    std::fprintf(stderr, "load_host: %s\n", what);
    return status;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

constexpr uint32_t kAllLights = 0x07FFFFFF;  // every location
constexpr uint32_t kPulse = 2;

// Changes every light's colour for `ms`, about once a millisecond.
void change_colours(const api_t& api, int ms) {
    const auto until = clock_type::now() + std::chrono::milliseconds(ms);
    for (uint32_t i = 0; clock_type::now() < until; ++i) {
        api.Light(kAllLights, 0xFF000000u | (i * 0x010307u & 0xFFFFFFu));
        api.Update();
        pause_ms(1);
    }
}

// Stands between the runtime and its server. Muted, it drops the runtime's
// connection and then stalls every new one (accepted, never answered), so
// that each reconnection attempt waits out its whole budget.
class relay_t {
   public:
    ~relay_t() { close(); }
    bool open(uint16_t upstream) {
        upstream_port_ = upstream;
        if (!lfxb_test::listen_loopback(listener_, port_)) return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    uint16_t port() const { return port_; }
    void mute() { mute_ = true; }
    void close() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        net::close_socket(listener_);
        listener_ = net::kNoSocket;
    }

   private:
    void run() {
        net::socket_t inner = net::kNoSocket, outer = net::kNoSocket;
        std::vector<net::socket_t> stalled;
        std::vector<uint8_t> buffer(1 << 16);
        bool muted = false;
        while (!stop_) {
            if (mute_ && !muted) {
                net::close_socket(inner);
                net::close_socket(outer);
                inner = outer = net::kNoSocket;
                muted = true;
            }
            const net::socket_t fresh = lfxb_test::accept_within(listener_, 0);
            if (fresh != net::kNoSocket && (muted || inner != net::kNoSocket)) stalled.push_back(fresh);
            if (fresh != net::kNoSocket && !muted && inner == net::kNoSocket) {
                inner = fresh;
                outer = net::connect_to("127.0.0.1", upstream_port_, 2000);
            }
            bool moved = false;
            for (int way = 0; way < 2 && inner != net::kNoSocket; ++way) {
                const net::socket_t from = way == 0 ? inner : outer, to = way == 0 ? outer : inner;
                const long got = net::receive(from, buffer.data(), buffer.size(), 0);
                if (got < 0 || (got > 0 && !net::send_all(to, buffer.data(), static_cast<size_t>(got), 2000))) {
                    net::close_socket(inner);
                    net::close_socket(outer);
                    inner = outer = net::kNoSocket;
                    break;
                }
                moved = moved || got > 0;
            }
            for (net::socket_t s : stalled) net::receive(s, buffer.data(), buffer.size(), 0);
            if (!moved) pause_ms(1);
        }
        net::close_socket(inner);
        net::close_socket(outer);
        for (net::socket_t s : stalled) net::close_socket(s);
    }

    uint16_t upstream_port_ = 0, port_ = 0;
    net::socket_t listener_ = net::kNoSocket;
    std::atomic<bool> stop_{false}, mute_{false};
    std::thread thread_;
};

std::string server_at(const std::string& port) { return "127.0.0.1:" + port; }

// Starts the lights and leaves the sender as the scenario wants it.
int unload_without_release(const std::string& runtime, const std::string& mode) {
    relay_t relay;
    std::string server = server_at(env("LFX_TEST_LIVE_PORT"));
    if (mode == "unload-reconnecting") {
        if (!relay.open(static_cast<uint16_t>(std::atoi(env("LFX_TEST_LIVE_PORT").c_str()))))
            return fail(10, "no relay");
        server = server_at(std::to_string(relay.port()));
    }
    lfxb_test::set_env_value("LFX_OPENRGB_SERVER", server);
    void* module = lfxb_test::load(runtime);
    api_t api{};
    if (module == nullptr || !resolve_all(module, api)) return fail(11, "cannot load the runtime");
    if (api.Initialize() != 0) return fail(12, "LFX_Initialize did not succeed");
    change_colours(api, 100);
    if (mode == "unload-idle") pause_ms(300);  // the sender parks
    if (mode == "unload-reconnecting") {
        relay.mute();
        pause_ms(250);  // the sender has lost its server and is in a reconnection attempt
    }
    if (mode == "unload-busy" || mode == "exit-busy") {
        // A pulse keeps the sender animating after the game's last call.
        const color_t red{255, 0, 0, 255};
        api.SetTiming(200);
        api.SetLightActionColor(0, 0, kPulse, &red);
        change_colours(api, 100);
    }
    if (mode == "exit-busy") {
        std::printf("returning from main with the sender busy\n");
        return 0;
    }
    const auto start = clock_type::now();
    lfxb_test::unload(module);
    std::printf("unload returned after %.3f ms\n", ms_since(start));
    if (!lfxb_test::loaded(runtime)) return fail(13, "the runtime left the process while its sender runs");
    pause_ms(1500);  // the sender runs on: its code must still be there
    std::printf("still running 1.5 s after the unload; returning from main\n");
    return 0;
}

// Many rounds, so that the sender's hold is given back in either order (before
// and after the game's unload) and nothing a round takes is left behind
// (on Linux a thread key per load: the system has about a thousand).
int release_then_unload(const std::string& runtime, int rounds) {
    lfxb_test::set_env_value("LFX_OPENRGB_SERVER", server_at(env("LFX_TEST_LIVE_PORT")));
    std::vector<double> gone_ms;
    const auto all = clock_type::now();
    for (int round = 0; round < rounds; ++round) {
        void* module = lfxb_test::load(runtime);
        api_t api{};
        if (module == nullptr || !resolve_all(module, api)) return fail(11, "cannot load the runtime");
        if (api.Initialize() != 0) return fail(12, "LFX_Initialize did not succeed");
        if (round == 0) change_colours(api, 100);
        if (api.Release() != 0) return fail(14, "LFX_Release did not succeed");
        lfxb_test::unload(module);
        const auto start = clock_type::now();
        while (lfxb_test::loaded(runtime)) {
            if (ms_since(start) > 30000) return fail(15, "the runtime stayed loaded after release and unload");
            std::this_thread::yield();
        }
        gone_ms.push_back(ms_since(start));
    }
    std::sort(gone_ms.begin(), gone_ms.end());
    std::printf(
        "%d rounds in %.0f ms; the runtime left the process %.3f ms after the unload (median), %.3f ms at most\n",
        rounds, ms_since(all), gone_ms[gone_ms.size() / 2], gone_ms.back());
    return 0;
}

// LFX_Initialize from the runtime copy in `folder`, loaded by `load_path`
// (relative to the working folder `load_from`), run from `run_in`.
uint32_t initialize_copy(const std::string& load_from, const std::string& load_path, const std::string& run_in) {
    const std::string home = lfxb_test::current_dir();
    uint32_t status = 99;
    if (lfxb_test::change_dir(load_from)) {
        void* module = lfxb_test::load(load_path);
        api_t api{};
        if (module != nullptr && resolve_all(module, api) && lfxb_test::change_dir(run_in)) {
            // On a thread: a call that never returns is reported, not waited for.
            std::atomic<bool> returned{false};
            std::thread call([&] {
                status = api.Initialize();
                returned = true;
            });
            const auto start = clock_type::now();
            while (!returned && ms_since(start) < 30000) pause_ms(1);
            if (!returned) {
                std::fprintf(stderr, "load_host: LFX_Initialize still waiting after 30 s\n");
                std::fflush(stderr);
                std::_Exit(20);
            }
            call.join();
            std::printf("LFX_Initialize returned %u after %.3f ms\n", status, ms_since(start));
            api.Release();
        }
        if (module != nullptr) lfxb_test::unload(module);
    }
    lfxb_test::change_dir(home);
    return status;
}

int settings_scenario(const std::string& runtime, const std::string& mode) {
    lfxb_test::temp_dir dir("lfxb-load-host");
    const std::string name = runtime.substr(runtime.find_last_of("/\\") + 1);
    const std::string beside = lfxb_test::join(dir.path(), "beside"),
                      elsewhere = lfxb_test::join(dir.path(), "elsewhere");
    const std::string sub = lfxb_test::join(beside, "sub");
    if (dir.path().empty() || !lfxb_test::make_dir(beside) || !lfxb_test::make_dir(sub) ||
        !lfxb_test::make_dir(elsewhere) || !lfxb_test::make_dir(lfxb_test::join(elsewhere, "sub")) ||
        !lfxb_test::copy_file(runtime, lfxb_test::join(sub, name)))
        return fail(30, "cannot lay out the folders");
    const std::string settings = "lightfx-openrgb.ini";
    if (mode == "relative-folder") {
        // Beside the runtime the live server; where the game goes next, a dead one.
        lfxb_test::set_env_value("LFX_OPENRGB_SERVER", std::nullopt);
        lfxb_test::write_file(lfxb_test::join(sub, settings),
                              "server = " + server_at(env("LFX_TEST_LIVE_PORT")) + "\n");
        lfxb_test::write_file(lfxb_test::join(lfxb_test::join(elsewhere, "sub"), settings),
                              "server = " + server_at(env("LFX_TEST_DEAD_PORT")) + "\n");
        const uint32_t status = initialize_copy(beside, lfxb_test::join("sub", name), elsewhere);
        return status == 0 ? 0 : fail(31, "the settings beside the runtime were not used");
    }
    lfxb_test::set_env_value("LFX_OPENRGB_SERVER", server_at(env("LFX_TEST_LIVE_PORT")));
    if (!lfxb_test::make_fifo(lfxb_test::join(sub, settings))) {
        std::printf("no FIFO on this system: nothing to try\n");
        return 0;
    }
    const uint32_t status = initialize_copy(sub, lfxb_test::join(sub, name), sub);
    return status == 0 ? 0 : fail(32, "LFX_Initialize failed beside a FIFO");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || env("LFX_TEST_LIVE_PORT").empty()) return fail(2, "usage: load_host SCENARIO (with_servers.sh)");
    if (!net::start()) return fail(3, "no sockets");
    const std::string mode = argv[1];
    const std::string runtime =
        lfxb_test::join(lfxb_test::join(lfxb_test::join(lfxb_test::build_dir(), "runtimes"), "openrgb"),
                        lfxb_test::runtime_file_name());
    int status = 2;
    if (mode.rfind("unload-", 0) == 0 || mode == "exit-busy")
        status = unload_without_release(runtime, mode);
    else if (mode == "release-unload")
        status = release_then_unload(runtime, argc > 2 ? std::atoi(argv[2]) : 1);
    else if (mode == "relative-folder" || mode == "fifo-settings")
        status = settings_scenario(runtime, mode);
    std::fflush(stdout);
    return status;
}
