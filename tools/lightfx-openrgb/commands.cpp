/*
 * Implements the terminal commands that print the state of server and settings, check a settings
 * file line by line, and light locations or devices so that the player can see where they are.
 * Each command starts from a fresh survey, which supplies the settings, the devices and the two
 * placements of every LED, by default and by the settings. Lighting goes through light_target and
 * must end in give_back, so run_identify catches Ctrl+C before it lights anything and leaves its
 * loop rather than the function when something fails. Errors go to stderr with a non-zero status.
 */
#include "commands.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "check.h"
#include "lighting.h"
#include "platform/system.h"
#include "platform/tool_os.h"
#include "survey.h"

namespace {

constexpr int kIdentifyWalkSeconds = 3;  // per location when `identify` walks them all
constexpr int kPollMs = 100;             // how often a wait looks at Ctrl+C

void say(const std::string& line) { std::printf("%s\n", line.c_str()); }
int complain(const std::string& line, int status = 1) {
    // Output already printed is flushed first, so that it comes before the error when both streams
    // share a console. The status is handed back so that a caller can return the call's result
    // directly.
    std::fflush(stdout);
    std::fprintf(stderr, "lightfx-openrgb: %s\n", line.c_str());
    return status;
}

// Every location a zone's LEDs go to, with their zone-relative runs.
std::string runs_text(const std::vector<uint8_t>& places, uint32_t first, uint32_t count) {
    std::string out;
    for (uint8_t bit = 0; bit < orgb::kLocations; ++bit) {
        const std::string runs = led_runs(places, bit, first, count);
        if (runs.empty()) continue;
        if (!out.empty()) out += "; ";
        out += location_name(bit) + " " + runs;
    }
    // "dark" means that no location has an LED in this range, as when every place lies outside the
    // known locations.
    return out.empty() ? "dark" : out;
}

// The same runs counted from the zone's first LED.
std::vector<uint8_t> zone_places(const std::vector<uint8_t>& places, uint32_t first, uint32_t count) {
    std::vector<uint8_t> out;
    // The second bound allows a list shorter than the zone claims: with first 4, count 3 and six
    // places, entries 4 and 5 are returned.
    for (uint32_t i = first; i < first + count && i < places.size(); ++i) out.push_back(places[i]);
    return out;
}

// Waits `seconds` (0: no limit) or until Enter or Ctrl+C; false on Ctrl+C.
// Without a console (input ended) a wait with no limit ends at once.
bool hold(int seconds) {
    bool input = true;
    // Time is counted in polls, not read from a clock: hold(3) makes 30 rounds of 100 ms. With 0
    // seconds the loop ends only from inside.
    for (int waited = 0; seconds == 0 || waited < seconds * 1000; waited += kPollMs) {
        if (tool_os::stop_requested()) return false;
        if (!input) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            continue;
        }
        const int line = tool_os::wait_for_line(kPollMs);
        // A positive result is a line typed, 0 is nothing yet and a negative one is ended input.
        // With a time limit, ended input must not cut the wait short, so the later rounds only
        // sleep.
        if (line > 0 || (line < 0 && seconds == 0)) return true;
        input = line == 0;
    }
    return true;
}

// What sits at a location by the settings: "Device / Zone LEDs 0-3; ...".
std::string what_sits_at(const survey_t& s, uint8_t bit) {
    std::string out;
    for (const auto& d : s.devices) {
        // A device's places are one flat list over all its zones, in zone order. `first` is where
        // the current zone begins: zones of 10 and 5 LEDs start at 0 and 10.
        uint32_t first = 0;
        for (const auto& z : d.controller.zones) {
            const std::string runs = led_runs(zone_places(d.by_settings, first, z.leds_count), bit, 0, z.leds_count);
            if (!runs.empty()) out += (out.empty() ? "" : "; ") + d.controller.name + " / " + z.name + " LEDs " + runs;
            first += z.leds_count;
        }
    }
    return out.empty() ? "no LED sits there" : out;
}

bool parse_seconds(const std::string& text, int& seconds) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Empty text is tested by itself, because strtol then stops at the terminator just as it does
    // after a whole number. "3s" fails on the leftover "s", and a number too big for long is
    // clamped and fails the range. 0 is refused because hold takes it as no limit.
    if (text.empty() || *end != '\0' || value < 1 || value > 86400) return false;
    seconds = static_cast<int>(value);
    return true;
}

}  // namespace

int run_status() {
    const survey_t s = take_survey(true);
    say("settings: " + settings_description(s));
    say("server:   " + server_description(s));
    for (const auto& skipped : s.server.skipped) say("  skipped " + skipped);
    if (!s.reached) return complain(no_server_advice(s));
    say("protocol: " + std::to_string(s.protocol));
    say(std::to_string(s.devices.size()) + " device(s); LED numbers count from 0 in each zone");
    const orgb::assignment_table_t table(s.settings.assignments);
    for (const auto& d : s.devices) {
        const orgb::controller_t& c = d.controller;
        // A device counts as left alone only if every zone resolves to an assignment with no
        // locations. The zone's own entry is looked up before the device's, and a zone with
        // neither is still driven by default, which clears the flag. A device without zones starts
        // as false.
        bool all_none = !c.zones.empty();
        for (const auto& z : c.zones) {
            const orgb::assignment_t* a = table.find(orgb::normalised_name(c.name + " / " + z.name));
            if (a == nullptr) a = table.find(orgb::normalised_name(c.name));
            if (a == nullptr || !a->locations.empty()) all_none = false;
        }
        say("");
        say(c.name + " (" + std::to_string(c.leds) + " LEDs)" + (all_none ? ": none, left as OpenRGB has it" : ""));
        uint32_t first = 0;
        for (const auto& z : c.zones) {
            const uint32_t count = z.leds_count;
            const std::string key = c.name + " / " + z.name;
            const std::string grid = z.rows > 0 && z.columns > 0
                                         ? ", a grid of " + std::to_string(z.rows) + " x " + std::to_string(z.columns)
                                         : "";
            say("  " + key + " (" + std::to_string(count) + " LEDs" + grid + ")");
            const std::string by_default = runs_text(zone_places(d.by_default, first, count), 0, count);
            const std::string by_settings = runs_text(zone_places(d.by_settings, first, count), 0, count);
            const orgb::assignment_t* a = table.find(orgb::normalised_name(key));
            say("    by default:  " + by_default);
            // An entry without locations is the player's "none" and is said even when the default
            // is dark too. Otherwise the second line appears only where the settings change
            // something.
            if (a != nullptr && a->locations.empty())
                say("    by settings: none (left as OpenRGB has it)");
            else if (by_settings != by_default)
                say("    by settings: " + by_settings);
            first += count;
        }
    }
    return 0;
}

int run_check(const std::string& file) {
    const survey_t s = take_survey(true);
    const std::string path = file.empty() ? s.settings_path : file;
    const std::string bytes = orgb::files::read_file(path, orgb::kMaxSettingsBytes * 4);
    // Empty bytes stand for an unreadable file as well as an empty one. For a file the player
    // named that is an error with status 2; for the usual settings file it is a normal state,
    // described and given status 1 only when settings_as_txt is set.
    if (bytes.empty()) {
        if (!file.empty()) return complain("cannot read " + path + " (or it is empty)", 2);
        say("settings: " + settings_description(s));
        return s.settings_as_txt ? 1 : 0;
    }
    if (!s.reached) say("(" + no_server_advice(s) + "; device and zone names are not checked)");
    size_t ignored = 0, settings = 0;
    for (const auto& v : check_settings(orgb::settings_text(bytes), s)) {
        // Blank verdicts are skipped before counting, so a count of 0 later means that the file
        // holds no setting at all.
        if (v.use == orgb::line_use_t::blank) continue;
        ++settings;
        const bool used = v.use == orgb::line_use_t::used;
        say(path + ":" + std::to_string(v.line) + ": " + (used ? "used: " : "IGNORED: ") + verdict_text(v));
        if (!used) ++ignored;
    }
    if (settings == 0)
        say("only comments and blank lines: the defaults hold");
    else
        say(ignored == 0 ? "every line is used" : std::to_string(ignored) + " line(s) ignored");
    return ignored == 0 ? 0 : 1;
}

int run_identify(const std::vector<std::string>& arguments) {
    survey_t s = take_survey(true);
    if (!s.reached) return complain(no_server_advice(s));
    std::vector<target_t> targets;
    int seconds = 0;
    if (arguments.empty()) {
        // With no arguments all locations become targets in bit order, 3 seconds each. With a
        // target but no SECONDS, the 0 from above stays and hold waits without limit.
        seconds = kIdentifyWalkSeconds;
        for (uint8_t bit = 0; bit < orgb::kLocations; ++bit)
            targets.push_back({target_t::at_location, bit, {}, {}, location_name(bit)});
    } else {
        std::string what = arguments[0];
        if (arguments.size() > 2) return complain("identify takes one location, device or zone and SECONDS", 2);
        if (arguments.size() == 2 && !parse_seconds(arguments[1], seconds))
            return complain("'" + arguments[1] + "' is not a number of seconds (1 to 86400)", 2);
        target_t t;
        std::string error;
        if (!parse_target(what, s, t, error)) return complain(error, 2);
        targets.push_back(t);
    }
    // Must come before the first light: from here Ctrl+C makes hold return false, so control still
    // reaches give_back below.
    tool_os::catch_stop_requests();
    int status = 0;
    for (const auto& t : targets) {
        std::string error;
        if (!light_target(t, s, error)) {
            // Leaves the loop instead of returning, so that devices lit for an earlier target are
            // given back too.
            status = complain(error);
            break;
        }
        const std::string what = t.kind == target_t::at_location ? ": " + what_sits_at(s, t.bit) : "";
        say("lit white: " + t.label + what +
            (seconds > 0 ? " for " + std::to_string(seconds) + " s (Enter: next)" : " (Enter: done)"));
        // The wait that follows can be long, and piped output would otherwise stay in the buffer
        // until it ends.
        std::fflush(stdout);
        if (!hold(seconds)) break;
    }
    give_back();
    say("every device given back");
    return status;
}
