#include "settings_edit.h"

#include "placement.h"

namespace {

struct line_t {
    std::string body, end;  // the text and its line end as found
};

std::vector<line_t> split_lines(const std::string& text) {
    std::vector<line_t> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back({text.substr(at), ""});
            break;
        }
        const size_t width = text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        lines.push_back({text.substr(at, end - at), text.substr(end, width)});
        at = end + width;
    }
    return lines;
}

// As the runtime compares names: case and spaces at either end ignored.
std::string lower_trimmed(const std::string& text) { return orgb::normalised_name(text); }

// UTF-16 (little- or big-endian, after its byte-order mark) as UTF-8; a
// lone surrogate becomes U+FFFD.
std::string utf8_from_utf16(const std::string& bytes, bool little) {
    std::string out;
    const auto unit = [&](size_t i) -> uint32_t {
        const auto a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
        return little ? (a | b << 8) : (b | a << 8);
    };
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// The file's text as UTF-8 without a byte-order mark.
std::string plain_utf8(const std::string& text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) return text.substr(3);
    if (text.compare(0, 2, "\xFF\xFE") == 0) return utf8_from_utf16(text, true);
    if (text.compare(0, 2, "\xFE\xFF") == 0) return utf8_from_utf16(text, false);
    return text;
}

bool is_comment(const std::string& trimmed) { return trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';'; }

// The key of a "key = value" line, lower-case; empty for any other line.
std::string key_of(const std::string& body) {
    const std::string t = lower_trimmed(body);
    if (is_comment(t) || t[0] == '[') return {};
    const size_t equals = t.rfind('=');
    return equals == std::string::npos ? std::string() : lower_trimmed(t.substr(0, equals));
}

std::string placement_line(const placement_edit_t& e) {
    std::string value;
    for (uint8_t bit : e.locations) value += (value.empty() ? "" : ", ") + orgb::location_words(bit);
    return e.key + " = " + (e.what == placement_edit_t::none ? "none" : value);
}

}  // namespace

std::string edit_settings(const std::string& text, const std::vector<placement_edit_t>& edits, int brightness,
                          const std::string& new_line) {
    std::vector<line_t> lines = split_lines(plain_utf8(text));
    std::string eol = new_line;
    for (const auto& l : lines)
        if (!l.end.empty()) {
            eol = l.end;
            break;
        }
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;

    std::vector<bool> done(edits.size(), false);
    std::vector<line_t> out;
    std::string section;
    bool brightness_set = brightness < 1 || brightness > 100;
    const std::string brightness_line = "brightness = " + std::to_string(brightness) + "%";
    size_t placement_end = std::string::npos;  // in `out`: after the placement section's last setting
    for (const auto& l : lines) {
        const std::string t = lower_trimmed(l.body);
        if (!t.empty() && t[0] == '[') {
            if (!brightness_set && section.empty()) {
                out.push_back({brightness_line, eol});
                brightness_set = true;
            }
            section = lower_trimmed(t.substr(1, t.find(']') == std::string::npos ? 0 : t.find(']') - 1));
            out.push_back(l);
            if (section == "placement") placement_end = out.size();
            continue;
        }
        const std::string key = key_of(l.body);
        if (section.empty() && key == "brightness" && !brightness_set) {
            out.push_back({brightness_line, l.end});
            brightness_set = true;
            continue;
        }
        if (section == "placement" && !key.empty()) {
            bool replaced = false;
            for (size_t i = 0; i < edits.size(); ++i) {
                if (lower_trimmed(edits[i].key) != key) continue;
                if (!done[i] && edits[i].what != placement_edit_t::by_default)
                    out.push_back({placement_line(edits[i]), l.end});
                done[i] = true;
                replaced = true;
                break;
            }
            if (!replaced) out.push_back(l);
            placement_end = out.size();
            continue;
        }
        out.push_back(l);
    }
    if (!brightness_set) out.insert(out.begin(), {brightness_line, eol});
    std::vector<line_t> added;
    for (size_t i = 0; i < edits.size(); ++i)
        if (!done[i] && edits[i].what != placement_edit_t::by_default) added.push_back({placement_line(edits[i]), eol});
    if (!added.empty()) {
        if (placement_end == std::string::npos) {
            if (!out.empty() && !lower_trimmed(out.back().body).empty()) out.push_back({"", eol});
            out.push_back({"[placement]", eol});
            placement_end = out.size();
        }
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(placement_end), added.begin(), added.end());
    }
    std::string result;
    for (const auto& l : out) result += l.body + l.end;
    return result;
}
