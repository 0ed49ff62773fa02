// A game-runtime session for the effect exports: a temporary desktop, the
// stand-in runtime and the bridge loaded by path, the exports resolved by
// name, and readers for what the runtime and the log file received since the
// last look.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host.h"

namespace lfxb_test {

using export0_fn = double (*)();
using export1_fn = double (*)(double);
using export2_fn = double (*)(double, double);
using export3_fn = double (*)(double, double, double);

struct effect_exports {
    export0_fn init, release, set_all_lights_off;
    export1_fn update;
    export0_fn player_hurt, progress, bonus_chosen, muzzle_flash, default_state, player_death, bonus;
    export2_fn player_hurt_ex, progress_ex, player_death_ex;
    export1_fn bonus_chosen_ex, muzzle_flash_ex;
    export3_fn bonus_ex;
    export0_fn kv_initialize, kv_release;

    explicit effect_exports(const library& bridge);
    bool complete() const;
};

// One step as the log and the runtime saw it, from the update that started it
// to the update that removed it.
struct played_step {
    std::string name;                // from its "[STARTING ACTION]" line
    std::string duration;            // the "Duration(%.2f)" text of that line
    std::vector<std::string> calls;  // every runtime call while it was at the front
    int updates = 0;                 // updates that found it at the front

    bool operator==(const played_step& other) const {
        return name == other.name && duration == other.duration && calls == other.calls && updates == other.updates;
    }
};
void PrintTo(const played_step& step, std::ostream* out);

// The calls with which the engine starts a step: dark mask, lit mask, update.
std::vector<std::string> start_calls(uint32_t off_mask, uint32_t on_mask, uint32_t color_word);
// A light-off step's start: every location set to colour word 0.
std::vector<std::string> dark_start_calls();

class effect_session {
   public:
    effect_session();
    effect_session(const effect_session&) = delete;
    effect_session& operator=(const effect_session&) = delete;

    // Everything loaded and resolved.
    bool ready() const;
    const effect_exports& fx() const { return fx_; }
    const sim_api& sim() const { return sim_; }
    std::string log_path() const;

    // Runtime calls and log lines (line end removed, "[CALL] " kept) since the
    // last look at each.
    std::vector<std::string> new_calls();
    std::vector<std::string> new_log_lines();
    // Marks everything received so far as seen.
    void forget();

    // Calls alienfx_update with `frame_us` until an update finds the queue
    // empty or `max_updates` have run; the steps started on the way.
    std::vector<played_step> play(double frame_us, int max_updates = 200000);
    // Number of steps queued, read from the "Actions(%d)" line of removing
    // the front step with infinite frame times; -1 when it does not go.
    int queue_length();

   private:
    temp_dir desktop_;
    desktop_override redirect_;
    library runtime_;
    sim_api sim_;
    library bridge_;
    effect_exports fx_;
    uint32_t calls_seen_ = 0;
    std::size_t log_bytes_seen_ = 0;
};

}  // namespace lfxb_test
