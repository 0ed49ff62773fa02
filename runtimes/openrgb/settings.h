// The player's settings: the server's address and the placement of devices,
// from the environment and from lightfx-openrgb.ini beside the runtime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "placement.h"

namespace orgb {

constexpr const char* kSettingsFileName = "lightfx-openrgb.ini";
constexpr size_t kMaxSettingsBytes = 64 * 1024;  // the rest of a larger file is ignored
constexpr size_t kMaxAssignments = 1024;
constexpr const char* kDefaultServer = "127.0.0.1:6742";
constexpr const char* kServerVariable = "LFX_OPENRGB_SERVER";

struct endpoint_t {
    std::string host;  // numeric IPv4 or IPv6, never a name to look up
    uint16_t port = 0;
};

struct settings_t {
    std::string server;  // as written, empty when not given
    std::vector<assignment_t> assignments;
};

// The host forms accepted, as the system's inet_pton takes them: four
// decimal numbers 0 to 255 without leading zeros (which other parsers read as
// octal), and the IPv6 text forms (no zone index).
bool is_numeric_ipv4(const std::string& text);
bool is_numeric_ipv6(const std::string& text);

// "host:port" with host a numeric IPv4 address, "[IPv6]" or "localhost"
// (which means 127.0.0.1); false for anything else, names included: a name
// lookup could take longer than LFX_Initialize may. On failure `problem`,
// when given, says what is wrong in a few words.
bool parse_endpoint(const std::string& text, endpoint_t& endpoint, std::string* problem = nullptr);
// The endpoint as "host:port", an IPv6 host in brackets.
std::string endpoint_text(const endpoint_t& endpoint);

// Lines "key = value"; '#' or ';' start a comment line. Before any section:
// "server = host:port". Under "[placement]": "Device = locations" or
// "Device / Zone = locations", locations as "front lower left" separated by
// commas, or "none". Lines that do not parse are skipped.
settings_t parse_settings(const std::string& text);

enum class server_source_t { environment, file, fallback };

// Which address is used, from where, and why the sources before it were not.
struct endpoint_choice_t {
    endpoint_t endpoint;
    server_source_t source = server_source_t::fallback;
    // One line per source passed over, e.g.
    // "LFX_OPENRGB_SERVER=myhost:6742: 'myhost' is a name, and names are not looked up".
    // A source that is not set at all is not listed.
    std::vector<std::string> skipped;
};

// LFX_OPENRGB_SERVER, else the file's `server =`, else the default: the
// first that is set and parses wins; an unusable one falls through.
endpoint_choice_t choose_server(const std::string& from_environment, const settings_t& file);
// The same, the address only.
endpoint_t choose_endpoint(const std::string& from_environment, const settings_t& file);

}  // namespace orgb
