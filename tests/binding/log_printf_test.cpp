// The log call itself, linked in from the library's objects, writing to a real
// desktop folder: the length limit, the shape of each line, the number
// formatting of the frame's line, and how often the desktop is looked up.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "binding_support.h"
#include "log/log.h"
#include "log/log_message.h"
#include "platform/platform.h"

namespace {

class LogPrintf : public ::testing::Test {
   protected:
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect{desktop.path()};

    std::string written() const { return lfxb_test::read_file(lfxb_test::log_path(desktop.path())); }
    static std::string line(const std::string& text) { return "[CALL] " + text + lfxb_test::text_line_end(); }
};

TEST_F(LogPrintf, MessagesAreCutAfter1023Characters) {
    const std::string exact(1023, 'a');
    log_printf("%s", exact.c_str());
    log_printf("%s", (std::string(1023, 'b') + "c").c_str());
    log_printf("%s%s", std::string(1000, 'd').c_str(), std::string(3000, 'e').c_str());
    EXPECT_EQ(written(),
              line(exact) + line(std::string(1023, 'b')) + line(std::string(1000, 'd') + std::string(23, 'e')));
}

TEST_F(LogPrintf, EmptyLineFeedsAndZeroCharacterShapeTheLines) {
    const char* volatile empty = "";
    log_printf(empty, 0);
    log_printf("first\nsecond %d", 2);
    log_printf("ab%ccd", 0);
    log_printf("cr\r\nlf\n");
    const std::string end = lfxb_test::text_line_end();
    EXPECT_EQ(written(), "[CALL] " + end + "[CALL] first" + end + "second 2" + end + "[CALL] ab" + end + "[CALL] cr\r" +
                             end + "lf" + end + end);
}

// Every line feed of a message at the limit takes two bytes on Windows.
TEST_F(LogPrintf, MessageOfLineFeedsOnlyIsWrittenWhole) {
    const std::string feeds(1100, '\n');
    log_printf("%s", feeds.c_str());
    std::string expected = "[CALL] ";
    for (int i = 0; i < 1024; ++i) expected += lfxb_test::text_line_end();
    EXPECT_EQ(written(), expected);
}

std::string as_printf(double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

std::string as_message(double value) {
    char text[kFixedMax];
    return std::string(text, format_fixed(text, value));
}

TEST(LogNumbers, FrameLineNumbersHaveThePrintfDigits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             1e-7,
                             -1e-7,
                             5e-7,
                             -5e-7,
                             4.9999999999e-7,
                             0.9999995,
                             999999.9999995,
                             static_cast<double>(0.1f),
                             0.1,
                             0.016666,
                             0.183334,
                             -0.016666,
                             123456.7890625,
                             1e15 + 0.3,
                             static_cast<double>(3.4e38f),
                             static_cast<double>(FLT_MAX),
                             FLT_MAX - 0.016666,
                             3.4e38,
                             -3.4e38,
                             1e300,
                             -DBL_MAX,
                             DBL_MAX,
                             DBL_MIN,
                             DBL_TRUE_MIN,
                             nan,
                             -nan,
                             inf,
                             -inf};
    for (const double value : values) EXPECT_EQ(as_message(value), as_printf(value)) << as_printf(value);
    // The default step's duration, digit for digit on both platforms.
    EXPECT_EQ(as_message(static_cast<double>(FLT_MAX)), "340282346638528859811704183484516925440.000000");
}

// The frame's line built piece by piece is cut exactly where snprintf cuts.
TEST_F(LogPrintf, BuiltMessageIsCutAfter1023Characters) {
    const std::string name(1000, 'n');
    log_message().text(name.c_str()).fixed(1e300).integer(7).write();
    char expected[1024];
    std::snprintf(expected, sizeof expected, "%s%f%d", name.c_str(), 1e300, 7);
    EXPECT_EQ(written(), line(expected));
}

int lookups = 0;
bool counted_desktop_folder(platform::native_path& folder) {
    ++lookups;
    return platform::native_ops.desktop_folder(folder);
}

// Lines on an unchanged desktop reuse the folder; a move is followed at once.
// (Wine's lookup writes the answer back into one of the watched keys, which
// costs one more lookup after each change.)
TEST_F(LogPrintf, DesktopIsLookedUpAgainOnlyWhenItsSettingsChange) {
    platform::ops_t counting = platform::native_ops;
    counting.desktop_folder = counted_desktop_folder;
    platform::ops = &counting;
    lookups = 0;
    for (int i = 0; i < 5; ++i) log_printf("line %d", i);
    const int settled = lookups;
    for (int i = 5; i < 50; ++i) log_printf("line %d", i);
    EXPECT_EQ(lookups, settled);
    EXPECT_LE(settled, 2);
    lfxb_test::temp_dir moved;
    {
        lfxb_test::desktop_override redirect_again(moved.path());
        log_printf("moved");
        for (int i = 0; i < 5; ++i) log_printf("still moved");
        const int settled_again = lookups;
        log_printf("still moved");
        EXPECT_EQ(lookups, settled_again);
        EXPECT_GT(settled_again, settled);
    }
    platform::ops = &platform::native_ops;
    EXPECT_EQ(
        lfxb_test::log_lines(moved.path()),
        (std::vector<std::string>{"[CALL] moved", "[CALL] still moved", "[CALL] still moved", "[CALL] still moved",
                                  "[CALL] still moved", "[CALL] still moved", "[CALL] still moved"}));
    EXPECT_EQ(lfxb_test::log_lines(desktop.path()).size(), 50u);
}

}  // namespace
