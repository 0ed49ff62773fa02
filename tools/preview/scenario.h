// Scenarios: game events and direct runtime calls at given times, from the
// command line, a file or one of the built-in demonstrations.
#pragma once

#include <string>
#include <vector>

#include "bridge.h"

struct event_kind_t {
    const char* name;         // as written in a scenario: player_hurt, bonus_ex ...
    const char* export_name;  // the bridge export it calls
    const char* arguments;    // names of its arguments, comma-separated; "" for none
    int argument_count;
    // Number of leading real arguments; the rest go to the export as one
    // array of reals (a colour record). -1: all are passed as reals.
    int reals_before_array;
    // Seconds and number of steps the effect takes with these arguments; 0
    // for a call that queues nothing.
    void (*length)(const double* args, double& seconds, double& steps);
};

const std::vector<event_kind_t>& event_kinds();

struct scenario_event_t {
    double time = 0;   // seconds from the start
    std::string text;  // as written, e.g. "bonus_ex:3,1.0,30"
    // Where the user gave it, for messages: "--at 2 player_hurt" or
    // "scenes.txt:3"; empty for a built-in demonstration's.
    std::string origin;
    const event_kind_t* kind = nullptr;
    std::vector<double> args;
};

struct scenario_t {
    std::vector<scenario_event_t> events;  // in time order; equal times keep their order
};

// A real: decimal (as strtod reads it in the C locale) or 0x-prefixed hex.
bool parse_number(const std::string& text, double& value);
// "name" or "name:arg,arg,..."; on failure, `error` says what is wrong.
bool parse_event(const std::string& text, scenario_event_t& event, std::string& error);
bool parse_time(const std::string& text, double& seconds, std::string& error);
// Adds the events of a scenario file: lines "TIME EVENT[:ARGS]", blank lines
// and lines starting with # ignored. Errors name the file and line.
bool load_scenario_file(const std::string& path, scenario_t& scenario, std::string& error);
// "showcase" or "actions"; false for another name.
bool builtin_scenario(const std::string& name, scenario_t& scenario);
void sort_events(scenario_t& scenario);
// The longest run, given or not: an absurd repeat count must not play for days.
constexpr double kLongestRunSeconds = 3600;
// When the run ends if nobody says: after the last effect has played out at
// this frame time, plus half a second.
double default_end_seconds(const scenario_t& scenario, double frame_seconds);

// Calls the event's export; false when the bridge lacks it.
bool fire_event(const bridge_t& bridge, const scenario_event_t& event);
// First event whose export the bridge lacks, or null.
const scenario_event_t* missing_export(const bridge_t& bridge, const scenario_t& scenario);
