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

struct endpoint_t {
    std::string host;  // numeric IPv4 or IPv6, never a name to look up
    uint16_t port = 0;
};

struct settings_t {
    std::string server;  // as written, empty when not given
    std::vector<assignment_t> assignments;
};

// "host:port" with host a numeric IPv4 address, "[IPv6]" or "localhost"
// (which means 127.0.0.1); false for anything else, names included: a name
// lookup could take longer than LFX_Initialize may.
bool parse_endpoint(const std::string& text, endpoint_t& endpoint);

// Lines "key = value"; '#' or ';' start a comment line. Before any section:
// "server = host:port". Under "[placement]": "Device = locations" or
// "Device / Zone = locations", locations as "front lower left" separated by
// commas, or "none". Lines that do not parse are skipped.
settings_t parse_settings(const std::string& text);

// The address to use: LFX_OPENRGB_SERVER, else the file's, else the default;
// the first that parses wins.
endpoint_t choose_endpoint(const std::string& from_environment, const settings_t& file);

}  // namespace orgb
