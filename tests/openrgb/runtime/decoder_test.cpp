// The runtime's reply decoder against every recorded reply of the real 0.9,
// 1.0rc3 and development head servers, field by field against devices.json
// and index.json, and against damaged copies of them; its requests against
// the requests those servers accepted.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>

#include "client/wire.h"
#include "sender/binding.h"

using nlohmann::json;

namespace {

const std::string kCaptures = LFXB_OPENRGB_CAPTURES;

// Binary mode keeps Windows from translating line ends inside a packet. A file that cannot be
// opened gives an empty vector.
std::vector<uint8_t> read_bytes(const std::string& name) {
    std::ifstream in(kCaptures + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

json read_json(const std::string& name) {
    std::ifstream in(kCaptures + "/" + name);
    return json::parse(in);
}

// Two digits make one byte: "0a1f" gives 0x0A, 0x1F. A single digit left at the end is dropped,
// and stoul throws on text that is not hex.
std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The first group of `pattern`'s first match in an entry's summary text.
std::string from_summary(const json& entry, const std::string& pattern) {
    // The match results point into this string, so it has to be a named local that outlives the
    // search.
    const std::string text = entry.at("summary").at("text");
    std::smatch m;
    // A text no real field holds: the caller's comparison then fails and prints the reason, where
    // an exception would end the whole test.
    if (!std::regex_search(text, m, std::regex(pattern))) return "(not in the summary)";
    return m[1];
}

// Base 16 also accepts a leading "0x", so "0x1F" and "1F" both give 31.
uint32_t hex_flags(const json& value) {
    return static_cast<uint32_t>(std::stoul(value.get<std::string>(), nullptr, 16));
}

// The layout a controller-data request asked for: its 4-byte payload capped
// at the server's version, or 0 for any other payload. From protocol 6 the
// connection's version decides.
uint32_t layout_of(const json& entry) {
    if (entry.at("server_protocol") >= orgb::kIdProtocol) return entry.at("negotiated_protocol");
    const std::string hex = entry.at("request").at("payload_hex");
    if (hex.size() != 8) return 0;
    // The payload is a little-endian number and versions are small, so its first byte is enough.
    // "05000000" asks for 5, which a server at protocol 4 answers with layout 4.
    const uint32_t asked = static_cast<uint32_t>(std::stoul(hex.substr(0, 2), nullptr, 16));
    return std::min<uint32_t>(asked, entry.at("server_protocol"));
}

// Colour k of what the captures' clients wrote.
orgb::rgb_t written_color(size_t k) {
    // Each colour differs from its neighbours in all three channels, so a shift by one LED or a
    // swap of channels shows. Colour 0 is {0x01, 0x40, 0x80} and colour 15 is {0x10, 0x4F, 0x8F}.
    return {static_cast<uint8_t>(k + 1), static_cast<uint8_t>(0x40 + k), static_cast<uint8_t>(0x80 + k)};
}

// Compares a decoded controller with its description in devices.json and the recording's summary.
// Fields that `layout` does not carry are expected at their defaults, so a decoder that reads them
// too early fails as well. A failed ASSERT leaves only this function; the caller goes on to the
// next recording.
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
    // Has to be fatal: the loop below indexes the wanted list by the decoded one's positions.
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
        // Only the number of colours is compared here, not their values.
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
        // Summed over the zones, to be held against the controller's own LED total after the loop.
        leds += got.leds_count;
        EXPECT_EQ(got.flags, layout >= 5 ? z.value("flags", 0u) : 0u);
        // A zone without a matrix may lack the key or hold null. Both end up as something that is
        // not an object, and so in the branch that expects no cells.
        const json matrix = z.value("matrix", json());
        if (matrix.is_object()) {
            ASSERT_EQ(got.rows, matrix.at("rows"));
            ASSERT_EQ(got.columns, matrix.at("columns"));
            std::vector<uint32_t> cells;
            // Flattens the map row by row, the order the decoder must keep. Cells are read as
            // signed 64-bit first, so a -1 in the JSON becomes 0xFFFFFFFF, as an unsigned cell
            // holds it.
            for (const json& row : matrix.at("map"))
                for (const json& cell : row) cells.push_back(static_cast<uint32_t>(cell.get<int64_t>()));
            EXPECT_EQ(got.cells, cells);
        } else {
            EXPECT_EQ(got.rows, 0u);
            EXPECT_TRUE(got.cells.empty());
        }
        // Segments are only in the captures made after adding them.
        const json& summary_zone = summary.at("zones")[i];
        // Below layout 4 none are expected, even where the summary lists some.
        const size_t segments = layout >= 4 ? summary_zone.value("segments", json::array()).size() : 0;
        ASSERT_EQ(got.segments.size(), segments);
        for (size_t s = 0; s < segments; ++s) {
            const orgb::segment_t& seg = got.segments[s];
            // The summary keeps a segment as one line of text, so the decoded fields are put
            // together in the same form, such as "Left type 1 start 0 count 8".
            EXPECT_EQ(seg.name + " type " + std::to_string(seg.type) + " start " + std::to_string(seg.start) +
                          " count " + std::to_string(seg.count),
                      summary_zone.at("segments")[s]);
        }
    }
    EXPECT_EQ(c.leds, leds);
    EXPECT_EQ(c.leds, summary.at("leds"));
    ASSERT_EQ(c.colors.size(), summary.at("colors"));
    // The file name is what tells whether a client had written colours before the recording. In
    // the other captures each LED must still have the default colour.
    const bool written = file.find("after-write") != std::string::npos;
    for (size_t k = 0; k < c.colors.size(); ++k) {
        const orgb::rgb_t expected = written ? written_color(k) : orgb::rgb_t{};
        EXPECT_EQ(c.colors[k], expected) << "LED " << k;
    }
    // The decoder keeps just the number of alternative names, so it is compared with the size of
    // the list.
    EXPECT_EQ(c.alt_names, layout >= 5 ? want.value("led_alt_names", json::array()).size() : 0u);
    EXPECT_EQ(c.flags, layout >= 5 ? want.value("controller_flags", 0u) : 0u);
    // The fields of the newer layout: none of the simulated devices uses them
    // beyond the settings text.
    const bool newer = layout >= orgb::kIdProtocol;
    for (size_t i = 0; i < c.zones.size(); ++i) {
        const json& z = summary.at("zones")[i];
        // In older layouts a zone has no mode of its own, and -1 says so; 0 would be a valid mode
        // index.
        EXPECT_EQ(c.zones[i].active_mode, newer ? z.at("zone_active_mode").get<int>() : -1);
        EXPECT_EQ(c.zones[i].modes.size(), newer ? z.at("zone_modes").get<size_t>() : 0u);
        EXPECT_EQ(c.zones[i].display_name, newer ? z.at("zone_display_name").get<std::string>() : "");
    }
    EXPECT_EQ(c.display_name, newer ? summary.at("display_name").get<std::string>() : "");
    EXPECT_EQ(c.configuration_chars, newer ? summary.at("configuration_chars").get<uint32_t>() : 0u);
}

// The device a block describes. devices.json has the releases; head sends the
// 1.0rc3 devices (IDs 5-9 are 0-4 again after a rescan) with flags of its
// own, no mode values at 6, and the keyboard's description without its layout.
json expected_device(const json& devices, const json& entry, uint32_t device, uint32_t layout) {
    const std::string version = entry.at("server_version");
    // For a release, the device index in the reply header is directly the position in that
    // version's list.
    if (version != "head") return devices.at("versions").at(version).at("devices")[device];
    const json& list = devices.at("versions").at("1.0rc3").at("devices");
    // A copy, since the changes below must not reach the shared document. With five devices in the
    // list, ID 9 gives 9 % 5 = 4 and ID 5 gives 0.
    json want = list[device % list.size()];
    const json& summary = entry.at("summary");
    const std::string description = want.at("description");
    // When the text has no ", Layout:", find returns npos and substr keeps the whole description,
    // so this needs no test for the keyboard.
    want["description"] = description.substr(0, description.find(", Layout:"));
    want["controller_flags"] = hex_flags(summary.at("controller_flags"));
    for (size_t i = 0; i < want.at("zones").size(); ++i)
        want["zones"][i]["flags"] = hex_flags(summary.at("zones")[i].at("zone_flags"));
    EXPECT_EQ(want.at("led_alt_names").size(), summary.at("led_alt_names"));
    if (layout >= orgb::kIdProtocol)
        for (json& m : want["modes"]) m["value"] = 0;
    return want;
}

// Each mode, encoded as a release writes it back, is in the block as read.
void expect_modes_encoded(const orgb::controller_t& c, const uint8_t* payload, size_t size, uint32_t layout) {
    // Encodes what was decoded and looks for it in the original bytes, which catches a mode field
    // that decoder and encoder do not treat alike.
    const std::vector<uint8_t> block(payload, payload + size);
    for (size_t m = 0; m < c.modes.size(); ++m) {
        const std::vector<uint8_t> written = orgb::mode_payload(static_cast<int32_t>(m), c.modes[m], layout);
        // The first 8 bytes belong to the write alone and are left out of the search. The match
        // may lie anywhere in the block, so this proves the content of a mode and not its
        // position.
        EXPECT_NE(std::search(block.begin(), block.end(), written.begin() + 8, written.end()), block.end())
            << "mode " << m;
    }
}

// Goes through index.json one recording at a time: the header is decoded and checked first, then
// its packet ID picks the payload decoder and what to hold the result against. The counters make
// sure the interesting cases really came up.
TEST(OpenRgbDecoder, DecodesEveryRecordedReply) {
    const json index = read_json("index.json");
    const json devices = read_json("devices.json");
    size_t files = 0, blocks = 0, acks = 0, signals = 0;
    for (const json& entry : index.at("files")) {
        const std::string file = entry.at("file");
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = read_bytes(file);
        // Fatal, because the header decoder gets only a pointer and relies on the bytes being
        // there.
        ASSERT_EQ(bytes.size(), entry.at("bytes"));
        ++files;
        orgb::header_t header;
        ASSERT_TRUE(orgb::decode_header(bytes.data(), header));
        EXPECT_EQ(header.id, entry.at("reply_header").at("packet_id"));
        EXPECT_EQ(header.device, entry.at("reply_header").at("device_index"));
        // The size field must account for exactly the rest of the file. The payload reads below
        // depend on it.
        ASSERT_EQ(header.size + orgb::kHeaderSize, bytes.size());
        const uint8_t* payload = bytes.data() + orgb::kHeaderSize;
        const uint32_t negotiated = entry.at("negotiated_protocol");
        const json& request = entry.at("request");
        uint32_t value = 0;
        switch (header.id) {
            case orgb::kProtocolVersion:
                ASSERT_TRUE(orgb::decode_u32(payload, header.size, value));
                EXPECT_EQ(value, entry.at("server_protocol"));
                break;
            case orgb::kControllerCount: {
                std::vector<uint32_t> ids;
                ASSERT_TRUE(orgb::decode_count(payload, header.size, negotiated, ids));
                std::string listed;
                for (uint32_t id : ids) listed += (listed.empty() ? "" : ", ") + std::to_string(id);
                // From protocol 6 the reply lists IDs, which the summary repeats. Before that it
                // is only a count, and the decoder has to number the devices itself: 5 becomes 0
                // to 4.
                EXPECT_EQ(listed, negotiated >= orgb::kIdProtocol ? from_summary(entry, "IDs \\[([0-9, ]+)\\]")
                                                                  : "0, 1, 2, 3, 4");
                // Below 6 the same bytes are the plain count.
                EXPECT_EQ(orgb::decode_u32(payload, header.size, value), negotiated < orgb::kIdProtocol);
                break;
            }
            case orgb::kAck: {
                orgb::ack_t ack;
                ASSERT_TRUE(orgb::decode_ack(payload, header.size, ack));
                // An acknowledgement names the packet it answers, so its ID must be the request's
                // and not the reply's own.
                EXPECT_EQ(ack.id, request.at("packet_id"));
                EXPECT_EQ(std::to_string(ack.id), from_summary(entry, "acknowledged packet id ([0-9]+)"));
                EXPECT_EQ(std::to_string(ack.status), from_summary(entry, "status ([0-9]+)"));
                EXPECT_EQ(header.device, request.at("device_index"));
                ++acks;
                break;
            }
            case orgb::kSetServerFlags: {
                // All of head's abilities, and the local client's bit when a loopback client asked for it.
                ASSERT_TRUE(orgb::decode_u32(payload, header.size, value));
                uint32_t asked = 0;
                // The temporary vector lives until the end of this full expression, so its data()
                // stays valid for the call.
                ASSERT_TRUE(orgb::decode_u32(from_hex(request.at("payload_hex")).data(), 4, asked));
                // A client that asked for 0x10000 gets 0x1007F back, one that asked for 0 gets
                // 0x7F. Other bits of the request must not come back.
                EXPECT_EQ(value, 0x7Fu | (asked & 0x10000u));
                break;
            }
            case orgb::kSetServerName:
            case orgb::kActiveProfileChanged:
            case 156:  // the active profile's name
                EXPECT_EQ(orgb::decode_name(payload, header.size), from_summary(entry, "\"([^\"]*)\""));
                // Tested on its own because decode_name accepts a name without a terminator and
                // would not show its absence.
                EXPECT_EQ(payload[header.size - 1], 0);
                break;
            case orgb::kDeviceListUpdated:
            case orgb::kDetectionStarted:
            case orgb::kDetectionComplete:
            case orgb::kProfileAboutToLoad:
                EXPECT_EQ(header.size, 0u);
                break;
            case orgb::kControllerData: {
                const uint32_t layout = layout_of(entry);
                orgb::controller_t c;
                // The block does not tell its layout, so it has to be worked out from the request
                // before decoding.
                ASSERT_TRUE(orgb::decode_controller(payload, header.size, layout, c));
                expect_device(c, expected_device(devices, entry, header.device, layout), entry, layout);
                expect_modes_encoded(c, payload, header.size, layout);
                ++blocks;
                break;
            }
            case orgb::kSignalUpdate: {
                orgb::signal_t signal;
                ASSERT_TRUE(orgb::decode_signal(payload, header.size, negotiated, signal));
                const std::vector<uint8_t> asked = from_hex(request.at("payload_hex"));
                // The request that caused the signal decides its form: a colour write is answered
                // with reason 0 and the colours alone, the mode write with reason 1 and a whole
                // controller.
                if (request.at("packet_id") == orgb::kUpdateLeds) {
                    // The colours written, as the write carried them.
                    EXPECT_EQ(signal.reason, 0u);
                    std::vector<orgb::rgb_t> sent;
                    // Built to the decoded length, so the separate check for 16 is what catches a
                    // wrong number of colours.
                    for (size_t k = 0; k < signal.colors.size(); ++k) sent.push_back(written_color(k));
                    EXPECT_EQ(signal.colors.size(), 16u);
                    EXPECT_EQ(signal.colors, sent);
                    // Both ways the runtime writes them: a give-back's colours, and a
                    // frame's LED words filled where the encoder says.
                    std::vector<uint8_t> write;
                    orgb::put_leds_write(write, 0, sent.data(), sent.size());
                    // put_leds_write produces a whole packet, while the recorded request is
                    // payload only, so the header is cut off before comparing.
                    EXPECT_EQ(std::vector<uint8_t>(write.begin() + orgb::kHeaderSize, write.end()), asked);
                    std::vector<uint8_t> frame;
                    const orgb::colour_span_t span = orgb::put_leds_write(frame, 0, sent.size());
                    ASSERT_EQ(span.count, sent.size());
                    for (size_t k = 0; k < span.count; ++k) {
                        const orgb::led_word_t word = orgb::led_word(sent[k]);
                        // Copied with memcpy because the span is a byte pointer into the packet,
                        // with no promise of alignment for a word.
                        std::memcpy(span.bytes + sizeof word * k, &word, sizeof word);
                    }
                    // Whole packets this time, headers included: both ways must agree in every
                    // byte.
                    EXPECT_EQ(frame, write);
                } else {
                    // The whole block as the next read gives it (the same device after the same writes).
                    EXPECT_EQ(signal.reason, 1u);
                    const std::vector<uint8_t> read = read_bytes("head-p6-controller-data-9-after-write.bin");
                    // The signal has 8 bytes ahead of its block and the plain reply 4. Past those,
                    // the two must be the same byte for byte.
                    EXPECT_EQ(std::vector<uint8_t>(payload + 8, payload + header.size),
                              std::vector<uint8_t>(read.begin() + orgb::kHeaderSize + 4, read.end()));
                    EXPECT_EQ(signal.controller.name, "Sim Board Custom");
                    EXPECT_EQ(signal.controller.colors.size(), 16u);
                    // The last of the 16 LEDs, {0x10, 0x4F, 0x8F}: it is right only if all the
                    // fields before it were read with their right lengths.
                    EXPECT_EQ(signal.controller.colors[15], written_color(15));
                    // The mode write it follows is the encoding of the mode as read.
                    EXPECT_EQ(orgb::mode_payload(0, signal.controller.modes.at(0), negotiated), asked);
                }
                ++signals;
                break;
            }
            case orgb::kDetectionProgress:
            case orgb::kProfileListUpdated:
                break;  // skipped by their size, as the runtime does
            // Any packet ID not named above lands here and must carry exactly these six bytes, so
            // a new kind of recording fails until it gets a case.
            default:    // the profile and plugin lists: empty on every server
                EXPECT_EQ(std::vector<uint8_t>(payload, payload + header.size),
                          (std::vector<uint8_t>{6, 0, 0, 0, 0, 0}));
        }
    }
    // Exact totals, since a loop over a short or empty index would pass without testing anything.
    // They have to change along with the recordings.
    EXPECT_EQ(files, 106u);
    EXPECT_EQ(blocks, 51u);
    EXPECT_EQ(acks, 15u);
    EXPECT_EQ(signals, 2u);
}

// Overwrites four bytes in place, lowest first: 0x0102 becomes 02 01 00 00. The vector must
// already reach to at + 4.
void set_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Damaged blocks: each is refused, none reads outside its bytes (the
// sanitizers watch), whatever its size field claims.
TEST(OpenRgbDecoder, RefusesDamagedBlocks) {
    // Each file goes with the layout it was recorded in, because decode_controller is told the
    // layout and does not find it out.
    const std::pair<const char*, uint32_t> files[] = {
        {"1.0rc3-p5-controller-data-0.bin", 5},
        {"0.9-p4-controller-data-4-after-write.bin", 4},
        {"1.0rc3-p5-controller-data-3-with-segments.bin", 5},
        {"0.9-p0-controller-data-1.bin", 0},
        {"head-p6-controller-data-0.bin", 6},
        {"head-p6-controller-data-9-after-write.bin", 6},
    };
    for (const auto& [file, layout] : files) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = read_bytes(file);
        const std::vector<uint8_t> whole(bytes.begin() + orgb::kHeaderSize, bytes.end());
        orgb::controller_t c;
        // The undamaged block has to pass first; otherwise the refusals below could have some
        // other cause.
        ASSERT_TRUE(orgb::decode_controller(whole.data(), whole.size(), layout, c));
        // Saved now, because `c` is handed to each decode that follows and may not keep its count.
        const size_t leds = c.leds;
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            // A vector of exactly the cut length, not a shorter view of the whole block, so that a
            // read past the cut leaves the allocation and a sanitizer can see it.
            std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            ASSERT_FALSE(orgb::decode_controller(part.data(), part.size(), layout, c)) << "cut at " << cut;
            // Below 4 bytes there is no complete size field to correct. From there on each cut is
            // tried twice: with the old size, which no longer matches, and with a corrected one,
            // so that the fields themselves must give the damage away.
            if (cut >= 4) {
                set_u32(part, 0, static_cast<uint32_t>(cut));  // a size field that agrees
                ASSERT_FALSE(orgb::decode_controller(part.data(), part.size(), layout, c)) << "cut at " << cut;
            }
        }
        std::vector<uint8_t> longer = whole;
        longer.push_back(0);
        // The size field agrees with the added byte, so only the check that nothing is left after
        // the last field can refuse this.
        set_u32(longer, 0, static_cast<uint32_t>(longer.size()));
        EXPECT_FALSE(orgb::decode_controller(longer.data(), longer.size(), layout, c)) << "a byte too many";
        // One colour fewer than LEDs, the block otherwise consistent.
        if (layout < 5) {
            std::vector<uint8_t> fewer(whole.begin(), whole.end() - 4);
            // In these layouts the block ends with a 16-bit colour count and 4 bytes for each
            // colour. With 10 LEDs and one colour cut off, 9 colours take 36 bytes, so the count
            // starts 38 bytes before the end.
            const size_t count_at = fewer.size() - 4 * (leds - 1) - 2;
            fewer[count_at] = static_cast<uint8_t>(leds - 1);
            fewer[count_at + 1] = static_cast<uint8_t>((leds - 1) >> 8);
            // With the size corrected too, the mismatch between colours and LEDs is the one thing
            // left to refuse.
            set_u32(fewer, 0, static_cast<uint32_t>(fewer.size()));
            EXPECT_FALSE(orgb::decode_controller(fewer.data(), fewer.size(), layout, c)) << "colours != LEDs";
        }
        // An intact block read in the wrong layout must fail as well, and not come out as a
        // controller with shifted fields.
        for (uint32_t other : {0u, 5u, 6u}) {
            if (other != layout) {
                EXPECT_FALSE(orgb::decode_controller(whole.data(), whole.size(), other, c)) << "layout " << other;
            }
        }
    }
    // The same for both kinds of SIGNALUPDATE.
    for (const char* file : {"head-p6-signalupdate-updateleds.bin", "head-p6-signalupdate-updatemode.bin"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = read_bytes(file);
        const std::vector<uint8_t> whole(bytes.begin() + orgb::kHeaderSize, bytes.end());
        orgb::signal_t signal;
        ASSERT_TRUE(orgb::decode_signal(whole.data(), whole.size(), 6, signal));
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            // Here the size field is corrected at once, so each cut is tried only in its harder
            // form.
            if (cut >= 4) set_u32(part, 0, static_cast<uint32_t>(cut));
            ASSERT_FALSE(orgb::decode_signal(part.data(), part.size(), 6, signal)) << "cut at " << cut;
        }
        std::vector<uint8_t> longer = whole;
        longer.push_back(0);
        set_u32(longer, 0, static_cast<uint32_t>(longer.size()));
        EXPECT_FALSE(orgb::decode_signal(longer.data(), longer.size(), 6, signal)) << "a byte too many";
        // The bytes are whole but the length given is one less, so the size field claims one byte
        // more than there is.
        EXPECT_FALSE(orgb::decode_signal(whole.data(), whole.size() - 1, 6, signal)) << "size field too large";
    }
}

TEST(OpenRgbDecoder, RefusesBadHeaders) {
    struct header_case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    // The last four bytes are the size, lowest first. 00 00 20 00 is 0x200000, or 2 MiB, and still
    // accepted; 01 00 20 00 is one byte more and refused, which fixes the cap exactly. At
    // 0xFFFFFFFF, adding the 16 header bytes in 32 bits would wrap to 15, so the size must be
    // tested before any such sum.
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
    // The value at the front is a good 5 both times; the length alone must refuse it, since a
    // plain number is exactly 4 bytes.
    EXPECT_FALSE(orgb::decode_u32(five, 5, value));
    EXPECT_FALSE(orgb::decode_u32(five, 3, value));
}

// Builds a payload of little-endian 32-bit words: {3, 7} gives 03 00 00 00 07 00 00 00.
std::vector<uint8_t> u32s(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
    return out;
}

TEST(OpenRgbDecoder, CountsAndAcknowledgements) {
    struct count_case {
        const char* what;
        uint32_t protocol;
        std::vector<uint8_t> payload;
        bool ok;
        size_t ids;
        uint32_t last_id;
    };
    // A count of 200 followed by the IDs 1000 to 1199, consistent in itself and longer than what
    // the runtime keeps.
    std::vector<uint8_t> many = u32s({200});
    for (uint32_t i = 0; i < 200; ++i) {
        const std::vector<uint8_t> id = u32s({1000 + i});
        many.insert(many.end(), id.begin(), id.end());
    }
    // Each row gives the protocol, the payload, whether it is accepted, how many IDs come out and
    // the last of them. A plain count of 3 stands for 0, 1, 2, so its last ID is 2. Counts over
    // the cap are accepted and cut to kMaxControllers, while a length that does not fit the count
    // is refused.
    const std::vector<count_case> cases = {
        {"IDs", 6, u32s({3, 7, 9, 4}), true, 3, 4},
        {"none", 6, u32s({0}), true, 0, 0},
        {"an ID missing", 6, u32s({3, 7, 9}), false, 0, 0},
        {"an ID too many", 6, u32s({2, 7, 9, 4}), false, 0, 0},
        {"a byte too many", 6, {2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0, 0}, false, 0, 0},
        {"a repeated ID", 6, u32s({3, 7, 9, 7}), false, 0, 0},
        {"empty", 6, {}, false, 0, 0},
        {"more than the cap, the rest ignored", 6, many, true, orgb::kMaxControllers, 1000 + orgb::kMaxControllers - 1},
        {"plain count below 6", 5, u32s({3}), true, 3, 2},
        {"IDs below 6", 5, u32s({3, 7, 9, 4}), false, 0, 0},
        {"plain count over the cap", 4, u32s({100000}), true, orgb::kMaxControllers, orgb::kMaxControllers - 1},
        {"short below 6", 0, {3, 0, 0}, false, 0, 0},
    };
    for (const auto& c : cases) {
        // Starts with a stale entry: a decoder that appends without clearing would return one ID
        // for "none" and one too many elsewhere.
        std::vector<uint32_t> ids = {42};
        EXPECT_EQ(orgb::decode_count(c.payload.data(), c.payload.size(), c.protocol, ids), c.ok) << c.what;
        // After a refusal the content of `ids` is not checked, so callers should not count on it.
        if (!c.ok) continue;
        EXPECT_EQ(ids.size(), c.ids) << c.what;
        if (!ids.empty()) {
            EXPECT_EQ(ids.back(), c.last_id) << c.what;
        }
    }
    orgb::ack_t ack;
    const std::vector<uint8_t> good = u32s({1050, 5});
    ASSERT_TRUE(orgb::decode_ack(good.data(), good.size(), ack));
    EXPECT_EQ(ack.id, 1050u);
    EXPECT_EQ(ack.status, orgb::kAckInvalidData);
    const std::vector<uint8_t> longer = u32s({1050, 5, 0});
    // Two words make 8 bytes and nothing else is accepted: 12 bytes are refused here and 7 on the
    // next line, though both begin with a good acknowledgement.
    EXPECT_FALSE(orgb::decode_ack(longer.data(), longer.size(), ack));
    EXPECT_FALSE(orgb::decode_ack(longer.data(), 7, ack));
    // Names: up to the first NUL, cut at the stored length, no NUL needed.
    const std::string name = "abc";
    // The length is given by hand because the literal holds a NUL in the middle; the result has to
    // stop there, at 3 characters out of 7.
    EXPECT_EQ(orgb::decode_name(reinterpret_cast<const uint8_t*>("abc\0def"), 7), name);
    EXPECT_EQ(orgb::decode_name(reinterpret_cast<const uint8_t*>(name.data()), 3), name);
    const std::string longest(1000, 'n');
    // A name that is too long is shortened and not refused: of 1000 characters kMaxStoredText
    // remain.
    EXPECT_EQ(orgb::decode_name(reinterpret_cast<const uint8_t*>(longest.data()), longest.size()).size(),
              orgb::kMaxStoredText);
}

}  // namespace
