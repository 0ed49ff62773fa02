/*
 * Turns the text of the server variable and of the settings file into a server endpoint and a list
 * of placements; both texts come from the caller, and nothing here touches the environment, the
 * disk or the network. parse_settings splits the file's lines and keeps the server as raw text.
 * choose_server then hands that text and the environment's to parse_endpoint, which checks the
 * host with the numeric address functions and gives a short reason when it refuses. The functions
 * share no state, so the only order needed is parse_settings before choose_server.
 */
#include "settings.h"

#include <algorithm>
#include <cctype>

namespace orgb {

namespace {

// isspace also takes '\r', so a line with a Windows ending loses it here. Text of white space only
// gives an empty string.
std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

bool parse_port(const std::string& text, uint16_t& port) {
    // Five digits at most keep value at 99999 or less, well inside 32 bits, until the range check
    // below. Leading zeros pass: "00080" is port 80.
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + static_cast<uint32_t>(ch - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// A message quotes at most this much of what it was given.
constexpr size_t kQuotedBytes = 64;

std::string clipped(const std::string& text) {
    return text.size() <= kQuotedBytes ? text : text.substr(0, kQuotedBytes) + "...";
}

std::string quoted(const std::string& text) { return "'" + clipped(text) + "'"; }

// Always returns false, so a parser can store its reason and fail in one return statement.
bool refuse(std::string& problem, const std::string& why) {
    problem = why;
    return false;
}

bool is_hex_digit(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

// "none" succeeds with an empty list. One piece that parse_location refuses, or more than
// kLocations of them, fails the whole list; `out` may then hold the pieces read so far, which
// parse_settings drops.
bool parse_locations(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    std::string lower = trimmed(text);
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "none") return true;
    size_t at = 0;
    // With `<=` a trailing comma still yields one last, empty piece for parse_location. After the
    // final piece `at` is size + 1, which ends the loop.
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        uint8_t bit = 0;
        if (!parse_location(text.substr(at, end - at), bit) || out.size() >= kLocations) return false;
        out.push_back(bit);
        at = end + 1;
    }
    return !out.empty();
}

}  // namespace

bool is_numeric_ipv4(const std::string& text) {
    int numbers = 0;
    int value = -1;  // of the number being read; -1 before its first digit
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') {
            if (value == 0) return false;  // a leading zero
            if (value < 0 && ++numbers > 4) return false;
            value = (value < 0 ? 0 : value * 10) + (ch - '0');
            // Checked at each digit, so value never passes 2559 and cannot overflow.
            if (value > 255) return false;
        } else if (ch == '.' && value >= 0 && numbers < 4) {
            // Reached only after a digit and before the fourth number, so "1..2" and a dot after
            // the fourth number fail.
            value = -1;
        } else {
            return false;
        }
    }
    return numbers == 4 && value >= 0;
}

bool is_numeric_ipv6(const std::string& text) {
    // Counted in 16-bit groups: eight in all, a dotted quad at the end being
    // two, and "::" standing for one or more of zero.
    size_t at = 0;
    if (text.empty()) return false;
    if (text[0] == ':' && (text.size() < 2 || text[1] != ':')) return false;
    // Skipping the first colon lets the second one find no digits and record the gap like any
    // other: "::1" ends with the gap and one group.
    if (text[0] == ':') at = 1;
    int groups = 0, digits = 0;
    bool gap = false;
    size_t token = at;
    while (at < text.size()) {
        const char ch = text[at++];
        if (is_hex_digit(ch)) {
            if (++digits > 4) return false;
        } else if (ch == ':') {
            // Start of the group being read, so that a dotted quad can be checked whole from its
            // first digit once its first '.' turns up.
            token = at;
            if (digits == 0) {
                if (gap) return false;
                gap = true;
            } else {
                // A single colon at the very end is refused here, while "1::" passes because its
                // second colon takes the gap branch.
                if (at == text.size() || ++groups > 8) return false;
                digits = 0;
            }
        } else if (ch == '.' && groups <= 6 && is_numeric_ipv4(text.substr(token))) {
            groups += 2;
            // Without this the quad's first number would be counted again as a group after the
            // loop.
            digits = 0;
            break;
        } else {
            return false;
        }
    }
    if (digits > 0 && ++groups > 8) return false;
    return gap ? groups < 8 : groups == 8;
}

// `endpoint` is written only when host and port have both passed, so a failed call leaves it as it
// was.
bool parse_endpoint(const std::string& text, endpoint_t& endpoint, std::string* problem) {
    std::string ignored;
    std::string& why = problem != nullptr ? *problem : ignored;
    const std::string t = trimmed(text);
    std::string host, port;
    if (t.empty()) return refuse(why, "empty");
    if (t[0] == '[') {
        const size_t close = t.find(']');
        if (close == std::string::npos) return refuse(why, "no ']' after the IPv6 address");
        host = t.substr(1, close - 1);
        if (!is_numeric_ipv6(host)) return refuse(why, quoted(host) + " is not an IPv6 address");
        if (close + 1 < t.size() && t[close + 1] != ':') return refuse(why, "expected ':' and the port after ']'");
        // "[::1]" has size 5 and its bracket at 4: min gives 5 and so an empty port, reported as
        // missing below, where substr(6) would throw.
        port = t.substr(std::min(close + 2, t.size()));
    } else {
        // Splitting at the last colon leaves ":" as the host of a bare "::1", which then gets the
        // hint about brackets.
        const size_t colon = t.rfind(':');
        if (colon == std::string::npos) return refuse(why, "the port is missing");
        host = t.substr(0, colon);
        port = t.substr(colon + 1);
        if (host.find(':') != std::string::npos)
            return refuse(why, "an IPv6 address goes in brackets, as in [::1]:6742");
        if (host == "localhost") host = "127.0.0.1";
        if (host.empty()) return refuse(why, "the host is missing");
        if (!is_numeric_ipv4(host)) {
            if (host.find_first_not_of("0123456789.") == std::string::npos)
                return refuse(
                    why, quoted(host) + " is not a numeric IPv4 address (four numbers 0 to 255, no leading zeros)");
            return refuse(why, quoted(host) + " is a name, and names are not looked up");
        }
    }
    if (port.empty()) return refuse(why, "the port is missing");
    if (!parse_port(port, endpoint.port)) return refuse(why, "the port " + quoted(port) + " is not 1 to 65535");
    endpoint.host = host;
    return true;
}

std::string endpoint_text(const endpoint_t& endpoint) {
    const bool v6 = endpoint.host.find(':') != std::string::npos;
    return (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

settings_t parse_settings(const std::string& text) {
    settings_t settings;
    const std::string bounded = text.substr(0, kMaxSettingsBytes);
    std::string section;
    size_t at = 0;
    while (at < bounded.size()) {
        size_t end = bounded.find('\n', at);
        if (end == std::string::npos) end = bounded.size();
        const std::string line = trimmed(bounded.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // For "[placement]" the bracket is at 10, so nine characters from 1 are taken.
            section = trimmed(line.substr(1, line.find(']') == std::string::npos ? 0 : line.find(']') - 1));
            continue;
        }
        // The last '=' splits the line, so a device name may contain one but a value may not.
        const size_t equals = line.rfind('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (section.empty() && key == "server") {
            // A later server line replaces an earlier one.
            settings.server = value;
        } else if (section == "placement" && !key.empty() && settings.assignments.size() < kMaxAssignments) {
            assignment_t a{key, {}};
            if (parse_locations(value, a.locations)) settings.assignments.push_back(a);
        }
    }
    return settings;
}

endpoint_choice_t choose_server(const std::string& from_environment, const settings_t& file) {
    endpoint_choice_t choice;
    std::string problem;
    // A variable holding only spaces counts as set: it fails as "empty" and is listed in
    // `skipped`.
    if (!from_environment.empty()) {
        choice.source = server_source_t::environment;
        if (parse_endpoint(from_environment, choice.endpoint, &problem)) return choice;
        choice.skipped.push_back(std::string(kServerVariable) + "=" + clipped(from_environment) + ": " + problem);
    }
    if (!file.server.empty()) {
        // Set before the attempt because success returns at once; after a failure the fallback
        // overwrites it.
        choice.source = server_source_t::file;
        if (parse_endpoint(file.server, choice.endpoint, &problem)) return choice;
        choice.skipped.push_back(std::string(kSettingsFileName) + " server = " + clipped(file.server) + ": " + problem);
    }
    choice.source = server_source_t::fallback;
    parse_endpoint(kDefaultServer, choice.endpoint);
    return choice;
}

endpoint_t choose_endpoint(const std::string& from_environment, const settings_t& file) {
    return choose_server(from_environment, file).endpoint;
}

}  // namespace orgb
