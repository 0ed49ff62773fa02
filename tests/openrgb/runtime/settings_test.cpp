// The settings: server addresses and why one is refused, the choice among
// the environment, the file and the default, and the settings file itself.
#include "client/settings.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

// Each row is parsed on its own, and one without a host must be refused. The expectations don't
// stop the test, so one run shows every row that fails.
TEST(OpenRgbSettings, ServerAddresses) {
    struct row {
        const char* text;
        const char* host;  // null: refused
        uint16_t port;
        // On a row that is accepted this is either "name" or empty, and is compared with
        // `is_name`; only on a refused row is it looked for in the reason.
        const char* problem;  // part of the reason given when refused; "name": taken as a host name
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
        {"openrgb.lan:6742", "openrgb.lan", 6742, "name"},
        {"Lights-PC", "Lights-PC", 6742, "name"},
        {"lights.example.", "lights.example.", 6742, "name"},
        {"LocalHost", "127.0.0.1", 6742, ""},
        {"127.0.0.1", "127.0.0.1", 6742, ""},
        {"[::1]", "::1", 6742, ""},
        {"127.0.0.1:", nullptr, 0, "nothing after the ':'"},
        {"-lights:1", nullptr, 0, "neither an address nor a host name"},
        {"my lights:1", nullptr, 0, "neither an address nor a host name"},
        {"a..b", nullptr, 0, "neither an address nor a host name"},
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
        // Made anew for each row, so that a host or reason left from the row before cannot satisfy
        // this one.
        orgb::endpoint_t e;
        std::string problem;
        EXPECT_EQ(orgb::parse_endpoint(r.text, e, &problem), r.host != nullptr) << r.text;
        if (r.host != nullptr) {
            EXPECT_EQ(e.host, r.host) << r.text;
            EXPECT_EQ(e.port, r.port) << r.text;
            EXPECT_EQ(e.is_name, std::string(r.problem) == "name") << r.text;
        } else {
            EXPECT_NE(problem.find(r.problem), std::string::npos) << r.text << ": " << problem;
        }
    }
    // The brackets come back for IPv6, since without them the port's ':' could not be told from
    // those of the address. IPv4 goes without.
    EXPECT_EQ(orgb::endpoint_text({"::1", 6742}), "[::1]:6742");
    EXPECT_EQ(orgb::endpoint_text({"10.0.0.1", 1}), "10.0.0.1:1");
}

// The hosts taken are exactly those the system's own numeric parser takes.
TEST(OpenRgbSettings, NumericHostsAsInetPtonTakesThem) {
    // No expected result is written beside these: inet_pton decides. A new edge case needs only
    // its text here, such as a leading zero, a second "::" or an IPv4 tail in the wrong place.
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
        // Sixteen bytes are what an IPv6 address needs; IPv4 fills four of them. Only the return
        // value is used.
        unsigned char address[16];
        // Every text goes to both parsers, so a valid IPv4 address must also be refused as IPv6,
        // and the other way round. inet_pton returns 1 only for text it takes.
        EXPECT_EQ(orgb::is_numeric_ipv4(host), inet_pton(AF_INET, host, address) == 1) << "'" << host << "'";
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
        // How each expected reason begins, in the order the sources are tried: environment, then
        // file.
        std::vector<std::string> skipped;
    };
    const row rows[] = {
        {"10.0.0.1:6000", "10.0.0.2:7000", "10.0.0.1:6000", source::environment, {}},
        {"", "10.0.0.2:7000", "10.0.0.2:7000", source::file, {}},
        {"[a:b]:1",
         "10.0.0.2:7000",
         "10.0.0.2:7000",
         source::file,
         {"LFX_OPENRGB_SERVER=[a:b]:1: 'a:b' is not an IPv6 address"}},
        {"myhost", "10.0.0.2:7000", "myhost:6742", source::environment, {}},
        {"127.0.0.010:6742",
         "localhost:",
         "127.0.0.1:6742",
         source::fallback,
         {"LFX_OPENRGB_SERVER=127.0.0.010:6742: '127.0.0.010' is not a numeric IPv4 address",
          "lightfx-openrgb.ini server = localhost:: nothing after the ':'"}},
        {"", "", "127.0.0.1:6742", source::fallback, {}},
    };
    for (const row& r : rows) {
        orgb::settings_t file;
        file.server = r.file;
        const orgb::endpoint_choice_t choice = orgb::choose_server(r.environment, file);
        SCOPED_TRACE(std::string(r.environment) + " | " + r.file);
        EXPECT_EQ(orgb::endpoint_text(choice.endpoint), r.chosen);
        EXPECT_EQ(choice.source, r.from);
        // This has to stop the test on a mismatch, as the loop below indexes `choice.skipped` by
        // the expected count.
        ASSERT_EQ(choice.skipped.size(), r.skipped.size());
        // rfind with position 0 matches only at the start, so a reason may say more after the
        // expected text but nothing before it.
        for (size_t i = 0; i < r.skipped.size(); ++i)
            EXPECT_EQ(choice.skipped[i].rfind(r.skipped[i], 0), 0u) << choice.skipped[i];
        // The short form, which returns only the endpoint, must agree with the full choice.
        EXPECT_EQ(orgb::endpoint_text(orgb::choose_endpoint(r.environment, file)), r.chosen);
    }
    // A reason quotes a bounded part of what it was given.
    orgb::settings_t none;
    // A host of 100000 characters is refused; its reason has to stay under 300 characters although
    // it quotes the text.
    const auto long_name = orgb::choose_server(std::string(100000, 'x') + ":1", none);
    ASSERT_EQ(long_name.skipped.size(), 1u);
    EXPECT_LT(long_name.skipped[0].size(), 300u);
}

TEST(OpenRgbSettings, FileWithServerAndPlacement) {
    // Of the lines under [placement], the one with an unknown location and the one without '=' are
    // dropped without harm to those after them. The line under [other] is not a placement, which
    // leaves three.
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
    // 24 is rear upper left and 26 rear upper right, in the order the line gives them.
    EXPECT_EQ(s.assignments[0].locations, (std::vector<uint8_t>{24, 26}));
    EXPECT_EQ(s.assignments[1].key, "Sim Board Custom / Logo");
    // "none" is kept as an assignment with no locations, unlike a line that could not be read,
    // which leaves no assignment at all.
    EXPECT_TRUE(s.assignments[1].locations.empty());
    // The key ends at the last '=', so a device name may contain some itself.
    EXPECT_EQ(s.assignments[2].key, "Name = with = equals");
    // Only the first 64 KiB count.
    std::string big = "[placement]\n";
    while (big.size() < orgb::kMaxSettingsBytes) big += "# padding padding padding padding padding\n";
    // The padding already fills the limit, so this line, valid in itself, starts past it. The
    // section header is at the top and is still read.
    big += "Late = front lower left\n";
    EXPECT_TRUE(orgb::parse_settings(big).assignments.empty());
    // And only the first 1024 placement lines.
    std::string many = "[placement]\n";
    // `<=` writes one line more than the cap: Device 0 to Device 1024. At 19 bytes a line at most,
    // they come to under 20 KB, so the 64 KiB limit plays no part here.
    for (size_t i = 0; i <= orgb::kMaxAssignments; ++i) many += "Device " + std::to_string(i) + " = none\n";
    const orgb::settings_t capped = orgb::parse_settings(many);
    ASSERT_EQ(capped.assignments.size(), orgb::kMaxAssignments);
    // The lines kept are the first ones: the last of 1024 counted from 0 is 1023, and Device 1024
    // is dropped.
    EXPECT_EQ(capped.assignments.back().key, "Device 1023");
}

// A table from a file: its keys match device and zone names case-blind, and
// the first of two lines for one name wins.
TEST(OpenRgbSettings, TableFromTheFile) {
    const orgb::settings_t s = orgb::parse_settings(
        "[placement]\n"
        "  SIM mouse  = rear upper left\n"
        "Sim Mouse = front lower left\n"
        "Sim Mouse / Logo = none\n");
    // The table normalises the keys it is built from: "  SIM mouse  " is stored as "sim mouse",
    // which makes the second line a duplicate.
    const orgb::assignment_table_t table(s.assignments);
    ASSERT_NE(table.find("sim mouse"), nullptr);
    // 24 comes from the first line, rear upper left; the duplicate's front lower left must not
    // replace it or be added to it.
    EXPECT_EQ(table.find("sim mouse")->locations, (std::vector<uint8_t>{24}));
    ASSERT_NE(table.find("sim mouse / logo"), nullptr);
    EXPECT_TRUE(table.find("sim mouse / logo")->locations.empty());
    // find() does not normalise what it is given: the caller has to pass the lower-case name.
    EXPECT_EQ(table.find("Sim Mouse"), nullptr) << "looked up by the normalised name";
    EXPECT_EQ(table.entries().size(), 2u) << "the second line for one name is not kept";
}

// What Windows editors and shells write reads as the player means it: the
// same settings from each form of the same file.
TEST(OpenRgbSettings, EncodingsLineEndsCaseQuotesAndComments) {
    // Each line here has to be usable, as the verdicts below expect `used` for all of them.
    // Between them they cover double and single quotes, both comment signs, mixed case, and a
    // percent sign with and without a space before it.
    const std::string lines[] = {
        "Server = \"10.1.2.3\"   # the lights' PC",
        "WAIT FOR SERVER = no ; start OpenRGB first",
        "brightness = 40%",
        "[Placement]",
        "'Sim Mouse' = rear upper left ; mine",
        "sim strip / Z0 = none",
        "[BRIGHTNESS]",
        "Sim Strip = 75 %",
        "Sim Strip / Z1 = 0%",
    };
    // The last line gets its line end too, which must not make the checker count an empty line
    // after it.
    const auto joined = [&](const std::string& end) {
        std::string text;
        for (const auto& line : lines) text += line + end;
        return text;
    };
    // Works for ASCII only: each character becomes itself and a zero byte. 'S' is 53 00 in
    // little-endian order and 00 53 in big-endian, after the byte order mark that tells the two
    // apart.
    const auto utf16 = [](const std::string& ascii, bool little) {
        std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
        for (char ch : ascii) {
            out += little ? ch : '\0';
            out += little ? '\0' : ch;
        }
        return out;
    };
    const std::string forms[] = {
        joined("\n"),
        joined("\r\n"),
        joined("\r"),
        "\xEF\xBB\xBF" + joined("\r\n"),  // Notepad's "UTF-8 with BOM"
        utf16(joined("\r\n"), true),      // PowerShell 5.1's `echo ... > file`
        utf16(joined("\n"), false),
    };
    for (size_t f = 0; f < std::size(forms); ++f) {
        SCOPED_TRACE("form " + std::to_string(f));
        // settings_text() turns the raw bytes of any of the forms into UTF-8 before
        // parse_settings() sees them.
        const orgb::settings_t s = orgb::parse_settings(orgb::settings_text(forms[f]));
        EXPECT_EQ(s.server, "10.1.2.3");
        EXPECT_FALSE(s.wait_for_server);
        EXPECT_EQ(s.brightness, 40);
        ASSERT_EQ(s.assignments.size(), 2u);
        EXPECT_EQ(s.assignments[0].key, "Sim Mouse");
        EXPECT_EQ(s.assignments[0].locations, (std::vector<uint8_t>{24}));
        EXPECT_EQ(s.assignments[1].key, "sim strip / Z0");
        EXPECT_TRUE(s.assignments[1].locations.empty());
        ASSERT_EQ(s.brightness_by_name.size(), 2u);
        EXPECT_EQ(s.brightness_by_name[0].percent, 75);
        EXPECT_EQ(s.brightness_by_name[1].key, "Sim Strip / Z1");
        EXPECT_EQ(s.brightness_by_name[1].percent, 0);
        const auto verdicts = orgb::check_settings(orgb::settings_text(forms[f]));
        // One verdict for each line in every form: "\r\n" must count as a single line end, and a
        // lone "\r" as one as well.
        ASSERT_EQ(verdicts.size(), std::size(lines));
        for (const auto& v : verdicts) EXPECT_EQ(v.use, orgb::line_use_t::used) << v.line << ": " << v.why;
    }
    // A BOM straight into parse_settings is taken off too; text past a
    // half surrogate still reads.
    EXPECT_EQ(orgb::parse_settings("\xEF\xBB\xBFserver = 10.0.0.1\n").server, "10.0.0.1");
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    // After the mark, 00 D8 is the high surrogate D800 without its partner, which becomes U+FFFD
    // (EF BF BD); the 'x' after it survives.
    EXPECT_EQ(orgb::settings_text(std::string("\xFF\xFE\x00\xD8x\x00", 6)), "\xEF\xBF\xBDx");
    // A whole pair is joined: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four
    // bytes in UTF-8.
    EXPECT_EQ(orgb::settings_text(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), "\xF0\x9F\x98\x80");
}

// Every line's verdict, with the devices the server shows: what is used,
// and for what is not, why and the nearest valid names.
TEST(OpenRgbSettings, VerdictOnEveryLine) {
    const std::vector<orgb::known_device_t> devices = {{"Sim Mouse", {"Logo", "Wheel"}}, {"Sim Strip", {"Z0", "Z1"}}};
    struct row {
        const char* line;
        orgb::line_use_t use;
        const char* why;  // part of it
        std::vector<std::string> nearest;
    };
    using u = orgb::line_use_t;
    const row rows[] = {
        {"# a comment", u::blank, "", {}},
        {"", u::blank, "", {}},
        {"server = 127.0.0.1:1", u::ignored, "line 5 gives the server again", {}},
        {"srever = 127.0.0.1", u::ignored, "no setting is named 'srever'", {"server"}},
        {"server = openrgb.lan", u::used, "server openrgb.lan:6742", {}},
        {"server = 1.2.3:4", u::ignored, "not a server address: '1.2.3' is not a numeric IPv4", {}},
        {"wait for server = maybe", u::ignored, "neither yes nor no", {}},
        {"brightness = 140%", u::ignored, "not a brightness from 0% to 100%", {}},
        {"just words", u::ignored, "no '='", {}},
        {"[placment]", u::ignored, "no section is named [placment]", {"placement"}},
        {"Sim Mouse = rear upper left", u::ignored, "in the unknown section [placment]", {}},
        {"[placement]", u::used, "section [placement]", {}},
        {"Sim Mose = none", u::ignored, "no device is named 'Sim Mose'", {"Sim Mouse"}},
        {"Sim Mouse / Wheal = none", u::ignored, "'Sim Mouse' has no zone named 'Wheal'", {"Wheel"}},
        {"Sim Mouse = front lower lft", u::ignored, "'front lower lft' is not a location", {"front lower left"}},
        {"Sim Mouse = rear upper, nne", u::ignored, "'rear upper' is not a location", {"rear upper left"}},
        {"Sim Mouse = nnoe", u::ignored, "'nnoe' is not a location", {"none"}},
        {"SIM MOUSE / wheel = front upper centre, rear upper right # two",
         u::used,
         "SIM MOUSE / wheel: front upper centre, rear upper right",
         {}},
        {"Sim Mouse / Wheel = none", u::ignored, "line 18 gives 'Sim Mouse / Wheel' its locations already", {}},
        {"= none", u::ignored, "nothing before the '='", {}},
        {"[brightness]", u::used, "section [brightness]", {}},
        {"Sim Strip / Z1 = 50%", u::used, "Sim Strip / Z1: brightness 50%", {}},
        {"Sim Strip = half", u::ignored, "not a brightness", {}},
    };
    std::string text;
    for (const row& r : rows) text += std::string(r.line) + "\n";
    // Passing the devices is what lets the checker refuse an unknown device or zone name and
    // suggest a near one.
    const auto verdicts = orgb::check_settings(text, &devices);
    ASSERT_EQ(verdicts.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& v = verdicts[i];
        SCOPED_TRACE(rows[i].line);
        EXPECT_EQ(v.line, i + 1);
        EXPECT_EQ(v.text, rows[i].line);
        EXPECT_EQ(v.use, rows[i].use) << v.why;
        EXPECT_NE(v.why.find(rows[i].why), std::string::npos) << v.why;
        // Only the first suggestion is compared. A row with an empty list does not demand that
        // there be none.
        if (!rows[i].nearest.empty()) {
            ASSERT_FALSE(v.nearest.empty());
            EXPECT_EQ(v.nearest.front(), rows[i].nearest.front());
        }
    }
    // Without the devices, the unknown names are taken: they may yet appear.
    const auto blind = orgb::check_settings(text);
    EXPECT_EQ(blind[12].use, u::used);  // Sim Mose
    EXPECT_EQ(blind[13].use, u::used);  // Sim Mouse / Wheal
    // What check calls used is what the runtime takes.
    const orgb::settings_t s = orgb::parse_settings(text);
    EXPECT_EQ(s.server, "openrgb.lan");
    // "maybe" and "140%" were refused, so both settings keep their defaults: waiting, and 100%.
    EXPECT_TRUE(s.wait_for_server);
    EXPECT_EQ(s.brightness, 100);
    // Only the line for Sim Strip / Z1 counts; "half" is no brightness.
    EXPECT_EQ(s.brightness_by_name.size(), 1u);
    // Lines past what the runtime reads are named too.
    std::string big(orgb::kMaxSettingsBytes, '#');
    big += "\nserver = 10.0.0.1\n";
    const auto past = orgb::check_settings(big);
    ASSERT_EQ(past.size(), 2u);
    EXPECT_EQ(past[1].use, u::ignored);
    EXPECT_NE(past[1].why.find("64 KiB"), std::string::npos);
    // The runtime's side of the same rule: the line the checker calls ignored really sets nothing.
    EXPECT_TRUE(orgb::parse_settings(big).server.empty());
}

// Brightness per LED: a zone's own line, else its device's, else the
// overall one; nothing to scale when every LED gets 100%.
TEST(OpenRgbSettings, BrightnessOfEachLed) {
    // The zones take the LEDs in order: Z0 has LEDs 0 and 1, Z1 has 2 to 4, and LED 5 belongs to
    // neither, so only the device's line or the overall value can reach it.
    orgb::controller_t c;
    c.name = "Sim Strip";
    c.leds = 6;
    orgb::zone_t z0, z1;
    z0.name = "Z0";
    z0.leds_count = 2;
    z1.name = "Z1";
    z1.leds_count = 3;
    c.zones = {z0, z1};  // the sixth LED lies past the zones
    struct row {
        uint8_t overall;
        std::vector<orgb::brightness_t> lines;
        std::vector<uint8_t> percents;
    };
    // An empty result means nothing to scale, as when the only line names another device. In the
    // last row the device's 50 beats the overall 100, and Z0's own 100 beats the 50: LEDs 0 and 1
    // get 100, the other four 50. Keys match whatever their case and outer spaces.
    const row rows[] = {
        {100, {}, {}},
        {100, {{"Other", 10}}, {}},
        {40, {}, {40, 40, 40, 40, 40, 40}},
        {40, {{" sim STRIP ", 80}}, {80, 80, 80, 80, 80, 80}},
        {40, {{"Sim Strip / z1", 0}}, {40, 40, 0, 0, 0, 40}},
        {100, {{"Sim Strip", 50}, {"Sim Strip / Z0", 100}}, {100, 100, 50, 50, 50, 50}},
    };
    for (const row& r : rows)
        EXPECT_EQ(orgb::led_brightness(c, orgb::brightness_table_t(r.lines, r.overall)), r.percents)
            << int(r.overall) << ", " << r.lines.size() << " lines";
}

}  // namespace
