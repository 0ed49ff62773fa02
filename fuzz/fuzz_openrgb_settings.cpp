// libFuzzer target for the OpenRGB runtime's settings: the input is a
// settings file, and its first line is also tried as LFX_OPENRGB_SERVER and
// as a bare host. What the parser keeps must be within its caps, placing a
// device with it must give every LED a location or none, and the hosts it
// takes must be exactly those the system's numeric parser takes.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/placement.h"
#include "client/settings.h"

namespace {

void check(bool holds) {
    if (!holds) __builtin_trap();
}

// The C parser stops at a NUL: compare only texts without one.
void same_as_inet_pton(const std::string& host) {
    if (host.find('\0') != std::string::npos) return;
    unsigned char address[16];
    check(orgb::is_numeric_ipv4(host) == (inet_pton(AF_INET, host.c_str(), address) == 1));
    check(orgb::is_numeric_ipv6(host) == (inet_pton(AF_INET6, host.c_str(), address) == 1));
}

void check_endpoint(const std::string& text) {
    orgb::endpoint_t endpoint, again;
    std::string problem;
    if (!orgb::parse_endpoint(text, endpoint, &problem)) {
        check(!problem.empty() && problem.size() < 256);
        return;
    }
    check(endpoint.port != 0);
    check(endpoint.is_name != (orgb::is_numeric_ipv4(endpoint.host) || orgb::is_numeric_ipv6(endpoint.host)));
    check(orgb::parse_endpoint(orgb::endpoint_text(endpoint), again));
    check(again.host == endpoint.host && again.port == endpoint.port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string first_line = text.substr(0, text.find('\n'));
    same_as_inet_pton(first_line);
    check_endpoint(first_line);

    const orgb::settings_t settings = orgb::parse_settings(orgb::settings_text(text));
    check(settings.assignments.size() <= orgb::kMaxAssignments);
    for (const auto& a : settings.assignments) {
        check(!a.key.empty() && a.locations.size() <= orgb::kLocations);
        for (uint8_t bit : a.locations) check(bit < orgb::kLocations);
    }
    check_endpoint(settings.server);
    check(settings.brightness <= 100 && settings.brightness_by_name.size() <= orgb::kMaxAssignments);
    for (const auto& b : settings.brightness_by_name) check(!b.key.empty() && b.percent <= 100);
    const orgb::endpoint_choice_t choice = orgb::choose_server(first_line, settings);
    check(choice.endpoint.is_name || orgb::is_numeric_ipv4(choice.endpoint.host) ||
          orgb::is_numeric_ipv6(choice.endpoint.host));
    check(choice.skipped.size() <= 2);

    // A device named by the first line's key, with a zone named by the second.
    const orgb::assignment_table_t table(settings.assignments);
    orgb::controller_t device;
    device.type = static_cast<int32_t>(size % 24);
    device.leds = 7;
    if (!settings.assignments.empty()) {
        const std::string& key = settings.assignments.front().key;
        device.name = key.substr(0, key.find(" / "));
    }
    orgb::zone_t zone;
    zone.leds_count = 5;
    if (settings.assignments.size() > 1) {
        const std::string& key = settings.assignments[1].key;
        const size_t slash = key.find(" / ");
        zone.name = slash == std::string::npos ? key : key.substr(slash + 3);
    }
    device.zones.push_back(zone);
    const std::vector<uint8_t> places = orgb::place_leds(device, orgb::kHighestProtocol, table);
    check(places.size() == device.leds);
    for (uint8_t p : places) check(p == orgb::kUnplaced || p < orgb::kLocations);
    const std::vector<uint8_t> percents =
        orgb::led_brightness(device, orgb::brightness_table_t(settings.brightness_by_name, settings.brightness));
    check(percents.empty() || percents.size() == device.leds);
    for (uint8_t p : percents) check(p <= 100);

    // The verdicts: one per line, every ignored line with its reason, and
    // exactly the lines the runtime takes called used.
    const std::vector<orgb::known_device_t> devices = orgb::known_devices({device});
    const auto verdicts = orgb::check_settings(orgb::settings_text(text), &devices);
    size_t used_placement = 0;
    for (size_t i = 0; i < verdicts.size(); ++i) {
        check(verdicts[i].line == i + 1);
        check(verdicts[i].use != orgb::line_use_t::ignored || !verdicts[i].why.empty());
        check(verdicts[i].nearest.size() <= 3);
        used_placement +=
            verdicts[i].use == orgb::line_use_t::used && verdicts[i].section == "placement" && !verdicts[i].key.empty();
    }
    size_t named = 0;  // the runtime's lines that name the device or its zone, first of each
    for (const auto& v : orgb::check_settings(orgb::settings_text(text)))
        named += v.use == orgb::line_use_t::used && v.section == "placement" && !v.key.empty();
    check(named == settings.assignments.size() && used_placement <= named);
    return 0;
}
