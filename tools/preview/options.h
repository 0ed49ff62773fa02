// The command line.
#pragma once

#include <cstdint>
#include <string>

#include "scenario.h"

// The lighting runtime behind the bridge: the stand-in beside the bridge in
// ../lib/, or the OpenRGB runtime beside the bridge copy in ../runtimes/openrgb/.
enum class runtime_t { stand_in, openrgb };

struct options_t {
    std::string bridge_path;  // empty: the default
    runtime_t runtime = runtime_t::stand_in;
    std::string server;  // --server HOST:PORT for the OpenRGB runtime; empty: its own settings
    scenario_t scenario;
    bool scenario_given = false;  // --at or --scenario
    std::string demo = "showcase";
    bool demo_given = false;
    double duration = 0;  // 0: the scenario's own length
    double fps = 60;
    double jitter = 0;
    bool seed_given = false;
    uint32_t seed = 0;
    bool fast = false;
    bool quiet = false;
    std::string png_path, trace_path, title;
    double slice = 0;
    bool help = false, list_events = false;
};

// False with a message naming the offending argument when the line is wrong.
bool parse_options(int argc, char** argv, options_t& options, std::string& error);
void print_usage();
void print_events();
