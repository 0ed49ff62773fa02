// The OpenRGB runtime's sample settings file, as the package ships it: as it
// stands it changes nothing, and with its settings lines uncommented the
// runtime's own parser takes every one of them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "client/settings.h"

namespace {

std::string sample() {
    std::ifstream in(LFXB_SAMPLE_SETTINGS, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Drops the '#' of every line that holds a setting or a section rather than prose.
std::string uncommented(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.size() > 1 && line[0] == '#' && line[1] != ' ') line.erase(0, 1);
        out += line + "\n";
    }
    return out;
}

}  // namespace

TEST(SampleSettings, ChangesNothingAsShipped) {
    const orgb::settings_t settings = orgb::parse_settings(sample());
    EXPECT_EQ(settings.server, "");
    EXPECT_TRUE(settings.assignments.empty());
    EXPECT_TRUE(settings.wait_for_server);
    EXPECT_EQ(settings.brightness, 100);
    EXPECT_TRUE(settings.brightness_by_name.empty());
    for (const auto& v : orgb::check_settings(sample()))
        EXPECT_EQ(v.use, orgb::line_use_t::blank) << v.line << ": " << v.text;
}

TEST(SampleSettings, EverySettingParsesOnceUncommented) {
    const orgb::settings_t settings = orgb::parse_settings(uncommented(sample()));
    orgb::endpoint_t endpoint;
    ASSERT_TRUE(orgb::parse_endpoint(settings.server, endpoint));
    EXPECT_EQ(endpoint.host, "127.0.0.1");
    EXPECT_EQ(endpoint.port, 6742);
    struct expected_t {
        const char* key;
        std::vector<uint8_t> locations;
    };
    const expected_t expected[] = {
        {"My Keyboard", {0, 1, 2}}, {"My Keyboard / Underglow", {1}}, {"My Mouse", {2}}, {"Desk Strip", {24, 25, 26}},
        {"Case Fan", {}},
    };
    ASSERT_EQ(settings.assignments.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(settings.assignments[i].key, expected[i].key);
        EXPECT_EQ(settings.assignments[i].locations, expected[i].locations);
    }
    EXPECT_TRUE(settings.wait_for_server);
    EXPECT_EQ(settings.brightness, 80);
    EXPECT_EQ(settings.brightness_by_name.size(), 2u);
    for (const auto& v : orgb::check_settings(uncommented(sample())))
        EXPECT_NE(v.use, orgb::line_use_t::ignored) << v.line << ": " << v.text << ": " << v.why;
}
