// Peers that no real server would be on demand: a small fake server per case
// answers the runtime's start with a broken, oversized, truncated or endless
// reply, or breaks the framing mid-game. The runtime must fail or reconnect
// in bounded time and never crash (the sanitizers watch).
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "fake_peer.h"
#include "runtime_host.h"

namespace orgb_test {
namespace {

// The 0.9 mainboard's block at protocol 4, as recorded.
bytes recorded_block() {
    std::ifstream in(std::string(LFXB_OPENRGB_CAPTURES) + "/0.9-p4-controller-data-4.bin", std::ios::binary);
    const bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes(all.begin() + 16, all.end());
}

// The start of a good session: version 4, one device, its block.
bool start_with_one_device(peer_conn& c, const bytes& block) {
    if (!c.until(0)) return false;
    c.send(packet(0, 40, u32(4)));
    c.send(packet(0, 0, u32(1)));
    return c.until(1) && c.send(packet(0, 1, block));
}

// Answers version 4 and a count of one, then `reply` to the data request.
std::function<void(peer_conn&, int)> after_count(uint32_t count, std::function<void(peer_conn&)> reply) {
    return [count, reply](peer_conn& c, int) {
        if (!c.until(0)) return;  // version, name, count arrive together
        c.send(packet(0, 40, u32(4)));
        c.send(packet(0, 0, u32(count)));
        if (c.until(1)) reply(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    };
}

// Offset of the mode count in a protocol-4 block: after the size, the type
// and six strings.
size_t mode_count_offset(const bytes& block) {
    size_t at = 8;
    for (int s = 0; s < 6; ++s) at += 2 + (block[at] | block[at + 1] << 8);
    return at;
}

TEST(OpenRgbHostilePeer, BrokenStartFailsInBoundedTime) {
    const bytes good = recorded_block();
    bytes fewer_colours(good.begin(), good.end() - 4);
    fewer_colours[fewer_colours.size() - 4 * 15 - 2] = 15;
    std::copy_n(u32(uint32_t(fewer_colours.size())).begin(), 4, fewer_colours.begin());
    bytes many_modes = good;
    many_modes[mode_count_offset(good)] = 0xFF;
    many_modes[mode_count_offset(good) + 1] = 0xFF;
    bytes huge = packet(0, 40, {});
    std::fill(huge.begin() + 12, huge.end(), 0xFF);
    bytes short_count = packet(0, 40, u32(4));
    const bytes two_bytes = packet(0, 0, {1, 0});
    short_count.insert(short_count.end(), two_bytes.begin(), two_bytes.end());
    struct hostile_case {
        const char* what;
        std::function<void(peer_conn&, int)> script;
    };
    const auto first = [](bytes reply) {
        return [reply](peer_conn& c, int) {
            c.until(0);
            c.send(reply);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        };
    };
    const std::vector<hostile_case> cases = {
        {"wrong magic", first(packet(0, 40, u32(4), "XRGB"))},
        {"size 0xFFFFFFFF", first(huge)},
        {"closed mid-packet",
         [](peer_conn& c, int) {
             c.until(0);
             bytes b = packet(0, 40, u32(4));
             b.resize(18);
             c.send(b);
         }},
        {"a reply nobody asked for", first(packet(0, 1050, u32(4)))},
        {"a count of two bytes", first(short_count)},
        {"notices without end",
         [](peer_conn& c, int) {
             c.until(0);
             const bytes notice = packet(0, 100, {});
             const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
             while (std::chrono::steady_clock::now() < until && c.send(notice)) {
             }
         }},
        {"truncated block, then closed", after_count(1,
                                                     [good](peer_conn& c) {
                                                         bytes b = packet(0, 1, good);
                                                         b.resize(b.size() / 2);
                                                         c.send(b);
                                                     })},
        {"colours fewer than LEDs",
         after_count(1, [fewer_colours](peer_conn& c) { c.send(packet(0, 1, fewer_colours)); })},
        {"a mode count that overruns",
         after_count(1, [many_modes](peer_conn& c) { c.send(packet(0, 1, many_modes)); })},
        {"the block of another device", after_count(1, [good](peer_conn& c) { c.send(packet(3, 1, good)); })},
        {"a count of 4294967295, then silence", after_count(0xFFFFFFFF, [](peer_conn&) {})},
    };
    host::library library(runtime_path());
    ASSERT_TRUE(library.loaded());
    runtime_api api(library);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_server peer(c.script);
        ASSERT_NE(peer.port(), 0);
        set_env("LFX_OPENRGB_SERVER", "127.0.0.1:" + std::to_string(peer.port()));
        uint32_t status = 0;
        const double ms = elapsed_ms([&] { status = api.Initialize(); });
        EXPECT_EQ(status, 1u);
        EXPECT_LE(ms, 500.0);
        if (status == 0) api.Release();
    }
    unset_env("LFX_OPENRGB_SERVER");
}

// Mid-game, the peer breaks the framing: the runtime drops the connection,
// connects again and sends the game's colours there, with no call.
TEST(OpenRgbHostilePeer, BrokenFramingMidGameIsFollowedByAReconnect) {
    const bytes good = recorded_block();
    std::mutex lock;
    bytes second_colours;
    fake_server peer([&](peer_conn& c, int n) {
        if (!start_with_one_device(c, good)) return;
        bytes leds;
        if (n == 1) {
            c.until(1050);
            c.send(bytes(16, 'Z'));  // not a header
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return;
        }
        // Later connections: keep the last colours written.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until && c.until(1050, &leds)) {
            std::lock_guard<std::mutex> guard(lock);
            second_colours = leds;
        }
    });
    set_env("LFX_OPENRGB_SERVER", "127.0.0.1:" + std::to_string(peer.port()));
    host::library library(runtime_path());
    runtime_api api(library);
    ASSERT_EQ(api.Initialize(), 0u);
    ASSERT_EQ(api.Light(0x07FFFFFF, 0xFF123456), 0u);
    ASSERT_EQ(api.Update(), 0u);
    // UPDATELEDS for 16 LEDs: u32 size, u16 16, then 16 colours of 12 34 56 00.
    bytes want = u32(4 + 2 + 64);
    want.insert(want.end(), {16, 0});
    for (int i = 0; i < 16; ++i) want.insert(want.end(), {0x12, 0x34, 0x56, 0});
    EXPECT_TRUE(eventually(
        [&] {
            std::lock_guard<std::mutex> guard(lock);
            return second_colours == want;
        },
        std::chrono::seconds(3)));
    EXPECT_GE(peer.connections(), 2);
    EXPECT_EQ(api.Release(), 0u);
    unset_env("LFX_OPENRGB_SERVER");
}

// A server from before protocol 1 ignores the version request and answers
// the count: the runtime asks for the protocol-0 block (empty payload), and on
// release writes the mode back in the protocol-0 layout.
TEST(OpenRgbOldPeer, ProtocolZeroServer) {
    std::ifstream in(std::string(LFXB_OPENRGB_CAPTURES) + "/0.9-p0-controller-data-4.bin", std::ios::binary);
    const bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bytes block(all.begin() + 16, all.end());
    std::mutex lock;
    bytes data_request{1}, mode_write;
    fake_server peer([&](peer_conn& c, int) {
        if (!c.until(0)) return;
        c.send(packet(0, 0, u32(1)));
        bytes asked, mode;
        if (!c.until(1, &asked)) return;
        c.send(packet(0, 1, block));
        const bool wrote = c.until(1101, &mode);
        std::lock_guard<std::mutex> guard(lock);
        data_request = asked;
        if (wrote) mode_write = mode;
    });
    set_env("LFX_OPENRGB_SERVER", "127.0.0.1:" + std::to_string(peer.port()));
    host::library library(runtime_path());
    runtime_api api(library);
    ASSERT_EQ(api.Initialize(), 0u);
    char name[32] = {};
    uint8_t type = 9;
    EXPECT_EQ(api.GetDeviceDescription(0, name, sizeof name, &type), 0u);
    EXPECT_STREQ(name, "Sim Board Custom");
    EXPECT_EQ(api.Release(), 0u);
    // Mode 0 "Direct": u32 size, i32 index, name (2 + 7), nine u32 fields, u16 no colours.
    bytes want = u32(4 + 4 + 9 + 36 + 2);
    const bytes rest = {0, 0, 0, 0, 7, 0, 'D', 'i', 'r', 'e', 'c', 't', 0};
    want.insert(want.end(), rest.begin(), rest.end());
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard<std::mutex> guard(lock);
            return !mode_write.empty();
        },
        std::chrono::seconds(2)));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(data_request.empty()) << "a protocol-0 data request has no payload";
    ASSERT_EQ(mode_write.size(), 55u);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), mode_write.begin()));
    unset_env("LFX_OPENRGB_SERVER");
}

// Mid-game, the peer sends device-list notices without end and answers
// nothing more: the game keeps its speed and release still ends in bounded time.
TEST(OpenRgbHostilePeer, EndlessNoticesMidGame) {
    const bytes good = recorded_block();
    std::atomic<bool> flooding{false};
    fake_server peer([&](peer_conn& c, int n) {
        if (!start_with_one_device(c, good)) return;
        if (n > 1) return;
        const bytes notice = packet(0, 100, {});
        bytes burst;
        for (int i = 0; i < 256; ++i) burst.insert(burst.end(), notice.begin(), notice.end());
        flooding = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until && c.send(burst)) {
        }
    });
    set_env("LFX_OPENRGB_SERVER", "127.0.0.1:" + std::to_string(peer.port()));
    host::library library(runtime_path());
    runtime_api api(library);
    ASSERT_EQ(api.Initialize(), 0u);
    ASSERT_TRUE(eventually([&] { return flooding.load(); }, std::chrono::seconds(2)));
    double slowest = 0;
    for (int frame = 0; frame < 100; ++frame) {
        slowest = std::max(slowest, elapsed_ms([&] {
                               api.Light(0x07FFFFFF, 0xFF000000u | static_cast<uint32_t>(frame));
                               api.Update();
                           }));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LT(slowest, 5.0);
    uint32_t status = 1;
    const double ms = elapsed_ms([&] { status = api.Release(); });
    EXPECT_EQ(status, 0u);
    EXPECT_LT(ms, 2500.0);
    std::printf("release during the flood: %.0f ms\n", ms);
    unset_env("LFX_OPENRGB_SERVER");
}

// A server that reads slowly and a game far faster than it: the sender skips
// to the latest frame instead of queueing every one, and the last arrives.
TEST(OpenRgbSlowPeer, FramesAreCoalescedAndTheLastArrives) {
    const bytes good = recorded_block();
    std::mutex lock;
    bytes last;
    int frames_seen = 0;
    fake_server peer([&](peer_conn& c, int) {
        if (!start_with_one_device(c, good)) return;
        bytes leds;
        while (c.until(1050, &leds)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard<std::mutex> guard(lock);
            last = leds;
            ++frames_seen;
        }
    });
    set_env("LFX_OPENRGB_SERVER", "127.0.0.1:" + std::to_string(peer.port()));
    host::library library(runtime_path());
    runtime_api api(library);
    ASSERT_EQ(api.Initialize(), 0u);
    constexpr int kFrames = 3000;
    for (int frame = 1; frame <= kFrames; ++frame) {
        ASSERT_EQ(api.Light(0x07FFFFFF, 0xFF000000u | static_cast<uint32_t>(frame)), 0u);
        ASSERT_EQ(api.Update(), 0u);
    }
    const uint8_t final_blue = kFrames & 0xFF, final_green = (kFrames >> 8) & 0xFF;
    EXPECT_TRUE(eventually(
        [&] {
            std::lock_guard<std::mutex> guard(lock);
            return last.size() == 70 && last[6] == 0 && last[7] == final_green && last[8] == final_blue;
        },
        std::chrono::seconds(3)));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_LT(frames_seen, kFrames / 10) << "frames were queued, not coalesced";
    std::printf("%d game frames, %d sent\n", kFrames, frames_seen);
    EXPECT_EQ(api.Release(), 0u);
    unset_env("LFX_OPENRGB_SERVER");
}

// A server with no devices: status 3, and the session stays open for release.
TEST(OpenRgbSlowPeer, NoDevicesIsItsOwnStatus) {
    fake_server peer([](peer_conn& c, int) {
        if (!c.until(0)) return;
        c.send(packet(0, 40, u32(5)));
        c.send(packet(0, 0, u32(0)));
        c.until(0xFFFFFFFF);  // until the runtime goes
    });
    set_env("LFX_OPENRGB_SERVER", "127.0.0.1:" + std::to_string(peer.port()));
    host::library library(runtime_path());
    runtime_api api(library);
    EXPECT_EQ(api.Initialize(), 3u);
    uint32_t devices = 9;
    EXPECT_EQ(api.GetNumDevices(&devices), 3u);
    EXPECT_EQ(devices, 0u);
    EXPECT_EQ(api.Light(0x07FFFFFF, 0xFFFFFFFF), 0u);
    EXPECT_EQ(api.Update(), 0u);
    EXPECT_EQ(api.Release(), 0u);
    unset_env("LFX_OPENRGB_SERVER");
}

}  // namespace
}  // namespace orgb_test
