// Changes to lightfx-openrgb.ini made as the player would make them by hand:
// only the lines changed are touched; comments, blank lines and lines the
// runtime does not know stay where they are, in the file's own line ends.
// Which line holds which setting is what the runtime's own reader says
// (orgb::check_settings), so that the tool changes the line the runtime uses.
#pragma once

#include <string>
#include <vector>

struct setting_edit_t {
    std::string section;  // "" (before any heading), "placement" or "brightness"
    std::string key;      // as it is written: "brightness", "Device", "Device / Zone"
    bool remove = false;  // the key's line goes: its default holds again
    std::string value;    // "front lower left, rear upper right", "none", "50%"
};

// `text` (as orgb::settings_text gives it: UTF-8, no byte-order mark) with
// each edit applied: the first line of its key in its section replaced (any
// later one of the same key removed), or a line added after the section's
// last, the section added at the end when there is none; `new_line` ends the
// lines of a file that has no line end yet.
std::string edit_settings(const std::string& text, const std::vector<setting_edit_t>& edits,
                          const std::string& new_line);
