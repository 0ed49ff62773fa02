/*
 * Turns the runtime's call record and the log file, which both keep growing, into lists of played
 * steps that tests can compare. Two cursors, one counting calls and one counting log bytes, mark
 * what was already read, so each reader consumes what it returns. play() and queue_length() drop
 * unread output first, then call the update export and match the new log lines against fixed
 * prefixes.
 */
#include "effect_session.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace lfxb_test {

namespace {

// Eight zero-padded upper-case digits per number, since the result is compared as text with
// recorded calls. The longest result has 33 characters, well inside the buffer.
std::string light_call(uint32_t mask, uint32_t word) {
    char text[64];
    std::snprintf(text, sizeof text, "LFX_Light(0x%08X, 0x%08X)", static_cast<unsigned>(mask),
                  static_cast<unsigned>(word));
    return text;
}

// Bytes of the file from `offset` on; the log is closed between lines.
std::string read_from(const std::string& path, std::size_t offset) {
    // Binary mode keeps "\r\n" as two bytes, so offsets count the bytes really in the file.
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    // A log that does not exist yet reads as empty, the same as one with nothing new.
    if (!in) return {};
    in.seekg(static_cast<std::streamoff>(offset));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A text shorter than the prefix compares unequal, so no length check is needed.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// These must match the log text exactly, including the run of spaces after "[CALL]".
const std::string kStarting = "[CALL]     alienfx_update - [STARTING ACTION] Action(";
const std::string kActions = "[CALL]     alienfx_update - Actions(";
const std::string kDurationField = ") - Duration(";

// The line must begin with kStarting. After that prefix, "alienfx_player_hurt - light on) -
// Duration(0.50)" gives the name "alienfx_player_hurt - light on" and the duration "0.50".
played_step started_step(const std::string& line) {
    played_step step;
    const std::string rest = line.substr(kStarting.size());
    const auto split = rest.rfind(kDurationField);
    // A line of another shape keeps its whole rest as the name, so a format change shows up in a
    // failed comparison.
    if (split == std::string::npos || rest.back() != ')') {
        step.name = rest;
        return step;
    }
    step.name = rest.substr(0, split);
    step.duration = rest.substr(split + kDurationField.size());
    step.duration.pop_back();
    return step;
}

}  // namespace

// A missing export leaves its pointer null. The cast checks no signature, so each type here must
// agree with the bridge's export.
effect_exports::effect_exports(const library& bridge)
    : init(bridge.get<export0_fn>("alienfx_init")),
      release(bridge.get<export0_fn>("alienfx_release")),
      set_all_lights_off(bridge.get<export0_fn>("alienfx_set_all_lights_off")),
      update(bridge.get<export1_fn>("alienfx_update")),
      player_hurt(bridge.get<export0_fn>("alienfx_player_hurt")),
      progress(bridge.get<export0_fn>("alienfx_progress")),
      bonus_chosen(bridge.get<export0_fn>("alienfx_bonus_chosen")),
      muzzle_flash(bridge.get<export0_fn>("alienfx_muzzle_flash")),
      default_state(bridge.get<export0_fn>("alienfx_default_state")),
      player_death(bridge.get<export0_fn>("alienfx_player_death")),
      bonus(bridge.get<export0_fn>("alienfx_bonus")),
      player_hurt_ex(bridge.get<export2_fn>("alienfx_player_hurt_ex")),
      progress_ex(bridge.get<export2_fn>("alienfx_progress_ex")),
      player_death_ex(bridge.get<export2_fn>("alienfx_player_death_ex")),
      bonus_chosen_ex(bridge.get<export1_fn>("alienfx_bonus_chosen_ex")),
      muzzle_flash_ex(bridge.get<export1_fn>("alienfx_muzzle_flash_ex")),
      bonus_ex(bridge.get<export3_fn>("alienfx_bonus_ex")),
      kv_initialize(bridge.get<export0_fn>("KV_LFX_Initialize")),
      kv_release(bridge.get<export0_fn>("KV_LFX_Release")) {}

bool effect_exports::complete() const {
    return init && release && set_all_lights_off && update && player_hurt && progress && bonus_chosen && muzzle_flash &&
           default_state && player_death && bonus && player_hurt_ex && progress_ex && player_death_ex &&
           bonus_chosen_ex && muzzle_flash_ex && bonus_ex && kv_initialize && kv_release;
}

void PrintTo(const played_step& step, std::ostream* out) {
    *out << "{" << step.name << ", Duration(" << step.duration << "), " << step.updates << " updates, calls:";
    for (const std::string& call : step.calls) *out << " " << call;
    *out << "}";
}

// With 0x036DB6D9, 0x04924926 and 0xFFFF0000 this gives the three middle calls that the smoke test
// expects.
std::vector<std::string> start_calls(uint32_t off_mask, uint32_t on_mask, uint32_t color_word) {
    return {light_call(off_mask, 0), light_call(on_mask, color_word), "LFX_Update()"};
}

// The dark mask is 0 and the lit mask covers all 27 low bits with word 0, so a dark start still
// makes three calls.
std::vector<std::string> dark_start_calls() { return start_calls(0, 0x07FFFFFF, 0); }

// Members are built in declaration order: the redirect is in place before the libraries load, and
// each is loaded before its symbols are resolved. Destruction runs backwards, so the bridge goes
// before the runtime handle and the desktop folder goes last.
effect_session::effect_session()
    : desktop_("lfxb-engine"),
      redirect_(desktop_.path()),
      runtime_(standin_runtime_path()),
      sim_(runtime_),
      bridge_(bridge_path()),
      fx_(bridge_) {
    if (sim_.complete()) sim_.reset();
}

// Check this before using the readers or the exports, which call their pointers without a null
// test.
bool effect_session::ready() const {
    return !desktop_.path().empty() && runtime_.loaded() && sim_.complete() && bridge_.loaded() && fx_.complete();
}

std::string effect_session::log_path() const { return join(desktop_.path(), "LFX2_Test_Dummy_Log.txt"); }

// The cursor is an index into the record, so it relies on the record only growing during a
// session.
std::vector<std::string> effect_session::new_calls() {
    std::vector<std::string> calls;
    const uint32_t count = sim_.call_count();
    for (; calls_seen_ < count; ++calls_seen_) calls.emplace_back(sim_.call(calls_seen_));
    return calls;
}

std::vector<std::string> effect_session::new_log_lines() {
    const std::string bytes = read_from(log_path(), log_bytes_seen_);
    const std::string end = text_line_end();
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto found = bytes.find(end); found != std::string::npos; found = bytes.find(end, start)) {
        lines.push_back(bytes.substr(start, found - start));
        start = found + end.size();
    }
    // A line without its line end is kept, so that a wrong line end shows.
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    // The cursor also passes an unfinished last line; if its rest arrives later, it is returned as
    // a line of its own.
    log_bytes_seen_ += bytes.size();
    return lines;
}

void effect_session::forget() {
    new_calls();
    new_log_lines();
}

std::vector<played_step> effect_session::play(double frame_us, int max_updates) {
    std::vector<played_step> steps;
    forget();
    for (int update = 0; update < max_updates; ++update) {
        fx_.update(frame_us);
        const std::vector<std::string> lines = new_log_lines();
        // An update that logs nothing means an empty queue. The loop ends before new_calls(), so
        // calls made by that update stay unread.
        if (lines.empty()) break;
        std::vector<std::string> calls = new_calls();
        for (const std::string& line : lines)
            if (starts_with(line, kStarting)) steps.push_back(started_step(line));
        // An update that found a step started before play() has no step here.
        if (steps.empty()) continue;
        // The starting update counts too: a step started by one update and still logged by the
        // next two, with no new start, has 3 updates. Calls go to the step started last.
        ++steps.back().updates;
        steps.back().calls.insert(steps.back().calls.end(), calls.begin(), calls.end());
    }
    return steps;
}

// This is not a pure query: the front step is gone afterwards. The logged number is what remains,
// so "Actions(2)" returns 3. On success the runtime calls of these updates are left unread, while
// the -1 path clears both cursors.
int effect_session::queue_length() {
    forget();
    for (int update = 0; update < 2; ++update) {
        fx_.update(std::numeric_limits<double>::infinity());
        for (const std::string& line : new_log_lines())
            if (starts_with(line, kActions)) return std::stoi(line.substr(kActions.size())) + 1;
    }
    forget();
    return -1;
}

}  // namespace lfxb_test
