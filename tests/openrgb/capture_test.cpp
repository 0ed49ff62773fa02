// Replays the sessions behind the recorded replies of the real 0.9 and
// 1.0rc3 servers and of the development head against a fresh test server
// each, and holds every reply to its recording byte for byte, the LED value
// fields of the releases aside.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "sdk_wire.h"
#include "test_server.h"

using lfxb_test::Bytes;
using lfxb_test::Packet;
using lfxb_test::SdkSocket;
using nlohmann::json;

namespace {

// Holds index.json, which describes each recording, and the reply files that its entries name
// under "file".
const std::string kCaptures = LFXB_OPENRGB_CAPTURES;

// A file that cannot be opened yields an empty vector rather than an error, which is why
// expect_like_capture first asserts that the recording is not empty.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes two digits per byte and drops an odd last one: "28000" gives 0x28, 0x00.
Bytes from_hex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The protocol version that decides the layout of a controller reply: the one the request asked
// for, capped at the server's maximum. A request for 5 to a server whose maximum is 4 is answered
// in layout 4. A payload that is not exactly four bytes names no version and counts as 0.
uint32_t layout_of(const json& request, uint32_t server_max) {
    const Bytes payload = from_hex(request.at("payload_hex"));
    if (payload.size() != 4) return 0;
    // Little-endian. The top byte is cast before its shift because a uint8_t promotes to a signed
    // int, which a value of 0x80 or more would overflow.
    const uint32_t asked = payload[0] | payload[1] << 8 | payload[2] << 16 | static_cast<uint32_t>(payload[3]) << 24;
    return std::min(asked, server_max);
}

// The recording's LED value fields, found by decoding it, are uninitialised
// memory on the real servers: ours must be 0 there, every other byte equal.
void expect_like_capture(const Packet& got, const json& entry) {
    const std::string file = entry.at("file");
    Bytes want = read_file(kCaptures + "/" + file);
    ASSERT_FALSE(want.empty()) << file;
    Bytes mine = got.raw;
    // Head sends 0 for every LED value, and has none at 6.
    if (entry.at("reply_header").at("packet_id") == 1 && entry.at("server_version") != "head") {
        const uint32_t version = layout_of(entry.at("request"), entry.at("server_protocol"));
        // The decoder sees the payload without the 16-byte packet header, so its offsets need 16
        // added to index the whole packet: offset 40 is byte 56.
        const Bytes payload(want.begin() + 16, want.end());
        const lfxb_test::DecodedDevice decoded = lfxb_test::decode_controller_block(payload, version);
        ASSERT_TRUE(decoded.ok) << file << " does not decode at protocol " << version;
        for (size_t at : decoded.led_value_offsets) {
            // Our reply may be shorter than the recording, so its size bounds the loop; the size
            // check further down reports the difference.
            for (size_t i = 16 + at; i < 16 + at + 4 && i < mine.size(); ++i) {
                EXPECT_EQ(mine[i], 0) << file << ": LED value byte " << i;
                // Our byte has been checked by now. Clearing both sides keeps the recording's
                // arbitrary value, or a second report of our own, out of the full comparison
                // below.
                want[i] = mine[i] = 0;
            }
        }
    }
    // The sizes must agree first, since the loop indexes our packet by the recording's length. A
    // failed ASSERT leaves just this function; the calling test goes on.
    ASSERT_EQ(mine.size(), want.size()) << file;
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(mine[i], want[i]) << file << ": first difference at byte " << i;
}

// One server with the connection that replays against it. The socket is declared after the server
// and so is destroyed before it.
struct Session {
    lfxb_test::OpenRgbTestServer server;
    std::unique_ptr<SdkSocket> socket;
    std::set<std::string> writes_sent;
};

class Captures : public testing::TestWithParam<std::string> {};

// Entries that share a key run in index order on one connection, so each meets the state its
// predecessors left. Reordering the index can therefore change the replies.
TEST_P(Captures, EveryReplyMatchesTheRealServersRecording) {
    const std::string personality = GetParam();
    std::ifstream in(kCaptures + "/index.json");
    const json index = json::parse(in);
    std::map<std::string, Session> sessions;
    size_t compared = 0, recorded = 0;
    // Counts the recordings on disk by their name prefix, independently of the index, so that a
    // file the index forgot makes the final comparison of counts fail.
    for (const auto& f : std::filesystem::directory_iterator(kCaptures))
        if (f.path().extension() == ".bin" && f.path().filename().string().rfind(personality + "-", 0) == 0) ++recorded;

    for (const json& entry : index.at("files")) {
        if (entry.at("server_version") != personality) continue;
        const std::string file = entry.at("file");
        // Recordings with segments or of a rescan get a server of their own, because they alter or
        // rebuild the devices that the plain per-protocol sessions read.
        const bool segments = file.find("with-segments") != std::string::npos;
        const bool rescan = file.find("device-list-updated") != std::string::npos;
        const std::string key = segments ? "segments"
                                : rescan ? "rescan"
                                         : std::to_string(int(entry.at("negotiated_protocol")));
        Session& s = sessions[key];
        // Servers start lazily, at the first entry of their key; later entries find the socket and
        // go straight to their writes.
        if (!s.socket) {
            const uint16_t port = s.server.start(personality);
            ASSERT_NE(port, 0) << s.server.error();
            s.socket = std::make_unique<SdkSocket>(port);
            ASSERT_TRUE(s.socket->connected());
            if (segments || rescan) {  // these connections negotiated the server's maximum first
                Packet version;
                ASSERT_TRUE(s.socket->request(0, 40, lfxb_test::le32(entry.at("server_protocol")), version));
                ASSERT_TRUE(s.socket->send(0, 50, {'c', 'a', 'p', 0}));
            }
        }
        std::string writes;
        // The dumped list of writes serves as its identity. Consecutive recordings often name the
        // same preceding writes, and those are sent once per session; an entry without any gives
        // an empty string and sends nothing.
        for (const json& w : entry.at("summary").value("writes_before", json::array())) writes += w.dump();
        if (s.writes_sent.insert(writes).second) {
            for (const json& w : entry.at("summary").value("writes_before", json::array()))
                ASSERT_TRUE(s.socket->send(w.at("device_index"), w.at("packet_id"), from_hex(w.at("payload_hex"))));
        }

        const json& request = entry.at("request");
        Packet reply;
        if (rescan) {
            // The announcement goes to every client: ask on a second connection.
            SdkSocket asker(s.server.port());
            ASSERT_TRUE(
                asker.send(request.at("device_index"), request.at("packet_id"), from_hex(request.at("payload_hex"))));
            ASSERT_TRUE(s.socket->receive(reply)) << file;
            // The packet just received is the first of the burst and is compared with the
            // recording below. The loop counts the others until 300 ms pass in silence, so ten
            // more make eleven.
            int burst = 1;
            for (Packet more; s.socket->receive(more, 300); ++burst) EXPECT_EQ(more.id, 100u);
            EXPECT_EQ(burst, 11) << "a rescan of five devices is announced eleven times";
        } else {
            ASSERT_TRUE(s.socket->request(request.at("device_index"), request.at("packet_id"),
                                          from_hex(request.at("payload_hex")), reply))
                << file;
            EXPECT_EQ(s.socket->updates, 0) << file;
        }
        expect_like_capture(reply, entry);
        ++compared;
        // A client names itself right after its version exchange. Sessions that negotiated during
        // their setup have already done so.
        if (request.at("packet_id") == 40) {
            ASSERT_TRUE(s.socket->send(0, 50, {'c', 'a', 'p', 0}));
        }
    }
    EXPECT_EQ(compared, recorded) << "every recording of " << personality << " replayed";
    for (auto& [key, s] : sessions) EXPECT_EQ(s.server.stop(), 0) << key;
}

INSTANTIATE_TEST_SUITE_P(Personalities, Captures, testing::Values("0.9", "1.0rc3"),
                         [](const testing::TestParamInfo<std::string>& p) {
                             // Test name suffixes must be made of letters, digits and underscores,
                             // so the dots of the versions cannot stay.
                             return p.param == "0.9" ? "v0_9" : "v1_0rc3";
                         });

}  // namespace

// The head session of the index's how_captured_head, packet by packet. The
// order of SIGNALUPDATEs against ACKs varies on head, so they are set aside
// and matched by kind; every other packet must come in the recorded order.
class HeadSession : public testing::Test {
   protected:
    struct Peer {
        std::unique_ptr<SdkSocket> socket;
        // Filled by next() and next_signal() while they read, and emptied by next_signal() alone,
        // so its size tells how many signals were read but not yet claimed.
        std::deque<Packet> signals;  // SIGNALUPDATEs, in arrival order
    };

    void SetUp() override {
        std::ifstream in(kCaptures + "/index.json");
        const json index = json::parse(in);
        for (const json& e : index.at("files")) entries_[e.at("file")] = e;
        // The first connection after start-up acted as a profile manager on head.
        const uint16_t port = server_.start("head", {"--undefined-client-flags"});
        ASSERT_NE(port, 0) << server_.error();
        // The protocol-5 client has to connect first: it never sends flags, yet the profile steps
        // at the end expect it to be told of a coming load.
        for (Peer* p : {&p5_, &p6_, &local_}) {
            p->socket = std::make_unique<SdkSocket>(port);
            ASSERT_TRUE(p->socket->connected());
        }
    }

    // An unknown name throws from at(), which ends the test instead of comparing against nothing.
    const json& entry(const std::string& file) { return entries_.at(file); }

    void send_request(Peer& p, const std::string& file) {
        const json& request = entry(file).at("request");
        ASSERT_TRUE(
            p.socket->send(request.at("device_index"), request.at("packet_id"), from_hex(request.at("payload_hex"))));
    }
    void send_writes_before(Peer& p, const std::string& file) {
        for (const json& w : entry(file).at("summary").at("writes_before"))
            ASSERT_TRUE(p.socket->send(w.at("device_index"), w.at("packet_id"), from_hex(w.at("payload_hex"))));
    }

    // The next packet that is not a SIGNALUPDATE.
    Packet next(Peer& p, int timeout_ms = 3000) {
        // The timeout applies to each receive, so a run of signals prolongs the wait. When it
        // expires, the failure is recorded and an empty packet returned; loops that wait for a
        // certain ID must also stop on an empty raw.
        Packet got;
        while (p.socket->receive(got, timeout_ms)) {
            if (got.id != 1150) return got;
            p.signals.push_back(got);
        }
        ADD_FAILURE() << "no packet within " << timeout_ms << " ms";
        return {};
    }
    Packet next_signal(Peer& p) {
        Packet got;
        // Signals set aside earlier are served first, oldest first. Other packets met while
        // waiting are reported and lost, so read the ACKs that are due before calling this.
        while (p.signals.empty()) {
            if (!p.socket->receive(got)) {
                ADD_FAILURE() << "no SIGNALUPDATE";
                return {};
            }
            if (got.id == 1150) {
                p.signals.push_back(got);
            } else {
                ADD_FAILURE() << "packet " << got.id << " while waiting for a SIGNALUPDATE";
            }
        }
        got = p.signals.front();
        p.signals.pop_front();
        return got;
    }
    // Also notes the file as replayed; the end of the test holds these names against the index.
    void expect(const Packet& got, const std::string& file) {
        SCOPED_TRACE(file);
        expect_like_capture(got, entry(file));
        compared_.insert(file);
    }
    // For ACKs without a recording: the payload is the acknowledged packet ID and a status, both
    // little-endian. Device 4, ID 1 and status 0 give 01 00 00 00 00 00 00 00 under a header for
    // device 4.
    void expect_ack(Peer& p, uint32_t device, uint32_t id, uint32_t status = 0) {
        Bytes payload = lfxb_test::le32(id);
        for (uint8_t b : lfxb_test::le32(status)) payload.push_back(b);
        EXPECT_EQ(next(p).raw, lfxb_test::packet_bytes(device, 10, payload)) << "ACK of " << id;
    }
    // A request whose first answer is recorded.
    void ask(Peer& p, const std::string& file) {
        send_request(p, file);
        expect(next(p), file);
    }
    // The local client's start: as the recorded one's, with its own flags.
    void negotiate_local() {
        send_request(local_, "head-p6-protocol-version.bin");
        // Only the IDs are checked, as the protocol-6 client has already compared these three
        // answers byte for byte.
        for (uint32_t id : {40u, 51u, 10u}) EXPECT_EQ(next(local_).id, id);
        ask(local_, "head-p6-server-flags-local.bin");
        expect_ack(local_, 0, 52);
    }

    lfxb_test::OpenRgbTestServer server_;
    Peer p5_, p6_, local_;  // connected in this order
    std::map<std::string, json> entries_;
    std::set<std::string> compared_;
};

TEST_F(HeadSession, EveryReplyMatchesTheHeadRecording) {
    // The protocol-5 client: the 1.0rc3 session, where head differs.
    ask(p5_, "head-p5-protocol-version.bin");
    ASSERT_TRUE(p5_.socket->send(0, 50, {'c', 'a', 'p', 0}));
    for (int i = 0; i < 3; ++i) ask(p5_, "head-p5-controller-data-" + std::to_string(i) + ".bin");
    // These bypass expect(), which would add two 1.0rc3 names to compared_ and break the final
    // match with the head recordings.
    for (int i = 3; i < 5; ++i) {  // as on 1.0rc3, LED values aside
        const std::string file = "1.0rc3-p5-controller-data-" + std::to_string(i) + ".bin";
        send_request(p5_, file);
        SCOPED_TRACE(file);
        expect_like_capture(next(p5_), entry(file));
    }

    // The protocol-6 client.
    send_request(p6_, "head-p6-protocol-version.bin");
    // A single version request brings all three packets.
    for (const char* file :
         {"head-p6-protocol-version.bin", "head-p6-server-name.bin", "head-p6-ack-protocol-version.bin"})
        expect(next(p6_), file);
    ask(p6_, "head-p6-ack-client-name.bin");
    ask(p6_, "head-p6-server-flags.bin");
    expect(next(p6_), "head-p6-ack-client-flags.bin");
    ask(p6_, "head-p6-controller-count.bin");
    expect(next(p6_), "head-p6-ack-count.bin");
    for (uint32_t id = 0; id < 5; ++id) {
        ask(p6_, "head-p6-controller-data-" + std::to_string(id) + ".bin");
        if (id == 4) {
            expect(next(p6_), "head-p6-ack-data.bin");
        } else {
            expect_ack(p6_, id, 1);
        }
    }
    ask(p6_, "head-p6-ack-setcustommode.bin");
    // Sees just the signals that arrived before the ACK; a later one would be taken for the LED
    // update's signal below and fail there.
    EXPECT_TRUE(p6_.signals.empty()) << "Direct was found: nothing to signal";
    ask(p6_, "head-p6-ack-updateleds.bin");
    expect(next_signal(p6_), "head-p6-signalupdate-updateleds.bin");
    ask(p6_, "head-p6-controller-data-4-after-write.bin");
    expect_ack(p6_, 4, 1);

    // The local client.
    negotiate_local();

    // A rescan: the detection packets at 6, six announcements at 5.
    ask(p6_, "head-p6-detection-started.bin");
    expect(next(p6_), "head-p6-device-list-updated.bin");
    expect(next(p6_), "head-p6-ack-rescan.bin");
    expect(next(p6_), "head-p6-detection-progress-first.bin");
    // Starts at one for the announcement matched above. The number of progress packets is left
    // open: the first and last are compared, those between just have to be of a permitted kind.
    int announced = 1;
    Packet p, last_progress;
    while ((p = next(p6_)).id != 103 && !p.raw.empty()) {
        ASSERT_TRUE(p.id == 100 || p.id == 102) << p.id;
        if (p.id == 100) {
            EXPECT_EQ(p.raw, read_file(kCaptures + "/head-p6-device-list-updated.bin"));
            ++announced;
        } else {
            last_progress = p;
        }
    }
    expect(p, "head-p6-detection-complete.bin");
    expect(last_progress, "head-p6-detection-progress-last.bin");
    EXPECT_EQ(announced, 6);
    for (int i = 0; i < 6; ++i) expect(next(p5_), "head-p5-device-list-updated.bin");
    // Drains the local client's copy of the detection packets, so that its next read meets the
    // answers to its profile requests.
    for (Packet other; (other = next(local_)).id != 103 && !other.raw.empty();) {
    }

    ask(p6_, "head-p6-controller-count-after-rescan.bin");
    expect_ack(p6_, 0, 0);
    ask(p6_, "head-p6-ack-data-stale-id.bin");
    ask(p6_, "head-p6-controller-data-9.bin");
    expect_ack(p6_, 9, 1);
    ask(p6_, "head-p6-ack-updateleds-stale-id.bin");
    ask(p6_, "head-p6-ack-setcustommode-stale-id.bin");

    // The protocol-5 client's writes are lost after the rebuild.
    send_writes_before(p5_, "head-p5-controller-data-4-after-rescan-write.bin");
    // Below protocol 6 no ACK tells when a write was handled. The pause gives a write that wrongly
    // got through time to show in the data read next.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ask(p5_, "head-p5-controller-data-4-after-rescan-write.bin");
    EXPECT_TRUE(p6_.signals.empty()) << "no SIGNALUPDATE for a dropped write or a stale ID";

    // Writes by the new ID work.
    send_writes_before(p6_, "head-p6-controller-data-9-after-write.bin");
    // The ACKs follow the order of the two writes. Their signal is checked for its device alone.
    expect_ack(p6_, 9, 1100);
    expect_ack(p6_, 9, 1050);
    EXPECT_EQ(next_signal(p6_).device, 9u);
    ask(p6_, "head-p6-controller-data-9-after-write.bin");
    expect_ack(p6_, 9, 1);
    ask(p6_, "head-p6-ack-updatemode.bin");
    expect(next_signal(p6_), "head-p6-signalupdate-updatemode.bin");
    ask(p6_, "head-p6-profile-list.bin");
    expect_ack(p6_, 0, 150);

    // Profiles: a save, and a load that waits 1 s for the silent protocol-5 client.
    ask(local_, "head-p6-ack-save-profile.bin");
    expect(next(p6_), "head-p6-profile-list-updated.bin");
    expect(next(p5_), "head-p5-profile-list-updated.bin");
    EXPECT_EQ(next(local_).id, 160u);
    ask(local_, "head-p6-profile-about-to-load.bin");
    expect(next(p5_), "head-p5-profile-about-to-load.bin");
    ask(local_, "head-p6-ack-profile-about-to-load-answer.bin");
    // Signals are never claimed from this client, so earlier ones are still in its queue and must
    // be subtracted.
    const size_t before_load = local_.signals.size();  // from the writes above
    // Arrives only after the server has given up on the other client; the 3 s default of next()
    // leaves room for that wait.
    EXPECT_EQ(next(local_).id, 158u) << "the profile, to the local profile manager";
    for (int i = 0; i < 3; ++i) expect(next(local_), "head-p6-active-profile-changed.bin");
    expect(next(local_), "head-p6-ack-load-profile.bin");
    for (int i = 0; i < 3; ++i) expect(next(p5_), "head-p5-active-profile-changed.bin");
    EXPECT_EQ(local_.signals.size() - before_load, 32u) << "as head sent for the five devices";
    ask(local_, "head-p6-active-profile.bin");
    expect_ack(local_, 0, 156);

    // Nothing else reached the clients: no ACK below 6, no 157 or 159 for
    // flags 1, and each SIGNALUPDATE of the load once.
    Packet more;
    EXPECT_FALSE(p5_.socket->receive(more, 200)) << "packet " << more.id << " to the protocol-5 client";
    // This client was last read before the load, so the load's signals are still in its socket.
    // They are received directly because next() would report the closing silence as a failure.
    const size_t before_load6 = p6_.signals.size();
    while (p6_.socket->receive(more, 200)) {
        EXPECT_EQ(more.id, 1150u);
        p6_.signals.push_back(more);
    }
    EXPECT_EQ(p6_.signals.size() - before_load6, 32u);

    std::set<std::string> recorded;
    for (const auto& [file, e] : entries_)
        if (e.at("server_version") == "head") recorded.insert(file);
    // Equality works both ways: a head recording never replayed fails, and so does a compared file
    // that the index does not list under head.
    EXPECT_EQ(compared_, recorded);
    EXPECT_EQ(server_.stop(), 0);
}
