// The player's settings: the server's address, whether to wait for it, the
// placement and brightness of devices, from the environment and from
// lightfx-openrgb.ini beside the runtime. The same reader gives a verdict on
// every line (check_settings), for the player's tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/placement.h"

namespace orgb {

constexpr const char* kSettingsFileName = "lightfx-openrgb.ini";
constexpr size_t kMaxSettingsBytes = 64 * 1024;  // the rest of a larger file is ignored
constexpr size_t kMaxAssignments = 1024;
constexpr const char* kDefaultServer = "127.0.0.1:6742";
constexpr uint16_t kDefaultPort = 6742;  // taken when an address has none
constexpr const char* kServerVariable = "LFX_OPENRGB_SERVER";

struct endpoint_t {
    std::string host;  // numeric IPv4 or IPv6, or a name when `is_name`
    uint16_t port = 0;
    // A host name, looked up on the sender's thread when it connects (a
    // lookup can take longer than LFX_Initialize may).
    bool is_name = false;
};

struct settings_t {
    std::string server;  // as written, empty when not given
    std::vector<assignment_t> assignments;
    bool wait_for_server = true;                   // "wait for server = no": LFX_Initialize fails without one
    uint8_t brightness = 100;                      // percent of every colour sent
    std::vector<brightness_t> brightness_by_name;  // "[brightness]": a device's or a zone's own
};

// What the file's bytes say as UTF-8 text: a UTF-8 byte-order mark taken
// off, UTF-16 with its byte-order mark (little- or big-endian) turned into
// UTF-8. Anything else is taken as it is.
std::string settings_text(const std::string& bytes);

// The host forms accepted, as the system's inet_pton takes them: four
// decimal numbers 0 to 255 without leading zeros (which other parsers read as
// octal), and the IPv6 text forms (no zone index).
bool is_numeric_ipv4(const std::string& text);
bool is_numeric_ipv6(const std::string& text);

// "host:port" or "host" (port 6742) with host a numeric IPv4 address,
// "[IPv6]", "localhost" (which means 127.0.0.1) or a host name (marked
// `is_name`, never looked up here); false for anything else. On failure
// `problem`, when given, says what is wrong in a few words.
bool parse_endpoint(const std::string& text, endpoint_t& endpoint, std::string* problem = nullptr);
// The endpoint as "host:port", an IPv6 host in brackets.
std::string endpoint_text(const endpoint_t& endpoint);

// Lines "key = value", ended by LF, CRLF or CR; '#' or ';' start a comment
// line, and " #" or " ;" a comment after a value. Keys and section names in
// any case; quotes around a key or a value are taken off. Before any
// section: "server = host[:port]", "wait for server = yes|no",
// "brightness = N%". Under "[placement]": "Device = locations" or
// "Device / Zone = locations", locations as "front lower left" separated by
// commas, or "none". Under "[brightness]": "Device = N%" or
// "Device / Zone = N%". Lines that do not parse are skipped (check_settings
// says why). `text` as settings_text gives it; a byte-order mark is taken
// off here too.
settings_t parse_settings(const std::string& text);

// ---- The verdict on every line: what `lightfx-openrgb check` and the page show.
//
//   const auto verdicts = orgb::check_settings(orgb::settings_text(bytes), &devices);
//   for (const auto& v : verdicts) if (v.use == orgb::line_use_t::ignored) ...
//
// It reads the text exactly as parse_settings does (the same code), so
// what it calls used is what the runtime uses.

enum class line_use_t {
    blank,    // empty, or a comment line: nothing to use
    used,     // a section heading or a setting the runtime takes
    ignored,  // the runtime skips it: `why` says why
};

// A device as the server shows it, with its zones' names: what the verdict
// compares the placement and brightness keys with.
struct known_device_t {
    std::string name;
    std::vector<std::string> zones;
};
std::vector<known_device_t> known_devices(const std::vector<controller_t>& controllers);

struct line_verdict_t {
    size_t line = 0;  // 1 for the first line
    line_use_t use = line_use_t::blank;
    std::string text;        // the line as read, without its end
    std::string section;     // lower case, "" before any heading
    std::string key, value;  // as the runtime reads them: spaces, quotes and comment off
    // used: what it sets ("server 10.0.0.2:6742", "Test Mouse / Logo: none");
    // ignored: why, in a sentence ("no device is named 'Sim Mose'").
    std::string why;
    // For an unknown device, zone, location, setting or section: the nearest
    // valid names, nearest first (at most 3).
    std::vector<std::string> nearest;
};

// The names nearest to `wanted` (edit distance, case-blind), nearest first,
// at most 3: what a verdict's `nearest` holds, also for the player's tool.
std::vector<std::string> nearest_names(const std::string& wanted, const std::vector<std::string>& names);

// One verdict per line of `text` (the lines past kMaxSettingsBytes too,
// which are ignored). With `devices`, a placement or brightness line whose
// device or zone none of them has is ignored, with the nearest names;
// without, such a line counts as used (the device may yet appear).
std::vector<line_verdict_t> check_settings(const std::string& text,
                                           const std::vector<known_device_t>* devices = nullptr);

enum class server_source_t { environment, file, fallback };

// Which address is used, from where, and why the sources before it were not.
struct endpoint_choice_t {
    endpoint_t endpoint;
    server_source_t source = server_source_t::fallback;
    // One line per source passed over, e.g.
    // "LFX_OPENRGB_SERVER=[a:b]:1: 'a:b' is not an IPv6 address".
    // A source that is not set at all is not listed.
    std::vector<std::string> skipped;
};

// LFX_OPENRGB_SERVER, else the file's `server =`, else the default: the
// first that is set and parses wins; an unusable one falls through.
endpoint_choice_t choose_server(const std::string& from_environment, const settings_t& file);
// The same, the address only.
endpoint_t choose_endpoint(const std::string& from_environment, const settings_t& file);

}  // namespace orgb
