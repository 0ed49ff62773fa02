// Peers that no real server would be on demand, a small fake server per case:
// one that breaks the framing or floods mid-game, reads slowly, speaks
// protocol 0, or serves strips that change under the runtime. The runtime
// must carry on or reconnect in bounded time and never crash (the sanitizers
// watch). Starts that a peer breaks are rows of hostile_table_test.cpp.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "fake_peer.h"
#include "runtime_host.h"

namespace lfxb_test {
namespace {

// The 0.9 mainboard's block at protocol 4, as recorded.
bytes recorded_block() {
    std::ifstream in(std::string(LFXB_OPENRGB_CAPTURES) + "/0.9-p4-controller-data-4.bin", std::ios::binary);
    const bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes(all.begin() + 16, all.end());
}

// A protocol-4 block of an LED strip with these linear zones and a "Direct"
// mode (active unless `static_first`, which puts a "Static" mode before it);
// `direct_colours` mode colours make the mode write as large as wanted.
bytes strip_block(const std::string& name, const std::vector<uint16_t>& zones, bool static_first = false,
                  uint16_t direct_colours = 0) {
    bytes b(4, 0);
    const auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    const auto text = [&](const std::string& t) {
        put(uint32_t(t.size() + 1), 2);
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
    };
    const auto mode = [&](const std::string& mode_name, uint32_t flags, uint32_t color_mode, uint16_t colours) {
        text(mode_name);
        put(0, 4);  // value
        put(flags, 4);
        for (int i = 0; i < 8; ++i) put(0, 4);  // speeds, brightnesses, colour counts, speed, brightness
        put(0, 4);                              // direction
        put(color_mode, 4);
        put(colours, 2);
        for (uint16_t i = 0; i < colours; ++i) put(0, 4);
    };
    put(4, 4);  // an LED strip
    text(name);
    for (const char* t : {"", "a strip", "1", "", "here"}) text(t);
    put(static_first ? 2 : 1, 2);
    put(0, 4);  // active mode
    if (static_first) mode("Static", 0, 2, 0);
    mode("Direct", 1u << 5, 1, direct_colours);
    put(uint32_t(zones.size()), 2);
    uint32_t leds = 0;
    for (size_t z = 0; z < zones.size(); ++z) {
        text("Z" + std::to_string(z));
        put(1, 4);  // linear
        put(zones[z], 4);
        put(zones[z], 4);
        put(zones[z], 4);
        put(0, 2);  // no matrix
        put(0, 2);  // no segments
        leds += zones[z];
    }
    put(leds, 2);
    for (uint32_t i = 0; i < leds; ++i) {
        text("L");
        put(0, 4);
    }
    put(leds, 2);
    for (uint32_t i = 0; i < leds; ++i) put(0, 4);
    std::copy_n(u32(uint32_t(b.size())).begin(), 4, b.begin());
    return b;
}

// Declared after a fake server whose script waits on `flag`, so that it goes
// first: a test that fails midway still ends.
struct raise_on_exit {
    std::atomic<bool>* flag;
    ~raise_on_exit() {
        if (flag != nullptr) *flag = true;
    }
};

// A small receive buffer, so that a peer that stops reading holds up the
// runtime's writes soon.
void small_window(peer_conn& c) {
    const int window = 4096;
    setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
}

uint32_t le(const bytes& b, size_t at, int n = 4) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(b[at + size_t(i)]) << (8 * i);
    return v;
}

// A peer that serves strips as a protocol-4 server would and applies the
// colour writes, checking that each is exactly formed.
struct strip_peer {
    std::mutex lock;
    std::vector<std::string> names;
    std::vector<std::vector<uint16_t>> zones;
    std::vector<std::vector<uint32_t>> leds;  // red | green << 8 | blue << 16, as applied
    std::vector<uint32_t> write_ids;          // colour writes, in order
    size_t write_bytes = 0;
    bool malformed = false;
    int count_reads = 0;
    std::function<void(strip_peer&)> on_count;  // under the lock, before a count is answered
    std::function<void(peer_conn&)> between;    // while no request is waiting
    std::atomic<bool> quit{false};              // ends serve() even with the runtime still there

    strip_peer(std::vector<std::string> device_names, std::vector<std::vector<uint16_t>> device_zones)
        : names(std::move(device_names)), zones(std::move(device_zones)) {}

    void resize_leds() {
        leds.resize(names.size());
        for (size_t d = 0; d < names.size(); ++d) {
            size_t n = 0;
            for (uint16_t z : zones[d]) n += z;
            leds[d].resize(n);
        }
    }
    bool shows(size_t device, uint32_t rgb) {
        std::lock_guard<std::mutex> guard(lock);
        if (device >= leds.size() || leds[device].empty()) return false;
        for (uint32_t c : leds[device])
            if (c != rgb) return false;
        return true;
    }
    void apply(uint32_t device, uint32_t id, const bytes& p) {
        std::lock_guard<std::mutex> guard(lock);
        if (device >= leds.size()) return;
        auto& d = leds[device];
        const auto colours = [&](size_t at, size_t first, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) d[first + i] = le(p, at + 4 * i, 3);
        };
        write_ids.push_back(id);
        write_bytes += 16 + p.size();
        // Lengths that disagree are a fault; fewer colours than LEDs set the
        // first ones, more (the device shrank) are ignored, as servers do.
        if (id == 1050) {
            const bool ok = p.size() >= 6 && le(p, 0) == p.size() && p.size() == 6 + 4 * le(p, 4, 2);
            if (ok && le(p, 4, 2) <= d.size()) colours(6, 0, le(p, 4, 2));
            malformed = malformed || !ok;
        } else if (id == 1051) {
            const bool ok = p.size() >= 10 && le(p, 0) == p.size() && p.size() == 10 + 4 * le(p, 8, 2);
            const uint32_t zone = ok ? le(p, 4) : 0;
            size_t first = 0;
            for (uint32_t z = 0; ok && z < zone && z < zones[device].size(); ++z) first += zones[device][z];
            if (ok && zone < zones[device].size() && le(p, 8, 2) <= zones[device][zone])
                colours(10, first, le(p, 8, 2));
            malformed = malformed || !ok;
        } else if (id == 1052) {
            const bool ok = p.size() == 8;
            if (ok && le(p, 0) < d.size()) colours(4, le(p, 0), 1);
            malformed = malformed || !ok;
        }
    }
    // One session: version 4, counts, blocks, colour writes; until the runtime goes.
    void serve(peer_conn& c) {
        while (!quit) {
            pollfd p{c.fd, POLLIN, 0};
            if (poll(&p, 1, 1) == 0) {
                if (between) between(c);
                continue;
            }
            uint8_t header[16];
            if (!c.read(header, 16, 1000)) return;
            const uint32_t device = le(bytes(header, header + 16), 4), id = le(bytes(header, header + 16), 8);
            bytes payload(le(bytes(header, header + 16), 12));
            if (!c.read(payload.data(), payload.size(), 1000)) return;
            if (id == 40) {
                c.send(packet(0, 40, u32(4)));
            } else if (id == 0) {
                std::lock_guard<std::mutex> guard(lock);
                ++count_reads;
                if (on_count) on_count(*this);
                resize_leds();
                c.send(packet(0, 0, u32(uint32_t(names.size()))));
            } else if (id == 1) {
                bytes block;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (device < names.size()) block = strip_block(names[device], zones[device]);
                }
                if (!block.empty()) c.send(packet(device, 1, block));
            } else {
                apply(device, id, payload);
            }
        }
    }
};

// A fake server running `script`, named in LFX_OPENRGB_SERVER, and the
// runtime loaded to meet it. Declared after what the script uses, it goes
// first, however the case ends: the runtime, then `stop` raised for a script
// that waits on it, the server, and the variable as it was.
struct peer_and_runtime {
    explicit peer_and_runtime(std::function<void(peer_conn&, int)> script, std::atomic<bool>* stop = nullptr,
                              const std::string& runtime = runtime_path())
        : peer(std::move(script)),
          raise{stop},
          server("LFX_OPENRGB_SERVER", loopback(peer.port())),
          library(runtime),
          api(library) {}
    // A server of `state`'s strips.
    explicit peer_and_runtime(strip_peer& state)
        : peer_and_runtime([&state](peer_conn& c, int) { state.serve(c); }, &state.quit) {}

    fake_server peer;
    const raise_on_exit raise;
    const lfxb_test::env_var server;
    lfxb_test::library library;
    runtime_api api;
};

// Frames 1 to `frames` of a game that lights everything in the frame's
// number, `pace` apart.
void play_numbered_frames(runtime_api& api, int frames, std::chrono::milliseconds pace = {}) {
    for (int frame = 1; frame <= frames; ++frame) {
        ASSERT_EQ(api.Light(0x07FFFFFF, 0xFF000000u | static_cast<uint32_t>(frame)), 0u);
        ASSERT_EQ(api.Update(), 0u);
        if (pace.count() > 0) std::this_thread::sleep_for(pace);
    }
}

// The start of a good session: version 4, one device, its block.
bool start_with_one_device(peer_conn& c, const bytes& block) {
    if (!c.until(0)) return false;
    c.send(packet(0, 40, u32(4)));
    c.send(packet(0, 0, u32(1)));
    return c.until(1) && c.send(packet(0, 1, block));
}

// Mid-game, the peer breaks the framing: the runtime drops the connection,
// connects again and sends the game's colours there, with no call.
TEST(OpenRgbHostilePeer, BrokenFramingMidGameIsFollowedByAReconnect) {
    const bytes good = recorded_block();
    std::mutex lock;
    bytes second_colours;
    peer_and_runtime run([&](peer_conn& c, int n) {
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
    runtime_api& api = run.api;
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
    EXPECT_GE(run.peer.connections(), 2);
    EXPECT_EQ(api.Release(), 0u);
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
    peer_and_runtime run([&](peer_conn& c, int) {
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
    runtime_api& api = run.api;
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
}

// Mid-game, the peer sends device-list notices without end and answers
// nothing more: the game's calls complete while the sender, busy with them,
// is frozen, and release still ends.
TEST(OpenRgbHostilePeer, EndlessNoticesMidGame) {
    const bytes good = recorded_block();
    std::atomic<bool> flooding{false};
    peer_and_runtime run(
        [&](peer_conn& c, int n) {
            if (!start_with_one_device(c, good)) return;
            if (n > 1) return;
            const bytes notice = packet(0, 100, {});
            bytes burst;
            for (int i = 0; i < 256; ++i) burst.insert(burst.end(), notice.begin(), notice.end());
            flooding = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (std::chrono::steady_clock::now() < until && c.send(burst)) {
            }
        },
        nullptr, hooked_runtime_path());
    runtime_api& api = run.api;
    const auto freeze = run.library.get<freeze_fn>("LFXB_FreezeSender");
    ASSERT_TRUE(api.complete() && freeze);
    ASSERT_EQ(api.Initialize(), 0u);
    ASSERT_TRUE(eventually([&] { return flooding.load(); }, std::chrono::seconds(2)));
    freeze(kTakeFrame);
    ASSERT_TRUE(eventually([&] { return freeze(kTakeFrame) == kTakeFrame; }, std::chrono::seconds(5)));
    for (int frame = 0; frame < 100; ++frame) {
        EXPECT_EQ(api.Light(0x07FFFFFF, 0xFF000000u | static_cast<uint32_t>(frame)), 0u);
        EXPECT_EQ(api.Update(), 0u);
    }
    EXPECT_EQ(freeze(0), kTakeFrame);
    uint32_t status = 1;
    const double ms = elapsed_ms([&] { status = api.Release(); });
    EXPECT_EQ(status, 0u);
    EXPECT_LT(ms, kNoHangMs);
    std::printf("release during the flood: %.0f ms\n", ms);
}

// A server that reads slowly and a sender held up while the game plays 3000
// frames: the sender skips to the latest frame instead of queueing every
// one, and the last arrives.
TEST(OpenRgbSlowPeer, FramesAreCoalescedAndTheLastArrives) {
    const bytes good = recorded_block();
    std::mutex lock;
    bytes last;
    int frames_seen = 0;
    peer_and_runtime run(
        [&](peer_conn& c, int) {
            if (!start_with_one_device(c, good)) return;
            bytes leds;
            while (c.until(1050, &leds)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                std::lock_guard<std::mutex> guard(lock);
                last = leds;
                ++frames_seen;
            }
        },
        nullptr, hooked_runtime_path());
    runtime_api& api = run.api;
    const auto freeze = run.library.get<freeze_fn>("LFXB_FreezeSender");
    ASSERT_TRUE(api.complete() && freeze);
    ASSERT_EQ(api.Initialize(), 0u);
    // Held before it takes a frame, the sender has sent at most the frames
    // it took before; what it sends after comes from the 3000 the game
    // plays meanwhile, however fast or slow each side runs.
    freeze(kTakeFrame);
    ASSERT_NO_FATAL_FAILURE(play_numbered_frames(api, 1));
    ASSERT_TRUE(eventually([&] { return freeze(kTakeFrame) == kTakeFrame; }, std::chrono::seconds(5)));
    int seen_before = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        seen_before = frames_seen;
    }
    constexpr int kFrames = 3000;
    ASSERT_NO_FATAL_FAILURE(play_numbered_frames(api, kFrames));
    freeze(0);
    const uint8_t final_blue = kFrames & 0xFF, final_green = (kFrames >> 8) & 0xFF;
    EXPECT_TRUE(eventually(
        [&] {
            std::lock_guard<std::mutex> guard(lock);
            return last.size() == 70 && last[6] == 0 && last[7] == final_green && last[8] == final_blue;
        },
        std::chrono::seconds(3)));
    std::lock_guard<std::mutex> guard(lock);
    // The frame taken at the freeze may still be on its way: two at most.
    EXPECT_LE(frames_seen - seen_before, 2) << "frames were queued, not coalesced";
    std::printf("%d game frames, %d sent after the hold\n", kFrames, frames_seen - seen_before);
    EXPECT_EQ(api.Release(), 0u);
}

// A server with no devices: status 3, and the session stays open for release.
TEST(OpenRgbSlowPeer, NoDevicesIsItsOwnStatus) {
    peer_and_runtime run([](peer_conn& c, int) {
        if (!c.until(0)) return;
        c.send(packet(0, 40, u32(5)));
        c.send(packet(0, 0, u32(0)));
        c.until(0xFFFFFFFF);  // until the runtime goes
    });
    runtime_api& api = run.api;
    EXPECT_EQ(api.Initialize(), 3u);
    uint32_t devices = 9;
    EXPECT_EQ(api.GetNumDevices(&devices), 3u);
    EXPECT_EQ(devices, 0u);
    EXPECT_EQ(api.Light(0x07FFFFFF, 0xFFFFFFFF), 0u);
    EXPECT_EQ(api.Update(), 0u);
    EXPECT_EQ(api.Release(), 0u);
}

// One light changed writes only its LEDs, in the smallest of the colour
// writes (the device or a zone up to its last changed LED, or single LEDs);
// every write is exactly formed; the LEDs end as full writes would leave them.
TEST(OpenRgbStripPeer, OnlyWhatChangedIsWrittenAndEveryWriteIsExact) {
    strip_peer state{{"Strip"}, {{100, 4, 1}}};
    fake_server peer([&](peer_conn& c, int) { state.serve(c); });
    const raise_on_exit stop{&state.quit};
    runtime_with_settings runtime("server = 127.0.0.1:" + std::to_string(peer.port()) +
                                  "\n[placement]\nStrip / Z0 = front upper left\nStrip / Z1 = front upper centre\n"
                                  "Strip / Z2 = front upper right\n");
    runtime_api& api = *runtime.api;
    ASSERT_EQ(api.Initialize(), 0u);
    // The devices are dark until the game's first frame: that whole write first.
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard<std::mutex> guard(state.lock);
            return state.write_ids.size() == 1;
        },
        std::chrono::seconds(3)));
    struct step {
        const char* what;
        uint32_t mask, word;
        uint32_t write;  // the one write expected
        size_t bytes;    // its size, header included
    };
    const step steps[] = {
        {"every light", 0x1C0, 0xFF010203, 1050, 16 + 6 + 4 * 105},
        {"the 1-LED zone", 1u << 8, 0xFF0000FF, 1052, 16 + 8},
        {"the 4-LED zone", 1u << 7, 0xFFFF0000, 1051, 16 + 10 + 4 * 4},
        {"the 100-LED zone, the device's first LEDs", 1u << 6, 0xFF00FF00, 1050, 16 + 6 + 4 * 100},
        {"every light again", 0x1C0, 0xFFFFFFFF, 1050, 16 + 6 + 4 * 105},
    };
    std::vector<uint32_t> want(105);
    for (const auto& st : steps) {
        SCOPED_TRACE(st.what);
        size_t before = 0, bytes_before = 0;
        {
            std::lock_guard<std::mutex> guard(state.lock);
            before = state.write_ids.size();
            bytes_before = state.write_bytes;
        }
        ASSERT_EQ(api.Light(st.mask, st.word), 0u);
        ASSERT_EQ(api.Update(), 0u);
        const uint32_t rgb = (st.word >> 16 & 0xFF) | (st.word & 0xFF00) | (st.word & 0xFF) << 16;
        for (size_t led = 0; led < want.size(); ++led) {
            const uint32_t bit = led < 100 ? 6 : led < 104 ? 7 : 8;
            if (st.mask & (1u << bit)) want[led] = rgb;
        }
        ASSERT_TRUE(eventually(
            [&] {
                std::lock_guard<std::mutex> guard(state.lock);
                return state.leds[0] == want;
            },
            std::chrono::seconds(3)));
        std::lock_guard<std::mutex> guard(state.lock);
        ASSERT_EQ(state.write_ids.size(), before + 1);
        EXPECT_EQ(state.write_ids.back(), st.write);
        EXPECT_EQ(state.write_bytes - bytes_before, st.bytes);
        EXPECT_FALSE(state.malformed);
    }
    EXPECT_EQ(api.Release(), 0u);
}

// Packets nobody asked for, known or not, small or past every cap, before
// the first reply and mid-game: skipped by their size, never a fault.
TEST(OpenRgbStripPeer, PacketsNobodyAskedForAreSkippedBySize) {
    const bytes name = {'P', 'r', 'o', 'f', 'i', 'l', 'e', 0};
    bytes unasked = packet(0, 157, name);
    for (const bytes& more : {packet(0, 159, {}), packet(7, 1150, bytes(40, 1)), packet(0, 9999, bytes(3u << 20, 0)),
                              packet(0, 160, {6, 0, 0, 0, 0, 0})})
        unasked.insert(unasked.end(), more.begin(), more.end());
    strip_peer state{{"Strip"}, {{10}}};
    std::atomic<bool> send_more{false};
    state.between = [&](peer_conn& c) {
        if (send_more.exchange(false)) c.send(unasked);
    };
    peer_and_runtime run(
        [&](peer_conn& c, int) {
            c.send(unasked);
            state.serve(c);
        },
        &state.quit);
    runtime_api& api = run.api;
    ASSERT_EQ(api.Initialize(), 0u);
    for (uint32_t word : {0xFF102030u, 0xFF405060u}) {
        send_more = true;
        ASSERT_TRUE(eventually([&] { return !send_more; }, std::chrono::seconds(2)));
        ASSERT_EQ(api.Light(0x07FFFFFF, word), 0u);
        ASSERT_EQ(api.Update(), 0u);
        const uint32_t rgb = (word >> 16 & 0xFF) | (word & 0xFF00) | (word & 0xFF) << 16;
        EXPECT_TRUE(eventually([&] { return state.shows(0, rgb); }, std::chrono::seconds(3)));
    }
    EXPECT_EQ(run.peer.connections(), 1) << "an unasked packet was taken for a fault";
    EXPECT_EQ(api.Release(), 0u);
}

// A thousand device-list notices a second: the devices are read again now
// and then, and between those reads the game's colours keep flowing.
TEST(OpenRgbStripPeer, NoticeStormDoesNotStarveTheColours) {
    strip_peer state{{"Strip"}, {{10}}};
    state.between = [](peer_conn& c) { c.send(packet(0, 100, {})); };
    peer_and_runtime run(state);
    runtime_api& api = run.api;
    ASSERT_EQ(api.Initialize(), 0u);
    constexpr int kFrames = 60;
    ASSERT_NO_FATAL_FAILURE(play_numbered_frames(api, kFrames, std::chrono::milliseconds(16)));  // a 60 Hz game
    EXPECT_TRUE(eventually([&] { return state.shows(0, uint32_t{kFrames} << 16); }, std::chrono::seconds(3)));
    std::lock_guard<std::mutex> guard(state.lock);
    EXPECT_GE(state.write_ids.size(), size_t{kFrames / 3}) << "colour writes starved by the re-reads";
    EXPECT_GT(state.count_reads, 1) << "the notices were never followed";
    std::printf("%d frames, %zu colour writes, %d reads of the devices\n", kFrames, state.write_ids.size(),
                state.count_reads);
    EXPECT_EQ(api.Release(), 0u);
}

// A hundred devices renamed at every rescan: the gone ones give their
// slots up, the model stays within its cap, and every present one is lit.
TEST(OpenRgbStripPeer, DevicesRenamedAtEveryRescanDoNotFillTheModel) {
    constexpr int kDevices = 100, kRenames = 3;
    strip_peer state{{}, {}};
    int renames = 0;
    const auto name_all = [&](strip_peer& st) {
        st.names.clear();
        st.zones.assign(kDevices, {3});
        for (int d = 0; d < kDevices; ++d)
            st.names.push_back("Dev " + std::to_string(100 + d) + " round " + std::to_string(renames));
    };
    name_all(state);
    state.on_count = [&](strip_peer& st) {
        if (st.count_reads > 1 && renames < kRenames) {
            ++renames;
            name_all(st);
        }
    };
    auto last_notice = std::chrono::steady_clock::now();
    state.between = [&](peer_conn& c) {
        if (renames >= kRenames || std::chrono::steady_clock::now() - last_notice < std::chrono::milliseconds(50))
            return;
        last_notice = std::chrono::steady_clock::now();
        c.send(packet(0, 100, {}));
    };
    peer_and_runtime run(state);
    runtime_api& api = run.api;
    ASSERT_EQ(api.Initialize(), 0u);
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard<std::mutex> guard(state.lock);
            return renames == kRenames;
        },
        std::chrono::seconds(20)));
    // The game plays on: a device new in a slot is dark until the game's next frame.
    EXPECT_TRUE(eventually(
        [&] {
            api.Light(0x07FFFFFF, 0xFF0000FF);
            api.Update();
            for (int d = 0; d < kDevices; ++d)
                if (!state.shows(size_t(d), 0xFF0000)) return false;
            return true;
        },
        std::chrono::seconds(5)));
    uint32_t devices = 0;
    ASSERT_EQ(api.GetNumDevices(&devices), 0u);
    EXPECT_LE(devices, 128u);
    EXPECT_EQ(api.Release(), 0u);
}

// A zone resized on the server, which tells nobody: grown, its new LEDs
// get the game's colours; shrunk, the writes fit it again.
TEST(OpenRgbStripPeer, ZoneResizedUnannouncedIsFollowed) {
    strip_peer state{{"Strip"}, {{10}}};
    peer_and_runtime run(state);
    runtime_api& api = run.api;
    ASSERT_EQ(api.Initialize(), 0u);
    for (uint16_t size : {uint16_t{20}, uint16_t{5}}) {
        SCOPED_TRACE(size);
        {
            std::lock_guard<std::mutex> guard(state.lock);
            state.zones = {{size}};
            state.resize_leds();
        }
        ASSERT_EQ(api.Light(0x07FFFFFF, 0xFF000000u | size), 0u);
        ASSERT_EQ(api.Update(), 0u);
        EXPECT_TRUE(eventually([&] { return state.shows(0, uint32_t{size} << 16); }, std::chrono::seconds(10)));
    }
    EXPECT_EQ(api.Release(), 0u);
    std::lock_guard<std::mutex> guard(state.lock);
    EXPECT_FALSE(state.malformed);
    EXPECT_EQ(run.peer.connections(), 1);
}

// LFX_Initialize on a thread with a small stack: nothing large lives there.
TEST(OpenRgbStripPeer, StartOnASmallStack) {
    strip_peer state{{"Strip"}, {{10}}};
    peer_and_runtime run(state);
    runtime_api& api = run.api;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
    struct call {
        runtime_api* api;
        uint32_t status;
    } started{&api, 9};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      auto* c = static_cast<call*>(argument);
                      c->status = c->api->Initialize();
                      return nullptr;
                  },
                  &started),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(started.status, 0u);
    EXPECT_EQ(api.Release(), 0u);
}

// Peers that stop reading, or read slowly, what the runtime has to write:
// its start (mode writes of 20 devices, 262 KB each) and its release (colour
// writes of 65,535 LEDs pending) still end within their budgets.
TEST(OpenRgbStripPeer, StartAndReleaseAreBoundedWhateverThePeerReads) {
    struct reader_case {
        const char* what;
        int read_every_ms;  // 0: never again
    };
    for (const reader_case& rc : {reader_case{"a peer that stops reading", 0}, reader_case{"a slow reader", 30}}) {
        SCOPED_TRACE(rc.what);
        std::atomic<bool> started{false}, quit_start{false}, quit_play{false};
        const auto drain = [&](peer_conn& c, const std::atomic<bool>& quit) {
            while (!quit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(rc.read_every_ms > 0 ? rc.read_every_ms : 5));
                uint8_t sink[4096];
                if (rc.read_every_ms > 0 && recv(c.fd, sink, sizeof sink, MSG_DONTWAIT) == 0) return;
            }
        };
        // Start: 20 devices whose per-LED mode is inactive and 262 KB long.
        const bytes heavy = strip_block("Heavy", {1}, true, 65535);
        fake_server start_peer([&](peer_conn& c, int n) {
            small_window(c);
            if (n > 1 || !c.until(0)) return;
            c.send(packet(0, 40, u32(4)));
            c.send(packet(0, 0, u32(20)));
            for (uint32_t d = 0; d < 20; ++d)
                if (!c.until(1) || !c.send(packet(d, 1, heavy))) return;
            drain(c, quit_start);
        });
        const raise_on_exit stop_start{&quit_start};
        {
            const lfxb_test::env_var server("LFX_OPENRGB_SERVER", loopback(start_peer.port()));
            lfxb_test::library library(runtime_path());
            runtime_api api(library);
            uint32_t status = 9;
            const double ms = elapsed_ms([&] { status = api.Initialize(); });
            EXPECT_TRUE(status == 0 || status == 1) << status;
            EXPECT_LT(ms, kNoHangMs);
            std::printf("%s: LFX_Initialize %u after %.0f ms\n", rc.what, status, ms);
            if (status == 0) {
                EXPECT_EQ(api.Release(), 0u);
            }
        }
        quit_start = true;
        // Release: a strip of 65,535 LEDs whose colours change on every frame.
        fake_server play_peer([&](peer_conn& c, int n) {
            small_window(c);
            if (n > 1 || !start_with_one_device(c, strip_block("Long", {65535}))) return;
            started = true;
            drain(c, quit_play);
        });
        const raise_on_exit stop_play{&quit_play};
        const lfxb_test::env_var server("LFX_OPENRGB_SERVER", loopback(play_peer.port()));
        lfxb_test::library library(runtime_path());
        runtime_api api(library);
        ASSERT_EQ(api.Initialize(), 0u);
        ASSERT_TRUE(eventually([&] { return started.load(); }, std::chrono::seconds(2)));
        for (int frame = 0; frame < 200; ++frame) {
            api.Light(0x07FFFFFF, 0xFF000000u | static_cast<uint32_t>(frame));
            api.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        uint32_t status = 9;
        const double ms = elapsed_ms([&] { status = api.Release(); });
        EXPECT_EQ(status, 0u);
        EXPECT_LT(ms, kNoHangMs);
        std::printf("%s: LFX_Release after %.0f ms\n", rc.what, ms);
    }
}

}  // namespace
}  // namespace lfxb_test
