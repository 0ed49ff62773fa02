// The built OpenRGB runtime, loaded by path as the bridge loads it, against
// the test server in each personality: every entry point, what reaches the
// server, actions, release, and servers that are absent, silent, rescanning
// or killed mid-game.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "client/link.h"
#include "runtime_host.h"

namespace lfxb_test {
namespace {

// Every device in the mode it had in `before`.
bool same_modes(const std::vector<orgb::controller_t>& now, const std::vector<orgb::controller_t>& before) {
    if (now.size() != before.size()) return false;
    for (size_t d = 0; d < now.size(); ++d)
        if (now[d].active_mode != before[d].active_mode) return false;
    return true;
}

constexpr uint32_t kAll = 0x07FFFFFF;
constexpr uint32_t kLoadProfile = 152;

// Where the default placement puts the test devices' lights.
struct device_expectation {
    const char* name;
    uint8_t type;
    std::vector<std::string> lights;
};
const std::vector<device_expectation> kDevices = {
    // Its 2 x 6 keys: the top row upper, the bottom row lower, columns in pairs.
    {"Test Keyboard",
     5,
     {"front lower left", "front lower centre", "front lower right", "front upper left", "front upper centre",
      "front upper right"}},
    {"Test Mouse", 6, {"front lower right"}},
    {"Test Strip", 4, {"rear middle left", "rear middle centre", "rear middle right"}},
    {"Test Fan", 3, {"middle upper centre"}},
};

orgb::rgb_t rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b}; }

class OpenRgbRuntime : public ::testing::TestWithParam<std::string> {
   protected:
    void SetUp() override {
        port_ = servers_.live(GetParam());
        ASSERT_NE(port_, 0) << "no test server";
        server_env_.set(loopback(port_));
        library_ = std::make_unique<lfxb_test::library>(runtime_path());
        ASSERT_TRUE(library_->loaded()) << runtime_path();
        api_ = std::make_unique<runtime_api>(*library_);
        ASSERT_TRUE(api_->complete());
    }
    // Runs the test on the hooked build of the runtime instead.
    void use_hooked() {
        api_.reset();
        library_ = std::make_unique<lfxb_test::library>(hooked_runtime_path());
        ASSERT_TRUE(library_->loaded()) << hooked_runtime_path();
        api_ = std::make_unique<runtime_api>(*library_);
        freeze_ = library_->get<freeze_fn>("LFXB_FreezeSender");
        ASSERT_TRUE(api_->complete() && freeze_);
    }
    // Freezes the sender at `point` once `reach` has sent it there; false
    // when it never got there.
    bool freeze_at(uint32_t point, const std::function<void()>& reach) {
        freeze_(point);
        reach();
        return eventually([&] { return freeze_(point) == point; }, std::chrono::seconds(5));
    }
    // Frames of the game, each call checked; the last sets `last` everywhere.
    void play(int frames, uint32_t last) {
        for (int f = 1; f <= frames; ++f) {
            uint32_t n = 0;
            lfx_color got{};
            EXPECT_EQ(api_->Light(kAll, f == frames ? last : 0xFF000000u | static_cast<uint32_t>(f)), 0u);
            EXPECT_EQ(api_->Update(), 0u);
            EXPECT_EQ(api_->GetNumDevices(&n), 0u);
            EXPECT_EQ(api_->GetLightColor(kStrip, 0, &got), 0u);
        }
    }
    void TearDown() override {
        if (freeze_) freeze_(0);
        if (api_) api_->Release();
        api_.reset();
        library_.reset();
    }

    std::vector<orgb::controller_t> server_state() {
        std::vector<orgb::controller_t> now;
        EXPECT_TRUE(read_back(port_, now));
        return now;
    }
    // The server once LFX_Release has returned, with every active mode as in
    // `before` if the runtime gave them back. From protocol 6 (head) the
    // server acknowledges the writes and Release waits for that; before it
    // nothing is acknowledged, and the server, which stores each write on the
    // device's own thread, may store them after a later client's read.
    std::vector<orgb::controller_t> after_release(const std::vector<orgb::controller_t>& before) {
        std::vector<orgb::controller_t> now = server_state();
        const auto given_back = [&] { return same_modes(now, before); };
        if (GetParam() != "head" && !given_back())
            eventually(
                [&] {
                    now = server_state();
                    return given_back();
                },
                std::chrono::seconds(5));
        return now;
    }
    // Waits until the server shows these colours on a device's LEDs.
    bool server_shows(uint32_t device, const std::vector<orgb::rgb_t>& colors,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        std::vector<orgb::rgb_t> last;
        const bool ok = eventually(
            [&] {
                std::vector<orgb::controller_t> now;
                if (!read_back(port_, now) || now.size() <= device) return false;
                last = now[device].colors;
                return last == colors;
            },
            timeout);
        for (size_t i = 0; !ok && i < last.size(); ++i)
            ADD_FAILURE() << "device " << device << " LED " << i << ": " << int(last[i].red) << ","
                          << int(last[i].green) << "," << int(last[i].blue);
        return ok;
    }

    servers servers_;
    uint16_t port_ = 0;
    lfxb_test::env_var server_env_{"LFX_OPENRGB_SERVER", std::nullopt};  // as it was, after the case
    std::unique_ptr<lfxb_test::library> library_;
    std::unique_ptr<runtime_api> api_;
    freeze_fn freeze_ = nullptr;
};

TEST_P(OpenRgbRuntime, QueriesDescribeTheServersDevices) {
    ASSERT_EQ(api_->Initialize(), 0u);
    uint32_t count = 0;
    ASSERT_EQ(api_->GetNumDevices(&count), 0u);
    ASSERT_EQ(count, kDevices.size());
    for (uint32_t d = 0; d < count; ++d) {
        const device_expectation& want = kDevices[d];
        char name[64] = {};
        uint8_t type = 0xEE;
        ASSERT_EQ(api_->GetDeviceDescription(d, name, sizeof name, &type), 0u);
        EXPECT_STREQ(name, want.name);
        EXPECT_EQ(type, want.type);
        uint32_t lights = 0;
        ASSERT_EQ(api_->GetNumLights(d, &lights), 0u);
        ASSERT_EQ(lights, want.lights.size()) << want.name;
        for (uint32_t l = 0; l < lights; ++l) {
            char words[32] = {};
            ASSERT_EQ(api_->GetLightDescription(d, l, words, sizeof words), 0u);
            EXPECT_EQ(words, want.lights[l]);
            lfx_position at{9, 9, 9};
            ASSERT_EQ(api_->GetLightLocation(d, l, &at), 0u);
            const std::string column[] = {"left", "centre", "right"}, height[] = {"lower", "middle", "upper"},
                              depth[] = {"front", "middle", "rear"};
            ASSERT_TRUE(at.x < 3 && at.y < 3 && at.z < 3);
            EXPECT_EQ(depth[at.z] + " " + height[at.y] + " " + column[at.x], want.lights[l]);
        }
    }
    // Errors: the status, and nothing written where it should not be.
    char small[4] = {'x', 'x', 'x', 'x'};
    uint8_t type = 0;
    EXPECT_EQ(api_->GetDeviceDescription(0, small, sizeof small, &type), 5u);
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(api_->GetLightDescription(0, 0, small, sizeof small), 5u);
    EXPECT_EQ(api_->GetDeviceDescription(4, small, sizeof small, &type), 1u);
    EXPECT_EQ(api_->GetDeviceDescription(0, nullptr, 64, &type), 1u);
    EXPECT_EQ(api_->GetDeviceDescription(0, small, 0, nullptr), 1u);
    uint32_t lights = 77;
    EXPECT_EQ(api_->GetNumLights(4, &lights), 1u);
    EXPECT_EQ(lights, 77u);
    EXPECT_EQ(api_->GetNumLights(0, nullptr), 1u);
    EXPECT_EQ(api_->GetNumDevices(nullptr), 1u);
    lfx_position at{};
    lfx_color color{};
    EXPECT_EQ(api_->GetLightLocation(0, 6, &at), 1u);
    EXPECT_EQ(api_->GetLightLocation(0, 0, nullptr), 1u);
    EXPECT_EQ(api_->GetLightColor(1, 1, &color), 1u);
    EXPECT_EQ(api_->GetLightColor(0, 0, nullptr), 1u);
    EXPECT_EQ(api_->SetLightColor(0, 0, nullptr), 1u);
    EXPECT_EQ(api_->SetLightColor(0xFFFFFFFF, 0, &color), 1u);
    EXPECT_EQ(api_->SetLightActionColor(0, 0, 1, nullptr), 1u);
    EXPECT_EQ(api_->SetLightActionColorEx(0, 0, 2, &color, nullptr), 1u);
    EXPECT_EQ(api_->SetLightActionColorEx(0, 9, 2, &color, &color), 1u);
}

TEST_P(OpenRgbRuntime, ColoursReachTheServerOnUpdate) {
    ASSERT_EQ(api_->Initialize(), 0u);
    const std::vector<orgb::rgb_t> dark12(12), dark9(9);
    ASSERT_EQ(api_->Light(kAll, 0xFF112233), 0u);
    ASSERT_EQ(api_->Update(), 0u);
    EXPECT_TRUE(server_shows(kKeyboard, std::vector<orgb::rgb_t>(12, rgb(0x11, 0x22, 0x33))));
    EXPECT_TRUE(server_shows(kMouse, std::vector<orgb::rgb_t>(3, rgb(0x11, 0x22, 0x33))));

    // The keyboard's left columns only (both of its rows), at half brightness;
    // the mouse shares no location with them.
    ASSERT_EQ(api_->Light(1u << 0 | 1u << 6, 0x80FF0000), 0u);
    ASSERT_EQ(api_->Update(), 0u);
    std::vector<orgb::rgb_t> keys(12, rgb(0x11, 0x22, 0x33));
    for (size_t led : {0, 1, 6, 7}) keys[led] = rgb(128, 0, 0);
    EXPECT_TRUE(server_shows(kKeyboard, keys));

    // One light of the strip, then a call that is not followed by an update.
    const lfx_color blue{0, 0, 255, 255};
    ASSERT_EQ(api_->SetLightColor(kStrip, 2, &blue), 0u);
    ASSERT_EQ(api_->UpdateDefault(), 0u);
    std::vector<orgb::rgb_t> strip(9, rgb(0x11, 0x22, 0x33));
    for (size_t led = 6; led < 9; ++led) strip[led] = rgb(0, 0, 255);
    EXPECT_TRUE(server_shows(kStrip, strip));
    ASSERT_EQ(api_->Light(kAll, 0xFFFFFFFF), 0u);
    lfx_color got{};
    ASSERT_EQ(api_->GetLightColor(kKeyboard, 0, &got), 0u);
    EXPECT_EQ(std::memcmp(&got, "\xFF\xFF\xFF\xFF", 4), 0) << "reports what was last set";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server_state().at(kStrip).colors, strip) << "nothing is sent before LFX_Update";

    ASSERT_EQ(api_->Reset(), 0u);
    ASSERT_EQ(api_->GetLightColor(kStrip, 2, &got), 0u);
    EXPECT_EQ(got.brightness, 0);
    ASSERT_EQ(api_->Update(), 0u);
    EXPECT_TRUE(server_shows(kKeyboard, dark12));
    EXPECT_TRUE(server_shows(kStrip, dark9));
}

TEST_P(OpenRgbRuntime, ActionsPlayOnTheServer) {
    ASSERT_EQ(api_->Initialize(), 0u);
    ASSERT_EQ(api_->SetTiming(400), 0u);
    // Morph on the mouse: red, through a blend, to blue, which then stays.
    ASSERT_EQ(api_->ActionColorEx(1u << 2, 2, 0xFFFF0000, 0xFF0000FF), 0u);
    // Pulse on the strip's left third, steady (unknown code 7) in the centre.
    const lfx_color green{0, 255, 0, 255}, white{255, 255, 255, 255};
    ASSERT_EQ(api_->SetLightActionColor(kStrip, 0, 1, &green), 0u);
    ASSERT_EQ(api_->SetLightActionColorEx(kStrip, 1, 7, &white, &green), 0u);
    ASSERT_EQ(api_->Update(), 0u);
    ASSERT_TRUE(eventually(
        [&] {
            std::vector<orgb::controller_t> now;
            return read_back(port_, now) && now.size() == 4 && now[kStrip].colors[4] == rgb(255, 255, 255);
        },
        std::chrono::seconds(1)));
    bool blend = false;
    int pulse_low = 255, pulse_high = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(800)) {
        const auto now = server_state();
        ASSERT_EQ(now.size(), 4u);
        const orgb::rgb_t m = now[kMouse].colors[0];
        blend = blend || (m.red > 30 && m.blue > 30);
        pulse_low = std::min<int>(pulse_low, now[kStrip].colors[0].green);
        pulse_high = std::max<int>(pulse_high, now[kStrip].colors[0].green);
        EXPECT_EQ(now[kStrip].colors[4], rgb(255, 255, 255));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(blend) << "no colour between red and blue seen";
    EXPECT_LT(pulse_low, 60);
    EXPECT_GT(pulse_high, 200);
    EXPECT_TRUE(server_shows(kMouse, std::vector<orgb::rgb_t>(3, rgb(0, 0, 255))));
    // ActionColor with one colour: a pulse of it.
    ASSERT_EQ(api_->ActionColor(1u << 2, 0, 0xFF00FF00), 0u);
    ASSERT_EQ(api_->Update(), 0u);
    EXPECT_TRUE(server_shows(kMouse, std::vector<orgb::rgb_t>(3, rgb(0, 255, 0))));
}

// Lights that pulse, set to a steady colour by one call for every light,
// stop pulsing at once and for good; a pulse set again on one of them plays
// beside the steady others until the next such call.
TEST_P(OpenRgbRuntime, EveryLightSetSteadyEndsTheirActions) {
    ASSERT_EQ(api_->Initialize(), 0u);
    ASSERT_EQ(api_->SetTiming(200), 0u);
    const auto strip_at = [&](size_t led) { return server_state().at(kStrip).colors.at(led); };
    const auto stays = [&](const std::vector<orgb::rgb_t>& colors) {
        for (int look = 0; look < 30; ++look) {  // past a period
            if (server_state().at(kStrip).colors != colors) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    ASSERT_EQ(api_->ActionColor(kAll, 1, 0xFF00FF00), 0u);
    ASSERT_EQ(api_->Update(), 0u);
    ASSERT_TRUE(eventually([&] { return strip_at(0).green < 60; }, std::chrono::seconds(2)));

    const std::vector<orgb::rgb_t> red(9, rgb(255, 0, 0)), blue(9, rgb(0, 0, 255));
    ASSERT_EQ(api_->Light(kAll, 0xFFFF0000), 0u);
    ASSERT_EQ(api_->Update(), 0u);
    ASSERT_TRUE(server_shows(kStrip, red));
    EXPECT_TRUE(stays(red));
    lfx_color got{};
    EXPECT_EQ(api_->GetLightColor(kStrip, 0, &got), 0u);
    EXPECT_EQ(std::vector<uint8_t>({got.red, got.green, got.blue, got.brightness}),
              std::vector<uint8_t>({255, 0, 0, 255}));

    const lfx_color pulse_blue{0, 0, 255, 255};
    ASSERT_EQ(api_->SetLightActionColor(kStrip, 2, 1, &pulse_blue), 0u);
    ASSERT_EQ(api_->Update(), 0u);
    ASSERT_TRUE(eventually([&] { return strip_at(8).blue < 60; }, std::chrono::seconds(2)));
    for (int look = 0; look < 30; ++look) {
        const auto now = server_state().at(kStrip).colors;
        ASSERT_EQ(std::vector<orgb::rgb_t>(now.begin(), now.begin() + 6), std::vector<orgb::rgb_t>(6, rgb(255, 0, 0)));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(api_->Light(kAll, 0xFF0000FF), 0u);
    ASSERT_EQ(api_->Update(), 0u);
    ASSERT_TRUE(server_shows(kStrip, blue));
    EXPECT_TRUE(stays(blue));
}

TEST_P(OpenRgbRuntime, ReleaseGivesBackTheModes) {
    const auto before = server_state();
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(before[kMouse].active_mode, 0);
    ASSERT_EQ(api_->Initialize(), 0u);
    ASSERT_TRUE(eventually([&] { return server_state().at(kMouse).active_mode == 1; }, std::chrono::seconds(2)));
    const auto during = server_state();
    EXPECT_EQ(during[kKeyboard].active_mode, 0) << "Direct already";
    EXPECT_EQ(during[kStrip].active_mode, 1);
    EXPECT_EQ(during[kFan].active_mode, 0) << "no per-LED mode: left as it was";
    EXPECT_EQ(api_->Release(), 0u);
    const auto after = after_release(before);
    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(after[d].active_mode, before[d].active_mode);
        ASSERT_EQ(after[d].modes.size(), before[d].modes.size());
        const orgb::mode_t &was = before[d].modes[0], &is = after[d].modes[0];
        EXPECT_EQ(is.name, was.name);
        EXPECT_EQ(is.flags, was.flags);
        EXPECT_EQ(is.speed, was.speed);
        EXPECT_EQ(is.color_mode, was.color_mode);
        EXPECT_EQ(is.colors, was.colors);
        EXPECT_EQ(is.brightness, was.brightness);
    }
    EXPECT_EQ(api_->Release(), 2u);
}

TEST_P(OpenRgbRuntime, OutsideASessionEveryCallSaysNotInitialised) {
    lfx_color c{};
    lfx_position p{};
    char text[32];
    uint8_t type = 0;
    uint32_t n = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "before LFX_Initialize" : "after LFX_Release");
        const uint32_t statuses[] = {api_->Release(),
                                     api_->Reset(),
                                     api_->Update(),
                                     api_->UpdateDefault(),
                                     api_->GetNumDevices(&n),
                                     api_->GetDeviceDescription(0, text, sizeof text, &type),
                                     api_->GetNumLights(0, &n),
                                     api_->GetLightDescription(0, 0, text, sizeof text),
                                     api_->GetLightLocation(0, 0, &p),
                                     api_->GetLightColor(0, 0, &c),
                                     api_->SetLightColor(0, 0, &c),
                                     api_->Light(kAll, 0xFFFFFFFF),
                                     api_->SetLightActionColor(0, 0, 1, &c),
                                     api_->SetLightActionColorEx(0, 0, 2, &c, &c),
                                     api_->ActionColor(kAll, 1, 0xFFFFFFFF),
                                     api_->ActionColorEx(kAll, 2, 0xFFFFFFFF, 0),
                                     api_->SetTiming(100)};
        for (size_t i = 0; i < sizeof statuses / sizeof statuses[0]; ++i) EXPECT_EQ(statuses[i], 2u) << "call " << i;
        if (round == 0) {
            ASSERT_EQ(api_->Initialize(), 0u);
            ASSERT_EQ(api_->Initialize(), 0u) << "a second call keeps the session";
            ASSERT_EQ(api_->Release(), 0u);
        }
    }
}

// Another client's request to the server (a rescan, a profile load).
void request_from_elsewhere(uint16_t port, uint32_t id, const std::vector<uint8_t>& payload = {}) {
    orgb::net::start();
    orgb::link_t other;
    ASSERT_TRUE(orgb::open_link(other, {"127.0.0.1", port}, "elsewhere", orgb::after_ms(2000)));
    std::vector<uint8_t> request;
    orgb::put_packet(request, 0, id, payload);
    ASSERT_TRUE(orgb::send_bytes(other, request, orgb::after_ms(1000)));
    // A rescan is announced to every client, this one too: it has happened
    // once the announcements stop and every device is back.
    if (id == 140) {
        EXPECT_TRUE(eventually(
            [&] {
                EXPECT_TRUE(orgb::read_notices(other, orgb::after_ms(250)));
                return other.list_changed;
            },
            std::chrono::seconds(2)))
            << "no DEVICE_LIST_UPDATED after the rescan";
        std::vector<orgb::controller_t> now;
        EXPECT_TRUE(eventually(
            [&] {
                other.list_changed = false;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return orgb::read_controllers(other, orgb::after_ms(2000), now) && now.size() == kDevices.size() &&
                       orgb::read_notices(other, orgb::after_ms(250)) && !other.list_changed;
            },
            std::chrono::seconds(3)));
    } else {
        // Taken once a count read after it on the same connection is answered.
        std::vector<orgb::controller_t> ignored;
        EXPECT_TRUE(orgb::read_controllers(other, orgb::after_ms(2000), ignored));
    }
    orgb::close_link(other);
    orgb::net::stop();
}

// A rescan rebuilds the server's devices dark (on head under new IDs) and
// announces it: the runtime reads them again, takes them over and puts the
// game's colours back with no call; its release gives the modes back there.
TEST_P(OpenRgbRuntime, RescanMidGameIsFollowedAndReleaseGivesTheModesBack) {
    if (GetParam() == "0.9") GTEST_SKIP() << "0.9 cannot rescan on request";
    const auto before = server_state();
    ASSERT_EQ(api_->Initialize(), 0u);
    ASSERT_EQ(api_->Light(kAll, 0xFF405060), 0u);
    ASSERT_EQ(api_->Update(), 0u);
    const std::vector<orgb::rgb_t> lit(9, rgb(0x40, 0x50, 0x60));
    ASSERT_TRUE(server_shows(kStrip, lit));
    request_from_elsewhere(port_, 140);
    // The darkened strip may be back in the game's colours before a read sees it.
    EXPECT_TRUE(server_shows(kStrip, lit, std::chrono::seconds(3)));
    EXPECT_TRUE(server_shows(kMouse, std::vector<orgb::rgb_t>(3, rgb(0x40, 0x50, 0x60)), std::chrono::seconds(3)));
    EXPECT_TRUE(eventually([&] { return server_state().at(kMouse).active_mode == 1; }, std::chrono::seconds(3)));
    ASSERT_EQ(api_->Release(), 0u);
    const auto after = after_release(before);
    ASSERT_EQ(after.size(), before.size());
    for (size_t d = 0; d < after.size(); ++d) EXPECT_EQ(after[d].active_mode, before[d].active_mode) << d;
}

// head: a profile loaded mid-game (another client's LOAD_PROFILE) sets the
// devices to the profile; the runtime, which asked for no profile traffic and
// skips what comes anyway, takes them over again and shows the game's colours.
TEST_P(OpenRgbRuntime, ProfileLoadMidGameIsFollowed) {
    if (GetParam() != "head") GTEST_SKIP() << "only head loads profiles for the tests";
    ASSERT_EQ(api_->Initialize(), 0u);
    ASSERT_EQ(api_->Light(kAll, 0xFF112233), 0u);
    ASSERT_EQ(api_->Update(), 0u);
    const std::vector<orgb::rgb_t> lit(12, rgb(0x11, 0x22, 0x33));
    ASSERT_TRUE(server_shows(kKeyboard, lit));
    {
        // The load's ACK comes once it is over: the profile's state is on the devices then.
        orgb::net::start();
        orgb::link_t loader;
        ASSERT_TRUE(orgb::open_link(loader, {"127.0.0.1", port_}, "loader", orgb::after_ms(2000)));
        ASSERT_EQ(loader.protocol, 6u);
        std::vector<uint8_t> load, in;
        orgb::put_packet(load, 0, kLoadProfile, {'S', 'a', 'v', 'e', 'd', 0});
        ASSERT_TRUE(orgb::send_bytes(loader, load, orgb::after_ms(1000)));
        in.swap(loader.in);
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(loader.used));
        bool loaded = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!loaded && std::chrono::steady_clock::now() < until) {
            uint8_t chunk[4096];
            const long got = orgb::net::receive(loader.socket, chunk, sizeof chunk, 100);
            ASSERT_GE(got, 0);
            in.insert(in.end(), chunk, chunk + got);
            orgb::header_t h;
            while (!loaded && in.size() >= orgb::kHeaderSize && orgb::decode_header(in.data(), h) &&
                   in.size() >= orgb::kHeaderSize + h.size) {
                orgb::ack_t ack;
                loaded = h.id == orgb::kAck && orgb::decode_ack(in.data() + orgb::kHeaderSize, h.size, ack) &&
                         ack.id == kLoadProfile && ack.status == orgb::kAckOk;
                in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(orgb::kHeaderSize + h.size));
            }
        }
        orgb::close_link(loader);
        orgb::net::stop();
        ASSERT_TRUE(loaded) << "no ACK of the load";
    }
    EXPECT_TRUE(server_shows(kKeyboard, lit, std::chrono::seconds(3)));
    EXPECT_TRUE(eventually([&] { return server_state().at(kMouse).active_mode == 1; }, std::chrono::seconds(3)));
}

// The harder variants: 0.9 holding every reply back for our acknowledgement
// (Nagle), and head losing the second of two back-to-back writes until the
// next one arrives. The start still succeeds, and the last frame of a burst
// reaches every LED with no further call.
TEST_P(OpenRgbRuntime, HarderVariantStillShowsTheLastFrame) {
    const uint16_t variant = servers_.variant(GetParam());
    if (variant == 0) GTEST_SKIP() << "no harder variant";
    port_ = variant;
    server_env_.set(loopback(port_));
    uint32_t status = 9;
    const double ms = elapsed_ms([&] { status = api_->Initialize(); });
    ASSERT_EQ(status, 0u);
    EXPECT_LT(ms, kNoHangMs);
    std::printf("%s variant: LFX_Initialize %.1f ms\n", GetParam().c_str(), ms);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const uint8_t last = static_cast<uint8_t>(0x20 + round);
        for (uint32_t f = 1; f <= 30; ++f) {
            ASSERT_EQ(api_->Light(kAll, 0xFF000000u | (f == 30 ? last : f) << 8), 0u);
            ASSERT_EQ(api_->Update(), 0u);
        }
        EXPECT_TRUE(server_shows(kStrip, std::vector<orgb::rgb_t>(9, rgb(0, last, 0))));
        EXPECT_TRUE(server_shows(kKeyboard, std::vector<orgb::rgb_t>(12, rgb(0, last, 0))));
    }
}

// The server goes mid-game and comes back: while it is gone the sender,
// frozen as it tries to connect again, holds up none of the game's calls;
// once back, the game's colours are there with no further call.
TEST_P(OpenRgbRuntime, ServerKilledAndRestartedMidGame) {
    if (!servers_.controlled()) GTEST_SKIP() << "this run cannot restart the server";
    use_hooked();
    ASSERT_EQ(api_->Initialize(), 0u);
    play(20, 0xFF102030);
    ASSERT_TRUE(servers_.kill_live());
    ASSERT_TRUE(freeze_at(kNetwork, [&] { play(5, 0xFF203040); }));
    play(200, 0xFF304050);
    ASSERT_TRUE(servers_.restart_live());
    play(20, 0xFF0A0B0C);
    freeze_(0);
    EXPECT_TRUE(server_shows(kKeyboard, std::vector<orgb::rgb_t>(12, rgb(10, 11, 12)), std::chrono::seconds(10)));
    EXPECT_TRUE(eventually([&] { return server_state().at(kMouse).active_mode == 1; }, std::chrono::seconds(2)));
}

// The sender frozen at each point where it touches what it shares with the
// game, or sets out on the network: every game call still completes (this
// thread gets through them), and once it goes on, the last colours arrive.
TEST_P(OpenRgbRuntime, GameCallsCompleteWhileTheSenderIsFrozen) {
    use_hooked();
    ASSERT_EQ(api_->Initialize(), 0u);
    const auto rescan = [&] { request_from_elsewhere(port_, 140); };
    struct frozen_case {
        const char* where;
        uint32_t point;
        std::function<void()> reach;
    };
    const std::vector<frozen_case> cases = {
        {"taking a frame", kTakeFrame, [&] { play(2, 0xFF010101); }},
        {"parked", kPark, [] {}},
        {"sending a frame", kNetwork, [&] { play(2, 0xFF020202); }},
        {"binding after a rescan", kOfferModel, rescan},
    };
    uint8_t shade = 0x10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        if (c.point == kOfferModel && GetParam() == "0.9") continue;  // 0.9 cannot rescan on request
        ASSERT_TRUE(freeze_at(c.point, c.reach));
        shade = static_cast<uint8_t>(shade + 0x10);
        play(100, 0xFF000000u | shade);
        EXPECT_EQ(freeze_(c.point), c.point) << "the sender moved on before the game's calls were done";
        freeze_(0);
        EXPECT_TRUE(server_shows(kStrip, std::vector<orgb::rgb_t>(9, rgb(0, 0, shade))));
    }
}

// A game may start and stop its lights from several threads at once, and
// play on a third meanwhile: starts and stops take turns, a second stop
// says "not initialised", and no call fails otherwise.
TEST_P(OpenRgbRuntime, StartsAndStopsFromSeveralThreadsTakeTurns) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> playing{true};
        std::thread game([&] {
            while (playing) {
                const uint32_t light = api_->Light(kAll, 0xFF445566), update = api_->Update();
                EXPECT_TRUE(light == 0 || light == 2) << light;
                EXPECT_TRUE(update == 0 || update == 2) << update;
            }
        });
        uint32_t started[2] = {9, 9}, stopped[2] = {9, 9};
        std::thread a([&] { started[0] = api_->Initialize(); }), b([&] { started[1] = api_->Initialize(); });
        a.join();
        b.join();
        EXPECT_EQ(started[0], 0u);
        EXPECT_EQ(started[1], 0u);
        std::thread c([&] { stopped[0] = api_->Release(); }), d([&] { stopped[1] = api_->Release(); });
        c.join();
        d.join();
        playing = false;
        game.join();
        EXPECT_EQ(std::min(stopped[0], stopped[1]), 0u);
        EXPECT_EQ(std::max(stopped[0], stopped[1]), 2u);
    }
}

// Another client, as the player's own tool: reads the devices and sends what
// `put` makes of them.
void player_writes(uint16_t port,
                   const std::function<void(const std::vector<orgb::controller_t>&, const std::vector<uint32_t>&,
                                            uint32_t protocol, std::vector<uint8_t>& out)>& put) {
    orgb::net::start();
    orgb::link_t player;
    ASSERT_TRUE(orgb::open_link(player, {"127.0.0.1", port}, "player", orgb::after_ms(2000)));
    std::vector<orgb::controller_t> now;
    std::vector<uint32_t> targets;
    ASSERT_TRUE(orgb::read_controllers(player, orgb::after_ms(2000), now, targets));
    std::vector<uint8_t> out;
    put(now, targets, player.protocol, out);
    ASSERT_TRUE(orgb::send_bytes(player, out, orgb::after_ms(1000)));
    orgb::close_link(player);
    orgb::net::stop();
}

void player_sets(uint16_t port, uint32_t device, bool custom, const std::vector<orgb::rgb_t>& colors) {
    player_writes(port, [&](const auto&, const auto& targets, uint32_t, std::vector<uint8_t>& out) {
        if (custom) orgb::put_packet(out, targets.at(device), orgb::kSetCustomMode, {});
        orgb::put_leds_write(out, targets.at(device), colors.data(), colors.size());
    });
}

// Every device back in the mode it had in `before`: for a test whose release
// could not give them back itself.
void player_restores_modes(uint16_t port, const std::vector<orgb::controller_t>& before) {
    player_writes(port, [&](const auto& now, const auto& targets, uint32_t protocol, std::vector<uint8_t>& out) {
        for (size_t d = 0; d < now.size() && d < before.size(); ++d) {
            const int32_t mode = before[d].active_mode;
            if (now[d].active_mode == mode) continue;
            orgb::put_packet(out, targets.at(d), orgb::kUpdateMode,
                             orgb::mode_payload(mode, now[d].modes.at(static_cast<size_t>(mode)), protocol));
        }
    });
}

// A sender that cannot end within the release's bound (here frozen; under
// the loader lock, one that could not begin): LFX_Release still returns 0,
// a new LFX_Initialize says 1 while that sender is there, and once it can
// run it ends and frees its session itself, after which a session starts.
TEST_P(OpenRgbRuntime, ReleaseIsBoundedWhenItsSenderCannotEnd) {
    use_hooked();
    const auto before = server_state();
    ASSERT_EQ(api_->Initialize(), 0u);
    ASSERT_TRUE(freeze_at(kPark, [] {}));
    EXPECT_EQ(api_->Release(), 0u);
    EXPECT_EQ(api_->Light(kAll, 0xFF0000FF), 2u);
    EXPECT_EQ(api_->Initialize(), 1u) << "the sender released before is still there";
    freeze_(0);
    EXPECT_TRUE(eventually([&] { return api_->Initialize() == 0; }, std::chrono::milliseconds(int(kNoHangMs))));
    ASSERT_EQ(api_->Light(kAll, 0xFF0000FF), 0u);
    ASSERT_EQ(api_->Update(), 0u);
    EXPECT_TRUE(server_shows(kStrip, std::vector<orgb::rgb_t>(9, rgb(0, 0, 255))));
    // The first release could not give the modes back; the tests after this
    // one start from the server's own. Below protocol 6 the release's own
    // writes may be stored after the player's: the player writes again.
    ASSERT_EQ(api_->Release(), 0u);
    EXPECT_TRUE(eventually(
        [&] {
            if (same_modes(server_state(), before)) return true;
            player_restores_modes(port_, before);
            return false;
        },
        std::chrono::seconds(10)));
}

// Game threads in tight loops take turns at the game lock: while a thread
// waits, each other thread gets it once at most (the hooked build counts the
// grants that go first), so no call waits for more than one call of each
// other thread. The fast path of a frame and the general one share the line.
TEST_P(OpenRgbRuntime, GameThreadsInTightLoopsTakeTurns) {
    use_hooked();
    const auto most_served_first = library_->get<uint32_t (*)()>("LFXB_MostServedFirst");
    ASSERT_NE(most_served_first, nullptr);
    ASSERT_EQ(api_->Initialize(), 0u);
    for (uint32_t threads : {2u, 4u, 8u}) {
        SCOPED_TRACE(threads);
        most_served_first();
        std::vector<std::thread> game;
        std::atomic<uint32_t> failed{0};
        for (uint32_t t = 0; t < threads; ++t)
            game.emplace_back([&, t] {
                const lfx_color c{uint8_t(t), 0, 0, 255};
                lfx_color got{};
                for (int i = 0; i < 5000; ++i)
                    failed += (api_->Light(kAll, 0xFF000000u | t) != 0) + (api_->Update() != 0) +
                              (api_->SetLightColor(kStrip, 1, &c) != 0) + (api_->GetLightColor(kStrip, 1, &got) != 0);
            });
        for (auto& g : game) g.join();
        EXPECT_EQ(failed, 0u);
        EXPECT_LE(most_served_first(), threads - 1);
    }
    ASSERT_EQ(api_->Light(kAll, 0xFF0000FF), 0u);
    ASSERT_EQ(api_->Update(), 0u);
    EXPECT_TRUE(server_shows(kStrip, std::vector<orgb::rgb_t>(9, rgb(0, 0, 255))));
}

// The game's view: it loads the bridge copy beside the runtime, whose
// own-folder search finds this runtime.
TEST_P(OpenRgbRuntime, BridgeBesideItPlaysOnTheServer) {
    lfxb_test::temp_dir desktop("lfxb-openrgb-desktop");
    lfxb_test::desktop_override on_desktop(desktop.path());
    lfxb_test::library bridge(lfxb_test::join(runtime_dir(), lfxb_test::bridge_file_name()));
    ASSERT_TRUE(bridge.loaded());
    using no_args = double (*)();
    const auto initialize = bridge.get<no_args>("KV_LFX_Initialize");
    const auto update = bridge.get<no_args>("KV_LFX_Update");
    const auto release = bridge.get<no_args>("KV_LFX_Release");
    const auto light = bridge.get<double (*)(double, double)>("KV_LFX_Light");
    ASSERT_TRUE(initialize && update && release && light);
    ASSERT_EQ(initialize(), 0.0);
    ASSERT_EQ(light(kAll, 0xFF336699), 0.0);
    ASSERT_EQ(update(), 0.0);
    EXPECT_TRUE(server_shows(kStrip, std::vector<orgb::rgb_t>(9, rgb(0x33, 0x66, 0x99))));
    EXPECT_EQ(release(), 0.0);
}

// A copy of the runtime with a settings file beside it: the server's address
// (behind an unusable LFX_OPENRGB_SERVER) and the player's placement come
// from there.
TEST_P(OpenRgbRuntime, SettingsFileBesideTheRuntime) {
    lfxb_test::temp_dir folder("lfxb-openrgb-ini");
    const std::string copy = lfxb_test::join(folder.path(), lfxb_test::runtime_file_name());
    ASSERT_TRUE(lfxb_test::copy_file(runtime_path(), copy));
    ASSERT_TRUE(lfxb_test::write_file(lfxb_test::join(folder.path(), "lightfx-openrgb.ini"),
                                      "server = localhost:" + std::to_string(port_) +
                                          "\n[placement]\n"
                                          "Test Mouse = rear upper left, rear upper right\n"
                                          "Test Keyboard / Keys = none\n"
                                          "test strip = front upper centre\n"));
    server_env_.set("[a:b]:1");  // unusable: it must not hide the file's address
    lfxb_test::library library(copy);
    ASSERT_TRUE(library.loaded());
    runtime_api api(library);
    ASSERT_EQ(api.Initialize(), 0u);
    uint32_t lights = 9;
    EXPECT_EQ(api.GetNumLights(kKeyboard, &lights), 4u) << "no lights";
    EXPECT_EQ(lights, 0u);
    ASSERT_EQ(api.GetNumLights(kMouse, &lights), 0u);
    ASSERT_EQ(lights, 2u);
    char words[32];
    ASSERT_EQ(api.GetLightDescription(kMouse, 1, words, sizeof words), 0u);
    EXPECT_STREQ(words, "rear upper right");
    ASSERT_EQ(api.GetNumLights(kStrip, &lights), 0u);
    EXPECT_EQ(lights, 1u);
    ASSERT_EQ(api.Light(kAll, 0xFF010203), 0u);
    ASSERT_EQ(api.Light(1u << 26, 0xFF0000FF), 0u);
    ASSERT_EQ(api.Update(), 0u);
    EXPECT_TRUE(server_shows(kMouse, {rgb(1, 2, 3), rgb(0, 0, 255), rgb(0, 0, 255)}));
    EXPECT_TRUE(server_shows(kKeyboard, std::vector<orgb::rgb_t>(12)));
    EXPECT_EQ(api.Release(), 0u);
}

// What a player sets in OpenRGB before the game: the device's custom mode
// when `custom`, and its colours, from a client of its own.

// `none` leaves what the player set in OpenRGB alone: a device placed
// nowhere is never switched or written, its mode untouched at release, and
// a zone placed nowhere on a device the game lights keeps its colours.
TEST_P(OpenRgbRuntime, NoneLeavesThePlayersOwnColoursAndModes) {
    const std::vector<orgb::rgb_t> strip(9, rgb(1, 2, 3));
    const orgb::rgb_t green = rgb(0, 200, 0), red = rgb(200, 0, 0);
    player_sets(port_, kStrip, false, strip);
    player_sets(port_, kMouse, false, {green, green, green});
    ASSERT_TRUE(server_shows(kStrip, strip) && server_shows(kMouse, {green, green, green}));
    runtime_with_settings r("[placement]\nTest Strip = none\nTest Mouse / Wheel = none\n");
    ASSERT_EQ(r.api->Initialize(), 0u);
    uint32_t lights = 9;
    EXPECT_EQ(r.api->GetNumLights(kStrip, &lights), 4u) << "the strip is listed, without lights";
    ASSERT_EQ(r.api->Light(kAll, 0xFFC80000), 0u);
    ASSERT_EQ(r.api->Update(), 0u);
    EXPECT_TRUE(server_shows(kMouse, {red, green, green}));
    EXPECT_TRUE(server_shows(kKeyboard, std::vector<orgb::rgb_t>(12, red)));
    EXPECT_EQ(server_state().at(kStrip).active_mode, 0) << "the strip was switched";
    EXPECT_EQ(server_state().at(kMouse).active_mode, 1);
    EXPECT_EQ(server_state().at(kStrip).colors, strip);
    ASSERT_EQ(r.api->Release(), 0u);
    // The mouse's mode goes back on the runtime's connection, which the
    // server may read after this one's request.
    EXPECT_TRUE(eventually([&] { return server_state().at(kMouse).active_mode == 0; }, std::chrono::seconds(2)));
    const auto after = server_state();
    EXPECT_EQ(after.at(kStrip).active_mode, 0);
    EXPECT_EQ(after.at(kStrip).colors, strip);
}

// A device the player had in its per-LED mode gets its colours back at
// release, as read when the game took it; also after the server's devices
// were read again meanwhile (a rescan, where the server can).
TEST_P(OpenRgbRuntime, ReleaseGivesBackAPerLedModesColours) {
    const std::vector<orgb::rgb_t> blue(12, rgb(0, 0, 250)), lit(12, rgb(0x40, 0x50, 0x60));
    player_sets(port_, kKeyboard, true, blue);
    ASSERT_TRUE(server_shows(kKeyboard, blue));
    for (const bool rescan : {false, true}) {
        if (rescan && GetParam() == "0.9") continue;  // 0.9 cannot rescan on request
        SCOPED_TRACE(rescan ? "with a rescan" : "without a rescan");
        ASSERT_EQ(api_->Initialize(), 0u);
        ASSERT_EQ(api_->Light(kAll, 0xFF405060), 0u);
        ASSERT_EQ(api_->Update(), 0u);
        ASSERT_TRUE(server_shows(kKeyboard, lit));
        if (rescan) {
            request_from_elsewhere(port_, 140);
            EXPECT_TRUE(server_shows(kKeyboard, lit, std::chrono::seconds(3)));
        }
        ASSERT_EQ(api_->Release(), 0u);
        EXPECT_TRUE(server_shows(kKeyboard, blue));
        EXPECT_EQ(server_state().at(kKeyboard).active_mode, 0) << "Direct, as it was";
    }
}

// Brightness scales what is sent, a zone's over its device's over the
// overall one; the game reads back the colours it set.
TEST_P(OpenRgbRuntime, BrightnessScalesWhatIsSentOnly) {
    runtime_with_settings r("brightness = 50%\nserver = 127.0.0.1:" + std::to_string(port_) +
                            "\n[brightness]\nTest Mouse / Logo = 10%\ntest strip = 100 %\n");
    server_env_.set(std::nullopt);
    ASSERT_EQ(r.api->Initialize(), 0u);
    ASSERT_EQ(r.api->Light(kAll, 0xFFC86432), 0u);
    ASSERT_EQ(r.api->Update(), 0u);
    const orgb::rgb_t half = rgb(100, 50, 25);
    EXPECT_TRUE(server_shows(kKeyboard, std::vector<orgb::rgb_t>(12, half)));
    EXPECT_TRUE(server_shows(kMouse, {rgb(20, 10, 5), half, half}));
    EXPECT_TRUE(server_shows(kStrip, std::vector<orgb::rgb_t>(9, rgb(200, 100, 50))));
    lfx_color got{};
    ASSERT_EQ(r.api->GetLightColor(kMouse, 0, &got), 0u);
    EXPECT_EQ(got.red, 200);
    EXPECT_EQ(got.green, 100);
    EXPECT_EQ(got.blue, 50);
    EXPECT_EQ(r.api->Release(), 0u);
}

// LFX_Initialize takes the sender's own connect and bind steps: by its
// return the sender plays (its thread starts there). When the server goes
// and comes back, the thread goes through the same steps again; LFX_Release
// ends it by giving the modes back.
TEST_P(OpenRgbRuntime, StartAndReconnectGoThroughTheSendersSteps) {
    use_hooked();
    const auto trace = library_->get<step_trace_fn>("LFXB_StepTrace");
    ASSERT_TRUE(trace);
    const auto steps = [&] {
        std::vector<uint8_t> got(256);
        got.resize(std::min<size_t>(trace(got.data(), static_cast<uint32_t>(got.size())), got.size()));
        return got;
    };
    const auto ends_with = [](const std::vector<uint8_t>& got, const std::vector<uint8_t>& tail) {
        return got.size() >= tail.size() && std::equal(tail.begin(), tail.end(), got.end() - tail.size());
    };
    steps();  // what earlier tests left
    ASSERT_EQ(api_->Initialize(), 0u);
    const std::vector<uint8_t> start = steps();
    ASSERT_GE(start.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(start.begin(), start.begin() + 3), (std::vector<uint8_t>{kConnect, kBind, kPlay}));
    if (servers_.controlled()) {
        play(5, 0xFF102030);
        ASSERT_TRUE(servers_.kill_live());
        play(20, 0xFF203040);
        ASSERT_TRUE(servers_.restart_live());
        std::vector<uint8_t> again;
        EXPECT_TRUE(eventually(
            [&] {
                play(1, 0xFF304050);
                const std::vector<uint8_t> more = steps();
                again.insert(again.end(), more.begin(), more.end());
                return ends_with(again, {kConnect, kBind, kPlay});
            },
            std::chrono::seconds(10)));
    }
    EXPECT_EQ(api_->Release(), 0u);
    EXPECT_TRUE(ends_with(steps(), {kGiveBack, kDone}));
}

// OpenRGB started after the game: LFX_Initialize succeeds with no devices,
// and once the server answers the devices show what the game set by
// location, with no call from the game; the game then finds them, lit so.
TEST_P(OpenRgbRuntime, ServerStartedAfterTheGame) {
    if (!servers_.controlled()) GTEST_SKIP() << "this run cannot start the server late";
    ASSERT_TRUE(servers_.kill_live());
    ASSERT_EQ(api_->Initialize(), 0u);
    uint32_t n = 9;
    EXPECT_EQ(api_->GetNumDevices(&n), 3u);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(api_->Light(kAll, 0xFF0A0B0C), 0u);
    ASSERT_EQ(api_->Light(1u << 2, 0xFF0000FF), 0u);  // front lower right: the mouse
    ASSERT_EQ(api_->Update(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a few attempts in vain
    ASSERT_TRUE(servers_.restart_live());
    const orgb::rgb_t set = rgb(10, 11, 12);
    EXPECT_TRUE(server_shows(kStrip, std::vector<orgb::rgb_t>(9, set), std::chrono::seconds(10)));
    EXPECT_TRUE(server_shows(kMouse, std::vector<orgb::rgb_t>(3, rgb(0, 0, 255))));
    ASSERT_EQ(api_->GetNumDevices(&n), 0u);
    EXPECT_EQ(n, 4u);
    lfx_color got{};
    ASSERT_EQ(api_->GetLightColor(kStrip, 0, &got), 0u);
    EXPECT_EQ(got.red, 10) << "the game's lights start as it set their locations";
    ASSERT_EQ(api_->Update(), 0u);
    ASSERT_EQ(api_->Light(1u << 2, 0xFF00FF00), 0u);  // front lower right: the mouse
    ASSERT_EQ(api_->Update(), 0u);
    EXPECT_TRUE(server_shows(kMouse, std::vector<orgb::rgb_t>(3, rgb(0, 255, 0))));
    EXPECT_TRUE(server_shows(kStrip, std::vector<orgb::rgb_t>(9, set)));
}

// A host name is looked up by the sender: LFX_Initialize answers with no
// devices at once, and they come. The machine's own name (Linux's, or the
// one Windows gives), where it names the loopback address the server
// listens on.
TEST_P(OpenRgbRuntime, ServerGivenByName) {
    std::string name = lfxb_test::read_file("/proc/sys/kernel/hostname");
    if (name.empty()) name = orgb::files::environment("COMPUTERNAME");
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    orgb::net::start();
    const bool loopback = !name.empty() && orgb::net::look_up(name) == "127.0.0.1";
    orgb::net::stop();
    if (!loopback) GTEST_SKIP() << "the machine's name does not name 127.0.0.1 here";
    runtime_with_settings r("SERVER = " + name + ":" + std::to_string(port_) + "\n");
    server_env_.set(std::nullopt);
    ASSERT_EQ(r.api->Initialize(), 0u);
    EXPECT_TRUE(eventually([&] { return server_state().at(kMouse).active_mode == 1; }, std::chrono::seconds(10)));
    uint32_t n = 0;
    ASSERT_EQ(r.api->GetNumDevices(&n), 0u);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(r.api->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Personalities, OpenRgbRuntime, ::testing::ValuesIn(servers::personalities()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return param.param == "0.9"    ? std::string("v0_9")
                                    : param.param == "head" ? std::string("head")
                                                            : std::string("v1_0rc3");
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OpenRgbRuntime);

// No server, one that never answers, or a name that names nothing:
// LFX_Initialize succeeds in bounded time (its 400 ms budget; the figures
// are the benchmark's) with no devices yet, and LFX_Release ends it; with
// `wait for server = no` beside the runtime it fails, as in bounded time,
// except for a name, which is never looked up on the game's thread.
TEST(OpenRgbRuntimeWithoutServer, InitializeWithoutAServerInBoundedTime) {
    servers s;
    struct bad_server {
        const char* what;
        std::string address;
        bool waits_anyway;
    };
    ASSERT_NE(s.dead(), 0);
    ASSERT_NE(s.silent(), 0);
    const bad_server cases[] = {{"nothing listening", "127.0.0.1:" + std::to_string(s.dead()), false},
                                {"a listener that never answers", "127.0.0.1:" + std::to_string(s.silent()), false},
                                {"a name that names nothing", "lights-pc.invalid", true}};
    lfxb_test::temp_dir folder("lfxb-openrgb-nowait");
    const std::string copy = lfxb_test::join(folder.path(), lfxb_test::runtime_file_name());
    ASSERT_TRUE(lfxb_test::copy_file(runtime_path(), copy));
    ASSERT_TRUE(lfxb_test::write_file(lfxb_test::join(folder.path(), "lightfx-openrgb.ini"), "Wait For Server = no\n"));
    lfxb_test::env_var server("LFX_OPENRGB_SERVER", std::nullopt);
    for (const bool wait_setting : {true, false}) {
        lfxb_test::library library(wait_setting ? runtime_path() : copy);
        ASSERT_TRUE(library.loaded());
        runtime_api api(library);
        for (const auto& c : cases) {
            const bool waits = wait_setting || c.waits_anyway;
            SCOPED_TRACE(std::string(c.what) + (wait_setting ? ", waiting" : ", not waiting"));
            server.set(c.address);
            uint32_t status = 9;
            const double ms = elapsed_ms([&] { status = api.Initialize(); });
            EXPECT_EQ(status, waits ? 0u : 1u);
            EXPECT_LE(ms, kNoHangMs);
            uint32_t n = 9;
            EXPECT_EQ(api.GetNumDevices(&n), waits ? 3u : 2u) << "no devices yet, or not initialised";
            EXPECT_EQ(n, waits ? 0u : 9u);
            EXPECT_LE(elapsed_ms([&] { EXPECT_EQ(api.Release(), waits ? 0u : 2u); }), kNoHangMs);
            std::printf("%s: LFX_Initialize answered after %.1f ms\n", c.what, ms);
        }
    }
}

// 0.9 answers each request late (its delayed-ACK stall, emulated as a plain
// delay): the requests are pipelined, so the start still fits its budget.
TEST(OpenRgbRuntimeWithoutServer, SlowRepliesStillFitTheStart) {
    servers s;
    if (!s.controlled()) GTEST_SKIP() << "this run cannot choose the server's options";
    const uint16_t port = s.live("0.9", {"--reply-delay-ms", "44"});
    ASSERT_NE(port, 0);
    const lfxb_test::env_var server("LFX_OPENRGB_SERVER", loopback(port));
    lfxb_test::library library(runtime_path());
    runtime_api api(library);
    uint32_t status = 1;
    const double ms = elapsed_ms([&] { status = api.Initialize(); });
    EXPECT_EQ(status, 0u);
    EXPECT_LE(ms, kNoHangMs);
    std::printf("start with 44 ms per reply: %.1f ms\n", ms);
    EXPECT_EQ(api.Release(), 0u);
}

}  // namespace
}  // namespace lfxb_test
