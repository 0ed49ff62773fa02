/*
 * Gathers into one survey_t what the tool knows of its surroundings: the settings file, the server
 * it leads to and, on request, the devices that server reports with their LEDs placed. The other
 * functions turn a finished survey into text for the player and do no reading of their own.
 */
#include "survey.h"

#include "client/link.h"
#include "platform/system.h"

namespace {

constexpr int kReadBudgetMs = 2000;  // a server on this machine or its network answers far sooner
// Of the settings file, kept whole for its backup; the runtime reads the first
// orgb::kMaxSettingsBytes.
constexpr size_t kMaxKeptBytes = 1 << 20;

}  // namespace

survey_t take_survey(bool read_devices) {
    survey_t s;
    s.folder = orgb::files::own_folder();
    s.settings_path = orgb::files::join(s.folder, orgb::kSettingsFileName);
    s.settings_bytes = orgb::files::read_file(s.settings_path, kMaxKeptBytes);
    s.settings_text = orgb::settings_text(s.settings_bytes);
    // An empty file counts as not there, since only its bytes are looked at.
    s.settings_found = !s.settings_bytes.empty();
    // The .txt name is tried only when the proper one gave nothing; its content is not used, only
    // the fact that there is some.
    s.settings_as_txt =
        !s.settings_found && !orgb::files::read_file(s.settings_path + ".txt", orgb::kMaxSettingsBytes).empty();
    s.settings = orgb::parse_settings(s.settings_text);
    s.server = orgb::choose_server(orgb::files::environment(orgb::kServerVariable), s.settings);
    // Without devices, or without a network, the survey still carries the file and server parts
    // filled in above.
    if (!read_devices || !orgb::net::start()) return s;
    orgb::link_t link;
    // One deadline covers both connecting and reading, so the 2000 ms are shared between them and
    // not granted to each.
    const orgb::deadline_t deadline = orgb::after_ms(kReadBudgetMs);
    std::vector<orgb::controller_t> controllers;
    s.reached = orgb::open_link(link, s.server.endpoint, "lightfx-openrgb", deadline) &&
                orgb::read_controllers(link, deadline, controllers);
    // Copied out before the link is closed, because the placing below still needs it.
    s.protocol = link.protocol;
    orgb::close_link(link);
    orgb::net::stop();
    const orgb::assignment_table_t table(s.settings.assignments);
    for (auto& c : controllers) {
        surveyed_device_t d;
        // Each device is placed twice, with no assignments and with those of the file, so that the
        // two results can be compared.
        d.by_default = orgb::place_leds(c, s.protocol, {});
        d.by_settings = orgb::place_leds(c, s.protocol, table);
        // Moved last, as both calls above still read `c`.
        d.controller = std::move(c);
        s.devices.push_back(std::move(d));
    }
    return s;
}

std::string server_description(const survey_t& survey) {
    const std::string address = orgb::endpoint_text(survey.server.endpoint);
    switch (survey.server.source) {
        case orgb::server_source_t::environment:
            return address + " (from " + orgb::kServerVariable + ")";
        case orgb::server_source_t::file:
            return address + " (from " + survey.settings_path + ")";
        case orgb::server_source_t::fallback:
            // The fallback leaves the switch for the return below it.
            break;
    }
    return address + " (the default)";
}

std::string settings_description(const survey_t& survey) {
    // The order matters: a .txt is mentioned only when the real file was not found, and the last
    // text covers neither being there.
    if (survey.settings_found) return survey.settings_path;
    if (survey.settings_as_txt)
        return survey.settings_path + " is not there, but " + orgb::kSettingsFileName +
               ".txt is: Windows hid the .txt that Notepad added; rename it to " + orgb::kSettingsFileName +
               " (Explorer: View, File name extensions) or nothing in it is used";
    return survey.settings_path + " (none there: every device at its default place)";
}

std::string no_server_advice(const survey_t& survey) {
    // Built on server_description, so the message also says where the address came from.
    return "no OpenRGB server answers at " + server_description(survey) +
           ": start OpenRGB with its SDK server on (its SDK Server tab, Start Server; or openrgb --server), "
           "or give its address as `server = host:port` in " +
           survey.settings_path;
}

std::string location_name(uint8_t bit) { return orgb::location_words(bit); }

// Lists the LEDs of a range that sit at `bit`, joining neighbours into runs. Places 3, 3, 5, 3
// with bit 3, first 0 and count 4 give "0-1, 3". The numbers are positions in `places`, not
// counted from `first`.
std::string led_runs(const std::vector<uint8_t>& places, uint8_t bit, uint32_t first, uint32_t count) {
    std::string out;
    uint32_t led = first;
    // The range is cut at the end of `places`; a `first` beyond it gives empty text.
    const uint32_t end = first + count < places.size() ? first + count : static_cast<uint32_t>(places.size());
    while (led < end) {
        if (places[led] != bit) {
            ++led;
            continue;
        }
        const uint32_t start = led;
        while (led < end && places[led] == bit) ++led;
        if (!out.empty()) out += ", ";
        out += std::to_string(start);
        // `led` is now one past the run, so a run of a single LED gets no dash.
        if (led - 1 > start) out += "-" + std::to_string(led - 1);
    }
    return out;
}
