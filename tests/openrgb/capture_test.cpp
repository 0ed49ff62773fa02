// Replays the sessions behind the recorded replies of the real 0.9 and
// 1.0rc3 servers against a fresh test server each, and holds every reply to
// its recording byte for byte, the LED value fields aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "sdk_wire.h"
#include "test_server.h"

using lfxb_test::Bytes;
using lfxb_test::Packet;
using lfxb_test::SdkSocket;
using nlohmann::json;

namespace {

const std::string kCaptures = LFXB_OPENRGB_CAPTURES;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes from_hex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

uint32_t layout_of(const json& request, uint32_t server_max) {
    const Bytes payload = from_hex(request.at("payload_hex"));
    if (payload.size() != 4) return 0;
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
    if (entry.at("reply_header").at("packet_id") == 1) {
        const uint32_t version = layout_of(entry.at("request"), entry.at("server_protocol"));
        const Bytes payload(want.begin() + 16, want.end());
        const lfxb_test::DecodedDevice decoded = lfxb_test::decode_controller_block(payload, version);
        ASSERT_TRUE(decoded.ok) << file << " does not decode at protocol " << version;
        for (size_t at : decoded.led_value_offsets) {
            for (size_t i = 16 + at; i < 16 + at + 4 && i < mine.size(); ++i) {
                EXPECT_EQ(mine[i], 0) << file << ": LED value byte " << i;
                want[i] = mine[i] = 0;
            }
        }
    }
    ASSERT_EQ(mine.size(), want.size()) << file;
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(mine[i], want[i]) << file << ": first difference at byte " << i;
}

struct Session {
    lfxb_test::OpenRgbTestServer server;
    std::unique_ptr<SdkSocket> socket;
    std::set<std::string> writes_sent;
};

class Captures : public testing::TestWithParam<std::string> {};

TEST_P(Captures, EveryReplyMatchesTheRealServersRecording) {
    const std::string personality = GetParam();
    std::ifstream in(kCaptures + "/index.json");
    const json index = json::parse(in);
    std::map<std::string, Session> sessions;
    size_t compared = 0, recorded = 0;
    for (const auto& f : std::filesystem::directory_iterator(kCaptures))
        if (f.path().extension() == ".bin" && f.path().filename().string().rfind(personality + "-", 0) == 0) ++recorded;

    for (const json& entry : index.at("files")) {
        if (entry.at("server_version") != personality) continue;
        const std::string file = entry.at("file");
        const bool segments = file.find("with-segments") != std::string::npos;
        const bool rescan = file.find("device-list-updated") != std::string::npos;
        const std::string key = segments ? "segments"
                                : rescan ? "rescan"
                                         : std::to_string(int(entry.at("negotiated_protocol")));
        Session& s = sessions[key];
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
        if (request.at("packet_id") == 40) {
            ASSERT_TRUE(s.socket->send(0, 50, {'c', 'a', 'p', 0}));
        }
    }
    EXPECT_EQ(compared, recorded) << "every recording of " << personality << " replayed";
    for (auto& [key, s] : sessions) EXPECT_EQ(s.server.stop(), 0) << key;
}

INSTANTIATE_TEST_SUITE_P(Personalities, Captures, testing::Values("0.9", "1.0rc3"),
                         [](const testing::TestParamInfo<std::string>& p) {
                             return p.param == "0.9" ? "v0_9" : "v1_0rc3";
                         });

}  // namespace
