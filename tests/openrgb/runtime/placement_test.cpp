// Default placement of the real servers' devices, the player's assignments,
// location words and the settings file.
#include "placement.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "settings.h"

namespace {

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
    for (uint8_t p : places) ++out[p == orgb::kUnplaced ? -1 : p];
    return out;
}

TEST(OpenRgbPlacement, DefaultsForTheRecordedDevices) {
    struct row {
        const char* file;
        uint32_t protocol;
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
        const orgb::controller_t& device;
        std::vector<orgb::assignment_t> assignments;
        std::map<int, int> leds_per_location;
    };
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
        uint8_t back = 99;
        ASSERT_TRUE(orgb::parse_location(orgb::location_words(bit), back));
        EXPECT_EQ(back, bit);
    }
    EXPECT_EQ(orgb::location_words(0), "front lower left");
    EXPECT_EQ(orgb::location_words(13), "middle middle centre");
    EXPECT_EQ(orgb::location_words(26), "rear upper right");
    EXPECT_EQ(orgb::location_words(27), "");
    struct row {
        const char* text;
        bool ok;
        uint8_t bit;
    };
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

TEST(OpenRgbSettings, ServerAddresses) {
    struct row {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    for (const row& r : std::vector<row>{{"127.0.0.1:6742", true, "127.0.0.1", 6742},
                                         {" localhost:1 ", true, "127.0.0.1", 1},
                                         {"[::1]:6742", true, "::1", 6742},
                                         {"192.168.1.20:65535", true, "192.168.1.20", 65535},
                                         {"openrgb.lan:6742", false, "", 0},
                                         {"127.0.0.1", false, "", 0},
                                         {"127.0.0.1:0", false, "", 0},
                                         {"127.0.0.1:65536", false, "", 0},
                                         {"256.0.0.1:6742", false, "", 0},
                                         {"1.2.3:6742", false, "", 0},
                                         {"::1:6742", false, "", 0},
                                         {"[::1]6742", false, "", 0},
                                         {"", false, "", 0}}) {
        orgb::endpoint_t e;
        EXPECT_EQ(orgb::parse_endpoint(r.text, e), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(e.host, r.host) << r.text;
            EXPECT_EQ(e.port, r.port) << r.text;
        }
    }
    orgb::settings_t file;
    file.server = "10.0.0.2:7000";
    EXPECT_EQ(orgb::choose_endpoint("10.0.0.1:6000", file).host, "10.0.0.1") << "the environment first";
    EXPECT_EQ(orgb::choose_endpoint("bad", file).host, "10.0.0.2") << "then the file";
    file.server = "also bad";
    EXPECT_EQ(orgb::choose_endpoint("", file).port, 6742) << "then the default";
}

TEST(OpenRgbSettings, FileWithServerAndPlacement) {
    const std::string text =
        "# a comment\r\n"
        "server = 10.1.2.3:6800\r\n"
        "[placement]\r\n"
        "; another comment\n"
        "Sim Mouse = rear upper left, rear upper right\n"
        "Sim Board Custom / Logo = none\n"
        "Sim Strip = nowhere at all\n"
        "no equals sign here\n"
        "Name = with = equals = front lower left\n"
        "[other]\n"
        "Sim Keyboard = front lower left\n";
    const orgb::settings_t s = orgb::parse_settings(text);
    EXPECT_EQ(s.server, "10.1.2.3:6800");
    ASSERT_EQ(s.assignments.size(), 3u);
    EXPECT_EQ(s.assignments[0].key, "Sim Mouse");
    EXPECT_EQ(s.assignments[0].locations, (std::vector<uint8_t>{24, 26}));
    EXPECT_EQ(s.assignments[1].key, "Sim Board Custom / Logo");
    EXPECT_TRUE(s.assignments[1].locations.empty());
    EXPECT_EQ(s.assignments[2].key, "Name = with = equals");
    // Only the first 64 KiB count.
    std::string big = "[placement]\n";
    while (big.size() < orgb::kMaxSettingsBytes) big += "# padding padding padding padding padding\n";
    big += "Late = front lower left\n";
    EXPECT_TRUE(orgb::parse_settings(big).assignments.empty());
}

}  // namespace
