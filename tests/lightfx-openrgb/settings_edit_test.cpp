// How the page's changes land in a settings file: only the lines changed,
// everything else where it was, in the file's own line ends, as UTF-8.
#include "settings_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct edit_case {
    const char* name;
    std::string before;
    std::vector<placement_edit_t> edits;
    int brightness;
    std::string after;
};

const placement_edit_t strip_rear{placement_edit_t::at, "Strip", {18, 20}};
const placement_edit_t mouse_none{placement_edit_t::none, "Mouse", {}};
const placement_edit_t mouse_default{placement_edit_t::by_default, "mouse", {}};

class SettingsEdit : public ::testing::TestWithParam<edit_case> {};

TEST_P(SettingsEdit, ChangesOnlyWhatWasAsked) {
    const edit_case& c = GetParam();
    EXPECT_EQ(edit_settings(c.before, c.edits, c.brightness, "\r\n"), c.after);
}

const edit_case cases[] = {
    {"an_empty_file_gets_a_section",
     "",
     {strip_rear},
     0,
     "[placement]\r\nStrip = rear lower left, rear lower right\r\n"},
    {"a_line_replaced_in_place_keeping_its_neighbours",
     "# mine\n[placement]\n; the mouse\nMOUSE = front lower left # old\nStrip = none\n[other]\nx = y\n",
     {mouse_none},
     0,
     "# mine\n[placement]\n; the mouse\nMouse = none\nStrip = none\n[other]\nx = y\n"},
    {"a_new_key_after_the_sections_last_setting",
     "[placement]\nMouse = none\n\n[other]\nx = y",
     {strip_rear},
     0,
     "[placement]\nMouse = none\nStrip = rear lower left, rear lower right\n\n[other]\nx = y\n"},
    {"default_removes_the_line",
     "[placement]\r\nMouse = none\r\nStrip = none\r\n",
     {mouse_default},
     0,
     "[placement]\r\nStrip = none\r\n"},
    {"brightness_replaced_at_the_top",
     "server = 127.0.0.1:6742\nbrightness = 80%\n[placement]\nbrightness = x\n",
     {},
     40,
     "server = 127.0.0.1:6742\nbrightness = 40%\n[placement]\nbrightness = x\n"},
    {"brightness_added_before_the_first_section",
     "# top\n[placement]\nMouse = none\n",
     {},
     55,
     "# top\nbrightness = 55%\n[placement]\nMouse = none\n"},
    {"a_utf8_byte_order_mark_dropped",
     "\xEF\xBB\xBFserver = 127.0.0.1:6742\r\n",
     {mouse_none},
     0,
     "server = 127.0.0.1:6742\r\n\r\n[placement]\r\nMouse = none\r\n"},
    {"utf16_as_powershell_writes_it_becomes_utf8",
     std::string("\xFF\xFE#\0 \0\xE9\0\r\0\n\0", 12),
     {mouse_none},
     0,
     "# \xC3\xA9\r\n\r\n[placement]\r\nMouse = none\r\n"},
    {"cr_only_lines_kept",
     "# a\r[placement]\rMouse = front lower left\r",
     {mouse_none},
     0,
     "# a\r[placement]\rMouse = none\r"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsEdit, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<edit_case>& row) { return std::string(row.param.name); });

}  // namespace
