// How the page's changes land in a settings file: only the lines changed,
// found as the runtime reads them, everything else where it was, in the
// file's own line ends.
#include "settings_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct edit_case {
    const char* name;
    // The whole file as text, line ends included, since the rows differ in them: CRLF, LF or CR
    // alone.
    std::string before;
    // Passed together in one call. In the empty-file row the top setting comes second in the list
    // yet lands first in the text, ahead of both new sections.
    std::vector<setting_edit_t> edits;
    std::string after;
};

const setting_edit_t strip_rear{"placement", "Strip", false, "rear lower left, rear lower right"};
// Here "none" is a value to write, not a removal. The new line replaces the old one whole: "MOUSE"
// with its quotes and its "# old" remark becomes Mouse = none.
const setting_edit_t mouse_none{"placement", "Mouse", false, "none"};
// The true flag takes the key's line out instead of writing a value. The lower-case key must
// remove both "Mouse = none" and "mouse = none".
const setting_edit_t mouse_default{"placement", "mouse", true, ""};
// An empty section means the lines before the first header, so a brightness key inside
// [brightness] must stay at 9%.
const setting_edit_t dimmer{"", "brightness", false, "40%"};
const setting_edit_t mouse_dim{"brightness", "Mouse", false, "20%"};

class SettingsEdit : public ::testing::TestWithParam<edit_case> {};

TEST_P(SettingsEdit, ChangesOnlyWhatWasAsked) {
    const edit_case& c = GetParam();
    // The CRLF argument shows only in the empty-file row; files with line ends of their own keep
    // them.
    EXPECT_EQ(edit_settings(c.before, c.edits, "\r\n"), c.after);
}

// The rows copy the edits above during start-up, so those must stay defined earlier in this file.
const edit_case cases[] = {
    {"an_empty_file_gets_the_sections",
     "",
     {strip_rear, dimmer, mouse_dim},
     "brightness = 40%\r\n\r\n[placement]\r\nStrip = rear lower left, rear lower right\r\n\r\n[brightness]\r\n"
     "Mouse = 20%\r\n"},
    {"a_line_replaced_in_place_as_the_runtime_reads_its_key",
     "# mine\n[Placement]\n; the mouse\n\"MOUSE\" = front lower left # old\nStrip = none\n[other]\nx = y\n",
     {mouse_none},
     "# mine\n[Placement]\n; the mouse\nMouse = none\nStrip = none\n[other]\nx = y\n"},
    {"a_new_key_after_the_sections_last_line",
     "[placement]\nMouse = none\n\n[other]\nx = y",
     {strip_rear},
     "[placement]\nMouse = none\nStrip = rear lower left, rear lower right\n\n[other]\nx = y\n"},
    {"default_removes_the_line_and_its_repeats",
     "[placement]\r\nMouse = none\r\nStrip = none\r\nmouse = none\r\n",
     {mouse_default},
     "[placement]\r\nStrip = none\r\n"},
    {"the_top_brightness_replaced_not_a_zones",
     "server = 127.0.0.1\nBrightness = 80%\n[brightness]\nbrightness = 9%\n",
     {dimmer},
     "server = 127.0.0.1\nbrightness = 40%\n[brightness]\nbrightness = 9%\n"},
    {"a_top_setting_before_the_first_section",
     "# top\n[placement]\nMouse = none\n",
     {dimmer},
     "brightness = 40%\n# top\n[placement]\nMouse = none\n"},
    {"after_the_top_settings",
     "server = 127.0.0.1\n\n[placement]\n",
     {dimmer, mouse_dim},
     "server = 127.0.0.1\nbrightness = 40%\n\n[placement]\n\n[brightness]\nMouse = 20%\n"},
    {"cr_only_lines_kept",
     "# a\r[placement]\rMouse = front lower left\r",
     {mouse_none},
     "# a\r[placement]\rMouse = none\r"},
};

// Each row's name becomes part of a test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsEdit, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<edit_case>& row) { return std::string(row.param.name); });

}  // namespace
