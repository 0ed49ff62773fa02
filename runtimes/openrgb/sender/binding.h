// The sender's own picture of the devices: the slots it hands to the game as
// models, and for each controller of the connection the map from LightFX
// locations to runs of LEDs, with what the server was last sent. Only the
// sender thread touches any of it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/wire.h"
#include "handover/handover.h"

namespace orgb {

// The mode a device had before we took it over, given back on release, and
// its colours then: given back too when that mode shows them (per-LED), and
// kept on the LEDs the player's settings leave out.
struct origin_t {
    bool known = false;
    int32_t index = 0;
    mode_t mode;
    std::vector<rgb_t> colors;
};

// One device of the model, present on the server or not.
struct slot_t {
    model_device_t device;
    bool present = false;
    uint64_t last_present = 0;  // bind round it was last present in
    origin_t origin;
    // Where the server's custom mode was last asked for, and the mode the
    // device had then: from protocol 6 a request that finds no such mode is
    // answered by an update that makes the devices be read again, so it is
    // not asked again of the same ID on the same connection while the
    // device stays in that mode.
    uint64_t asked_connection = 0;
    uint32_t asked_target = 0;
    int32_t asked_from = -1;
};

struct zone_span_t {
    uint32_t start = 0, count = 0;
};

// LEDs start .. start + count - 1, one location (the bound controller's
// light `light`), within one zone.
struct run_t {
    uint32_t start = 0, count = 0;
    uint16_t zone = 0;  // zones are capped well below 65 536
    uint8_t light = 0;
    uint8_t percent = 100;  // the player's brightness for these LEDs
};
static_assert(sizeof(run_t) == 12, "a run per LED at worst: kept small");

// An LED's colour as a colour write carries it: red, green, blue and 0, in
// that order in memory, so that a run of LEDs is filled a word at a time.
using led_word_t = uint32_t;
inline led_word_t led_word(const rgb_t& color) {
    const uint8_t bytes[4] = {color.red, color.green, color.blue, 0};
    led_word_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// A light of a bound controller: what a frame reads of it, beside the
// other lights' on as few cache lines as it can.
struct bound_light_t {
    led_word_t shown = 0;  // as last sent: every LED of the light was last sent this
    uint32_t end = 0;      // one past its last LED
    uint32_t leds = 0;     // how many it has
    uint8_t bit = 0;       // its location
};

// A controller of the current connection, bound to a slot. What every frame
// reads comes first; its lights and runs lie in the binding's tables, every
// controller's after the one before, so that a frame reads them in one
// sweep. Every LED was last sent its light's colour (0 without a location),
// so a write is filled from the runs straight into the packet: no per-LED
// copy is kept.
struct bound_t {
    uint32_t target = 0;  // the device field of our writes
    uint32_t slot = 0;
    uint32_t serial = 0;
    uint32_t leds = 0;
    uint32_t mask = 0;     // the lights' bits, as a frame's slot lists them
    uint32_t written = 0;  // packets of the last frame_writes
    uint8_t lights = 0;
    bool fresh = true;                 // nothing sent since it was bound
    bool hold = false;                 // protocol 6: new writes wait for the ACKs of those in flight
    uint32_t first_light = 0;          // in binding_t::lights, location ascending
    uint32_t first_run = 0, runs = 0;  // in binding_t::runs, LED order
    std::vector<zone_span_t> zones;    // empty unless the zones cover the LEDs exactly
    // The colours of the LEDs without a location, as they were when the game
    // started (empty when every LED has one): written as they were.
    std::vector<led_word_t> kept;
    // Light i's runs: binding_t::of_light[light_runs[i]] .. [light_runs[i + 1] - 1].
    uint32_t light_runs[kLocations + 1] = {};
    // Protocol 6: colour writes not yet acknowledged; since the last ACK (or
    // the first write after none was in flight); when the newest went, and
    // whether it was a resend of the latest colours; whether the count may
    // be short (it started again, or an ACK came that it did not expect), so
    // that only a resend tells that the latest colours are stored; the
    // longest a write has waited for its ACK, so that a slow controller is
    // told from one that stopped acknowledging.
    uint32_t in_flight = 0;
    int64_t waiting_since_us = 0;
    int64_t last_write_us = 0;
    bool resent = false;
    bool unsure = false;
    int64_t slowest_ack_us = 0;
    // What a periodic look compares, to notice a zone resized behind our back.
    std::string name;
    std::vector<uint32_t> zone_sizes;
};

// A mode write: mode `mode` of controller `controller` (-1: the server's
// custom mode), made into bytes only when it is its turn to go.
struct mode_write_t {
    uint32_t target = 0;
    size_t controller = 0;
    int mode = -1;
};

struct binding_t {
    std::vector<slot_t> slots;
    std::vector<mode_write_t> take_over;  // of the last bind
    std::vector<bound_t> bound;
    std::vector<bound_light_t> lights;  // of every bound controller
    std::vector<run_t> runs;
    std::vector<uint32_t> of_light;  // indices into runs, grouped by light within each controller
    bool unsent = false;             // some bound controller has had nothing sent yet
    uint32_t next_serial = 1;
    uint64_t round = 0;
    uint64_t connection = 1;  // counts the connections, for slot_t::asked_connection
    // Scratch, kept so that a frame allocates nothing.
    std::vector<uint32_t> zone_changes, zone_ends;
};

// Matches the controllers with the slots (by name, the same position first;
// a new device takes a free slot, else the one gone longest), binds each and
// lists in `take_over` the writes that make its per-LED mode active. The
// mode each had is remembered once per slot. True when the model changed.
// A device whose LEDs the settings all leave out is left to OpenRGB: it
// stays in the model without lights, and is never bound, switched or written.
bool bind(binding_t& b, const std::vector<controller_t>& controllers, const std::vector<uint32_t>& targets,
          uint32_t protocol, const assignment_table_t& assignments, const brightness_table_t& brightness = {});
// One mode write as bytes.
void put_mode_write(const mode_write_t& w, const std::vector<controller_t>& controllers, uint32_t protocol,
                    std::vector<uint8_t>& out);
model_t* make_model(const binding_t& b);

// Appends the writes that bring every bound controller to `frame` at
// `now_us` (those of the lights that changed, each in the smallest of the
// protocol's colour writes); `moving` is set when an action will change
// them again. A controller on hold is left as it is (its changes add up);
// false when one was.
bool frame_writes(binding_t& b, const frame_t& frame, uint64_t now_us, bool& moving, std::vector<uint8_t>& out);
// Every LED of the controller in one write, as `frame` has them at `now_us`
// (the latest colours, also of a controller on hold).
void put_resend(binding_t& b, bound_t& bound, const frame_t& frame, uint64_t now_us, bool& moving,
                std::vector<uint8_t>& out);

// The writes that give a bound controller its mode back, if it had one, and
// its colours where that mode shows them.
void put_give_back(const binding_t& b, const bound_t& bound, uint32_t protocol, std::vector<uint8_t>& out);

// True when a controller read again has another shape than it was bound with.
bool reshaped(const bound_t& bound, const controller_t& now);

}  // namespace orgb
