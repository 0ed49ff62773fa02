// lightfx-preview: a host that plays game events on a lighting runtime (the
// stand-in or the OpenRGB one) through the bridge and shows what the lights do.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "bridge.h"
#include "host_platform.h"
#include "openrgb_server.h"
#include "options.h"
#include "player.h"
#include "terminal_view.h"
#include "timeline_png.h"
#include "trace_writer.h"

namespace {

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kInterrupted = 130;

int complain(int status, const std::string& message) {
    std::fprintf(stderr, "lightfx-preview: %s\n", message.c_str());
    return status;
}

std::string default_title(const options_t& options) {
    char text[128];
    std::snprintf(text, sizeof text, "%s  %.4g fps%s", options.scenario_given ? "scenario" : options.demo.c_str(),
                  options.fps, options.jitter > 0 ? " with jitter" : "");
    return text;
}

// The colour view unless the terminal or the user says no
// (https://no-color.org: NO_COLOR set and not empty).
bool colour_wanted() {
    const char* term = std::getenv("TERM");
    const char* no_color = std::getenv("NO_COLOR");
    return !(term != nullptr && std::strcmp(term, "dumb") == 0) && !(no_color != nullptr && no_color[0] != '\0');
}

// An output file that cannot be written stops the run before it starts, not
// after it. The file is written for real at the end.
bool writable(const std::string& path, const char* what, std::string& error) {
    std::FILE* existing = std::fopen(path.c_str(), "rb");
    if (existing != nullptr) std::fclose(existing);
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        error = std::string("cannot write the ") + what + " " + path + ": " +
                (errno != 0 ? std::strerror(errno) : "it cannot be opened");
        return false;
    }
    std::fclose(file);
    if (existing == nullptr) std::remove(path.c_str());
    return true;
}

// The OpenRGB runtime fails LFX_Initialize with 1 when no server answers in
// time and its settings say not to wait, and with 3 when the server has no
// devices; by default it starts with no devices until a server answers.
std::string init_failure(double status, const std::string& openrgb_server, const std::string& detail = "") {
    const std::string returned =
        detail.empty() ? "alienfx_init returned " + std::to_string(static_cast<int>(status)) : detail;
    if (!openrgb_server.empty() && status == 1)
        return "no OpenRGB server answers at " + openrgb_server + " (" + returned +
               "): start OpenRGB's SDK server (its SDK Server tab, or openrgb --server) and check the address "
               "and the port (--server HOST:PORT)";
    if (!openrgb_server.empty() && status == 3)
        return "the OpenRGB server at " + openrgb_server + " has no devices (" + returned + ")";
    return returned + ": the lighting runtime could not be loaded or initialised";
}

// "--at 2 player_hurt: never plays: the run's last frame starts at 0.983 s (--duration 1)".
std::string never_played(const scenario_event_t& event, const options_t& options, double last_frame_us) {
    char text[160];
    if (options.duration > 0)
        std::snprintf(text, sizeof text, "never plays: the run's last frame starts at %.3f s (--duration %.6g)",
                      last_frame_us / 1e6, options.duration);
    else
        std::snprintf(text, sizeof text,
                      "never plays: the run's last frame starts at %.3f s (a run lasts at most %.6g s)",
                      last_frame_us / 1e6, kLongestRunSeconds);
    return event.origin + ": " + text;
}

int run(const options_t& options) {
    play_options_t play_options;
    play_options.fps = options.fps;
    play_options.jitter = options.jitter;
    play_options.jitter_seed = options.seed_given ? options.seed : static_cast<uint64_t>(std::time(nullptr));
    play_options.end_seconds =
        options.duration > 0 ? options.duration : default_end_seconds(options.scenario, 1 / options.fps);
    // The user's own events must all play; a demonstration may be cut short.
    if (const scenario_event_t* late = first_unplayed(options.scenario, play_options))
        if (!late->origin.empty())
            return complain(kBadUsage, never_played(*late, options, last_frame_start_us(play_options)));

    bridge_t bridge;
    std::string error;
    const bool openrgb = options.runtime == runtime_t::openrgb;
    const std::string path = !options.bridge_path.empty() ? options.bridge_path
                             : openrgb                    ? default_bridge_path("runtimes/openrgb")
                                                          : default_bridge_path("lib");
    if ((!options.png_path.empty() && !writable(options.png_path, "image", error)) ||
        (!options.trace_path.empty() && !writable(options.trace_path, "trace", error)))
        return complain(kFailed, error);
    if (!open_bridge(path, bridge, error)) return complain(kFailed, error);
    if (const scenario_event_t* event = missing_export(bridge, options.scenario))
        return complain(kFailed,
                        "the bridge " + path + " has no export " + event->kind->export_name + " for " + event->text);

    if (!options.server.empty()) host_platform::set_environment("LFX_OPENRGB_SERVER", options.server);
    std::vector<std::string> server_notes;
    const std::string server = openrgb ? openrgb_server_address(folder_of(path), server_notes) : std::string();
    for (const auto& note : server_notes) std::fprintf(stderr, "lightfx-preview: %s\n", note.c_str());
    const double status = bridge.init();
    if (status != 0) {
        // The runtime may be up all the same (the OpenRGB one with no devices
        // is): releasing lets it stop its thread before the process ends.
        bridge.release();
        return complain(kFailed, init_failure(status, server));
    }
    // alienfx_init has just seeded the generator from the clock: seeding it
    // again here is what makes the bonus effect's sections repeatable.
    if (options.seed_given) std::srand(options.seed);
    light_map_t map;
    if (!map_lights(bridge, map, error)) {
        bridge.release();
        return complain(kFailed, server.empty() ? error : init_failure(1, server, "the runtime sees no device"));
    }
    // The stand-in's clock plays its light actions; another runtime has none.
    sim_advance_clock_t advance_clock = nullptr;
    void* runtime =
        options.runtime == runtime_t::stand_in ? host_platform::find_loaded_runtime(folder_of(path)) : nullptr;
    if (runtime != nullptr)
        advance_clock = reinterpret_cast<sim_advance_clock_t>(host_platform::find_symbol(runtime, "sim_advance_clock"));

    const bool on_terminal = !options.quiet && host_platform::output_is_terminal();
    const bool colour_terminal = on_terminal && colour_wanted() && host_platform::terminal_begin();
    play_options.real_time = on_terminal && !options.fast && options.png_path.empty() && options.trace_path.empty();
    std::unique_ptr<trace_writer> trace;
    if (!options.trace_path.empty()) {
        trace.reset(new trace_writer(options.trace_path));
        if (!trace->ok()) {
            bridge.release();
            host_platform::terminal_end();
            return complain(kFailed, "cannot write the trace " + options.trace_path + ": " + std::strerror(errno));
        }
    }
    std::vector<frame_t> frames;
    bool finished = false;
    {
        std::unique_ptr<terminal_view> view;
        if (!options.quiet) view.reset(new terminal_view(stdout, colour_terminal, options.fps));
        finished = play(bridge, map, options.scenario, play_options, advance_clock, [&](const frame_t& frame) {
            if (view) view->show(frame);
            if (trace) trace->write(frame);
            if (!options.png_path.empty()) frames.push_back(frame);
        });
    }
    host_platform::terminal_end();
    bridge.release();
    const bool trace_written = trace != nullptr;
    trace.reset();
    if (!options.png_path.empty()) {
        timeline_options_t timeline;
        timeline.title = options.title.empty() ? default_title(options) : options.title;
        timeline.slice_seconds = options.slice;
        if (!write_timeline_png(options.png_path, frames, timeline, error)) return complain(kFailed, error);
        if (!options.quiet)
            std::fprintf(stderr, "lightfx-preview: wrote the timeline image %s\n", options.png_path.c_str());
    }
    if (trace_written && !options.quiet)
        std::fprintf(stderr, "lightfx-preview: wrote the trace %s\n", options.trace_path.c_str());
    if (!finished) return complain(kInterrupted, "interrupted");
    // The view shows the runtime's model; this is what reached the server.
    // Read after alienfx_release, which sends the last frame and gives each
    // device back the mode it had, so the device itself may show that mode.
    if (openrgb && !options.quiet) {
        std::string summary;
        if (!read_openrgb_summary(server, summary, error)) return complain(kFailed, error);
        std::fputs(summary.c_str(), stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    options_t options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) return complain(kBadUsage, error);
    if (options.help) {
        print_usage();
        return 0;
    }
    if (options.list_events) {
        print_events();
        return 0;
    }
    host_platform::catch_interrupt();
    return run(options);
}
