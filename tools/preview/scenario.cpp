/*
 * Turns text into timed events, estimates how long they play and calls the matching bridge
 * exports. One table, event_kinds(), drives all of it: parse_event looks up a name there and
 * stores a pointer to the entry, which later supplies the length estimate, the export name and the
 * shape of the call. Command line, scenario files and built-in demonstrations all go through
 * parse_time and parse_event, so they obey the same rules. Events are collected in any order and
 * must pass through sort_events before they are played.
 */
#include "scenario.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Repetitions of an effect's pattern for a repeat count: one per whole
// number i >= 0 with i < count (capped: this only sizes the run).
double repetitions(double count) { return count > 0 ? std::ceil(std::min(count, 1e6)) : 0; }
// Written as seconds > 0 so that NaN, like zero and negative values, gives 0. The upper limit
// keeps a huge duration from swamping the sums below.
double positive(double seconds) { return seconds > 0 ? std::min(seconds, 3600.0) : 0; }

// The length functions share this signature so that the table can hold them. They give an effect's
// nominal seconds and its number of steps; default_end_seconds uses the steps to allow for time
// lost to frame rounding.
void no_length(const double*, double& seconds, double& steps) { seconds = steps = 0; }

// With 2 repeats of 0.3 s this gives 2 x 0.3 + 0.1 = 0.7 s and 2 x 2 + 1 = 5 steps.
void hurt_length(const double* a, double& seconds, double& steps) {
    seconds = repetitions(a[0]) * positive(a[1]) + positive(a[1]) / 3;
    steps = 2 * repetitions(a[0]) + 1;
}
// With 2 repeats of 1 s this gives 14/9 + 1/9, about 1.67 s, and 4 x 2 + 1 = 9 steps.
void progress_length(const double* a, double& seconds, double& steps) {
    seconds = repetitions(a[0]) * positive(a[1]) * 7 / 9 + positive(a[1]) / 9;
    steps = 4 * repetitions(a[0]) + 1;
}
void flash_length(const double* a, double& seconds, double& steps) {
    seconds = positive(a[0]);
    steps = 2;
}
// One repeat of 1.2 s gives 1.2 s in 32 steps, so the frame allowance weighs far more here than
// for a flash with its 2 steps.
void death_length(const double* a, double& seconds, double& steps) {
    seconds = repetitions(a[0]) * positive(a[1]);
    steps = 31 * repetitions(a[0]) + 1;
}
// A colour count below 1, or NaN, becomes 0 and skips the division. With 3 repeats of 1 s and 30
// colours the result is 3 + 1/30 s and 3 x 30 + 1 = 91 steps.
void bonus_length(const double* a, double& seconds, double& steps) {
    const double colors = a[2] >= 1 ? std::floor(std::min(a[2], 65535.0)) : 0;
    seconds = repetitions(a[0]) * positive(a[1]) + (colors > 0 ? positive(a[1]) / colors : 0);
    steps = repetitions(a[0]) * colors + 1;
}

// The plain exports' fixed defaults, the float values a game gets.
const double kHurtDefaults[] = {2, static_cast<double>(0.3f)};
const double kProgressDefaults[] = {2, 1.0};
const double kBonusChosenDefaults[] = {0.5};
const double kMuzzleDefaults[] = {static_cast<double>(0.2f)};
const double kDeathDefaults[] = {1, static_cast<double>(1.2f)};
const double kBonusDefaults[] = {3, 1.0, 30};

// The plain events carry no arguments, so these wrappers ignore the pointer they get, which may be
// null for an empty list, and pass on the fixed values instead.
void hurt_default(const double*, double& s, double& n) { hurt_length(kHurtDefaults, s, n); }
void progress_default(const double*, double& s, double& n) { progress_length(kProgressDefaults, s, n); }
void bonus_chosen_default(const double*, double& s, double& n) { flash_length(kBonusChosenDefaults, s, n); }
void muzzle_default(const double*, double& s, double& n) { flash_length(kMuzzleDefaults, s, n); }
void death_default(const double*, double& s, double& n) { death_length(kDeathDefaults, s, n); }
void bonus_default(const double*, double& s, double& n) { bonus_length(kBonusDefaults, s, n); }

bool fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// getline does not report an empty field after a final separator, so it is added by hand: "1,2,"
// gives three parts and the last is refused as a number. Empty text gives no parts, so "bonus:" is
// the same as "bonus".
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// The carriage return is included because scenario files are read in binary mode and may have
// Windows line ends.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

// Each entry holds the event name, the export, the argument names, their count, how many leading
// numbers are passed directly before an array (-1 for no array) and the length function. The
// argument names must match the count, since parse_event picks a name by index for its messages.
// The table is static and constant, so events may keep pointers into it.
const std::vector<event_kind_t>& event_kinds() {
    static const std::vector<event_kind_t> kinds = {
        {"default_state", "alienfx_default_state", "", 0, -1, no_length},
        {"player_hurt", "alienfx_player_hurt", "", 0, -1, hurt_default},
        {"player_hurt_ex", "alienfx_player_hurt_ex", "repeat_count,duration", 2, -1, hurt_length},
        {"progress", "alienfx_progress", "", 0, -1, progress_default},
        {"progress_ex", "alienfx_progress_ex", "repeat_count,duration", 2, -1, progress_length},
        {"bonus_chosen", "alienfx_bonus_chosen", "", 0, -1, bonus_chosen_default},
        {"bonus_chosen_ex", "alienfx_bonus_chosen_ex", "duration", 1, -1, flash_length},
        {"muzzle_flash", "alienfx_muzzle_flash", "", 0, -1, muzzle_default},
        {"muzzle_flash_ex", "alienfx_muzzle_flash_ex", "duration", 1, -1, flash_length},
        {"player_death", "alienfx_player_death", "", 0, -1, death_default},
        {"player_death_ex", "alienfx_player_death_ex", "repeat_count,duration", 2, -1, death_length},
        {"bonus", "alienfx_bonus", "", 0, -1, bonus_default},
        {"bonus_ex", "alienfx_bonus_ex", "repeat_count,duration,color_count", 3, -1, bonus_length},
        {"all_lights_off", "alienfx_set_all_lights_off", "", 0, -1, no_length},
        {"lfx_reset", "KV_LFX_Reset", "", 0, -1, no_length},
        {"lfx_update", "KV_LFX_Update", "", 0, -1, no_length},
        {"lfx_update_default", "KV_LFX_UpdateDefault", "", 0, -1, no_length},
        {"lfx_light", "KV_LFX_Light", "mask,color", 2, -1, no_length},
        {"lfx_set_light_color", "KV_LFX_SetLightColor", "device,light,red,green,blue,brightness", 6, 2, no_length},
        {"lfx_set_light_action_color", "KV_LFX_SetLightActionColor", "device,light,action,red,green,blue,brightness", 7,
         3, no_length},
        {"lfx_set_light_action_color_ex", "KV_LFX_SetLightActionColorEx",
         "device,light,action,red,green,blue,brightness,red2,green2,blue2,brightness2", 11, 3, no_length},
        {"lfx_action_color_ex", "KV_LFX_ActionColorEx", "mask,action,color,color2", 4, -1, no_length},
        {"lfx_set_timing", "KV_LFX_SetTiming", "timing", 1, -1, no_length},
    };
    return kinds;
}

// The whole text must be a number; anything left over makes it fail. Infinity and NaN can come
// through in decimal form, so callers that need a finite value test for it themselves.
bool parse_number(const std::string& text, double& value) {
    // strtod skips leading blanks by itself, so they have to be refused beforehand.
    if (text.empty() || text.find_first_of(" \t") != std::string::npos) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const bool negative = text[0] == '-';
    const char* digits = begin + (negative || text[0] == '+' ? 1 : 0);
    // The sign is taken off before the prefix test, and a second sign after 0x is refused because
    // strtoull would accept it. 0xFFFF0000 becomes 4294901760, which a double holds exactly.
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        // Hex for masks and colour words; strtod's hex is not on every C run-time.
        if (digits[2] == '\0' || digits[2] == '-' || digits[2] == '+') return false;
        const unsigned long long whole = std::strtoull(digits + 2, &end, 16);
        if (*end != '\0' || errno == ERANGE) return false;
        value = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
        return true;
    }
    value = std::strtod(begin, &end);
    return end != begin && *end == '\0';
}

bool parse_time(const std::string& text, double& seconds, std::string& error) {
    if (!parse_number(text, seconds) || !std::isfinite(seconds) || seconds < 0)
        return fail(error, "bad time '" + text + "' (seconds, 0 or more)");
    return true;
}

// Fills kind, args and text; time and origin are left to the caller. The kind is set last, so a
// new event whose text is refused never gets one.
bool parse_event(const std::string& text, scenario_event_t& event, std::string& error) {
    const auto colon = text.find(':');
    const std::string name = text.substr(0, colon);
    const event_kind_t* kind = nullptr;
    for (const event_kind_t& candidate : event_kinds())
        if (name == candidate.name) kind = &candidate;
    if (kind == nullptr) return fail(error, "unknown event '" + name + "' (--list-events shows them)");
    std::vector<std::string> words;
    // No colon leaves the list empty, which fits the events that take no arguments.
    if (colon != std::string::npos) words = split(text.substr(colon + 1), ',');
    if (static_cast<int>(words.size()) != kind->argument_count) {
        std::string message = name + " takes " + std::to_string(kind->argument_count) + " argument" +
                              (kind->argument_count == 1 ? "" : "s");
        if (kind->argument_count > 0) message += std::string(" (") + kind->arguments + ")";
        return fail(error, message + ", got " + std::to_string(words.size()));
    }
    event.args.clear();
    for (size_t i = 0; i < words.size(); ++i) {
        double value = 0;
        // Trimming allows blanks around the commas in a quoted --at argument, as in "bonus_ex:3,
        // 1.0, 30". In a scenario file the same text fails, because blanks separate the words of a
        // line there.
        if (!parse_number(trim(words[i]), value))
            return fail(error, "bad number '" + words[i] + "' for argument " + std::to_string(i + 1) + " (" +
                                   split(kind->arguments, ',')[i] + ") of " + name);
        event.args.push_back(value);
    }
    event.kind = kind;
    event.text = text;
    return true;
}

// Adds to the scenario rather than replacing it. When a line is wrong, the events of the lines
// before it stay in, so the caller should give up on the scenario after a failure.
bool load_scenario_file(const std::string& path, scenario_t& scenario, std::string& error) {
    const auto cannot_read = [&](const std::string& why) {
        return fail(error, "cannot read the scenario file " + path + ": " + why);
    };
    std::error_code ignored;
    // On some systems a folder opens like a file and fails only when read, so it is caught first
    // for a clearer message.
    if (std::filesystem::is_directory(path, ignored)) return cannot_read("it is a folder");
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return cannot_read(errno != 0 ? std::strerror(errno) : "it cannot be opened");
    // Remembers the earlier count so that the check for an empty file isn't misled by events from
    // other options.
    const size_t first = scenario.events.size();
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        // The third word exists only to catch surplus text. A # starts a comment only at the
        // beginning of a line, so "2 bonus # note" is refused.
        std::istringstream words(line);
        std::string time_text, event_text, extra;
        words >> time_text >> event_text >> extra;
        scenario_event_t event;
        event.origin = path + ":" + std::to_string(number);
        const std::string where = event.origin + ": ";
        if (event_text.empty() || !extra.empty())
            return fail(error, where + "expected 'TIME EVENT[:ARGS]', got '" + line + "'");
        if (!parse_time(time_text, event.time, error) || !parse_event(event_text, event, error))
            return fail(error, where + error);
        scenario.events.push_back(event);
    }
    // getline ends the loop both at the end of the file and on a read error; bad() tells the two
    // apart, so a partly read file isn't taken as complete.
    if (in.bad()) return cannot_read(std::strerror(errno));
    if (scenario.events.size() == first)
        return fail(error, path + ": no events; a scenario file has one 'TIME EVENT[:ARGS]' per line");
    return true;
}

// Returns false for an unknown name and then leaves the scenario untouched. Otherwise it appends
// the chosen lines, so the caller passes an empty scenario to get the demonstration alone.
bool builtin_scenario(const std::string& name, scenario_t& scenario) {
    // Every effect with its defaults, each given time to play out.
    static const char* const showcase[][2] = {
        {"0", "default_state"},
        {"1", "player_hurt"},
        {"2.5", "progress"},
        {"5", "bonus_chosen"},
        {"6", "muzzle_flash"},
        {"7", "player_death"},
        {"9.5", "bonus"},
        {"16", "default_state"},
        // The engine leaves the dark pending: a host shows it with an update.
        {"17", "all_lights_off"},
        {"17", "lfx_update"},
    };
    // The stand-in's actions: front pulses red, middle morphs blue to green,
    // rear stays white; then a faster period and the morph back.
    static const char* const actions[][2] = {
        {"0", "lfx_set_timing:1000"},
        {"0", "lfx_action_color_ex:0x000001FF,1,0xFFFF0000,0"},
        {"0", "lfx_action_color_ex:0x0003FE00,2,0xFF0000FF,0xFF00FF00"},
        {"0", "lfx_action_color_ex:0x07FC0000,0,0xFFFFFFFF,0"},
        {"0", "lfx_update"},
        {"2.5", "lfx_set_timing:250"},
        {"2.5", "lfx_action_color_ex:0x0003FE00,2,0xFF00FF00,0xFF0000FF"},
        {"2.5", "lfx_update"},
        {"4", "lfx_set_timing:0"},
    };
    std::vector<std::pair<const char*, const char*>> lines;
    if (name == "showcase") {
        for (const auto& line : showcase) lines.emplace_back(line[0], line[1]);
    } else if (name == "actions") {
        for (const auto& line : actions) lines.emplace_back(line[0], line[1]);
    } else {
        return false;
    }
    for (const auto& line : lines) {
        scenario_event_t event;
        std::string error;
        parse_time(line.first, event.time, error);
        parse_event(line.second, event, error);
        scenario.events.push_back(event);
    }
    return true;
}

// The sort must be stable because events at the same time depend on their order: in the showcase,
// all_lights_off at 17 has to come before the lfx_update that shows it.
void sort_events(scenario_t& scenario) {
    std::stable_sort(scenario.events.begin(), scenario.events.end(),
                     [](const scenario_event_t& a, const scenario_event_t& b) { return a.time < b.time; });
}

double default_end_seconds(const scenario_t& scenario, double frame_seconds) {
    double end = 0;
    for (const scenario_event_t& event : scenario.events) {
        double seconds = 0, steps = 0;
        event.kind->length(event.args.data(), seconds, steps);
        // A step lasts into the frame that finds it run out, and the next
        // one starts a frame later.
        end = std::max(end, event.time + seconds + steps * 2 * frame_seconds);
    }
    return std::min(end + 0.5, kLongestRunSeconds);
}

namespace {

// The cast is unchecked, so Fn must match the real signature of the export; a wrong type makes the
// call undefined.
template <typename Fn>
Fn export_of(const bridge_t& bridge, const event_kind_t& kind) {
    return reinterpret_cast<Fn>(bridge.symbol(kind.export_name));
}

}  // namespace

// Returns false when the bridge lacks the export, and true once the call was made; the number that
// the export returns is ignored. The event must come from a successful parse_event, which ensures
// that args has as many values as the branches below read.
bool fire_event(const bridge_t& bridge, const scenario_event_t& event) {
    const event_kind_t& kind = *event.kind;
    const double* a = event.args.data();
    if (bridge.symbol(kind.export_name) == nullptr) return false;
    // Here the first two numbers go as plain arguments and the rest as a pointer into args. For
    // lfx_set_light_color these are device and light, then four values from red to brightness. The
    // pointer belongs to the event, so it holds for the length of the call.
    if (kind.reals_before_array == 2) {
        export_of<double (*)(double, double, const double*)>(bridge, kind)(a[0], a[1], a + 2);
    } else if (kind.reals_before_array == 3) {
        export_of<double (*)(double, double, double, const double*)>(bridge, kind)(a[0], a[1], a[2], a + 3);
    } else if (kind.argument_count == 0) {
        export_of<double (*)()>(bridge, kind)();
    } else if (kind.argument_count == 1) {
        export_of<double (*)(double)>(bridge, kind)(a[0]);
    } else if (kind.argument_count == 2) {
        export_of<double (*)(double, double)>(bridge, kind)(a[0], a[1]);
    } else if (kind.argument_count == 3) {
        export_of<double (*)(double, double, double)>(bridge, kind)(a[0], a[1], a[2]);
    } else if (kind.argument_count == 4) {
        export_of<double (*)(double, double, double, double)>(bridge, kind)(a[0], a[1], a[2], a[3]);
    }
    return true;
}

// Lets a caller find an event that can't be played before the run starts, and name it through its
// origin. Null means that each event has its export.
const scenario_event_t* missing_export(const bridge_t& bridge, const scenario_t& scenario) {
    for (const scenario_event_t& event : scenario.events)
        if (bridge.symbol(event.kind->export_name) == nullptr) return &event;
    return nullptr;
}
