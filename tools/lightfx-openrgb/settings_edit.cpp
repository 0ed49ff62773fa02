/*
 * Applies edits to the settings text in two passes over whole lines. The first walks the lines
 * beside the verdicts of orgb::check_settings, copying, replacing or dropping each one and noting
 * where each section ends in the output. The second puts the edits that met no line at those ends,
 * or under new headings. Lines and verdicts are paired by index, so split_lines must cut the text
 * exactly as the runtime's reader does.
 */
#include "settings_edit.h"

#include <algorithm>
#include <map>

#include "client/placement.h"
#include "client/settings.h"

namespace {

struct line_t {
    std::string body, end;  // the text and its line end as found
};

// Lines as the runtime's reader splits them: at LF, CRLF or CR.
std::vector<line_t> split_lines(const std::string& text) {
    std::vector<line_t> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back({text.substr(at), ""});
            break;
        }
        // "a\r\nb" has one end of width 2, while "a\n\nb" has two of width 1 with an empty line
        // between them. A lone CR at the very end of the text compares unequal and also gets 1.
        const size_t width = text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        lines.push_back({text.substr(at, end - at), text.substr(end, width)});
        at = end + width;
    }
    return lines;
}

bool is_heading(const std::string& body) {
    const size_t first = body.find_first_not_of(" \t");
    return first != std::string::npos && body[first] == '[';
}

std::string heading_of(const std::string& section) { return "[" + section + "]"; }

}  // namespace

std::string edit_settings(const std::string& text, const std::vector<setting_edit_t>& edits,
                          const std::string& new_line) {
    std::vector<line_t> lines = split_lines(text);
    const std::vector<orgb::line_verdict_t> verdicts = orgb::check_settings(text);
    std::string eol = new_line;
    for (const auto& l : lines)
        if (!l.end.empty()) {
            eol = l.end;
            break;
        }
    // Without this, a line added after the last one would run on from it. It also means that
    // non-empty text comes back with a line end even if it had none.
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;

    std::vector<bool> done(edits.size(), false);
    std::vector<line_t> out;
    std::map<std::string, size_t> section_end;  // in `out`: after the section's last line that is not blank
    std::string section;
    for (size_t i = 0; i < lines.size(); ++i) {
        const line_t& l = lines[i];
        const orgb::line_verdict_t* v = i < verdicts.size() ? &verdicts[i] : nullptr;
        if (is_heading(l.body)) {
            // A heading without a verdict leaves the section as it was.
            section = v != nullptr ? v->section : section;
            out.push_back(l);
            // Noted at the heading itself, so that a section with no lines yet still has a place
            // for additions. When a section appears twice, the later place wins.
            section_end[section] = out.size();
            continue;
        }
        if (v == nullptr || v->use == orgb::line_use_t::blank || v->key.empty()) {
            out.push_back(l);
            // Blank lines do not move the end, so additions land above the blank lines that
            // separate a section from the next.
            if (v != nullptr && v->use != orgb::line_use_t::blank) section_end[section] = out.size();
            continue;
        }
        // edits.size() stands for no match. Sections are compared exactly but keys by their
        // normalised names, and the first edit that fits wins.
        size_t match = edits.size();
        for (size_t e = 0; e < edits.size() && match == edits.size(); ++e)
            if (edits[e].section == v->section && orgb::normalised_name(edits[e].key) == orgb::normalised_name(v->key))
                match = e;
        if (match == edits.size()) {
            out.push_back(l);
        } else if (!done[match]) {
            // Set for a removal too, so that later lines with the same key are dropped as well.
            done[match] = true;
            if (!edits[match].remove) out.push_back({edits[match].key + " = " + edits[match].value, l.end});
        }
        section_end[section] = out.size();
    }
    // What is left goes after its section's last line, sections in the order met.
    std::vector<std::pair<std::string, std::vector<line_t>>> added;
    for (size_t e = 0; e < edits.size(); ++e) {
        // A removal that met no line has nothing left to do.
        if (done[e] || edits[e].remove) continue;
        auto group = added.begin();
        while (group != added.end() && group->first != edits[e].section) ++group;
        if (group == added.end()) group = added.insert(added.end(), {edits[e].section, {}});
        group->second.push_back({edits[e].key + " = " + edits[e].value, eol});
    }
    // Into the sections there (and the top), from the last place to the first
    // so that each insert leaves the places before it where they are; then
    // the sections not there, at the end.
    std::vector<std::pair<size_t, const std::vector<line_t>*>> inserts;
    // `inserts` points into `added`, which must not change from here on.
    for (const auto& [name, new_lines] : added) {
        const auto found = section_end.find(name);
        // Settings before any heading always have a place: with no such line in the file, they go
        // to position 0, above the first heading.
        if (found != section_end.end() || name.empty())
            inserts.push_back({found != section_end.end() ? found->second : 0, &new_lines});
    }
    std::sort(inserts.begin(), inserts.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (const auto& [at, block] : inserts)
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), block->begin(), block->end());
    for (const auto& [name, new_lines] : added) {
        if (name.empty() || section_end.count(name) > 0) continue;
        // A blank line sets the new section off, unless the output is empty or already ends in
        // one. Empty text with the edit "placement", "Device", "none" and "\n" thus becomes
        // "[placement]\nDevice = none\n".
        if (!out.empty() && !out.back().body.empty()) out.push_back({"", eol});
        out.push_back({heading_of(name), eol});
        out.insert(out.end(), new_lines.begin(), new_lines.end());
    }
    std::string result;
    for (const auto& l : out) result += l.body + l.end;
    return result;
}
