// Changes to lightfx-openrgb.ini made as the player would make them by hand:
// only the lines changed are touched, comments, blank lines and lines the
// tool does not know are kept where they are, and so are the file's line
// ends. It is written as UTF-8 without a byte-order mark, which every
// reader takes: a file in UTF-16 (as PowerShell writes it) is converted, and
// a UTF-8 byte-order mark dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct placement_edit_t {
    enum what_t { by_default, none, at } what = by_default;
    std::string key;                 // "Device" or "Device / Zone"
    std::vector<uint8_t> locations;  // for `at`
};

// `text` with each edit applied to the [placement] section (a `by_default`
// removes the key's line) and, when `brightness` is 1 to 100, the top's
// `brightness = N%` set; `new_line` ends the lines of a file that has none.
std::string edit_settings(const std::string& text, const std::vector<placement_edit_t>& edits, int brightness,
                          const std::string& new_line);
