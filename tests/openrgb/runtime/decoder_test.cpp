// The runtime's reply decoder against every recorded reply of the real 0.9
// and 1.0rc3 servers, field by field against devices.json and index.json, and
// against damaged copies of them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "wire.h"

using nlohmann::json;

namespace {

const std::string kCaptures = LFXB_OPENRGB_CAPTURES;

std::vector<uint8_t> read_bytes(const std::string& name) {
    std::ifstream in(kCaptures + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

json read_json(const std::string& name) {
    std::ifstream in(kCaptures + "/" + name);
    return json::parse(in);
}

// The layout a controller-data request asked for: its 4-byte payload capped
// at the server's version, or 0 for any other payload.
uint32_t layout_of(const json& entry) {
    const std::string hex = entry.at("request").at("payload_hex");
    if (hex.size() != 8) return 0;
    const uint32_t asked = static_cast<uint32_t>(std::stoul(hex.substr(0, 2), nullptr, 16));
    return std::min<uint32_t>(asked, entry.at("server_protocol"));
}

void expect_device(const orgb::controller_t& c, const json& want, const json& entry, uint32_t layout) {
    const std::string file = entry.at("file");
    SCOPED_TRACE(file);
    EXPECT_EQ(c.name, want.at("name"));
    EXPECT_EQ(c.type, want.at("type"));
    EXPECT_EQ(c.vendor, layout >= 1 ? want.at("vendor").get<std::string>() : "");
    EXPECT_EQ(c.description, want.at("description"));
    EXPECT_EQ(c.version, want.at("version"));
    EXPECT_EQ(c.serial, want.at("serial"));
    EXPECT_EQ(c.location, want.at("location"));
    EXPECT_EQ(c.active_mode, want.at("active_mode"));
    ASSERT_EQ(c.modes.size(), want.at("modes").size());
    for (size_t i = 0; i < c.modes.size(); ++i) {
        const json& m = want.at("modes")[i];
        const orgb::mode_t& got = c.modes[i];
        EXPECT_EQ(got.name, m.at("name"));
        EXPECT_EQ(got.value, m.at("value"));
        EXPECT_EQ(got.flags, m.at("flags"));
        EXPECT_EQ(got.speed_min, m.at("speed_min"));
        EXPECT_EQ(got.speed_max, m.at("speed_max"));
        EXPECT_EQ(got.colors_min, m.at("colors_min"));
        EXPECT_EQ(got.colors_max, m.at("colors_max"));
        EXPECT_EQ(got.speed, m.at("speed"));
        EXPECT_EQ(got.direction, m.at("direction"));
        EXPECT_EQ(got.color_mode, m.at("color_mode"));
        EXPECT_EQ(got.colors.size(), m.at("colors").size());
        if (layout >= 3) {
            EXPECT_EQ(got.brightness_min, m.at("brightness_min"));
            EXPECT_EQ(got.brightness_max, m.at("brightness_max"));
            EXPECT_EQ(got.brightness, m.at("brightness"));
        }
    }
    const json& summary = entry.at("summary");
    ASSERT_EQ(c.zones.size(), want.at("zones").size());
    uint32_t leds = 0;
    for (size_t i = 0; i < c.zones.size(); ++i) {
        const json& z = want.at("zones")[i];
        const orgb::zone_t& got = c.zones[i];
        EXPECT_EQ(got.name, z.at("name"));
        EXPECT_EQ(got.type, z.at("type"));
        EXPECT_EQ(got.leds_min, z.at("leds_min"));
        EXPECT_EQ(got.leds_max, z.at("leds_max"));
        EXPECT_EQ(got.leds_count, z.at("leds_count"));
        leds += got.leds_count;
        EXPECT_EQ(got.flags, layout >= 5 ? z.value("flags", 0u) : 0u);
        const json matrix = z.value("matrix", json());
        if (matrix.is_object()) {
            ASSERT_EQ(got.rows, matrix.at("rows"));
            ASSERT_EQ(got.columns, matrix.at("columns"));
            std::vector<uint32_t> cells;
            for (const json& row : matrix.at("map"))
                for (const json& cell : row) cells.push_back(static_cast<uint32_t>(cell.get<int64_t>()));
            EXPECT_EQ(got.cells, cells);
        } else {
            EXPECT_EQ(got.rows, 0u);
            EXPECT_TRUE(got.cells.empty());
        }
        // Segments are only in the captures made after adding them.
        const json& summary_zone = summary.at("zones")[i];
        const size_t segments = layout >= 4 ? summary_zone.value("segments", json::array()).size() : 0;
        ASSERT_EQ(got.segments.size(), segments);
        for (size_t s = 0; s < segments; ++s) {
            const orgb::segment_t& seg = got.segments[s];
            EXPECT_EQ(seg.name + " type " + std::to_string(seg.type) + " start " + std::to_string(seg.start) +
                          " count " + std::to_string(seg.count),
                      summary_zone.at("segments")[s]);
        }
    }
    EXPECT_EQ(c.leds, leds);
    EXPECT_EQ(c.leds, summary.at("leds"));
    ASSERT_EQ(c.colors.size(), summary.at("colors"));
    const bool written = file.find("after-write") != std::string::npos;
    for (size_t k = 0; k < c.colors.size(); ++k) {
        const orgb::rgb_t expected = written ? orgb::rgb_t{static_cast<uint8_t>(k + 1), static_cast<uint8_t>(0x40 + k),
                                                           static_cast<uint8_t>(0x80 + k)}
                                             : orgb::rgb_t{};
        EXPECT_EQ(c.colors[k], expected) << "LED " << k;
    }
    EXPECT_EQ(c.alt_names, layout >= 5 ? want.value("led_alt_names", json::array()).size() : 0u);
    EXPECT_EQ(c.flags, layout >= 5 ? want.value("controller_flags", 0u) : 0u);
}

TEST(OpenRgbDecoder, DecodesEveryRecordedReply) {
    const json index = read_json("index.json");
    const json devices = read_json("devices.json");
    size_t files = 0, blocks = 0;
    for (const json& entry : index.at("files")) {
        const std::string file = entry.at("file");
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = read_bytes(file);
        ASSERT_EQ(bytes.size(), entry.at("bytes"));
        ++files;
        orgb::header_t header;
        ASSERT_TRUE(orgb::decode_header(bytes.data(), header));
        EXPECT_EQ(header.id, entry.at("reply_header").at("packet_id"));
        EXPECT_EQ(header.device, entry.at("reply_header").at("device_index"));
        ASSERT_EQ(header.size + orgb::kHeaderSize, bytes.size());
        const uint8_t* payload = bytes.data() + orgb::kHeaderSize;
        uint32_t value = 0;
        switch (header.id) {
            case orgb::kProtocolVersion:
                ASSERT_TRUE(orgb::decode_u32(payload, header.size, value));
                EXPECT_EQ(value, entry.at("server_protocol"));
                break;
            case orgb::kControllerCount:
                ASSERT_TRUE(orgb::decode_u32(payload, header.size, value));
                EXPECT_EQ(value, 5u);
                break;
            case orgb::kDeviceListUpdated:
                EXPECT_EQ(header.size, 0u);
                break;
            case orgb::kControllerData: {
                const uint32_t layout = layout_of(entry);
                orgb::controller_t c;
                ASSERT_TRUE(orgb::decode_controller(payload, header.size, layout, c));
                const json& want = devices.at("versions")
                                       .at(entry.at("server_version").get<std::string>())
                                       .at("devices")[header.device];
                expect_device(c, want, entry, layout);
                // Each mode, encoded as a release writes it back, is the block as read.
                const std::vector<uint8_t> block(payload, payload + header.size);
                for (size_t m = 0; m < c.modes.size(); ++m) {
                    const std::vector<uint8_t> written =
                        orgb::mode_payload(static_cast<int32_t>(m), c.modes[m], layout);
                    EXPECT_NE(std::search(block.begin(), block.end(), written.begin() + 8, written.end()), block.end())
                        << "mode " << m;
                }
                ++blocks;
                break;
            }
            default:  // the profile and plugin lists: empty on both servers
                EXPECT_EQ(std::vector<uint8_t>(payload, payload + header.size),
                          (std::vector<uint8_t>{6, 0, 0, 0, 0, 0}));
        }
    }
    EXPECT_EQ(files, 56u);
    EXPECT_EQ(blocks, 39u);
}

void set_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Damaged blocks: each is refused, none reads outside its bytes (the
// sanitizers watch), whatever its size field claims.
TEST(OpenRgbDecoder, RefusesDamagedBlocks) {
    for (const char* file : {"1.0rc3-p5-controller-data-0.bin", "0.9-p4-controller-data-4-after-write.bin",
                             "1.0rc3-p5-controller-data-3-with-segments.bin", "0.9-p0-controller-data-1.bin"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = read_bytes(file);
        const uint32_t layout = file[0] == '0' ? (file[5] == '4' ? 4 : 0) : 5;
        const std::vector<uint8_t> whole(bytes.begin() + orgb::kHeaderSize, bytes.end());
        orgb::controller_t c;
        ASSERT_TRUE(orgb::decode_controller(whole.data(), whole.size(), layout, c));
        const size_t leds = c.leds;
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            ASSERT_FALSE(orgb::decode_controller(part.data(), part.size(), layout, c)) << "cut at " << cut;
            if (cut >= 4) {
                set_u32(part, 0, static_cast<uint32_t>(cut));  // a size field that agrees
                ASSERT_FALSE(orgb::decode_controller(part.data(), part.size(), layout, c)) << "cut at " << cut;
            }
        }
        std::vector<uint8_t> longer = whole;
        longer.push_back(0);
        set_u32(longer, 0, static_cast<uint32_t>(longer.size()));
        EXPECT_FALSE(orgb::decode_controller(longer.data(), longer.size(), layout, c)) << "a byte too many";
        // One colour fewer than LEDs, the block otherwise consistent.
        if (layout < 5) {
            std::vector<uint8_t> fewer(whole.begin(), whole.end() - 4);
            const size_t count_at = fewer.size() - 4 * (leds - 1) - 2;
            fewer[count_at] = static_cast<uint8_t>(leds - 1);
            fewer[count_at + 1] = static_cast<uint8_t>((leds - 1) >> 8);
            set_u32(fewer, 0, static_cast<uint32_t>(fewer.size()));
            EXPECT_FALSE(orgb::decode_controller(fewer.data(), fewer.size(), layout, c)) << "colours != LEDs";
        }
        EXPECT_FALSE(orgb::decode_controller(whole.data(), whole.size(), layout == 0 ? 5 : 0, c)) << "other layout";
    }
}

TEST(OpenRgbDecoder, RefusesBadHeaders) {
    struct header_case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    const std::vector<header_case> cases = {
        {"good, largest size", {'O', 'R', 'G', 'B', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x20, 0}, true},
        {"size over the cap", {'O', 'R', 'G', 'B', 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0x20, 0}, false},
        {"size 0xFFFFFFFF", {'O', 'R', 'G', 'B', 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"lower-case magic", {'o', 'r', 'g', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}, false},
        {"junk magic", {'X', 'X', 'X', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        orgb::header_t header;
        EXPECT_EQ(orgb::decode_header(c.bytes.data(), header), c.ok) << c.what;
    }
    uint32_t value = 0;
    const uint8_t five[5] = {5, 0, 0, 0, 0};
    EXPECT_FALSE(orgb::decode_u32(five, 5, value));
    EXPECT_FALSE(orgb::decode_u32(five, 3, value));
}

}  // namespace
