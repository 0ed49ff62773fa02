#include "check.h"

#include <map>

#include "nearest.h"
#include "placement.h"
#include "settings.h"

namespace {

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n\f\v") - begin + 1);
}

std::string quoted_list(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) out += (i > 0 ? ", '" : "'") + names[i] + "'";
    return out;
}

// Why the runtime's parser took nothing from a placement line's value: the
// first location that is not one, with the nearest ones.
std::string why_locations(const std::string& value) {
    size_t at = 0;
    for (;;) {
        const size_t comma = value.find(',', at);
        const std::string item = trimmed(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        uint8_t bit = 0;
        if (!orgb::parse_location(item, bit)) {
            const std::vector<std::string> near = nearest_names(item, all_location_names());
            return "'" + item + "' is not a location (depth height column, as in 'front lower left')" +
                   (near.empty() ? "" : "; the nearest: " + quoted_list(near));
        }
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return "more than 27 locations";
}

// A placement key the server has no device or zone for: the nearest names it has.
std::string unknown_name(const std::string& key, const survey_t& survey) {
    std::vector<std::string> names;
    for (const auto& d : survey.devices) {
        names.push_back(d.controller.name);
        for (const auto& z : d.controller.zones) names.push_back(d.controller.name + " / " + z.name);
    }
    const std::string wanted = orgb::normalised_name(key);
    for (const auto& n : names)
        if (orgb::normalised_name(n) == wanted) return {};
    const std::vector<std::string> near = nearest_names(key, names);
    return "the server has no device or zone '" + key + "'" +
           (near.empty() ? "" : "; the nearest: " + quoted_list(near));
}

}  // namespace

std::vector<line_verdict_t> check_settings(const std::string& text, const survey_t& survey) {
    std::vector<line_verdict_t> out;
    std::string section_line;              // the last section header, as written
    std::map<std::string, size_t> placed;  // normalised key -> the verdict that places it
    size_t server_verdict = std::string::npos, assignments = 0;
    size_t at = 0, number = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string raw = text.substr(at, end - at);
        const bool beyond = end > orgb::kMaxSettingsBytes;
        at = end + 1;
        ++number;
        const std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        line_verdict_t v{number, false, {}};
        if (beyond) {
            v.why = "past the first 64 KiB, which is all the runtime reads";
            out.push_back(v);
            continue;
        }
        if (line[0] == '[') {
            section_line = line;
            const std::string name =
                orgb::normalised_name(line.substr(1, line.find(']') == std::string::npos ? 0 : line.find(']') - 1));
            v.used = name == "placement";
            v.why = v.used ? "the placement section starts"
                           : "section " + line + " is not one the runtime reads: its lines are ignored";
            out.push_back(v);
            continue;
        }
        // Taken alone by the runtime's own parser, in its section.
        const orgb::settings_t alone = orgb::parse_settings(section_line.empty() ? raw : section_line + "\n" + raw);
        const size_t equals = line.rfind('=');
        const std::string key = equals == std::string::npos ? std::string() : trimmed(line.substr(0, equals));
        const std::string value = equals == std::string::npos ? std::string() : trimmed(line.substr(equals + 1));
        if (number == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            v.why = "the file starts with a UTF-8 byte-order mark, which hides this line: save it as UTF-8 without one";
        } else if (!alone.server.empty()) {
            orgb::endpoint_t endpoint;
            std::string problem;
            v.used = orgb::parse_endpoint(alone.server, endpoint, &problem);
            v.why =
                v.used ? "the server is " + orgb::endpoint_text(endpoint) : "server = " + alone.server + ": " + problem;
            if (server_verdict != std::string::npos && out[server_verdict].used) {
                out[server_verdict].used = false;
                out[server_verdict].why = "a later server line (line " + std::to_string(number) + ") wins";
            }
            server_verdict = out.size();
        } else if (!alone.assignments.empty()) {
            const orgb::assignment_t& a = alone.assignments[0];
            const std::string normalised = orgb::normalised_name(a.key);
            const std::string unknown = survey.reached ? unknown_name(a.key, survey) : std::string();
            if (placed.count(normalised) > 0) {
                v.why = "line " + std::to_string(out[placed[normalised]].line) + " places '" + a.key + "' already";
            } else if (++assignments > orgb::kMaxAssignments) {
                v.why = "past the first 1024 placement lines, which is all the runtime reads";
            } else if (!unknown.empty()) {
                v.why = unknown;
            } else {
                v.used = true;
                std::string where;
                for (uint8_t bit : a.locations) where += (where.empty() ? "" : ", ") + orgb::location_words(bit);
                v.why = "'" + a.key + "' at " + (a.locations.empty() ? std::string("none") : where);
                placed[normalised] = out.size();
            }
        } else if (equals == std::string::npos) {
            v.why = "not a setting (key = value) nor a comment";
        } else if (orgb::normalised_name(section_line) == "[placement]" && !key.empty()) {
            v.why = why_locations(value);
        } else {
            v.why = "'" + key + "' is not a setting the runtime knows" +
                    (section_line.empty() ? "" : " in " + section_line);
        }
        out.push_back(v);
    }
    return out;
}
