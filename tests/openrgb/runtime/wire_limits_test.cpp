// What a peer can make the decoder hold (each cap at and past its limit, and
// the memory a decoded read really takes), and the length fields of every
// request the runtime sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "client/wire.h"
#include "counted_heap.h"

namespace {

// Controller blocks of any shape, laid out for one protocol.
struct zone_shape {
    // leds is written as the zone's minimum, maximum and current count, and as the length of each
    // of its segments.
    uint16_t leds = 0, modes = 0, segments = 0;
    // Zero rows means no matrix, whatever columns says.
    uint32_t rows = 0, columns = 0;                  // the zone's matrix
    uint32_t segment_rows = 0, segment_columns = 0;  // each segment's (protocol 6)
};
struct block_shape {
    uint16_t modes = 1;
    std::vector<zone_shape> zones;
    // name also goes out as the display name of the controller and of each zone at protocol 6.
    // mode_name is for the controller's modes only; zone modes have a fixed name.
    std::string name = "Strip", mode_name = "Direct";
};

struct writer_t {
    uint32_t protocol;
    std::vector<uint8_t> out;

    void u16(uint16_t v) { out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
    void u32(uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
    }
    // The length counts the closing zero, so an empty string still takes three bytes: 1, 0, 0.
    void text(const std::string& s) {
        u16(static_cast<uint16_t>(s.size() + 1));
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    // A matrix is its length in bytes, the two dimensions and the cells; 4 x 12 gives 8 + 192 =
    // 200. Without rows only a zero length is written, with no dimensions after it.
    void matrix(uint32_t rows, uint32_t columns) {
        if (rows == 0) return u16(0);
        u16(static_cast<uint16_t>(8 + 4 * rows * columns));
        u32(rows);
        u32(columns);
        for (uint32_t cell = 0; cell < rows * columns; ++cell) u32(cell);
    }
    void mode(const std::string& name) {
        text(name);
        if (protocol < 6) u32(0);
        // Eight u32 fields follow the name and value below protocol 3. From 3 on there are eleven,
        // the extra ones being the brightness minimum, maximum and value. Only the first, the
        // flags, is not zero.
        for (int field = 0; field < (protocol >= 3 ? 11 : 8); ++field) u32(field == 0 ? 0x20 : 0);
        u16(0);
    }
};

// Builds the bytes by hand, apart from the decoder under test, so that shapes no real device has
// can be fed to it. The four leading bytes are held free for the block size, which is known only
// at the end.
std::vector<uint8_t> block(uint32_t protocol, const block_shape& shape) {
    writer_t w{protocol, std::vector<uint8_t>(4)};
    w.u32(4);  // LED strip
    w.text(shape.name);
    // Vendor, description, version, serial and location; protocol 0 has no vendor.
    for (int i = 0; i < (protocol >= 1 ? 5 : 4); ++i) w.text("");
    w.u16(shape.modes);
    w.u32(0);
    for (uint16_t m = 0; m < shape.modes; ++m) w.mode(shape.mode_name);
    w.u16(static_cast<uint16_t>(shape.zones.size()));
    uint16_t leds = 0;
    for (const zone_shape& z : shape.zones) {
        w.text("Zone");
        w.u32(1);
        for (int i = 0; i < 3; ++i) w.u32(z.leds);
        // The running sum becomes the LED and colour counts below, which are u16 on the wire, so
        // the zones of a shape may hold 65535 LEDs together at most.
        leds = static_cast<uint16_t>(leds + z.leds);
        w.matrix(z.rows, z.columns);
        if (protocol >= 4) {
            w.u16(z.segments);
            for (uint16_t s = 0; s < z.segments; ++s) {
                w.text("Segment");
                // Type 0, then start 0: the segments of a zone all cover the whole of it and
                // overlap.
                w.u32(0);
                w.u32(0);
                w.u32(z.leds);
                if (protocol >= 6) {
                    w.matrix(z.segment_rows, z.segment_columns);
                    w.u32(1);
                }
            }
        }
        if (protocol >= 5) w.u32(0x10000);
        if (protocol >= 6) {
            // The active zone mode is the last one. With no modes the subtraction wraps to
            // 0xFFFFFFFF, the same value controller_block writes for none.
            w.u32(static_cast<uint32_t>(z.modes) - 1);
            w.u16(z.modes);
            for (uint16_t m = 0; m < z.modes; ++m) w.mode("Zone mode");
            w.text(shape.name);
        }
    }
    w.u16(leds);
    for (uint16_t led = 0; led < leds; ++led) {
        w.text("LED");
        if (protocol < 6) w.u32(0);
    }
    w.u16(leds);
    for (uint16_t led = 0; led < leds; ++led) w.u32(0x00FF8040);
    if (protocol >= 5) {
        w.u16(leds);
        // One empty alternate name for each LED; the decoded alt_names must give this count.
        for (uint16_t led = 0; led < leds; ++led) w.text("");
        w.u32(0x30001);
    }
    if (protocol >= 6) {
        w.text(shape.name);
        w.u32(3);
        // The length of 3 written before this includes the zero, so the decoder should report 2
        // characters.
        w.out.insert(w.out.end(), {'{', '}', 0});
    }
    const uint32_t size = static_cast<uint32_t>(w.out.size());
    // The size covers the whole block, its own four bytes included, lowest byte first.
    for (int i = 0; i < 4; ++i) w.out[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    return w.out;
}

std::vector<zone_shape> zones(size_t n, zone_shape z = {}) { return std::vector<zone_shape>(n, z); }

// Zones whose matrices hold `cells` cells together, as few zones as the u16 matrix length allows.
std::vector<zone_shape> matrix_zones(size_t cells) {
    // 16381 cells make 65532 bytes; one more would make 65536, which wraps to 0 in the length
    // field.
    constexpr uint32_t kWidest = 16381;  // 8 + 4 x cells must fit in a u16
    std::vector<zone_shape> out;
    // Each pass adds a zone one row high, and the step then subtracts the width of the zone just
    // added. 20000 cells give zones of 16381 and 3619.
    for (; cells > 0; cells -= out.back().columns)
        out.push_back({0, 0, 0, 1, cells < kWidest ? uint32_t(cells) : kWidest});
    return out;
}

TEST(OpenRgbDecoderLimits, EachCapAtAndPastItsLimit) {
    // The caps on zone modes and segments are for the whole controller, so they are split over two
    // zones: half and half meets the cap, half and half plus one passes it. This needs even caps;
    // with an odd one the second pair would only reach it.
    const size_t half_modes = orgb::kMaxZoneModes / 2, half_segments = orgb::kMaxSegments / 2;
    struct cap_case {
        const char* what;
        uint32_t protocol;
        block_shape shape;
        bool ok;
    };
    zone_shape segmented{};
    segmented.segments = static_cast<uint16_t>(half_segments);
    zone_shape one_more_segment = segmented;
    ++one_more_segment.segments;
    zone_shape with_modes{};
    with_modes.modes = static_cast<uint16_t>(half_modes);
    zone_shape one_more_mode = with_modes;
    ++one_more_mode.modes;
    // Segment matrices count with the zones' cells.
    std::vector<zone_shape> cells_in_segments = matrix_zones(orgb::kMaxCells - 48);
    // One segment with a 4 x 12 matrix supplies the 48 cells left free above.
    cells_in_segments.push_back({0, 0, 1, 0, 0, 4, 12});
    std::vector<zone_shape> cell_too_many_in_segments = cells_in_segments;
    // 4 x 13 is 52 cells, four more than there is room for.
    cell_too_many_in_segments.back().segment_columns = 13;
    const std::vector<cap_case> cases = {
        {"modes at the cap", 6, {uint16_t(orgb::kMaxModes), {}}, true},
        {"modes past the cap", 6, {uint16_t(orgb::kMaxModes + 1), {}}, false},
        {"modes past the cap at 3", 3, {uint16_t(orgb::kMaxModes + 1), {}}, false},
        {"zones at the cap", 6, {1, zones(orgb::kMaxZones)}, true},
        {"zones past the cap", 6, {1, zones(orgb::kMaxZones + 1)}, false},
        {"zones past the cap at 0", 0, {1, zones(orgb::kMaxZones + 1)}, false},
        {"zone modes at the cap", 6, {1, zones(2, with_modes)}, true},
        {"zone modes past the cap", 6, {1, {with_modes, one_more_mode}}, false},
        {"segments at the cap", 6, {1, zones(2, segmented)}, true},
        {"segments past the cap", 6, {1, {segmented, one_more_segment}}, false},
        {"segments past the cap at 4", 4, {1, {segmented, one_more_segment}}, false},
        {"matrix cells at the cap", 5, {1, matrix_zones(orgb::kMaxCells)}, true},
        {"matrix cells past the cap", 5, {1, matrix_zones(orgb::kMaxCells + 1)}, false},
        {"cells with segments' at the cap", 6, {1, cells_in_segments}, true},
        {"cells with segments' past the cap", 6, {1, cell_too_many_in_segments}, false},
        {"LEDs at the protocol's limit", 6, {1, {{65535}}}, true},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = block(c.protocol, c.shape);
        // A block too big for one packet would say nothing about what a peer can send, so each
        // shape has to fit the payload limit first.
        ASSERT_LE(bytes.size(), orgb::kMaxPayload) << c.what;
        orgb::controller_t got;
        EXPECT_EQ(orgb::decode_controller(bytes.data(), bytes.size(), c.protocol, got), c.ok) << c.what;
    }
    // Stored text is cut, and the block still read to its end; mode names are kept whole.
    block_shape named{1, {{3}}};
    named.name = std::string(1000, 'n');
    named.mode_name = std::string(1000, 'm');
    const std::vector<uint8_t> bytes = block(6, named);
    orgb::controller_t got;
    ASSERT_TRUE(orgb::decode_controller(bytes.data(), bytes.size(), 6, got));
    EXPECT_EQ(got.name.size(), orgb::kMaxStoredText);
    EXPECT_EQ(got.display_name.size(), orgb::kMaxStoredText);
    EXPECT_EQ(got.zones.at(0).display_name.size(), orgb::kMaxStoredText);
    // read_mode takes a name from a mode write, so a mode name has to survive whole to be sent
    // back unchanged.
    EXPECT_EQ(got.modes.at(0).name.size(), 1000u);
    EXPECT_EQ(got.alt_names, 3u);
    EXPECT_EQ(got.configuration_chars, 2u);
}

// held_bytes against what decoding really allocated: never less, and within
// twice of it.
long long decoded_live(const std::vector<uint8_t>& bytes, uint32_t protocol, size_t& held) {
    const long long before = heap_live_bytes();
    orgb::controller_t c;
    EXPECT_TRUE(orgb::decode_controller(bytes.data(), bytes.size(), protocol, c));
    held = orgb::held_bytes(c) - sizeof(orgb::controller_t);  // this one lives on the stack
    return heap_live_bytes() - before;
}

std::vector<uint8_t> capture_block(const std::string& file) {
    std::ifstream in(std::string(LFXB_OPENRGB_CAPTURES) + "/" + file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A capture is a whole packet, while the decoder takes only what follows the header.
    bytes.erase(bytes.begin(), bytes.begin() + orgb::kHeaderSize);
    return bytes;
}

TEST(OpenRgbDecoderLimits, HeldBytesIsWhatTheDecodedControllerHolds) {
    struct held_case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t protocol;
    };
    block_shape everything{uint16_t(orgb::kMaxModes), matrix_zones(orgb::kMaxCells)};
    // The added zones are empty, and the matrix zones stay in front, so zones 0 to 2 may carry
    // cells besides what is set below. matrix_zones must not give more than kMaxZones, or this
    // would cut cells off.
    everything.zones.resize(orgb::kMaxZones);
    everything.zones[0].modes = uint16_t(orgb::kMaxZoneModes);
    everything.zones[1].segments = uint16_t(orgb::kMaxSegments);
    everything.zones[2].leds = 16384;
    everything.mode_name = std::string(300, 'm');
    const std::vector<held_case> cases = {
        {"keyboard at 6", capture_block("head-p6-controller-data-0.bin"), 6},
        {"keyboard at 5", capture_block("1.0rc3-p5-controller-data-0.bin"), 5},
        {"custom board at 0", capture_block("0.9-p0-controller-data-4.bin"), 0},
        {"empty zones at the cap", block(6, {1, zones(orgb::kMaxZones)}), 6},
        {"every cap at once", block(6, everything), 6},
    };
    for (const auto& c : cases) {
        ASSERT_LE(c.bytes.size(), orgb::kMaxPayload) << c.what;
        size_t held = 0;
        const long long live = decoded_live(c.bytes, c.protocol, held);
        EXPECT_LE(live, static_cast<long long>(held)) << c.what;
        // With 1000 bytes reported, the live count has to lie between 500 and 1000.
        EXPECT_GE(2 * live, static_cast<long long>(held)) << c.what;
        // One controller alone is far from the budget of a whole read.
        EXPECT_LT(held, orgb::kMaxHeldBytes / 4) << c.what;
    }
}

// The read that held 95 MB: every block full of empty zones. The byte cap
// alone lets it through; the held budget stops it, close to the budget.
TEST(OpenRgbDecoderLimits, HeldBudgetStopsAReadOfEmptyZones) {
    const std::vector<uint8_t> bytes = block(6, {1, zones(orgb::kMaxZones)});
    ASSERT_LE(bytes.size() * orgb::kMaxControllers, orgb::kMaxTotalBlockBytes);
    const long long before = heap_live_bytes();
    std::vector<orgb::controller_t> read;
    size_t held = 0, largest = 0;
    for (uint32_t i = 0; i < orgb::kMaxControllers && held <= orgb::kMaxHeldBytes; ++i) {
        read.emplace_back();
        ASSERT_TRUE(orgb::decode_controller(bytes.data(), bytes.size(), 6, read.back()));
        const size_t one = orgb::held_bytes(read.back());
        held += one;
        largest = std::max(largest, one);
    }
    EXPECT_GT(held, orgb::kMaxHeldBytes) << "the budget was never reached: the test proves nothing";
    EXPECT_LT(read.size(), orgb::kMaxControllers);
    EXPECT_LE(heap_live_bytes() - before, static_cast<long long>(orgb::kMaxHeldBytes + largest));
}

uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t at) {
    // The top byte is widened before its shift, as a value of 0x80 or more would otherwise be
    // shifted into the sign bit of an int. at() throws on a short payload instead of reading past
    // it.
    return static_cast<uint32_t>(bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16) |
           static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}
uint16_t u16_at(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

// The payload of the one packet in `packet`, whose header must give device
// 4, its id and its size.
std::vector<uint8_t> payload_of(const std::vector<uint8_t>& packet, uint32_t id) {
    orgb::header_t header;
    EXPECT_TRUE(packet.size() >= orgb::kHeaderSize && orgb::decode_header(packet.data(), header));
    EXPECT_EQ(header.device, 4u);
    EXPECT_EQ(header.id, id);
    EXPECT_EQ(header.size, packet.size() - orgb::kHeaderSize);
    return std::vector<uint8_t>(packet.begin() + static_cast<std::ptrdiff_t>(orgb::kHeaderSize), packet.end());
}

// A colour write as the binding makes it: the encoder's packet, its colours
// filled where the encoder says, checked to fit the packet exactly.
std::vector<uint8_t> colour_write(orgb::colour_span_t (*put)(std::vector<uint8_t>&, size_t), size_t n) {
    std::vector<uint8_t> packet(3, 0xAA);  // something before: the write is appended
    const orgb::colour_span_t span = put(packet, n);
    EXPECT_EQ(span.bytes + 4 * span.count, packet.data() + packet.size());
    EXPECT_EQ(static_cast<size_t>(std::count(span.bytes, span.bytes + 4 * span.count, 0)), 4 * span.count)
        << "colours start dark";
    for (size_t k = 0; k < span.count; ++k) span.bytes[4 * k] = static_cast<uint8_t>(k + 1);
    return std::vector<uint8_t>(packet.begin() + 3, packet.end());
}

// A head server ends on any length that disagrees: each request's inner size
// is its payload's, and each count the number of colours that follow.
TEST(OpenRgbEncoder, EveryLengthFieldAgreesWithItsPayload) {
    std::vector<orgb::rgb_t> colors(65536);
    for (size_t k = 0; k < colors.size(); ++k) colors[k] = {uint8_t(k), uint8_t(k >> 8), 7};
    orgb::mode_t mode;
    mode.name = "Direct";
    mode.color_mode = 1;
    struct length_case {
        std::string what;
        std::vector<uint8_t> payload;
        size_t count_at, count;  // where the colour count is, and what it must say
    };
    const auto leds = [](std::vector<uint8_t>& out, size_t n) { return orgb::put_leds_write(out, 4, n); };
    const auto zone = [](std::vector<uint8_t>& out, size_t n) { return orgb::put_zone_write(out, 4, 7, n); };
    std::vector<length_case> cases;
    for (size_t n : {size_t(0), size_t(1), size_t(16), size_t(65535), size_t(65536)}) {
        const size_t sent = n < 65535 ? n : 65535;
        cases.push_back(
            {"UPDATELEDS " + std::to_string(n), payload_of(colour_write(leds, n), orgb::kUpdateLeds), 4, sent});
        cases.push_back(
            {"UPDATEZONELEDS " + std::to_string(n), payload_of(colour_write(zone, n), orgb::kUpdateZoneLeds), 8, sent});
        std::vector<uint8_t> given;
        orgb::put_leds_write(given, 4, colors.data(), n);
        cases.push_back({"UPDATELEDS of colours " + std::to_string(n), payload_of(given, orgb::kUpdateLeds), 4, sent});
    }
    for (uint32_t protocol : {0u, 3u, 5u, 6u}) {
        for (size_t n : {size_t(0), size_t(2)}) {
            mode.colors.assign(n, {1, 2, 3});
            const std::vector<uint8_t> p = orgb::mode_payload(1, mode, protocol);
            cases.push_back({"UPDATEMODE at " + std::to_string(protocol), p, p.size() - 2 - 4 * n, n});
        }
    }
    for (const auto& c : cases) {
        ASSERT_GE(c.payload.size(), c.count_at + 2) << c.what;
        EXPECT_EQ(u32_at(c.payload, 0), c.payload.size()) << c.what;
        EXPECT_EQ(u16_at(c.payload, c.count_at), c.count) << c.what;
        EXPECT_EQ(c.payload.size(), c.count_at + 2 + 4 * c.count) << c.what;
    }
    // The mode's fields at 6 lose only the value; below 3 also the brightness.
    EXPECT_EQ(orgb::mode_payload(1, mode, 5).size() - orgb::mode_payload(1, mode, 6).size(), 4u);
    EXPECT_EQ(orgb::mode_payload(1, mode, 3).size() - orgb::mode_payload(1, mode, 2).size(), 12u);
    // UPDATEZONELEDS: size, zone, count, colours with a zero fourth byte.
    EXPECT_EQ(payload_of(colour_write(zone, 1), orgb::kUpdateZoneLeds),
              (std::vector<uint8_t>{14, 0, 0, 0, 7, 0, 0, 0, 1, 0, 1, 0, 0, 0}));
    // UPDATELEDS of given colours: each with a zero fourth byte.
    std::vector<uint8_t> given;
    orgb::put_leds_write(given, 4, colors.data() + 1, 1);
    EXPECT_EQ(payload_of(given, orgb::kUpdateLeds), (std::vector<uint8_t>{10, 0, 0, 0, 1, 0, 1, 0, 7, 0}));
    // UPDATESINGLELED: exactly the index and one colour.
    const auto single = [](std::vector<uint8_t>& out, size_t) { return orgb::put_single_led_write(out, 4, 65534); };
    EXPECT_EQ(payload_of(colour_write(single, 1), orgb::kUpdateSingleLed),
              (std::vector<uint8_t>{0xFE, 0xFF, 0, 0, 1, 0, 0, 0}));
    const auto last = [](std::vector<uint8_t>& out, size_t) { return orgb::put_single_led_write(out, 4, ~0u - 1); };
    EXPECT_EQ(payload_of(colour_write(last, 1), orgb::kUpdateSingleLed),
              (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}));
    // SET_CLIENT_FLAGS 0: a u32, no profile traffic asked for.
    std::vector<uint8_t> packets;
    orgb::put_packet(packets, 0, orgb::kSetClientFlags, orgb::u32_payload(0));
    EXPECT_EQ(packets, (std::vector<uint8_t>{'O', 'R', 'G', 'B', 0, 0, 0, 0, 52, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
    // The answer to PROFILE_ABOUT_TO_LOAD is the very packet head sends: id 159, nothing else.
    packets.clear();
    orgb::put_about_to_load_answer(packets);
    std::ifstream in(std::string(LFXB_OPENRGB_CAPTURES) + "/head-p6-profile-about-to-load.bin", std::ios::binary);
    EXPECT_EQ(packets, std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

}  // namespace
