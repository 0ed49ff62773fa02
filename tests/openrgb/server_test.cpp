// The test server's answers to the cases measured on the real servers: odd
// writes, framing faults, negotiation, resizes, custom mode, rescans, and the
// program's own options and signals. Every check goes over a real socket to
// the built program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "sdk_wire.h"
#include "test_server.h"

using lfxb_test::Bytes;
using lfxb_test::DecodedDevice;
using lfxb_test::OpenRgbTestServer;
using lfxb_test::Packet;
using lfxb_test::SdkSocket;

namespace {

// Folder of the captures, set by the build; the expected block sizes are read from its
// devices.json.
const std::string kCaptures = LFXB_OPENRGB_CAPTURES;

// Assembles payloads by chaining: each call appends to `b` and returns the builder, and the
// finished bytes are taken from `b` at the end. It shares no code with the server's Writer, so an
// encoding mistake on one side is not cancelled out by the same mistake on the other.
struct Build {
    Bytes b;
    Build& u16(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    // Low half first, which makes the value little-endian: 0x00C0B0A0 becomes A0 B0 C0 00.
    Build& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Build& str(const std::string& s) {
        u16(static_cast<uint32_t>(s.size() + 1));
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return *this;
    }
    Build& raw(const Bytes& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

// Holds for the two personalities the parameterised tests run with; the name "head" would get 5
// here, so the head tests pass their protocol explicitly.
uint32_t max_protocol(const std::string& personality) { return personality == "0.9" ? 4 : 5; }
// Differs for each LED and is not zero, so a written LED can be told from a dark one and a shifted
// write from a correct one.
uint32_t colour(uint32_t i) { return 0x00C0B0A0 + i; }

// UPDATELEDS / UPDATEZONELEDS payloads; `size_error` is added to the inner size.
Bytes leds_payload(uint32_t n, int size_error = 0) {
    Build b;
    // The inner size counts itself (4), the count (2) and 4 bytes a colour: 4 colours give 22. A
    // size_error of 1 makes the field disagree with the real length, while the packet header stays
    // right.
    b.u32(static_cast<uint32_t>(6 + 4 * n + size_error)).u16(n);
    for (uint32_t i = 0; i < n; ++i) b.u32(colour(i));
    return b.b;
}
Bytes zone_payload(uint32_t zone, uint32_t n, int size_error = 0) {
    Build b;
    // Four bytes more than UPDATELEDS for the zone index: 7 colours give 38, and a size_error of
    // -1 declares 37.
    b.u32(static_cast<uint32_t>(10 + 4 * n + size_error)).u32(zone).u16(n);
    for (uint32_t i = 0; i < n; ++i) b.u32(colour(i));
    return b.b;
}
// UPDATEMODE / SAVEMODE in the protocol 3+ layout with telling field values.
Bytes mode_payload(int32_t index, int size_error = 0) {
    Build m;
    m.str("Renamed").u32(0).u32(0x20);
    // Each field gets its own number, so a reader that uses the wrong layout shows which field it
    // took. In this layout the seventh is the speed; without the three brightness fields of
    // protocol 3 and up, the colour mode is read from that place and comes out as 7.
    for (uint32_t v = 1; v <= 9; ++v) m.u32(v);  // speed min..direction
    m.u32(1).u16(0);                             // per-LED colours, none of its own
    Build b;
    // The 8 stands for the size field itself and the mode index before the mode block.
    b.u32(static_cast<uint32_t>(8 + m.b.size() + size_error)).u32(static_cast<uint32_t>(index)).raw(m.b);
    return b.b;
}

// Reads one controller over the given connection and decodes it in the layout of `version`. A
// missing reply, or one for another packet or device, gives a default-constructed result, so
// callers test `ok` or compare the contents. Used on the connection that has just written, it also
// shows that write, since the server takes a connection's packets in order.
DecodedDevice read_device(SdkSocket& s, uint32_t index, uint32_t version) {
    Packet p;
    if (!s.request(index, 1, lfxb_test::le32(version), p) || p.id != 1 || p.device != index) return {};
    return lfxb_test::decode_controller_block(p.payload, version);
}

// Sends nothing itself: it checks that the next packet to arrive is a count reply of five devices.
// A wrong packet in front of it makes the result false.
bool answers_count(SdkSocket& s, int timeout_ms = 300) {
    Packet p;
    return s.receive(p, timeout_ms) && p.id == 0 && p.payload == lfxb_test::le32(5);
}

// Starts a new server for each test and each personality, on a port the server chooses. Tests that
// restart it pass port_ again, so the port stays valid for client().
class Personality : public testing::TestWithParam<std::string> {
   protected:
    void SetUp() override {
        port_ = server_.start(GetParam());
        ASSERT_NE(port_, 0) << server_.error();
    }
    // A connection that has negotiated the server's maximum, as clients do.
    std::unique_ptr<SdkSocket> client(bool negotiate = true) {
        // Without negotiation the server has no version on record for the connection and reads
        // writes in the protocol 0 layout, which one of the odd writes relies on.
        auto s = std::make_unique<SdkSocket>(port_);
        Packet version;
        if (negotiate) {
            EXPECT_TRUE(s->request(0, 40, lfxb_test::le32(max_protocol(GetParam())), version));
        }
        return s;
    }
    OpenRgbTestServer server_;
    uint16_t port_ = 0;
};

// Googletest allows only letters, digits and underscores in test names, so the dots of the
// versions have to go.
std::string personality_name(const testing::TestParamInfo<std::string>& p) {
    return p.param == "0.9" ? "v0_9" : "v1_0rc3";
}

// Asks with versions below, at and above the maximum and with payloads of 0, 2 and 8 bytes. The
// answer must be the same bytes each time, and its device field is 0 although the request carried
// 7.
TEST_P(Personality, ProtocolVersionIsAlwaysAnsweredWithTheServersMaximum) {
    auto s = client(false);
    const Bytes expected = lfxb_test::packet_bytes(0, 40, lfxb_test::le32(max_protocol(GetParam())));
    for (const Bytes& asked : {lfxb_test::le32(5), lfxb_test::le32(4), lfxb_test::le32(3), lfxb_test::le32(0),
                               lfxb_test::le32(99), Bytes{}, Bytes{5, 0}, Bytes{5, 0, 0, 0, 0, 0, 0, 0}}) {
        Packet reply;
        ASSERT_TRUE(s->request(7, 40, asked, reply)) << asked.size() << " bytes";
        EXPECT_EQ(reply.raw, expected) << asked.size() << " bytes";
    }
}

// Checks the size of the controller block against the captured sizes. A request payload that is
// not exactly four bytes gets the protocol 0 layout, even if its first bytes spell 3, and a
// version above the maximum gets the maximum's layout.
TEST_P(Personality, ControllerDataIsLaidOutByEachRequestsOwnPayload) {
    std::ifstream in(kCaptures + "/devices.json");
    const nlohmann::json sizes =
        nlohmann::json::parse(in).at("versions").at(GetParam()).at("devices").at(4).at("wire_bytes");
    const size_t p0 = sizes.at("p0"), p3 = sizes.at("p3");
    // Builds the key of the server's highest layout: "p4" for 0.9 and "p5" for 1.0rc3.
    const size_t top = sizes.at("p" + std::to_string(max_protocol(GetParam())));
    const struct {
        Bytes payload;
        size_t size;
    } cases[] = {{{}, p0},
                 {{3, 0}, p0},
                 {{3, 0, 0, 0, 0, 0, 0, 0}, p0},
                 {lfxb_test::le32(3), p3},
                 {lfxb_test::le32(6), top},
                 {lfxb_test::le32(99), top}};
    auto s = client();  // negotiated the maximum: the request still decides
    for (const auto& c : cases) {
        Packet reply;
        ASSERT_TRUE(s->request(4, 1, c.payload, reply));
        EXPECT_EQ(reply.device, 4u);
        EXPECT_EQ(reply.payload.size(), c.size) << c.payload.size() << "-byte request";
    }
    // An index out of range gets no answer and leaves the connection usable;
    // the count's reply carries index 0 whatever the request said.
    for (uint32_t index : {5u, 100u, 0xFFFFFFFFu}) ASSERT_TRUE(s->send(index, 1, lfxb_test::le32(3)));
    // Doubles as the proof of silence: had any of the three requests before it been answered, that
    // reply would arrive first and the comparison would fail.
    ASSERT_TRUE(s->send(7, 0));
    Packet count;
    ASSERT_TRUE(s->receive(count));
    EXPECT_EQ(count.raw, lfxb_test::packet_bytes(0, 0, lfxb_test::le32(5)));
    // Pipelined requests come back in order.
    Bytes burst;
    for (uint32_t i = 0; i < 5; ++i) {
        const Bytes one = lfxb_test::packet_bytes(i, 1, lfxb_test::le32(3));
        burst.insert(burst.end(), one.begin(), one.end());
    }
    const Bytes tail = lfxb_test::packet_bytes(0, 0, {});
    burst.insert(burst.end(), tail.begin(), tail.end());
    // All six requests go out in one send, so the server has later ones waiting while it answers
    // the first. Replies must still carry devices 0 to 4 and then the count.
    ASSERT_TRUE(s->send_raw(burst));
    for (uint32_t i = 0; i < 6; ++i) {
        Packet p;
        ASSERT_TRUE(s->receive(p));
        EXPECT_EQ(p.id, i < 5 ? 1u : 0u);
        EXPECT_EQ(p.device, i < 5 ? i : 0u);
    }
}

// What the real servers did with odd writes to device 4 (Logo: LED 0,
// ARGB Header: 1-8, Grid 2x4: 9-15; one mode, Direct, per-LED colours).
enum class Effect { kApplied, kIgnored, kClosed };
// The expected state of device 4 after a write. The defaults describe the device as loaded: 16
// dark LEDs and the mode Direct, so an empty State means that nothing changed.
struct State {
    std::vector<uint32_t> colors = std::vector<uint32_t>(16, 0);
    std::string mode = "Direct";
    uint32_t color_mode = 1;
};
// Expects n colours from LED `first` on and leaves the rest dark; first + n must stay within the
// 16 LEDs. UPDATEZONELEDS to zone 1 with 3 colours is with_colors(1, 3), as that zone starts at
// LED 1.
State with_colors(uint32_t first, uint32_t n, uint32_t colour_base = 0) {
    State s;
    for (uint32_t i = 0; i < n; ++i) s.colors[first + i] = colour(colour_base + i);
    return s;
}
State renamed(uint32_t color_mode = 1) {
    State s;
    s.mode = "Renamed";
    s.color_mode = color_mode;
    return s;
}

// Sends one write per row to a fresh server and compares the colours, mode name, colour mode and
// active mode with the row's expectation. Both personalities share the table; where they differ,
// the effect is worked out from the parameter.
TEST_P(Personality, OddWritesAreTreatedAsTheRealServersTreatThem) {
    const bool is09 = GetParam() == "0.9";
    // For writes whose length is wrong: 1.0rc3 drops the connection, while 0.9 has the effect
    // passed in.
    const auto closes = [&](Effect loose) { return is09 ? loose : Effect::kClosed; };
    State fourth_byte;
    fourth_byte.colors[5] = 0xEE030201;
    const struct {
        const char* what;
        uint32_t device, id;
        Bytes payload;
        Effect effect;
        State applied;
        bool negotiate = true;
    } cases[] = {
        {"UPDATELEDS with fewer colours than LEDs", 4, 1050, leds_payload(4), Effect::kApplied, with_colors(0, 4)},
        {"UPDATELEDS with a colour too many", 4, 1050, leds_payload(17), Effect::kIgnored, {}},
        {"UPDATELEDS whose inner size is wrong", 4, 1050, leds_payload(16, 1), closes(Effect::kApplied),
         with_colors(0, 16)},
        {"UPDATELEDS with an empty payload", 4, 1050, {}, Effect::kIgnored, {}},
        {"UPDATELEDS to device 99", 99, 1050, leds_payload(16), Effect::kIgnored, {}},
        {"UPDATEZONELEDS to zone 99", 4, 1051, zone_payload(99, 1), Effect::kIgnored, {}},
        {"UPDATEZONELEDS with fewer colours than the zone", 4, 1051, zone_payload(1, 3), Effect::kApplied,
         with_colors(1, 3)},
        {"UPDATEZONELEDS whose inner size is wrong", 4, 1051, zone_payload(2, 7, -1), closes(Effect::kApplied),
         with_colors(9, 7)},
        {"UPDATESINGLELED to LED 99", 4, 1052, Build().u32(99).u32(colour(0)).b, Effect::kIgnored, {}},
        {"UPDATESINGLELED with a 12-byte payload", 4, 1052, Build().u32(5).u32(colour(0)).u32(7).b,
         closes(Effect::kApplied), with_colors(5, 1)},
        {"UPDATESINGLELED keeps the fourth colour byte", 4, 1052, Build().u32(5).u32(0xEE030201).b, Effect::kApplied,
         fourth_byte},
        {"UPDATEMODE renames and activates", 4, 1101, mode_payload(0), Effect::kApplied, renamed()},
        {"UPDATEMODE whose inner size is wrong", 4, 1101, mode_payload(0, 1), closes(Effect::kApplied), renamed()},
        {"SAVEMODE whose inner size is wrong", 4, 1102, mode_payload(0, 1), is09 ? Effect::kApplied : Effect::kIgnored,
         renamed()},
        {"UPDATEMODE for mode 7 of 1", 4, 1101, mode_payload(7), Effect::kIgnored, {}},
        // Never negotiated: the 3+ layout is read as protocol 0's, so the
        // colour mode is taken from the speed field (7).
        {"UPDATEMODE without negotiation", 4, 1101, mode_payload(0), Effect::kApplied, renamed(7), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The device state lives in the server process, so without a restart the colours of one
        // row would show up in the next.
        ASSERT_TRUE(server_.start(GetParam(), {}, port_));  // fresh colours each time
        auto s = client(c.negotiate);
        ASSERT_TRUE(s->send(c.device, c.id, c.payload));
        if (c.effect == Effect::kClosed) {
            EXPECT_TRUE(s->closed_by_peer());
            continue;
        }
        // Read over the connection that wrote, and in the server's highest layout, whatever was
        // negotiated: the request's own payload decides the layout.
        const DecodedDevice d = read_device(*s, 4, max_protocol(GetParam()));
        ASSERT_TRUE(d.ok);
        // `applied` counts only for kApplied. The SAVEMODE row can therefore name a renamed mode
        // for both servers, although 1.0rc3 is expected to ignore that write.
        const State want = c.effect == Effect::kApplied ? c.applied : State{};
        EXPECT_EQ(d.colors, want.colors);
        EXPECT_EQ(d.mode_names.at(0), want.mode);
        EXPECT_EQ(d.mode_color_modes.at(0), want.color_mode);
        EXPECT_EQ(d.active_mode, 0);
    }
}

// Counts the count replies until nothing has come for 300 ms or the connection has ended; other
// packets are read and skipped. Each call on an open connection thus costs at least 300 ms.
int count_replies(SdkSocket& s) {
    int replies = 0;
    for (Packet p; s.receive(p, 300);) replies += p.id == 0;
    return replies;
}

// Puts junk in front of a count request and counts the replies. 0.9 searches for the magic and
// finds the next packet again, while 1.0rc3 takes whatever 16 bytes come as a header and so may
// answer a shifted one, answer a wrong magic, or wait for a huge payload.
TEST_P(Personality, FramingFaultsAreSurvivedAsTheRealServerSurvivesThem) {
    const bool is09 = GetParam() == "0.9";
    const Bytes count = lfxb_test::packet_bytes(0, 0, {});
    Bytes bad_magic = count;
    // Only the magic is spoiled; the rest still asks for the count. 1.0rc3 does not look at the
    // magic and answers this one too, hence two replies against one from 0.9.
    std::copy_n("XXXX", 4, bad_magic.begin());
    const struct {
        const char* what;
        Bytes before;  // sent ahead of a count request
        int replies_09, replies_10;
        int later_09 = 1;  // replies to a count sent afterwards
    } cases[] = {
        // 1.0rc3 reads the shifted bytes as a header that happens to ask for the count.
        {"two junk bytes", {'Z', 'Z'}, 1, 1},
        {"a count request with magic XXXX", bad_magic, 1, 2},
        {"a stray O just before the magic", {'O'}, 0, 1},  // 0.9 misses a magic that follows a wrong O
        {"sixteen junk bytes", Bytes(16, 0x5A), 1, 0},     // 1.0rc3: a header of size 0x5A5A5A5A
        {"an unknown id with a payload", lfxb_test::packet_bytes(0, 9999, Bytes(10, 1)), 1, 1},
        {"16 MiB on an unknown id", lfxb_test::packet_bytes(0, 9999, Bytes(16 << 20, 'O')), 1, 1},
        {"unknown ids without payloads",
         Build().raw(lfxb_test::packet_bytes(0, 2, {})).raw(lfxb_test::packet_bytes(0, 41, {})).b, 1, 1},
        {"PLUGIN_SPECIFIC without a payload", lfxb_test::packet_bytes(0, 201, {}), 1, 1},
        {"ADDSEGMENT without a payload", lfxb_test::packet_bytes(0, 1002, {}), 1, 1},
        {"a declared 1 MiB that never comes", Build().raw({'O', 'R', 'G', 'B'}).u32(0).u32(9999).u32(1 << 20).b, 0, 0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = client();
        // Junk and request are sent together, so the shift falls across both. After "ZZ", the 16
        // bytes 1.0rc3 takes are ZZOR, GB00, then id 0 and size 0: a count request. In the last
        // row the 16 bytes of the request disappear into the declared 1 MiB.
        ASSERT_TRUE(s->send_raw(Build().raw(c.before).raw(count).b));
        EXPECT_EQ(count_replies(*s), is09 ? c.replies_09 : c.replies_10);
        // Only 0.9 gets a second request: it searches for the next magic, whereas the framing of
        // 1.0rc3 stays shifted by the junk. In the 1 MiB row this request is swallowed as payload
        // as well, so later_09 is 0.
        if (is09) {
            ASSERT_TRUE(s->send_raw(count));  // 0.9 has found its feet again
            EXPECT_EQ(count_replies(*s), c.later_09);
        }
        auto other = client();
        ASSERT_TRUE(other->send_raw(count));
        EXPECT_TRUE(answers_count(*other, 2000)) << "other clients are unaffected";
    }
}

// Leaves one connection waiting for a payload and another in the middle of a header, and checks
// that a third is served meanwhile and that the split packet is still answered once its second
// half comes.
TEST_P(Personality, AHalfSentPacketHoldsOnlyItsOwnConnection) {
    auto stuck = client();
    // Declares a payload of 0xFFFFFFFF bytes and sends none of it, so the server must neither wait
    // for it on behalf of others nor fail on the size.
    ASSERT_TRUE(stuck->send_raw(Build().raw({'O', 'R', 'G', 'B'}).u32(0).u32(1050).u32(0xFFFFFFFF).b));
    auto split = client();
    const Bytes count = lfxb_test::packet_bytes(0, 0, {});
    ASSERT_TRUE(split->send_raw(Bytes(count.begin(), count.begin() + 8)));
    // Gives the server time to read the first 8 bytes, so that the header really arrives in two
    // parts and not joined in the socket buffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto other = client();
    ASSERT_TRUE(other->send_raw(count));
    EXPECT_TRUE(answers_count(*other, 2000));
    ASSERT_TRUE(split->send_raw(Bytes(count.begin() + 8, count.end())));
    EXPECT_TRUE(answers_count(*split, 2000));
    stuck.reset();
    { SdkSocket(port_).send_raw(Bytes(count.begin(), count.begin() + 8)); }  // gone mid-header
    ASSERT_TRUE(other->send_raw(count));
    EXPECT_TRUE(answers_count(*other, 2000));
}

// Works on device 2, whose zones hold 1, 10 and, in zone 2, up to 100 LEDs. RESIZEZONE has no
// reply, so each effect is seen by reading the device back over the same connection.
TEST_P(Personality, ResizeZoneClampsToTheZoneAndNamesTheNewLeds) {
    auto s = client();
    const uint32_t top = max_protocol(GetParam());
    const auto resize = [&](int32_t zone, int32_t size) {
        ASSERT_TRUE(s->send(2, 1000, Build().u32(zone).u32(size).b));
    };
    resize(2, 5);
    DecodedDevice d = read_device(*s, 2, top);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.led_names.size(), 16u);
    EXPECT_EQ(d.colors.size(), 16u);
    EXPECT_EQ(d.zones.at(2).leds_count, 5u);
    // The LEDs of zone 2 start at 11, after 1 + 10 of the zones before it, and their names count
    // from 0 within the zone.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(d.led_names[11 + i], "Linear LED " + std::to_string(i));
    if (top >= 5) {
        EXPECT_EQ(d.alt_names, 16u);
    }
    resize(2, 500);
    resize(1, 3);  // a fixed-size zone
    d = read_device(*s, 2, top);
    // A size of 500 is cut to the zone's maximum of 100 and the fixed zone keeps its 10, so the
    // device has 1 + 10 + 100 = 111 LEDs.
    EXPECT_EQ(d.zones.at(2).leds_count, 100u);
    EXPECT_EQ(d.zones.at(1).leds_count, 10u);
    EXPECT_EQ(d.colors.size(), 111u);
    EXPECT_EQ(s->updates, 0) << "no DEVICE_LIST_UPDATED after a resize";
}

// Writes colours, asks for a rescan and watches from a second connection. On 0.9 the packet is
// unknown, so nothing is announced and the colours stay; on 1.0rc3 the devices are rebuilt and the
// colours are gone.
TEST_P(Personality, RescanIsAnnouncedTo1_0rc3ClientsAndRebuildsTheDevices) {
    auto listener = client();
    auto writer = client();
    ASSERT_TRUE(writer->send(4, 1050, leds_payload(16)));
    ASSERT_TRUE(writer->send(0, 140));
    Packet p;
    if (GetParam() == "0.9") {
        EXPECT_FALSE(listener->receive(p, 300)) << "0.9 does not know id 140";
        EXPECT_EQ(read_device(*writer, 4, 4).colors, with_colors(0, 16).colors);
        return;
    }
    int updates = 0;
    while (listener->receive(p, 300)) updates += p.id == 100 && p.raw.size() == 16;
    // One announcement for the emptied list and two for each of the five devices: 1 + 2 * 5.
    EXPECT_EQ(updates, 11);
    // Comes before the check of writer->updates because this read takes in the announcements
    // waiting on that connection; they are counted on the way to the reply.
    const DecodedDevice d = read_device(*writer, 4, 5);
    EXPECT_EQ(writer->updates, 11) << "the rescanning client is told too";
    EXPECT_EQ(d.colors, State{}.colors) << "rebuilt devices start dark";
}

// Eight clients write to one device at the same time, each to its own LED, so a value that does
// not read back means that writes were lost, mixed up or taken out of order within a connection.
TEST_P(Personality, ClientsAreServedAtOnceEachInItsOwnOrder) {
    std::vector<std::thread> clients;
    std::atomic<int> wrong{0};
    for (uint32_t t = 0; t < 8; ++t) {
        clients.emplace_back([&, t] {
            SdkSocket s(port_);
            for (uint32_t i = 0; i < 40; ++i) {
                // Each client writes its own colour to LED t and reads it straight back.
                const uint32_t mine = 0x00010000 * t + i;
                // The value names the client and the round, for example 0x00030005 for client 3 in
                // round 5, so neither another client's value nor an older one of its own can pass
                // for it.
                Packet p;
                if (!s.send(4, 1052, Build().u32(t).u32(mine).b) || !s.request(4, 1, lfxb_test::le32(3), p) ||
                    lfxb_test::decode_controller_block(p.payload, 3).colors.at(t) != mine)
                    ++wrong;
            }
        });
    }
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(wrong, 0);
}

// Sends 100 connections' worth of 40 packets with correct headers and random contents. The answers
// are not judged; what counts is that a new client is still answered and that the process ends
// with status 0.
TEST_P(Personality, RandomPacketsOfEveryKnownIdLeaveTheServerStanding) {
    // Well-framed headers, hostile payloads: what a confused client sends.
    const uint32_t ids[] = {0,    1,    40,   50,   140,  150,  151,  200,  201,
                            1000, 1001, 1002, 1050, 1051, 1052, 1100, 1101, 1102};
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int connection = 0; connection < 100; ++connection) {
        SdkSocket s(port_);
        Bytes all;
        for (int i = 0; i < 40; ++i) {
            // Up to 47 bytes, a quarter of them 0xFF and the rest 0 to 7: small values hit real
            // indexes and counts, and runs of 0xFF make very large ones. Half of the payloads of 4
            // bytes or more also get a correct inner size, without which most writes would be
            // turned away before their contents are read.
            Bytes payload(random() % 48);
            for (uint8_t& b : payload) b = static_cast<uint8_t>(random() % 4 == 0 ? 0xFF : random() % 8);
            if (payload.size() >= 4 && random() % 2 == 0)
                std::copy_n(lfxb_test::le32(payload.size()).begin(), 4, payload.begin());
            // Wraps the payload in a packet and swaps the result back into `payload`, which from
            // here on holds the whole packet. Devices 0 to 5 include one past the end of the list.
            Build().raw(lfxb_test::packet_bytes(random() % 6, ids[random() % std::size(ids)], payload)).b.swap(payload);
            all.insert(all.end(), payload.begin(), payload.end());
        }
        // The profile list, not among the random ids, marks the end of the
        // batch; 1.0rc3 may have dropped the connection before it.
        s.send_raw(Build().raw(all).raw(lfxb_test::packet_bytes(0, 150, {})).b);
        for (Packet p; s.receive(p, 5000) && p.id != 150;) {
        }
    }
    SdkSocket fresh(port_);
    ASSERT_TRUE(fresh.send(0, 0));
    Packet count;
    EXPECT_TRUE(fresh.receive(count, 5000));
    EXPECT_EQ(server_.stop(), 0) << "exited cleanly, no sanitizer report";
}

// With 300 ms for five devices one appears about every 60 ms, so a client that connects as soon as
// the port is open should find the list incomplete and see it grow.
TEST_P(Personality, StartupWindowShowsTheDevicesArrivingOneByOne) {
    ASSERT_TRUE(server_.start(GetParam(), {"--startup-ms", "300"}));
    SdkSocket s(server_.port());
    uint32_t count = 0, previous = 0;
    Packet p;
    ASSERT_TRUE(s.request(0, 0, {}, p));
    // The first byte of a little-endian count, which is enough for numbers below 256.
    const uint32_t first = p.payload.at(0);
    EXPECT_LT(first, 5u) << "a client that comes early sees fewer devices";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 10 ms until all five are there. The deadline ends the loop if devices stop
    // coming; the comparison after it then fails instead of the test hanging.
    while (count < 5 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(s.request(0, 0, {}, p));
        count = p.payload.at(0);
        EXPECT_GE(count, previous);
        previous = count;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(count, 5u);
    for (Packet more; s.receive(more, 200);) s.updates += more.id == 100;
    // Devices that arrived before the client connected were announced without it. If the first
    // count was 1, four arrivals remain and at least 8 announcements are due. More may come, since
    // the count and its second announcement are not one step.
    EXPECT_GE(s.updates, static_cast<int>(2 * (5 - first))) << "each arrival is announced twice";
}

// Reads the same device from a plain server and from one with random LED values, sets the value
// bytes to zero in the second block and expects the two to be equal. Any other byte the option
// touched would show up.
TEST_P(Personality, RandomLedValuesChangeNothingElse) {
    const uint32_t top = max_protocol(GetParam());
    SdkSocket plain(port_);
    Packet want;
    ASSERT_TRUE(plain.request(0, 1, lfxb_test::le32(top), want));
    OpenRgbTestServer noisy;
    const uint16_t port = noisy.start(GetParam(), {"--random-led-values"});
    ASSERT_NE(port, 0) << noisy.error();
    SdkSocket s(port);
    Packet got;
    ASSERT_TRUE(s.request(0, 1, lfxb_test::le32(top), got));
    ASSERT_EQ(got.payload.size(), want.payload.size());
    const DecodedDevice d = lfxb_test::decode_controller_block(got.payload, top);
    ASSERT_TRUE(d.ok);
    bool any = false;
    // Each offset points at a 4-byte LED value within the raw block. Its bytes are first noted as
    // non-zero, which proves that the option did something, and then cleared for the comparison.
    for (size_t at : d.led_value_offsets) {
        for (size_t i = at; i < at + 4; ++i) {
            any = any || got.payload[i] != 0;
            got.payload[i] = 0;
        }
    }
    EXPECT_TRUE(any);
    EXPECT_EQ(got.payload, want.payload);
}

// Runs each Personality test once per server. The head has its own HeadServer tests, since its
// IDs, ACKs and mode rules do not fit the expectations above.
INSTANTIATE_TEST_SUITE_P(Personalities, Personality, testing::Values("0.9", "1.0rc3"), personality_name);

// A test's own folder under the temp folder, removed with everything in it.
struct TempFolder {
    // mkdtemp replaces the X's in the pattern and creates the folder. If it fails, path stays
    // empty and the destructor removes nothing.
    TempFolder() {
        std::string pattern = testing::TempDir() + "ortest-server-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path = pattern + "/";
    }
    // The overload with an error code does not throw, which matters in a destructor: a file that
    // cannot be removed does not end the test program.
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// One device of two LEDs in a zone that may hold 1 to 8.
std::string write_devices(const TempFolder& folder, const std::string& name,
                          const std::vector<std::pair<std::string, int>>& modes, uint32_t zone_flags = 0) {
    nlohmann::json list = nlohmann::json::array();
    // Modes are listed in the order given, so a position in the vector is the index that
    // active_mode reports.
    for (const auto& [mode, color_mode] : modes) list.push_back({{"name", mode}, {"color_mode", color_mode}});
    const nlohmann::json devices = {
        {"devices",
         {{{"name", "Modes"},
           {"modes", list},
           {"zones", {{{"name", "Strip"}, {"leds_min", 1}, {"leds_max", 8}, {"leds_count", 2}, {"flags", zone_flags}}}},
           {"led_names", {"a", "b"}}}}}};
    const std::string path = folder.path + name + ".json";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before a server is told to read it. The same name used again in one folder replaces the
    // earlier file.
    std::ofstream(path) << devices.dump();
    return path;
}

// Each row is a device with other modes and the index that SETCUSTOMMODE must activate. Names are
// tried in the order Direct, Custom, Static, whatever their place in the list. The fourth row
// shows that the first name found decides: Direct takes no colours there, so Static is not tried
// and mode 0 stays active.
TEST(OpenRgbTestServer, SetCustomModePicksDirectElseCustomElseStaticIfItTakesColours) {
    const struct {
        std::vector<std::pair<std::string, int>> modes;  // name, colour mode
        int32_t active;
    } cases[] = {
        {{{"Rainbow", 0}, {"Static", 2}, {"Custom", 1}, {"Direct", 1}}, 3},
        {{{"Rainbow", 0}, {"Static", 2}, {"Custom", 1}}, 2},
        {{{"Rainbow", 0}, {"Static", 2}}, 1},
        {{{"Rainbow", 0}, {"Direct", 0}, {"Static", 2}}, 0},  // Direct without colours: nothing changes
        {{{"Rainbow", 0}, {"Static", 3}}, 0},
        {{{"Rainbow", 0}}, 0},
    };
    // Declared outside the loop, so the folder outlives each server that is started with a file
    // from it.
    TempFolder folder;
    for (const auto& c : cases) {
        std::string modes;
        for (const auto& [name, color_mode] : c.modes) modes += name + "/" + std::to_string(color_mode) + " ";
        SCOPED_TRACE(modes);
        OpenRgbTestServer server;
        const uint16_t port = server.start("1.0rc3", {"--devices", write_devices(folder, "modes", c.modes)});
        ASSERT_NE(port, 0) << server.error();
        SdkSocket s(port);
        ASSERT_TRUE(s.send(0, 1100));
        // SETCUSTOMMODE has no reply here; reading on the same connection makes sure it has been
        // handled.
        const DecodedDevice d = read_device(s, 0, 5);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.active_mode, c.active);
    }
}

// The zone has flag 1, holds 1 to 8 LEDs and has 2 now. Below protocol 5 it must be described as
// minimum, maximum and count 1, and at 5 with its real numbers.
TEST(OpenRgbTestServer, AZoneResizableForEffectsOnlyLooksFixedAtOneLedBelowProtocol5) {
    TempFolder folder;
    OpenRgbTestServer server;
    const uint16_t port = server.start("1.0rc3", {"--devices", write_devices(folder, "effects", {{"Direct", 1}}, 1)});
    ASSERT_NE(port, 0) << server.error();
    SdkSocket s(port);
    for (uint32_t version : {0u, 3u, 4u, 5u}) {
        const DecodedDevice d = read_device(s, 0, version);
        ASSERT_TRUE(d.ok) << version;
        const lfxb_test::DecodedZone& z = d.zones.at(0);
        const std::vector<uint32_t> want =
            version < 5 ? std::vector<uint32_t>{1, 1, 1} : std::vector<uint32_t>{1, 8, 2};
        EXPECT_EQ((std::vector<uint32_t>{z.leds_min, z.leds_max, z.leds_count}), want) << version;
        // Only the zone's description changes: the device still lists both of its colours, so
        // below 5 the zone counts do not add up to the number of LEDs.
        EXPECT_EQ(d.colors.size(), 2u);
    }
}

// Expects silence on packet 40 and the protocol 0 block whatever version is asked for, and that
// packets from later protocols change nothing.
TEST(OpenRgbTestServer, Protocol0ServerKnowsOnlyTheOldestPackets) {
    OpenRgbTestServer server;
    const uint16_t port = server.start("protocol0");
    ASSERT_NE(port, 0) << server.error();
    SdkSocket s(port);
    Packet p;
    EXPECT_FALSE(s.request(0, 40, lfxb_test::le32(5), p, 500)) << "a client must time out and assume 0";
    ASSERT_TRUE(s.request(4, 1, lfxb_test::le32(4), p));
    EXPECT_EQ(p.payload.size(), 840u) << "the protocol 0 layout whatever was asked";
    ASSERT_TRUE(s.send(4, 1102, mode_payload(0)));  // SAVEMODE came with 3
    ASSERT_TRUE(s.send(0, 150));                    // and the profile list with 2
    // The mode sent with SAVEMODE was called "Renamed", so finding "Direct" shows that the packet
    // was dropped. Reading at version 0 matches the only layout this server has.
    const DecodedDevice d = read_device(s, 4, 0);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.mode_names.at(0), "Direct");
}

// Even a rescan, which would otherwise be announced to every client, sends nothing. The connection
// must nevertheless stay open, which separates a silent server from one that has gone.
TEST(OpenRgbTestServer, SilentServerAcceptsAndReadsButNeverAnswers) {
    OpenRgbTestServer server;
    const uint16_t port = server.start("1.0rc3", {"--silent"});
    ASSERT_NE(port, 0) << server.error();
    SdkSocket s(port);
    Packet p;
    EXPECT_FALSE(s.request(0, 40, lfxb_test::le32(5), p, 500));
    EXPECT_TRUE(s.send(0, 140));
    EXPECT_FALSE(s.receive(p, 300));
    EXPECT_FALSE(s.closed_by_peer(100));
    EXPECT_EQ(server.stop(), 0);
}

TEST(OpenRgbTestServer, ReplyDelayHoldsEachReply) {
    OpenRgbTestServer server;
    const uint16_t port = server.start("0.9", {"--reply-delay-ms", "150"});
    ASSERT_NE(port, 0) << server.error();
    SdkSocket s(port);
    ASSERT_TRUE(s.send(0, 1052, Build().u32(0).u32(1).b));  // writes have no reply to hold
    // Two rounds, each timed alone, show that the delay applies to each reply and not just to the
    // first on a connection.
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Packet p;
        ASSERT_TRUE(s.request(0, 0, {}, p));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    }
}

// With Nagle's algorithm on, the payload, sent separately after the header, is held until the
// client's system has acknowledged the header, and that acknowledgement is itself delayed. The
// test measures this wait and, in the other half, its absence.
TEST(OpenRgbTestServer, NagleOptionMakesRepliesWaitForTheDelayedAckAsOn0_9) {
    for (const bool nagle : {false, true}) {
        OpenRgbTestServer server;
        const uint16_t port =
            server.start("0.9", nagle ? std::vector<std::string>{"--nagle"} : std::vector<std::string>{});
        ASSERT_NE(port, 0) << server.error();
        SdkSocket s(port);
        std::vector<double> ms;
        for (int i = 0; i < 9; ++i) {
            const auto start = std::chrono::steady_clock::now();
            Packet p;
            ASSERT_TRUE(s.request(4, 1, lfxb_test::le32(4), p));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        // After sorting nine samples, ms[4] is the median, so up to four slow or fast outliers do
        // not decide the result. The limit of 30 ms lies between the loopback time and the delayed
        // acknowledgement.
        std::sort(ms.begin(), ms.end());
        if (nagle) {
            EXPECT_GE(ms[4], 30.0) << "median with --nagle";  // 44-48 ms measured on 0.9
        } else {
            EXPECT_LT(ms[4], 30.0) << "median without";
        }
    }
}

// Ends the server in three ways, by stop(), by SIGKILL and by SIGINT, each with a client
// connected, and starts it on the same port after the first two. That depends on SO_REUSEADDR in
// listen_on.
TEST(OpenRgbTestServer, StopsOnSigtermAndComesBackOnTheSamePortAtOnce) {
    OpenRgbTestServer server;
    const uint16_t port = server.start("0.9");
    ASSERT_NE(port, 0) << server.error();
    {
        // A client that reads EOF and closes leaves the port in TIME_WAIT.
        SdkSocket s(port);
        Packet p;
        ASSERT_TRUE(s.request(0, 0, {}, p));
        // Stopped while the client still holds its socket, so the server's side closes first, and
        // that is the side that goes into TIME_WAIT.
        EXPECT_EQ(server.stop(), 0) << "clean exit with a client connected";
        EXPECT_TRUE(s.closed_by_peer());
    }
    ASSERT_EQ(server.start("1.0rc3", {}, port), port) << server.error();
    {
        SdkSocket s(port);
        Packet p;
        ASSERT_TRUE(s.request(0, 40, lfxb_test::le32(5), p));
        // Reported in the shell's manner, 128 plus the signal number: 137 for SIGKILL.
        EXPECT_EQ(server.kill(), 128 + SIGKILL);
        EXPECT_TRUE(s.closed_by_peer());
    }
    ASSERT_EQ(server.start("1.0rc3", {}, port), port) << server.error();
    SdkSocket s(port);
    EXPECT_TRUE(s.send(0, 0));
    EXPECT_TRUE(answers_count(s, 2000));
    ::kill(server.pid(), SIGINT);
    EXPECT_TRUE(s.closed_by_peer());
    // The process has already been told to end by the signal; stop() here collects its exit
    // status.
    EXPECT_EQ(server.stop(), 0) << "clean exit on SIGINT";
}

// Checks the exit status for each kind of refusal: 2 when the arguments are wrong, 1 when they are
// fine but the devices file or the port cannot be used.
TEST(OpenRgbTestServer, RefusesWhatItCannotServe) {
    OpenRgbTestServer holder;
    // `holder` lives to the end of the test and keeps its port busy. SO_REUSEADDR does not let a
    // second server bind a port on which another one is listening.
    const std::string taken = std::to_string(holder.start("0.9"));
    TempFolder folder;
    const std::string unusable = folder.path + "unusable.json";
    std::ofstream(unusable)
        << R"({"devices": [{"name": "x", "zones": [{"name": "z", "leds_count": 2}], "led_names": ["a"]}]})";
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--personality", "0.8"}, 2},
        {{"--personality", "0.9", "--port", "70000"}, 2},
        {{"--personality", "0.9", "--reply-delay-ms", "x"}, 2},
        {{"--personality", "0.9", "--startup-ms", "-1"}, 2},
        {{"--personality", "0.9", "--bogus"}, 2},
        {{"--personality", "0.9", "--devices", "/nonexistent/devices.json"}, 1},
        {{"--personality", "0.9", "--devices", unusable}, 1},  // LED names do not match the zones
        {{"--personality", "0.9", "--port", taken}, 1},        // another server listens there
        {{"--personality", "1.0rc3", "--late-writes"}, 2},     // head's options are head's only
        {{"--personality", "head", "--stuck-writes", "0"}, 2},
        {{"--personality", "head", "--profile", ""}, 2},
    };
    OpenRgbTestServer refused;
    // The helper's side of a refusal: start() gives port 0, error() holds the exit status, and
    // stop() returns -1 as there is no process to stop.
    EXPECT_EQ(refused.start("0.8"), 0);
    EXPECT_NE(refused.error().find("exit status 2"), std::string::npos) << refused.error();
    EXPECT_FALSE(refused.running());
    EXPECT_EQ(refused.stop(), -1);
    for (const auto& c : cases) {
        std::string command = OpenRgbTestServer::path();
        // The quotes keep the empty value of --profile as an argument of its own; without them the
        // shell would drop it and a different refusal would be tested.
        for (const std::string& a : c.args) command += " '" + a + "'";
        const int status = std::system((command + " >/dev/null 2>&1").c_str());
        // std::system returns a wait status and not the exit code, so it has to be unpacked.
        // WIFEXITED also makes a server that died from a signal fail the check.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << command;
    }
}

// ---- The development head (protocol 6) ----

Bytes ack_bytes(uint32_t device, uint32_t id, uint32_t status) {
    // An ACK repeats the request's device field and carries the request's packet id and the
    // status: 8 bytes after the 16-byte header.
    return lfxb_test::packet_bytes(device, 10, Build().u32(id).u32(status).b);
}

// A client of the head personality at `protocol`, flags sent if given.
// SIGNALUPDATEs are set aside as they come.
struct HeadClient {
    // Negotiates and reads everything the server sends in response, so a test starts with no
    // packets left over. At 6 that is the version, the server's name and an ACK; below 6 only the
    // version. A negative `flags` means that SET_CLIENT_FLAGS is not sent at all, which differs
    // from sending 0.
    HeadClient(uint16_t port, uint32_t protocol, int64_t flags = -1) : s(port) {
        EXPECT_TRUE(s.send(0, 40, lfxb_test::le32(protocol)));
        EXPECT_EQ(next().id, 40u);
        if (protocol >= 6) {
            EXPECT_EQ(next().id, 51u) << "the server's name";
            EXPECT_EQ(next().raw, ack_bytes(0, 40, 0));
        }
        if (flags < 0) return;
        EXPECT_TRUE(s.send(0, 52, lfxb_test::le32(static_cast<uint32_t>(flags))));
        if (protocol >= 6) {
            EXPECT_EQ(next().id, 53u);
            EXPECT_EQ(next().raw, ack_bytes(0, 52, 0));
        }
    }
    // Returns the next packet that is not a SIGNALUPDATE, or an empty one whose `raw` has no bytes
    // if none comes. The timeout applies to each receive, so a stream of updates can make the call
    // last longer.
    Packet next(int timeout_ms = 3000) {
        Packet p;
        while (s.receive(p, timeout_ms)) {
            if (p.id != 1150) return p;
            signals.push_back(p);
        }
        return {};
    }
    // Nothing but SIGNALUPDATEs for a while.
    bool quiet(int ms = 300) { return next(ms).raw.empty(); }
    // For protocol 6 only: the list of IDs follows the 4-byte count, and an ACK comes after the
    // reply. Below 6 neither is sent, and the check of the ACK would fail.
    std::vector<uint32_t> ids() {
        EXPECT_TRUE(s.send(0, 0));
        const Packet p = next();
        std::vector<uint32_t> out;
        for (size_t at = 4; at + 4 <= p.payload.size(); at += 4)
            out.push_back(p.payload[at] | p.payload[at + 1] << 8 | p.payload[at + 2] << 16 |
                          static_cast<uint32_t>(p.payload[at + 3]) << 24);
        EXPECT_EQ(next().raw, ack_bytes(0, 0, 0));
        return out;
    }
    // Reads packets until `id`, counting the others by id.
    Packet until(uint32_t id, std::map<uint32_t, int>& seen) {
        // Updates do not appear in `seen`, since next() has set them aside. If the packet does not
        // come before the timeout, the result is empty and its id does not match.
        for (Packet p = next(); !p.raw.empty(); p = next()) {
            if (p.id == id) return p;
            ++seen[p.id];
        }
        return {};
    }
    SdkSocket s;
    std::vector<Packet> signals;
};

// Looks at the lowest byte of the reason, which follows the first four bytes; the known reasons
// run from 0 to 5. A payload too short to hold one gives a value no reason has.
uint32_t signal_reason(const Packet& p) { return p.payload.size() >= 8 ? p.payload[4] : 0xFFFFFFFF; }

// UPDATEMODE / SAVEMODE for Direct (flags 0x20, nothing to set) laid out
// for `version`: at 6 without the value field.
Bytes direct_mode(uint32_t version = 6, const std::string& name = "Direct", uint32_t color_mode = 1,
                  int32_t index = 0) {
    Build m;
    m.str(name);
    // The value field after the name exists only below 6. With the wrong version each later field
    // would be read four bytes off.
    if (version < 6) m.u32(0);
    m.u32(0x20);
    // Direct has no ranges for speed, brightness or colours, so zeros describe the same mode and
    // pass the head's comparison. Other arguments make it fail on purpose: another name is a
    // different mode, and colour mode 0 is not allowed while flag 0x20 is set.
    for (int field = 0; field < 9; ++field) m.u32(0);  // speed min .. direction
    m.u32(color_mode).u16(0);
    return Build().u32(static_cast<uint32_t>(8 + m.b.size())).u32(static_cast<uint32_t>(index)).raw(m.b).b;
}
Bytes profile_list(const std::vector<std::string>& names) {
    Build b;
    b.u32(0).u16(static_cast<uint32_t>(names.size()));
    for (const std::string& name : names) b.str(name);
    // The size is written last over a placeholder, since it counts the whole block including
    // itself. For {"more"} it is 4 + 2 + 2 + 5 = 13.
    std::copy_n(lfxb_test::le32(static_cast<uint32_t>(b.b.size())).begin(), 4, b.b.begin());
    return b.b;
}

// Sends each request twice. At 6 the ACK must carry the expected status and the device must look
// as the row says; at 5 the same bytes must bring no ACK. A status of 0 does not mean that
// something was stored: LED writes to an unknown ID and refused modes get it too.
TEST(HeadServer, AcknowledgesEveryRequestAtSixWithHeadsStatusAndNothingBelow) {
    // Device 4 (ID 4): Logo (LED 0), ARGB Header (1-8), Grid 2x4 (9-15); Direct only.
    const struct {
        const char* what;
        uint32_t device, id;
        Bytes payload;
        uint32_t status;
        State after = {};
        // The default is a marker for "no reply"; a row that expects one is checked for it before
        // the ACK, which comes last.
        uint32_t reply = 0xFFFFFFFF;  // the id of a reply before the ACK
    } cases[] = {
        {"an unknown id with a payload", 0, 9999, Bytes(10, 1), 2},
        {"id 2", 0, 2, {}, 2},
        {"id 10, the ACK's own", 0, 10, {}, 2},
        {"UPDATELEDS with a colour too many", 4, 1050, leds_payload(17), 5},
        {"UPDATELEDS with an empty payload", 4, 1050, {}, 5},
        {"UPDATELEDS with 2 colours", 4, 1050, leds_payload(2), 0, with_colors(0, 2)},
        {"UPDATEZONELEDS to zone 99", 4, 1051, zone_payload(99, 1), 5},
        {"UPDATEZONELEDS of 2 colours to a 1-LED zone", 4, 1051, zone_payload(0, 2), 5},
        {"UPDATEZONELEDS of 3 colours to the 8-LED zone", 4, 1051, zone_payload(1, 3), 0, with_colors(1, 3)},
        {"UPDATESINGLELED to LED 99", 4, 1052, Build().u32(99).u32(colour(0)).b, 5},
        {"UPDATESINGLELED to LED 5", 4, 1052, Build().u32(5).u32(colour(0)).b, 0, with_colors(5, 1)},
        {"UPDATEMODE for mode 7 of 1", 4, 1101, direct_mode(6, "Direct", 1, 7), 5},
        {"UPDATEMODE that renames", 4, 1101, direct_mode(6, "Renamed"), 0},
        {"UPDATEMODE to colour mode 0 on Direct", 4, 1101, direct_mode(6, "Direct", 0), 0},
        {"SETCUSTOMMODE to an unknown ID", 99, 1100, {}, 4},
        {"UPDATESINGLELED to an unknown ID", 99, 1052, Build().u32(0).u32(colour(0)).b, 4},
        {"UPDATELEDS to an unknown ID", 99, 1050, leds_payload(16), 0},
        {"CONTROLLER_DATA for an unknown ID", 99, 1, lfxb_test::le32(6), 0},
        {"RESIZEZONE of a fixed zone", 4, 1000, Build().u32(1).u32(3).b, 0},
        {"SET_CLIENT_NAME empty", 0, 50, {}, 5},
        {"SET_CLIENT_FLAGS of 5 bytes", 0, 52, Bytes(5, 0), 5, {}, 53},
        {"CLEARSEGMENTS empty", 4, 1001, {}, 5},
        {"SAVE_PROFILE from a client that is not local", 0, 151, {'p', 0}, 3},
        {"DELETE_PROFILE from a client that is not local", 0, 153, {'p', 0}, 3},
    };
    OpenRgbTestServer server;
    uint16_t port = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first start passes port 0 and takes whatever port the server got; later rounds reuse
        // it.
        port = server.start("head", {}, port);  // fresh colours each time
        ASSERT_NE(port, 0) << server.error();
        HeadClient six(port, 6), five(port, 5);
        ASSERT_TRUE(six.s.send(c.device, c.id, c.payload));
        if (c.reply != 0xFFFFFFFF) {
            EXPECT_EQ(six.next().id, c.reply);
        }
        EXPECT_EQ(six.next().raw, ack_bytes(c.device, c.id, c.status));
        // The write came over another connection, so the order of packets guarantees nothing here.
        // The ACK does: it is sent after the write has been stored.
        const DecodedDevice d = read_device(five.s, 4, 5);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.colors, c.after.colors);
        EXPECT_EQ(d.mode_names.at(0), "Direct") << "head never renames a mode";
        EXPECT_EQ(d.mode_color_modes.at(0), 1u);
        // Below 6 the same request is never acknowledged: the count's reply
        // comes next, without IDs. (A mode in the 6 layout would crash head at 5.)
        if (c.id == 1101) continue;
        ASSERT_TRUE(five.s.send(c.device, c.id, c.payload));
        // An ACK below 6 would arrive ahead of this reply. The reply is also compared byte for
        // byte, which shows that it holds only the count and no IDs.
        ASSERT_TRUE(five.s.send(0, 0));
        EXPECT_EQ(five.next().raw, lfxb_test::packet_bytes(0, 0, lfxb_test::le32(5)));
    }
}

// Changes zones at 6 and checks that each change brings exactly one SIGNALUPDATE with the right
// reason, and what a protocol 5 reader then sees. All rows use one server and depend on their
// order: the segment that ADDSEGMENT creates is the one CLEARSEGMENTS removes.
TEST(HeadServer, ZoneChangesAreAnnouncedWithTheirReason) {
    // At 6, on the mainboard (ID 2, zone 2 resizable 0-100) and the strip (ID 3).
    const Bytes segment = Build().str("Half").u32(0).u32(0).u32(50).u16(0).u32(0).b;
    const struct {
        const char* what;
        uint32_t device, id;
        Bytes payload;
        uint32_t reason, zone, zone_flags;
        size_t segments;
    } cases[] = {
        {"RESIZEZONE", 2, 1000, Build().u32(2).u32(5).b, 3, 2, 0x103e, 0},
        {"ADDSEGMENT", 3, 1002, Build().u32(static_cast<uint32_t>(8 + segment.size())).u32(0).raw(segment).b, 5, 0,
         0x10000, 1},
        {"CLEARSEGMENTS", 3, 1001, Build().u32(0).b, 4, 0, 0xFFFFFFFF, 0},  // flags after it: not measured
    };
    OpenRgbTestServer server;
    const uint16_t port = server.start("head");
    ASSERT_NE(port, 0) << server.error();
    HeadClient six(port, 6), five(port, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(six.s.send(c.device, c.id, c.payload));
        EXPECT_EQ(six.next().raw, ack_bytes(c.device, c.id, 0));
        // Nothing has been read past the ACK yet, so this also requires the update to be sent
        // before it. The list is cleared below, so each row counts only its own.
        ASSERT_EQ(six.signals.size(), 1u);
        EXPECT_EQ(six.signals[0].device, c.device);
        EXPECT_EQ(signal_reason(six.signals[0]), c.reason);
        six.signals.clear();
        const DecodedDevice d = read_device(five.s, c.device, 5);
        ASSERT_TRUE(d.ok);
        if (c.zone_flags != 0xFFFFFFFF) {
            EXPECT_EQ(d.zones.at(c.zone).flags, c.zone_flags);
        }
        EXPECT_EQ(d.zones.at(c.zone).segments.size(), c.segments);
    }
    EXPECT_TRUE(six.quiet(200)) << "no DEVICE_LIST_UPDATED for zone changes";
    EXPECT_EQ(five.s.updates, 0);
}

// Follows device IDs through two rescans. They start at 0 to 4 and are not reused, so after the
// second rescan the devices have 10 to 14, while clients below 6 go on addressing them by index 0
// to 4.
TEST(HeadServer, RescanRenumbersTheDevicesAndBelowSixWritesAreLostAfterIt) {
    OpenRgbTestServer server;
    const uint16_t port = server.start("head");
    ASSERT_NE(port, 0) << server.error();
    HeadClient six(port, 6, 1), five(port, 5);
    EXPECT_EQ(six.ids(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));

    // Before any rebuild a protocol-5 write works, and protocol-6 clients hear of it.
    ASSERT_TRUE(five.s.send(4, 1050, leds_payload(16)));
    EXPECT_EQ(read_device(five.s, 4, 5).colors, with_colors(0, 16).colors);
    ASSERT_TRUE(five.s.send(4, 1101, direct_mode(5)));
    ASSERT_TRUE(read_device(five.s, 4, 5).ok);  // the updates went out before this reply
    // Called only to read the updates into `signals`: one for the colours, with reason 0, and one
    // for the mode, with reason 1.
    six.quiet(200);
    ASSERT_EQ(six.signals.size(), 2u);
    EXPECT_EQ(six.signals[0].device, 4u);
    EXPECT_EQ(signal_reason(six.signals[0]), 0u);
    EXPECT_EQ(signal_reason(six.signals[1]), 1u);
    six.signals.clear();

    for (uint32_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE("rescan " + std::to_string(round));
        ASSERT_TRUE(six.s.send(0, 140));
        EXPECT_EQ(six.next().id, 101u);
        // This announcement belongs to the emptied list and comes before the ACK; the five counted
        // below belong to the devices that return.
        EXPECT_EQ(six.next().id, 100u);
        EXPECT_EQ(six.next().raw, ack_bytes(0, 140, 0));
        std::map<uint32_t, int> seen;
        ASSERT_EQ(six.until(103, seen).id, 103u);
        EXPECT_EQ(seen[100], 5) << "one announcement per device";
        EXPECT_GE(seen[102], 1);
        int announced = 0;
        for (Packet p = five.next(300); !p.raw.empty(); p = five.next(300)) {
            EXPECT_EQ(p.id, 100u) << "below 6 only the announcements";
            ++announced;
        }
        // One for the emptied list and one for each device. The head announces each arrival once,
        // where the older servers do so twice.
        EXPECT_EQ(announced, 6);
        // Each rebuild gives out five new IDs: 5 to 9 in the first round and 10 to 14 in the
        // second.
        const uint32_t first = 5 * round;
        EXPECT_EQ(six.ids(), (std::vector<uint32_t>{first, first + 1, first + 2, first + 3, first + 4}));
    }
    EXPECT_EQ(read_device(five.s, 4, 5).colors, State{}.colors) << "rebuilt devices start dark";

    // Now every colour and mode write from below 6 is lost, on old and new
    // connections alike, and nobody hears of it; UPDATESINGLELED and
    // SETCUSTOMMODE still work.
    HeadClient late(port, 5);
    // The second socket was opened after the rescans, which shows that the loss does not come from
    // something an old connection remembers.
    for (SdkSocket* s : {&five.s, &late.s}) {
        ASSERT_TRUE(s->send(4, 1050, leds_payload(16)));
        ASSERT_TRUE(s->send(4, 1051, zone_payload(1, 8)));
        ASSERT_TRUE(s->send(4, 1101, direct_mode(5)));
        ASSERT_TRUE(s->send(4, 1102, direct_mode(5)));
    }
    EXPECT_EQ(read_device(five.s, 4, 5).colors, State{}.colors);
    ASSERT_TRUE(late.s.send(4, 1052, Build().u32(5).u32(colour(0)).b));
    ASSERT_TRUE(late.s.send(4, 1100));
    // Read over `late`, so its own four lost writes have been handled too: only LED 5 from the
    // single write may be lit.
    EXPECT_EQ(read_device(late.s, 4, 5).colors, with_colors(5, 1).colors);
    six.quiet(200);
    ASSERT_EQ(six.signals.size(), 1u) << "only the single LED";
    // The client wrote to index 4, and the update names the device by its current ID, 14.
    EXPECT_EQ(six.signals[0].device, 14u);

    // A protocol-6 client by the new ID is fine; an old ID is acknowledged and does nothing.
    ASSERT_TRUE(six.s.send(4, 1050, leds_payload(16)));
    // ID 4 belonged to a device before the first rescan. The write is acknowledged with 0 like any
    // other LED write to an unknown ID, so the status cannot tell a client that its ID is out of
    // date.
    EXPECT_EQ(six.next().raw, ack_bytes(4, 1050, 0));
    ASSERT_TRUE(six.s.send(14, 1050, leds_payload(16)));
    EXPECT_EQ(six.next().raw, ack_bytes(14, 1050, 0));
    EXPECT_EQ(read_device(five.s, 4, 5).colors, with_colors(0, 16).colors);
    EXPECT_EQ(server.stop(), 0);
}

// Each row breaks a length or count, or is a packet the head does not survive, and is tried at 5
// and at 6. The emulated crash must reach beyond the sender: the other client is dropped, the port
// is closed and the exit status is 3.
TEST(HeadServer, AMalformedWriteEndsTheWholeServer) {
    const struct {
        const char* what;
        uint32_t id;
        Bytes payload;
    } cases[] = {
        {"UPDATELEDS whose inner size is wrong", 1050, leds_payload(16, 1)},
        {"UPDATELEDS with more colours than its size holds", 1050, Build().u32(10).u16(2).u32(colour(0)).b},
        {"UPDATEZONELEDS whose inner size is wrong", 1051, zone_payload(1, 8, -1)},
        {"UPDATEMODE whose inner size is wrong", 1101, mode_payload(0, 1)},
        {"SAVEMODE whose inner size is wrong", 1102, mode_payload(0, 1)},
        {"UPDATESINGLELED of 12 bytes", 1052, Build().u32(5).u32(colour(0)).u32(7).b},
        {"RESIZEZONE of 4 bytes", 1000, Build().u32(2).b},
        {"CLEARSEGMENTS of 8 bytes", 1001, Build().u32(0).u32(0).b},
        {"PLUGIN_LIST", 200, {}},
    };
    OpenRgbTestServer server;
    uint16_t port = 0;
    for (const auto& c : cases) {
        for (uint32_t protocol : {5u, 6u}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(protocol));
            // A new server for each round, as the previous one has ended; it takes over the same
            // port.
            port = server.start("head", {}, port);
            ASSERT_NE(port, 0) << server.error();
            HeadClient writer(port, protocol), other(port, 6);
            ASSERT_TRUE(writer.s.send(c.id == 200 ? 0 : 4, c.id, c.payload));
            EXPECT_TRUE(writer.s.closed_by_peer());
            EXPECT_TRUE(other.s.closed_by_peer()) << "every client is dropped";
            // Status 3 comes from g.crashed at the end of main, so it tells the emulated crash
            // from a real one, which would end the process in another way.
            EXPECT_EQ(server.stop(), 3) << "the emulated crash";
            EXPECT_FALSE(SdkSocket(port).connected()) << "nobody listens any more";
        }
    }
}

// Unlike a malformed write, a header with a wrong magic or a declared size above 8 MiB costs only
// the connection that sent it.
TEST(HeadServer, BadFramingClosesOnlyThatConnection) {
    OpenRgbTestServer server;
    const uint16_t port = server.start("head");
    ASSERT_NE(port, 0) << server.error();
    HeadClient other(port, 6);
    const Bytes count = lfxb_test::packet_bytes(0, 0, {});
    Bytes bad_magic = count;
    std::copy_n("orgb", 4, bad_magic.begin());
    // Only the header is sent, with one byte more than the limit declared: the server must close
    // on the number alone and not wait for the payload.
    const Bytes too_big = Build().raw({'O', 'R', 'G', 'B'}).u32(0).u32(9999).u32((8u << 20) + 1).b;
    for (const Bytes& bad : {bad_magic, too_big}) {
        HeadClient s(port, 6);
        ASSERT_TRUE(s.s.send_raw(bad));
        EXPECT_TRUE(s.s.closed_by_peer());
    }
    // 8 MiB exactly is read, and the unknown id acknowledged.
    HeadClient big(port, 6);
    ASSERT_TRUE(big.s.send(0, 9999, Bytes(8u << 20, 'O')));
    // Allows 10 seconds, as the whole 8 MiB must be read before the unknown id is acknowledged
    // with status 2.
    EXPECT_EQ(big.next(10000).raw, ack_bytes(0, 9999, 2));
    EXPECT_EQ(other.ids().size(), 5u);
}

// Follows a load through four clients with different flags: `manager` is asked first, `plain`
// starts the load, `five` must hear nothing of it, and `local` may save and delete. The load is
// held back until the manager has answered packet 159.
TEST(HeadServer, AProfileLoadWaitsForEveryProfileManager) {
    OpenRgbTestServer server;
    const uint16_t port = server.start("head", {"--profile", "saved"});
    ASSERT_NE(port, 0) << server.error();
    HeadClient manager(port, 6, 5), plain(port, 6, 1), five(port, 5), local(port, 6, 0x10000);
    // Lights the device first, so that the return to the dark colours of the saved profile can be
    // seen.
    ASSERT_TRUE(plain.s.send(4, 1050, leds_payload(16)));
    EXPECT_EQ(plain.next().raw, ack_bytes(4, 1050, 0));

    ASSERT_TRUE(plain.s.send(0, 152, {'s', 'a', 'v', 'e', 'd', 0}));
    EXPECT_EQ(manager.next().raw, lfxb_test::packet_bytes(0, 159, {}));
    // 300 ms is well below the 1 second after which the server stops waiting for a manager, so
    // silence here means that the load is held.
    EXPECT_TRUE(plain.quiet(300)) << "the load waits for the manager's answer";
    ASSERT_TRUE(manager.s.send(0, 159));
    EXPECT_EQ(manager.next().raw, ack_bytes(0, 159, 0));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(manager.next().raw, lfxb_test::packet_bytes(0, 157, {'s', 'a', 'v', 'e', 'd', 0}));
    // The ACK of the load comes only now, after the manager's answer.
    EXPECT_EQ(plain.next().raw, ack_bytes(0, 152, 0));
    EXPECT_EQ(read_device(five.s, 4, 5).colors, State{}.colors) << "the saved colours are back";
    EXPECT_TRUE(five.quiet(200)) << "no profile events for clients that did not ask";
    plain.quiet(200);
    // One update for the colour write at the start and 32 for the load. quiet() is called first so
    // that those still on their way are included.
    EXPECT_EQ(plain.signals.size(), 1u + 32u) << "the write's, then the load's";

    ASSERT_TRUE(plain.s.send(0, 152, {'n', 'o', 'n', 'e', 0}));
    EXPECT_EQ(plain.next().raw, ack_bytes(0, 152, 5)) << "no such profile";
    ASSERT_TRUE(plain.s.send(0, 156));
    // The failed load of "none" must not have changed the active profile.
    EXPECT_EQ(plain.next().raw, lfxb_test::packet_bytes(0, 156, {'s', 'a', 'v', 'e', 'd', 0}));
    EXPECT_EQ(plain.next().raw, ack_bytes(0, 156, 0));

    // A save or a delete by the local client is announced to every client.
    const Bytes listed = profile_list({"saved", "more"});
    ASSERT_TRUE(local.s.send(0, 151, {'m', 'o', 'r', 'e', 0}));
    EXPECT_EQ(local.next().raw, ack_bytes(0, 151, 0));
    // The protocol 5 client gets the list as well, although it heard nothing of the load. The new
    // profile stands at the end of the list, behind the one given at the start.
    for (HeadClient* c : {&local, &manager, &plain, &five})
        EXPECT_EQ(c->next().raw, lfxb_test::packet_bytes(0, 160, listed));
    ASSERT_TRUE(local.s.send(0, 153, {'s', 'a', 'v', 'e', 'd', 0}));
    EXPECT_EQ(local.next().raw, ack_bytes(0, 153, 0));
    EXPECT_EQ(five.next().raw, lfxb_test::packet_bytes(0, 160, profile_list({"more"})));
}

// The order of the four connections decides the outcome. `first` sends no flags and counts as a
// manager, `second` would too but clears its flags with 52, and `third` and `loader` come too late
// to be affected.
TEST(HeadServer, UndefinedClientFlagsMakeTheFirstTwoConnectionsProfileManagers) {
    OpenRgbTestServer server;
    const uint16_t port = server.start("head", {"--undefined-client-flags", "--profile", "p"});
    ASSERT_NE(port, 0) << server.error();
    HeadClient first(port, 5), second(port, 5, 0), third(port, 5), loader(port, 6, 1);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(loader.s.send(0, 152, {'p', 0}));
    // The question is deliberately left unanswered, so the load can go on only when the server's
    // wait runs out.
    EXPECT_EQ(first.next().raw, lfxb_test::packet_bytes(0, 159, {}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(first.next().raw, lfxb_test::packet_bytes(0, 157, {'p', 0}));
    EXPECT_EQ(loader.next().raw, ack_bytes(0, 152, 0));
    // The clock was started before the load was sent and is read after its ACK, so the whole wait
    // lies in between.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1))
        << "a manager that never answers holds the load for 1 s";
    EXPECT_TRUE(second.quiet(200)) << "sending 52 with 0 clears the flags";
    EXPECT_TRUE(third.quiet(200)) << "only the first two connections";
}

// The first row changes Breathing in a permitted way, and each other row differs from it in one
// respect, so a refusal can be put down to that one. All get status 0; whether the mode was taken
// shows only in the update and in the active mode.
TEST(HeadServer, ModeUpdatesTakeOnlyWhatTheModeAllows) {
    // Direct, then Breathing: speed 1-5, left/right, one mode-specific colour.
    TempFolder folder;
    const std::string devices = folder.path + "modes.json";
    std::ofstream(devices) << nlohmann::json{
        {"devices",
         {{{"name", "Modes"},
           {"modes",
            {{{"name", "Direct"}, {"flags", 0x20}, {"color_mode", 1}},
             {{"name", "Breathing"},
              {"flags", 0x43},
              {"speed_min", 1},
              {"speed_max", 5},
              {"speed", 1},
              {"colors_min", 1},
              {"colors_max", 1},
              {"color_mode", 2},
              {"colors", {0}}}}},
           {"zones", {{{"name", "Strip"}, {"leds_min", 2}, {"leds_max", 2}, {"leds_count", 2}}}},
           {"led_names",
            {"a", "b"}}}}}}.dump();
    const auto breathing = [](const std::string& name, uint32_t color_mode, uint32_t colors, uint32_t speed,
                              uint32_t direction, uint32_t speed_max = 5) {
        Build m;
        // Flags 0x43 hold 0x2, which allows directions 0 and 1, and 0x40, which allows colour mode
        // 2. Direction 2 would need 0x4 and colour mode 1 would need 0x20. The value field is left
        // out, as at protocol 6.
        m.str(name).u32(0x43).u32(1).u32(speed_max).u32(0).u32(0).u32(1).u32(1).u32(speed).u32(0);
        m.u32(direction).u32(color_mode).u16(colors);
        for (uint32_t i = 0; i < colors; ++i) m.u32(colour(i));
        return Build().u32(static_cast<uint32_t>(8 + m.b.size())).u32(1).raw(m.b).b;
    };
    const struct {
        const char* what;
        Bytes payload;
        bool taken;
    } cases[] = {
        {"speed 3, right, one colour", breathing("Breathing", 2, 1, 3, 1), true},
        {"a speed above the range", breathing("Breathing", 2, 1, 9, 1), false},
        {"a direction the mode lacks", breathing("Breathing", 2, 1, 3, 2), false},
        {"a colour mode the mode lacks", breathing("Breathing", 1, 1, 3, 1), false},
        {"two colours", breathing("Breathing", 2, 2, 3, 1), false},
        {"another name", breathing("Pulsing", 2, 1, 3, 1), false},
        {"another speed range", breathing("Breathing", 2, 1, 3, 1, 6), false},
    };
    OpenRgbTestServer server;
    uint16_t port = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Restarted so that Direct is active again before each row; otherwise a mode taken in the
        // first row would still be active in the refused ones.
        port = server.start("head", {"--devices", devices}, port);
        ASSERT_NE(port, 0) << server.error();
        HeadClient six(port, 6), five(port, 5);
        ASSERT_TRUE(six.s.send(0, 1101, c.payload));
        EXPECT_EQ(six.next().raw, ack_bytes(0, 1101, 0)) << "refused or not, status 0";
        six.quiet(100);
        EXPECT_EQ(six.signals.size(), c.taken ? 1u : 0u);
        const DecodedDevice d = read_device(five.s, 0, 5);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.active_mode, c.taken ? 1 : 0);
        EXPECT_EQ(d.mode_names, (std::vector<std::string>{"Direct", "Breathing"}));
    }
}

// Compares what a read sees directly after a write with what it sees after the write's ACK. Late
// writes may make the first one old, but an ACK must mean that the colour is stored, with the
// option or without.
TEST(HeadServer, LateWritesAreStoredByTheirAck) {
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "--late-writes" : "writes stored at once");
        OpenRgbTestServer server;
        const uint16_t port =
            server.start("head", late ? std::vector<std::string>{"--late-writes"} : std::vector<std::string>{});
        ASSERT_NE(port, 0) << server.error();
        HeadClient six(port, 6), five(port, 5);
        int stale_at_once = 0, stale_after_ack = 0;
        // Each value is used for one write: i + 1 runs from 1 to 200 and i + 1000 from 1000 to
        // 1199. A read that finds another value has therefore seen an older state.
        for (uint32_t i = 0; i < 200; ++i) {
            // At 5 on its own connection, read straight after the write.
            ASSERT_TRUE(five.s.send(4, 1052, Build().u32(0).u32(i).b));  // not on the device thread
            ASSERT_TRUE(five.s.send(4, 1050, Build().u32(10).u16(1).u32(i + 1).b));
            stale_at_once += read_device(five.s, 4, 5).colors.at(0) != i + 1;
            // At 6, read once the ACK has come.
            ASSERT_TRUE(six.s.send(4, 1050, Build().u32(10).u16(1).u32(i + 1000).b));
            EXPECT_EQ(six.next().raw, ack_bytes(4, 1050, 0));
            stale_after_ack += read_device(five.s, 4, 5).colors.at(0) != i + 1000;
        }
        EXPECT_EQ(stale_after_ack, 0);
        if (late) {
            // About 6 writes in 10 are put off by at least 0.2 ms, so over 200 rounds some reads
            // should overtake their write. How many depends on the machine, so only zero is
            // refused.
            EXPECT_GT(stale_at_once, 0) << "a read right after a write sees the old colours at times";
        } else {
            EXPECT_EQ(stale_at_once, 0);
        }
    }
}

// With N = 1 each second write of a back-to-back pair is held, and with it its ACK. The test first
// produces such a pair, then shows that other devices go on and that the next write to the same
// device lets the held one go.
TEST(HeadServer, AStuckSecondWriteWaitsWithItsAckForTheNextWrite) {
    OpenRgbTestServer server;
    const uint16_t port = server.start("head", {"--stuck-writes", "1"});
    ASSERT_NE(port, 0) << server.error();
    HeadClient six(port, 6), five(port, 5);
    const auto frame = [](uint32_t c) { return Build().u32(10).u16(1).u32(c).b; };
    // Back to back, the second write sticks. A pair that a busy machine
    // spread out is simply stored; a pause starts the next one afresh.
    uint32_t first = 0;
    for (uint32_t attempt = 1; attempt <= 10 && first == 0; ++attempt) {
        // Longer than the 10 ms within which two writes count as back to back, so the first write
        // of this pair is not taken for the second of an earlier one.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(six.s.send_raw(Build()
                                       .raw(lfxb_test::packet_bytes(4, 1050, frame(2 * attempt)))
                                       .raw(lfxb_test::packet_bytes(4, 1050, frame(2 * attempt + 1)))
                                       .b));
        EXPECT_EQ(six.next().raw, ack_bytes(4, 1050, 0));
        // Silence means that the second write is stuck. Otherwise quiet() has consumed its ACK,
        // and the next attempt starts without leftovers.
        if (six.quiet(1000)) first = 2 * attempt;  // no ACK for the second
    }
    ASSERT_NE(first, 0u) << "no second write stuck";
    // On the first attempt the pair carries colours 2 and 3; with 3 held, the device must still
    // show 2.
    EXPECT_EQ(read_device(five.s, 4, 5).colors.at(0), first);
    // Another device is not held up.
    ASSERT_TRUE(six.s.send(3, 1050, frame(7)));
    // The server keeps its record of recent and held writes per device ID, so a held write for
    // device 4 does not concern device 3.
    EXPECT_EQ(six.next().raw, ack_bytes(3, 1050, 0));
    // The next write to the device releases it: both stored, two ACKs.
    ASSERT_TRUE(six.s.send(4, 1050, frame(100)));
    EXPECT_EQ(six.next().raw, ack_bytes(4, 1050, 0));
    EXPECT_EQ(six.next().raw, ack_bytes(4, 1050, 0));
    // The held write is stored first and the new one after it, so the last colour sent wins. In
    // the other order the old frame would come back.
    EXPECT_EQ(read_device(five.s, 4, 5).colors.at(0), 100u);
}

// Like the random test above, but here a malformed write may end the server. Each batch must
// finish either with the ACK of its last packet or with the emulated crash and status 3; after a
// crash a new server is started and the run goes on.
TEST(HeadServer, RandomPacketsEndInHeadsOwnCrashAtWorst) {
    // Well-framed headers, hostile payloads, at every protocol: the server
    // may take a malformed write for a crash, as head does, and must
    // otherwise stay up; never a sanitizer report.
    const uint32_t ids[] = {0,   1,   40,  50,  52,   54,   140,  150,  151,  152,  153,  156,  159,
                            161, 200, 201, 999, 1000, 1001, 1002, 1050, 1051, 1052, 1100, 1101, 1102};
    std::mt19937 random(6742);
    OpenRgbTestServer server;
    uint16_t port = server.start("head", {"--profile", "p", "--late-writes"});
    ASSERT_NE(port, 0) << server.error();
    int crashes = 0;
    for (int connection = 0; connection < 100; ++connection) {
        SdkSocket s(port);
        // Asks for protocols 0 to 7, so batches run both below and at 6, and some ask for more
        // than the server has.
        Bytes all = lfxb_test::packet_bytes(0, 40, lfxb_test::le32(random() % 8));
        for (int i = 0; i < 40; ++i) {
            Bytes payload(random() % 48);
            for (uint8_t& b : payload) b = static_cast<uint8_t>(random() % 4 == 0 ? 0xFF : random() % 8);
            if (payload.size() >= 4 && random() % 2 == 0)
                std::copy_n(lfxb_test::le32(payload.size()).begin(), 4, payload.begin());
            const uint32_t id = ids[random() % std::size(ids)];
            // With 26 ids and 40 packets, a batch would hold this one about 1.5 times on average,
            // and most batches would end there before anything else was tried.
            if (id == 200 && random() % 8 != 0) continue;  // a sure crash: now and then only
            const Bytes one = lfxb_test::packet_bytes(random() % 16, id, payload);
            all.insert(all.end(), one.begin(), one.end());
        }
        // The batch ends at 6 with an unknown id: its ACK says the server
        // took the whole batch; the connection's end says it crashed.
        s.send_raw(Build()
                       .raw(all)
                       .raw(lfxb_test::packet_bytes(0, 40, lfxb_test::le32(6)))
                       .raw(lfxb_test::packet_bytes(0, 9999, {}))
                       .b);
        // The id 9999 is not among the random ones, so this exact ACK can only belong to the last
        // packet of the batch.
        const Bytes last = ack_bytes(0, 9999, 2);
        Packet p;
        while (s.receive(p, 10000) && p.raw != last) {
        }
        if (p.raw == last) continue;
        ++crashes;
        // A sanitizer report or a real crash would end the process with another status and stop
        // the test here.
        ASSERT_EQ(server.stop(), 3) << "only the emulated crash ends the server";
        port = server.start("head", {"--profile", "p", "--late-writes"}, port);
        ASSERT_NE(port, 0) << server.error();
    }
    // Makes sure that the crash path was taken at least once; without any crash the checks of
    // status 3 and of the restart would not have run.
    EXPECT_GT(crashes, 0);
    EXPECT_EQ(server.stop(), 0) << "exited cleanly, no sanitizer report";
}

}  // namespace
