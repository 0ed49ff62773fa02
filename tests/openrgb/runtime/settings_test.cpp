// The settings: server addresses and why one is refused, the choice among
// the environment, the file and the default, and the settings file itself.
#include "settings.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

// Checks the settings code from the inside out: parsing one address, choosing among sources,
// reading the file text, then looking names up in the table built from it. Most tests walk a table
// of rows and put the row's input in the failure message, so a new case is usually just a new row.
// All input is passed in as strings, so no test here reads a real file or environment variable.
TEST(OpenRgbSettings, ServerAddresses) {
    struct row {
        const char* text;
        const char* host;  // null: refused
        uint16_t port;
        const char* problem;  // part of the reason given when refused
    };
    const row rows[] = {
        {"127.0.0.1:6742", "127.0.0.1", 6742, ""},
        {" localhost:1 ", "127.0.0.1", 1, ""},
        {"[::1]:6742", "::1", 6742, ""},
        {"[::ffff:192.168.1.20]:80", "::ffff:192.168.1.20", 80, ""},
        {"192.168.1.20:65535", "192.168.1.20", 65535, ""},
        {"0.0.0.0:1", "0.0.0.0", 1, ""},
        // Read as octal elsewhere: 127.0.0.8.
        {"127.0.0.010:6742", nullptr, 0, "'127.0.0.010' is not a numeric IPv4 address"},
        {"256.0.0.1:6742", nullptr, 0, "not a numeric IPv4 address"},
        {"1.2.3:6742", nullptr, 0, "not a numeric IPv4 address"},
        {"[a:b]:1", nullptr, 0, "'a:b' is not an IPv6 address"},
        {"[fe80::1%eth0]:1", nullptr, 0, "not an IPv6 address"},
        {"openrgb.lan:6742", nullptr, 0, "'openrgb.lan' is a name, and names are not looked up"},
        {"localhost", nullptr, 0, "the port is missing"},
        {"127.0.0.1", nullptr, 0, "the port is missing"},
        {"127.0.0.1:", nullptr, 0, "the port is missing"},
        {"[::1]", nullptr, 0, "the port is missing"},
        {":6742", nullptr, 0, "the host is missing"},
        {"127.0.0.1:0", nullptr, 0, "the port '0' is not 1 to 65535"},
        {"127.0.0.1:65536", nullptr, 0, "is not 1 to 65535"},
        {"127.0.0.1:+80", nullptr, 0, "is not 1 to 65535"},
        {"::1:6742", nullptr, 0, "in brackets"},
        {"[::1]6742", nullptr, 0, "expected ':' and the port after ']'"},
        {"[::1:6742", nullptr, 0, "no ']'"},
        {"", nullptr, 0, "empty"},
    };
    for (const row& r : rows) {
        orgb::endpoint_t e;
        std::string problem;
        EXPECT_EQ(orgb::parse_endpoint(r.text, e, &problem), r.host != nullptr) << r.text;
        if (r.host != nullptr) {
            EXPECT_EQ(e.host, r.host) << r.text;
            EXPECT_EQ(e.port, r.port) << r.text;
        } else {
            // A substring search, so a row may give just the telling part of the reason. The empty
            // strings in accepted rows never get here.
            EXPECT_NE(problem.find(r.problem), std::string::npos) << r.text << ": " << problem;
        }
    }
    // The reverse direction has to put the brackets back for IPv6 and leave IPv4 bare, so that the
    // text can be parsed again.
    EXPECT_EQ(orgb::endpoint_text({"::1", 6742}), "[::1]:6742");
    EXPECT_EQ(orgb::endpoint_text({"10.0.0.1", 1}), "10.0.0.1:1");
}

// The hosts taken are exactly those the system's own numeric parser takes.
TEST(OpenRgbSettings, NumericHostsAsInetPtonTakesThem) {
    const char* const hosts[] = {
        "0.0.0.0",
        "255.255.255.255",
        "127.0.0.1",
        "127.0.0.010",
        "127.0.0.08",
        "01.2.3.4",
        "1.2.3",
        "1.2.3.4.5",
        "256.1.1.1",
        "1.2.3.4.",
        ".1.2.3.4",
        "1..2.3",
        "0x7f.0.0.1",
        "127.1",
        " 1.2.3.4",
        "1.2.3.4 ",
        "",
        "::",
        "::1",
        "1::",
        "1::2",
        "1:2:3:4:5:6:7:8",
        "1:2:3:4:5:6:7:8:9",
        "1:2:3:4:5:6:7::8",
        "1:2:3:4:5:6:7::",
        "::2:3:4:5:6:7:8",
        ":1::",
        ":::",
        "1:::2",
        "1::2::3",
        "a:b",
        "12345::",
        "01234::",
        "::ffff:1.2.3.4",
        "::ffff:01.2.3.4",
        "1:2:3:4:5:6:1.2.3.4",
        "1:2:3:4:5:6:7:1.2.3.4",
        "::1.2.3.4",
        "::1.2.3",
        "1.2.3.4::",
        "::a.2.3.4",
        "fe80::1%eth0",
        "FFFF::abcd",
        "g::1",
        "1:",
        "::1:",
        "[::1]",
        "::ffff:1.2.3.4:5",
        "1:2:3:4:5:6:7:8:",
        ":1:2:3:4:5:6:7:8",
        "::1.2.3.4.5",
        "1::1.2.3.4",
    };
    for (const char* host : hosts) {
        // Sixteen bytes hold an IPv6 address, the larger of the two results. Only the return value
        // matters: 1 for a valid address, 0 for malformed text.
        unsigned char address[16];
        EXPECT_EQ(orgb::is_numeric_ipv4(host), inet_pton(AF_INET, host, address) == 1) << "'" << host << "'";
        // Each host goes to both parsers, so an IPv4 address must also be refused as IPv6 and the
        // other way round.
        EXPECT_EQ(orgb::is_numeric_ipv6(host), inet_pton(AF_INET6, host, address) == 1) << "'" << host << "'";
    }
}

// The first source that is set and usable wins; each unusable one before it
// is named with its reason, and it hides nothing after it.
TEST(OpenRgbSettings, AnUnusableAddressFallsThrough) {
    using source = orgb::server_source_t;
    struct row {
        const char* environment;
        const char* file;
        const char* chosen;
        source from;
        std::vector<std::string> skipped;
    };
    // An empty string counts as not set and leaves no entry in skipped, unlike a value that is
    // refused. In the fifth row both sources are refused, so the fallback is chosen and two
    // reasons are listed, the environment's first.
    const row rows[] = {
        {"10.0.0.1:6000", "10.0.0.2:7000", "10.0.0.1:6000", source::environment, {}},
        {"", "10.0.0.2:7000", "10.0.0.2:7000", source::file, {}},
        {"[a:b]:1",
         "10.0.0.2:7000",
         "10.0.0.2:7000",
         source::file,
         {"LFX_OPENRGB_SERVER=[a:b]:1: 'a:b' is not an IPv6 address"}},
        {"myhost:6742",
         "",
         "127.0.0.1:6742",
         source::fallback,
         {"LFX_OPENRGB_SERVER=myhost:6742: 'myhost' is a name, and names are not looked up"}},
        {"127.0.0.010:6742",
         "localhost",
         "127.0.0.1:6742",
         source::fallback,
         {"LFX_OPENRGB_SERVER=127.0.0.010:6742: '127.0.0.010' is not a numeric IPv4 address",
          "lightfx-openrgb.ini server = localhost: the port is missing"}},
        {"", "", "127.0.0.1:6742", source::fallback, {}},
    };
    for (const row& r : rows) {
        // The server text is assigned directly, without parse_settings, so choose_server itself
        // has to judge it.
        orgb::settings_t file;
        file.server = r.file;
        const orgb::endpoint_choice_t choice = orgb::choose_server(r.environment, file);
        SCOPED_TRACE(std::string(r.environment) + " | " + r.file);
        EXPECT_EQ(orgb::endpoint_text(choice.endpoint), r.chosen);
        EXPECT_EQ(choice.source, r.from);
        // An ASSERT, because the loop below indexes both lists by the same position.
        ASSERT_EQ(choice.skipped.size(), r.skipped.size());
        // rfind with position 0 can match only at the start, so this is a prefix test and the
        // message may go on after the expected text.
        for (size_t i = 0; i < r.skipped.size(); ++i)
            EXPECT_EQ(choice.skipped[i].rfind(r.skipped[i], 0), 0u) << choice.skipped[i];
        // The shorter call must agree with choose_server on the endpoint.
        EXPECT_EQ(orgb::endpoint_text(orgb::choose_endpoint(r.environment, file)), r.chosen);
    }
    // A reason quotes a bounded part of what it was given.
    orgb::settings_t none;
    // The name alone is 100000 characters, yet the whole message must stay below 300, so the
    // quoted part has to be cut.
    const auto long_name = orgb::choose_server(std::string(100000, 'x') + ":1", none);
    ASSERT_EQ(long_name.skipped.size(), 1u);
    EXPECT_LT(long_name.skipped[0].size(), 300u);
}

TEST(OpenRgbSettings, FileWithServerAndPlacement) {
    // Line endings are mixed on purpose of the check: both kinds must parse. Of the six lines
    // under [placement], the unknown place and the line without an equals sign yield nothing,
    // leaving three assignments with a server line read before any section. The keyboard line
    // belongs to [other] and is ignored.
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
    // Locations keep the order written: rear upper left is 24 and rear upper right is 26.
    EXPECT_EQ(s.assignments[0].locations, (std::vector<uint8_t>{24, 26}));
    EXPECT_EQ(s.assignments[1].key, "Sim Board Custom / Logo");
    // The word none gives an assignment with no locations, which differs from an unknown place,
    // where the whole line is dropped.
    EXPECT_TRUE(s.assignments[1].locations.empty());
    // The split is at the last equals sign, so a name may contain the sign itself.
    EXPECT_EQ(s.assignments[2].key, "Name = with = equals");
    // Only the first 64 KiB count.
    std::string big = "[placement]\n";
    while (big.size() < orgb::kMaxSettingsBytes) big += "# padding padding padding padding padding\n";
    // The padding has already reached the limit, so this otherwise valid line starts at or beyond
    // it and must not be seen.
    big += "Late = front lower left\n";
    EXPECT_TRUE(orgb::parse_settings(big).assignments.empty());
    // And only the first 1024 placement lines.
    std::string many = "[placement]\n";
    // The <= writes one line too many, numbered 0 to 1024. Device 1023 being last shows that the
    // surplus line is dropped and the earlier ones stay.
    for (size_t i = 0; i <= orgb::kMaxAssignments; ++i) many += "Device " + std::to_string(i) + " = none\n";
    const orgb::settings_t capped = orgb::parse_settings(many);
    ASSERT_EQ(capped.assignments.size(), orgb::kMaxAssignments);
    EXPECT_EQ(capped.assignments.back().key, "Device 1023");
}

// A table from a file: its keys match device and zone names case-blind, and
// the first of two lines for one name wins.
TEST(OpenRgbSettings, TableFromTheFile) {
    // The first two keys differ only in case and spacing, so they become one name. Finding 24
    // below means the earlier line won over front lower left.
    const orgb::settings_t s = orgb::parse_settings(
        "[placement]\n"
        "  SIM mouse  = rear upper left\n"
        "Sim Mouse = front lower left\n"
        "Sim Mouse / Logo = none\n");
    const orgb::assignment_table_t table(s.assignments);
    // Stops the test on a null result, since the next line dereferences it.
    ASSERT_NE(table.find("sim mouse"), nullptr);
    EXPECT_EQ(table.find("sim mouse")->locations, (std::vector<uint8_t>{24}));
    ASSERT_NE(table.find("sim mouse / logo"), nullptr);
    EXPECT_TRUE(table.find("sim mouse / logo")->locations.empty());
    // find() does not fold the case of its argument, so callers must pass the name already in
    // lower case.
    EXPECT_EQ(table.find("Sim Mouse"), nullptr) << "looked up by the normalised name";
    // The duplicate stays in entries(), even though find() returns the first of the pair.
    EXPECT_EQ(table.entries().size(), 3u);
}

}  // namespace
