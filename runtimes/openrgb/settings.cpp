#include "settings.h"

#include <cctype>

namespace orgb {

namespace {

std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

bool parse_port(const std::string& text, uint16_t& port) {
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

bool is_ipv4(const std::string& text) {
    int parts = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('.', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        if (part.empty() || part.size() > 3) return false;
        int value = 0;
        for (char ch : part) {
            if (ch < '0' || ch > '9') return false;
            value = value * 10 + (ch - '0');
        }
        if (value > 255) return false;
        ++parts;
        at = end + 1;
    }
    return parts == 4;
}

bool is_ipv6(const std::string& text) {
    if (text.empty() || text.size() > 45 || text.find(':') == std::string::npos) return false;
    for (char ch : text)
        if (!std::isxdigit(static_cast<unsigned char>(ch)) && ch != ':' && ch != '.') return false;
    return true;  // the socket layer's numeric-only parse has the last word
}

bool parse_locations(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    std::string lower = trimmed(text);
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "none") return true;
    size_t at = 0;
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

bool parse_endpoint(const std::string& text, endpoint_t& endpoint) {
    const std::string t = trimmed(text);
    std::string host, port;
    if (!t.empty() && t[0] == '[') {
        const size_t close = t.find(']');
        if (close == std::string::npos || close + 1 >= t.size() || t[close + 1] != ':') return false;
        host = t.substr(1, close - 1);
        port = t.substr(close + 2);
        if (!is_ipv6(host)) return false;
    } else {
        const size_t colon = t.rfind(':');
        if (colon == std::string::npos) return false;
        host = t.substr(0, colon);
        port = t.substr(colon + 1);
        if (host == "localhost") host = "127.0.0.1";
        if (!is_ipv4(host)) return false;
    }
    if (!parse_port(port, endpoint.port)) return false;
    endpoint.host = host;
    return true;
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
            section = trimmed(line.substr(1, line.find(']') == std::string::npos ? 0 : line.find(']') - 1));
            continue;
        }
        const size_t equals = line.rfind('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (section.empty() && key == "server") {
            settings.server = value;
        } else if (section == "placement" && !key.empty() && settings.assignments.size() < kMaxAssignments) {
            assignment_t a{key, {}};
            if (parse_locations(value, a.locations)) settings.assignments.push_back(a);
        }
    }
    return settings;
}

endpoint_t choose_endpoint(const std::string& from_environment, const settings_t& file) {
    endpoint_t endpoint;
    if (parse_endpoint(from_environment, endpoint)) return endpoint;
    if (parse_endpoint(file.server, endpoint)) return endpoint;
    parse_endpoint(kDefaultServer, endpoint);
    return endpoint;
}

}  // namespace orgb
