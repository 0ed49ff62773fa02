// Default placement of the real servers' devices, the player's assignments,
// location words, and what placing costs with many zones and lines.
#include "client/placement.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

namespace {

// Drops the first 16 bytes of the recorded packet, its header, and decodes the rest as the given
// protocol. A missing or short file fails on the size check, which comes first so that the
// unsigned `size() - 16` cannot wrap. The failure is not fatal: the caller still gets a
// controller, and its own checks run on that.
orgb::controller_t capture(const std::string& file, uint32_t protocol) {
    std::ifstream in(std::string(LFXB_OPENRGB_CAPTURES) + "/" + file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    orgb::controller_t c;
    EXPECT_TRUE(bytes.size() > 16 && orgb::decode_controller(bytes.data() + 16, bytes.size() - 16, protocol, c))
        << file;
    return c;
}

// How many LEDs each location got.
std::map<int, int> tally(const std::vector<uint8_t>& places) {
    std::map<int, int> out;
    // LEDs placed nowhere are counted under -1, so a dark LED shows up in the comparison instead
    // of vanishing from it.
    for (uint8_t p : places) ++out[p == orgb::kUnplaced ? -1 : p];
    return out;
}

TEST(OpenRgbPlacement, DefaultsForTheRecordedDevices) {
    struct row {
        const char* file;
        uint32_t protocol;
        // A location is column + 3 * height + 9 * depth, counted from left, lower and front: 24 is
        // 0 + 3 * 2 + 9 * 2, rear upper left. The whole map is compared, so a location not listed
        // must have got no LED.
        std::map<int, int> leds_per_location;
    };
    const std::vector<row> rows = {
        // Keyboard, front: its matrices' columns in thirds (keys 0-6, 7-13,
        // 14-20 of 21; underglow 0-2, 3-6, 7-9 of 10) and their rows in thirds
        // from the top (key rows 0-1 upper, 2-3 middle, 4-5 lower; underglow one
        // row each), counted from devices.json.
        {"1.0rc3-p5-controller-data-0.bin",
         5,
         {{0, 13}, {1, 14}, {2, 13}, {3, 17}, {4, 17}, {5, 13}, {6, 16}, {7, 18}, {8, 13}}},
        {"0.9-p4-controller-data-0.bin",
         4,
         {{0, 13}, {1, 14}, {2, 13}, {3, 17}, {4, 17}, {5, 13}, {6, 16}, {7, 18}, {8, 13}}},
        {"1.0rc3-p5-controller-data-1.bin", 5, {{2, 11}}},                       // mouse: front lower right
        {"1.0rc3-p5-controller-data-2.bin", 5, {{12, 3}, {13, 5}, {14, 3}}},     // mainboard: middle middle
        {"1.0rc3-p5-controller-data-3.bin", 5, {{21, 33}, {22, 34}, {23, 33}}},  // strip: rear middle thirds
        {"0.9-p0-controller-data-4.bin", 0, {{12, 5}, {13, 6}, {14, 5}}},
    };
    for (const auto& r : rows) {
        const orgb::controller_t c = capture(r.file, r.protocol);
        EXPECT_EQ(tally(orgb::place_leds(c, r.protocol, {})), r.leds_per_location) << r.file;
    }
    // The keyboard's top row: Esc at the upper left, its last key at the upper right.
    const auto keys = orgb::place_leds(capture("1.0rc3-p5-controller-data-0.bin", 5), 5, {});
    EXPECT_EQ(keys.front(), 6);
    EXPECT_EQ(keys[15], 8);
}

// Reads the locations from words, keeping their order. Words that do not parse fail the test but
// still add an entry. An assignment that keeps something dark has an empty list and is written out
// directly in the rows below.
orgb::assignment_t assign(const std::string& key, const std::vector<std::string>& where) {
    orgb::assignment_t a{key, {}};
    for (const auto& w : where) {
        uint8_t bit = 0;
        EXPECT_TRUE(orgb::parse_location(w, bit)) << w;
        a.locations.push_back(bit);
    }
    return a;
}

TEST(OpenRgbPlacement, PlayersAssignmentsOverrideTheDefault) {
    const orgb::controller_t mouse = capture("1.0rc3-p5-controller-data-1.bin", 5);  // 1 + 10 LEDs
    const orgb::controller_t board = capture("0.9-p4-controller-data-4.bin", 4);     // 1 + 8 + 7
    const orgb::controller_t keyboard = capture("0.9-p4-controller-data-0.bin", 4);  // "Full 104 key "
    struct row {
        const char* what;
        // A reference, so the controllers above must outlive the rows.
        const orgb::controller_t& device;
        std::vector<orgb::assignment_t> assignments;
        std::map<int, int> leds_per_location;
    };
    // In the zone over device row, the header's 8 LEDs split evenly over its two locations, 4 at 6
    // and 4 at 8, while the other 1 + 7 LEDs follow the device's line to 18. The last row shows
    // that a name must match whole: "Sim Mouse 2" does not touch "Sim Mouse".
    const std::vector<row> rows = {
        {"whole device", mouse, {assign("Sim Mouse", {"rear upper left"})}, {{24, 11}}},
        {"case and spaces do not matter", keyboard, {assign("  full 104 KEY", {"middle middle centre"})}, {{13, 134}}},
        {"a zone kept dark", mouse, {orgb::assignment_t{"Sim Mouse / Linear Zone", {}}}, {{2, 1}, {-1, 10}}},
        {"zone over device",
         board,
         {assign("Sim Board Custom", {"rear lower left"}),
          assign("sim board custom / ARGB Header", {"front upper left", "front upper right"})},
         {{18, 8}, {6, 4}, {8, 4}}},
        {"a dark zone of an assigned device",
         mouse,
         {assign("Sim Mouse", {"rear upper left"}), orgb::assignment_t{"Sim Mouse / Single Zone", {}}},
         {{24, 10}, {-1, 1}}},
        {"another device's name changes nothing", mouse, {assign("Sim Mouse 2", {"rear upper left"})}, {{2, 11}}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(tally(orgb::place_leds(r.device, 4, r.assignments)), r.leds_per_location) << r.what;
}

TEST(OpenRgbPlacement, TypeNineteenDependsOnTheProtocol) {
    // Built by hand without zones. Its three LEDs spread one to a column, so the first number
    // tells the row: 12 is middle middle left, 0 is front lower left.
    orgb::controller_t c;
    c.type = 19;
    c.leds = 3;
    c.colors.resize(3);
    EXPECT_EQ(orgb::place_leds(c, 4, {}), (std::vector<uint8_t>{12, 13, 14})) << "unknown before 1.0";
    EXPECT_EQ(orgb::place_leds(c, 5, {}), (std::vector<uint8_t>{0, 1, 2})) << "a laptop from 1.0";
    c.type = -7;
    EXPECT_EQ(orgb::place_leds(c, 5, {}), (std::vector<uint8_t>{12, 13, 14})) << "any unknown value";
}

TEST(OpenRgbPlacement, LocationWords) {
    for (uint8_t bit = 0; bit < orgb::kLocations; ++bit) {
        // 99 is no location, so a parse that returned true without storing its result would be
        // caught.
        uint8_t back = 99;
        ASSERT_TRUE(orgb::parse_location(orgb::location_words(bit), back));
        EXPECT_EQ(back, bit);
    }
    EXPECT_EQ(orgb::location_words(0), "front lower left");
    EXPECT_EQ(orgb::location_words(13), "middle middle centre");
    EXPECT_EQ(orgb::location_words(26), "rear upper right");
    // One past the last of the 3 * 3 * 3 locations gives no words.
    EXPECT_EQ(orgb::location_words(27), "");
    struct row {
        const char* text;
        bool ok;
        uint8_t bit;
    };
    // Case, extra spaces and the spelling "center" are accepted; a missing, repeated or misplaced
    // word is not. The 0 in the refused rows is a filler that is never compared.
    for (const row& r : std::vector<row>{{"  Rear  Upper CENTER ", true, 25},
                                         {"middle lower right", true, 11},
                                         {"front lower", false, 0},
                                         {"front lower left left", false, 0},
                                         {"upper front left", false, 0},
                                         {"", false, 0}}) {
        uint8_t bit = 99;
        EXPECT_EQ(orgb::parse_location(r.text, bit), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(bit, r.bit) << r.text;
        }
    }
}

// 128 controllers of 2,850 zones with 1,024 assignment lines, all within the
// caps: each key is normalised once, when the table is built, and placing
// normalises each device and zone name once, so the work grows with zones
// plus lines, never with their product.
TEST(OpenRgbPlacement, WorkGrowsWithZonesPlusLines) {
    constexpr int kControllers = 128, kZones = 2850, kLines = 1024;
    std::vector<orgb::assignment_t> lines;
    for (int i = 0; i < kLines; ++i)
        lines.push_back({" device " + std::to_string(i % kControllers) + " / ZONE " + std::to_string(i) + " ",
                         {static_cast<uint8_t>(i % orgb::kLocations)}});
    // The counter keeps running, so only differences between two readings mean anything.
    const uint64_t at_start = orgb::names_normalised();
    const orgb::assignment_table_t table(lines);
    EXPECT_EQ(orgb::names_normalised() - at_start, static_cast<uint64_t>(kLines));
    orgb::controller_t c;
    c.type = 4;  // a strip: rear middle by default
    c.leds = kZones;
    for (int z = 0; z < kZones; ++z) {
        orgb::zone_t zone;
        zone.name = "Zone " + std::to_string(z);
        // One LED per zone makes a zone's number its index in the returned places.
        zone.leds_count = 1;
        c.zones.push_back(zone);
    }
    const uint64_t before_placing = orgb::names_normalised();
    size_t assigned = 0;
    for (int d = 0; d < kControllers; ++d) {
        c.name = "Device " + std::to_string(d);
        const std::vector<uint8_t> places = orgb::place_leds(c, 5, table);
        ASSERT_EQ(places.size(), static_cast<size_t>(kZones));
        // Visits just the zones that have a line for this device: d, d + 128, d + 256 and so on
        // below 1,024, eight for each device.
        for (int z = d; z < kLines; z += kControllers) {
            ASSERT_EQ(places[z], z % orgb::kLocations) << c.name << " zone " << z;
            ++assigned;
        }
        // Zone 1,024 is the first without a line for any device. It lies in the centre third of
        // the 2,850 LEDs, 950 to 1,899, hence 22 = 1 + 3 + 18.
        EXPECT_EQ(places[kLines], 22) << "an unassigned zone keeps the default, rear middle centre";
    }
    // Shows that the inner loop met each line exactly once, 128 * 8 = 1,024.
    EXPECT_EQ(assigned, static_cast<size_t>(kLines));
    // One device name and 2,850 zone names for each of 128 devices: 364,928. Normalising keys
    // again while placing would push the count above this.
    EXPECT_EQ(orgb::names_normalised() - before_placing, static_cast<uint64_t>(kControllers) * (1 + kZones));
    // Without assignments no name is normalised at all.
    const uint64_t before_default = orgb::names_normalised();
    orgb::place_leds(c, 5, {});
    EXPECT_EQ(orgb::names_normalised(), before_default);
}

}  // namespace
