/*
 * Turns the command line into an options_t and prints the two help texts. parse_options walks the
 * arguments once, checks each value as it is read and stops at the first bad one with a message in
 * error. Checks that involve two options wait until the walk is over, because options may come in
 * any order. Only then is the built-in demonstration loaded, if no event was given, and the events
 * sorted, so success leaves a scenario in the order that play() needs.
 */
#include "options.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "openrgb_server.h"

namespace {

bool fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// Used only to refuse an inline value such as --quiet=1. The short form -h is not listed because
// inline values are split off only after a leading "--".
bool is_flag(const std::string& option) {
    return option == "--help" || option == "--list-events" || option == "--fast" || option == "--quiet";
}

// Takes a finite number up to and including high; low itself is refused when low_open is set. The
// number is stored before the range is tested, so value may have changed even when this returns
// false.
bool real_in(const std::string& text, double low, double high, bool low_open, double& value) {
    if (!parse_number(text, value) || !std::isfinite(value)) return false;
    return (low_open ? value > low : value >= low) && value <= high;
}

}  // namespace

// On failure options keeps whatever was stored before the bad argument, so it should be used only
// after a true return. Repeating an option overwrites its earlier value, except that --at and
// --scenario add their events to those already collected.
bool parse_options(int argc, char** argv, options_t& options, std::string& error) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        // This has to be a copy: the insert below can move the strings in args, and the name is
        // shortened while args keeps the full text.
        std::string option = args[i];
        // --name=value is --name value: the value becomes the next argument.
        const auto equals = option.find('=');
        // Only the first equals sign splits, so --title=a=b gives the title "a=b". For an option
        // with two values the inline one becomes the first, as in --at=2 bonus.
        const bool inline_value = option.rfind("--", 0) == 0 && equals != std::string::npos;
        if (inline_value) {
            args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, option.substr(equals + 1));
            option.resize(equals);
        }
        // Both helpers count from the option itself, so value(1) is the argument right after it.
        // They see i by reference, which is why i may move forward only after the last use of
        // value().
        const auto value = [&](size_t n) { return i + n < args.size() ? args[i + n] : std::string(); };
        const auto needs = [&](size_t n) {
            if (i + n < args.size()) return true;
            error = option + " needs " + (n == 1 ? "a value" : std::to_string(n) + " values");
            return false;
        };
        double number = 0;
        // Without this check the inserted value would be read as the next option and reported as
        // unknown, which would hide the real mistake.
        if (inline_value && is_flag(option)) {
            return fail(error, option + " takes no value");
        } else if (option == "--help" || option == "-h") {
            // Parsing goes on after --help, so a later bad argument still makes the whole call
            // fail.
            options.help = true;
        } else if (option == "--list-events") {
            options.list_events = true;
        } else if (option == "--fast") {
            options.fast = true;
        } else if (option == "--quiet") {
            options.quiet = true;
        } else if (option == "--at") {
            if (!needs(2)) return false;
            scenario_event_t event;
            // The origin is kept with the event so that messages can say where it came from.
            event.origin = "--at " + value(1) + " " + value(2);
            if (!parse_time(value(1), event.time, error) || !parse_event(value(2), event, error))
                return fail(error, event.origin + ": " + error);
            options.scenario.events.push_back(event);
            options.scenario_given = true;
            i += 2;
        } else if (option == "--scenario") {
            if (!needs(1)) return false;
            // The file's events join those already in the scenario, so several --scenario and --at
            // options can be mixed.
            if (!load_scenario_file(value(1), options.scenario, error)) return false;
            options.scenario_given = true;
            ++i;
        } else if (option == "--bridge" || option == "--demo" || option == "--png" || option == "--trace" ||
                   option == "--title") {
            if (!needs(1)) return false;
            std::string& target = option == "--bridge"  ? options.bridge_path
                                  : option == "--demo"  ? options.demo
                                  : option == "--png"   ? options.png_path
                                  : option == "--trace" ? options.trace_path
                                                        : options.title;
            target = value(1);
            if (target.empty()) return fail(error, option + " needs a non-empty value");
            // The flag is needed because the default name "showcase" can't be told from the same
            // name typed by the user.
            if (option == "--demo") options.demo_given = true;
            ++i;
        } else if (option == "--runtime") {
            if (!needs(1)) return false;
            if (value(1) == "stand-in")
                options.runtime = runtime_t::stand_in;
            else if (value(1) == "openrgb")
                options.runtime = runtime_t::openrgb;
            else
                return fail(error, "--runtime " + value(1) + ": unknown runtime (stand-in, openrgb)");
            ++i;
        } else if (option == "--server") {
            if (!needs(1)) return false;
            options.server = value(1);
            std::string problem;
            if (!valid_openrgb_server(options.server, problem))
                return fail(error, "--server " + options.server + ": " + problem +
                                       "; expected HOST:PORT, HOST a numeric address (IPv6 in brackets) or "
                                       "localhost, e.g. localhost:6742");
            ++i;
        } else if (option == "--fps") {
            if (!needs(1)) return false;
            // Zero is refused because the player divides by this number to get the nominal frame
            // time, 1e6 / fps microseconds.
            if (!real_in(value(1), 0, 1000, true, options.fps))
                return fail(error, "--fps " + value(1) + ": expected frames per second above 0, at most 1000");
            ++i;
        } else if (option == "--jitter") {
            if (!needs(1)) return false;
            // The limit of 0.9 keeps each frame time positive: the factor 1 + jitter x u is at
            // least 0.1, so a nominal 16667 us frame never drops below about 1667 us and the clock
            // keeps moving.
            if (!real_in(value(1), 0, 0.9, false, options.jitter))
                return fail(error, "--jitter " + value(1) + ": expected a fraction from 0 to 0.9");
            ++i;
        } else if (option == "--duration" || option == "--slice") {
            if (!needs(1)) return false;
            // Zero can't be typed here; as the default of duration it stands for the scenario's
            // own length.
            if (!real_in(value(1), 0, kLongestRunSeconds, true,
                         option == "--duration" ? options.duration : options.slice))
                return fail(error, option + " " + value(1) + ": expected seconds above 0, at most 3600");
            ++i;
        } else if (option == "--seed") {
            if (!needs(1)) return false;
            // A double holds each 32-bit whole number exactly, so the test against floor is
            // reliable and the cast below loses nothing.
            if (!real_in(value(1), 0, 4294967295.0, false, number) || number != std::floor(number))
                return fail(error, "--seed " + value(1) + ": expected a whole number from 0 to 4294967295");
            options.seed = static_cast<uint32_t>(number);
            options.seed_given = true;
            ++i;
        } else {
            return fail(error, "unknown option '" + option + "' (--help lists them)");
        }
    }
    // This waits for the end of the walk so that --server may come before --runtime openrgb.
    if (!options.server.empty() && options.runtime != runtime_t::openrgb)
        return fail(error, "--server " + options.server + " is for --runtime openrgb");
    if (options.scenario_given && options.demo_given)
        return fail(error, "--demo " + options.demo +
                               " cannot be combined with --at or --scenario, which replace the demonstration");
    if (!options.scenario_given) {
        scenario_t demo;
        // An unknown --demo name is found only here, since the loop stores it without looking it
        // up.
        if (!builtin_scenario(options.demo, demo))
            return fail(error, "--demo " + options.demo + ": unknown demonstration (showcase, actions)");
        options.scenario = demo;
    }
    // play() goes through the events with one forward index, so an event placed after a later one
    // would be held back until that one was due.
    sort_events(options.scenario);
    return true;
}

void print_usage() {
    std::puts(
        "usage: lightfx-preview [options]\n"
        "Plays game events on the lights through the bridge, frame by frame, as a game does.\n"
        "\n"
        "  --bridge PATH            bridge library to load (default: ../lib/ beside this program, or\n"
        "                           ../runtimes/openrgb/ with --runtime openrgb)\n"
        "  --runtime NAME           stand-in (default) or openrgb: the OpenRGB runtime, which plays on\n"
        "                           an OpenRGB SDK server; the server's colours are summed up at the end\n"
        "  --server HOST:PORT       the OpenRGB server (sets LFX_OPENRGB_SERVER for the runtime)\n"
        "  --demo NAME              built-in scenario: showcase (default, every effect) or actions\n"
        "  --at TIME EVENT[:ARGS]   an event at TIME seconds, e.g. --at 2 bonus_ex:3,1.0,30 (repeatable;\n"
        "                           replaces the demonstration)\n"
        "  --scenario FILE          events from a file of lines 'TIME EVENT[:ARGS]' (# starts a comment)\n"
        "  --duration SECONDS       length of the run (default: until the last effect has played out)\n"
        "  --fps N                  frames per second (default 60)\n"
        "  --jitter F               vary each frame time randomly by up to F of itself (0 to 0.9)\n"
        "  --seed N                 seed the C run-time generator after alienfx_init (repeatable bonus)\n"
        "                           and the jitter\n"
        "  --fast                   do not wait between frames\n"
        "  --png FILE               write a timeline image\n"
        "  --slice SECONDS          timeline: one column per time slice instead of per frame\n"
        "  --title TEXT             timeline: title line\n"
        "  --trace FILE             write a CSV line per frame with the 27 shown colours\n"
        "  --quiet                  no view on standard output\n"
        "  --list-events            the events and their arguments\n"
        "\n"
        "Options also take the form --name=value. --png and --trace imply --fast. Output that is\n"
        "not a terminal gets plain text lines (one per frame that changed something) and no waiting;\n"
        "so do TERM=dumb and NO_COLOR, but in real time. The colour view needs a terminal 72\n"
        "columns wide: a narrower one gets a one-line status.");
}

// Lists the same table that parse_event searches, so the help and the accepted names can't drift
// apart. A usage text longer than 44 characters is printed whole and pushes its export name to the
// right.
void print_events() {
    std::puts("events (EVENT[:ARGS]) and the bridge export each calls:");
    for (const event_kind_t& kind : event_kinds()) {
        const std::string arguments = kind.arguments;
        const std::string usage = kind.name + (arguments.empty() ? std::string() : ":" + arguments);
        std::printf("  %-44s %s\n", usage.c_str(), kind.export_name);
    }
}
