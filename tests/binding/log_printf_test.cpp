// The log call itself, linked in from the library's objects, writing to a real
// desktop folder: the length limit and the shape of each line.
#include <gtest/gtest.h>

#include <string>

#include "binding_support.h"
#include "log/log.h"

namespace {

class LogPrintf : public ::testing::Test {
   protected:
    host::temp_dir desktop;
    host::desktop_override redirect{desktop.path()};

    std::string written() const { return host::read_file(binding::log_path(desktop.path())); }
    static std::string line(const std::string& text) { return "[CALL] " + text + host::text_line_end(); }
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
    const std::string end = host::text_line_end();
    EXPECT_EQ(written(), "[CALL] " + end + "[CALL] first" + end + "second 2" + end + "[CALL] ab" + end);
}

}  // namespace
