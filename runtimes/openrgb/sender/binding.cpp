/*
 * Maps each OpenRGB controller's LEDs to lights, one per location in use, and turns game frames
 * into colour packets. bind rebuilds the light and run tables from nothing on each call, while the
 * slots outlive it and carry a device's serial and original mode along. For a frame,
 * changed_lights notes the new colour of each light, put_changes picks the cheapest packets, and
 * fill_colours reads the noted colours back through the runs. Colours must therefore be noted
 * before a packet is built, and indices into the tables hold only until the next bind.
 */
#include "sender/binding.h"

#include <algorithm>
#include <cstring>

#include "client/placement.h"

namespace orgb {

namespace {

constexpr uint32_t kPerLedColorFlag = 1u << 5;  // mode flag
constexpr uint32_t kPerLedColorMode = 1;        // mode colour mode

// Two passes, so that a per-LED mode named "Direct" wins over a flagged mode listed before it. The
// -1 travels through bind's take_over list to put_mode_write, which then asks for the server's
// custom mode.
int direct_mode(const controller_t& c) {
    for (size_t i = 0; i < c.modes.size(); ++i)
        if (c.modes[i].name == "Direct" && c.modes[i].color_mode == kPerLedColorMode) return static_cast<int>(i);
    for (size_t i = 0; i < c.modes.size(); ++i)
        if (c.modes[i].flags & kPerLedColorFlag) return static_cast<int>(i);
    return -1;
}

// A bound controller's lights and runs, in the binding's tables.
const bound_light_t* lights_of(const binding_t& b, const bound_t& bound) { return b.lights.data() + bound.first_light; }
// Found by index each time, because the table grows while controllers are being bound and may
// move: a pointer from here must not be held across map_leds.
bound_light_t* lights_of(binding_t& b, const bound_t& bound) { return b.lights.data() + bound.first_light; }
const run_t* runs_of(const binding_t& b, const bound_t& bound) { return b.runs.data() + bound.first_run; }

// Rounds each byte to the nearest: 255 at 50 percent gives (12750 + 50) / 100 = 128. The fourth
// byte is 0 and stays 0, and as all four are treated alike the machine's byte order does not
// matter. A percent above 100 could overflow a byte.
led_word_t scaled(led_word_t word, uint8_t percent) {
    uint8_t bytes[4];
    std::memcpy(bytes, &word, sizeof word);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>((byte * percent + 50) / 100);
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The colours of LEDs from .. from + n - 1 as last sent, into zeroed bytes
// (LEDs without a location as they were kept).
void fill_colours(uint8_t* colors, const binding_t& b, const bound_t& bound, uint32_t from, uint32_t n) {
    const uint32_t to = from + n;
    // Copies the whole range, located LEDs included: those hold 0 in `kept` and are overwritten by
    // their runs below.
    if (!bound.kept.empty()) std::memcpy(colors, bound.kept.data() + from, sizeof(led_word_t) * n);
    const bound_light_t* lights = lights_of(b, bound);
    const run_t* const last_run = runs_of(b, bound) + bound.runs;
    // The first run that ends after `from`. Runs are in LED order without overlap, so their ends
    // ascend as the search needs. With runs 0-4 and 8-11 and `from` 5, the first ends at 5 and is
    // passed over.
    const run_t* run = std::upper_bound(runs_of(b, bound), last_run, from,
                                        [](uint32_t led, const run_t& r) { return led < r.start + r.count; });
    for (; run != last_run && run->start < to; ++run) {
        // Clips the run to the range asked for: LEDs 8-11 for a write of 10-13 give first 10 and
        // last 12, two words at the very start of the bytes.
        const uint32_t first = std::max(run->start, from), last = std::min(run->start + run->count, to);
        const led_word_t word =
            run->percent == 100 ? lights[run->light].shown : scaled(lights[run->light].shown, run->percent);
        uint8_t* const end = colors + sizeof word * (last - from);
        for (uint8_t* at = colors + sizeof word * (first - from); at < end; at += sizeof word)
            std::memcpy(at, &word, sizeof word);
    }
}

// Fewer colours than LEDs set the first ones only, on every server: `n`
// stops after the last LED that changed.
void put_all_leds(std::vector<uint8_t>& out, const binding_t& b, const bound_t& bound, uint32_t n) {
    const colour_span_t span = put_leds_write(out, bound.target, n);
    fill_colours(span.bytes, b, bound, 0, static_cast<uint32_t>(span.count));
}

// `n` counts from the zone's first LED, and `zone` indexes bound.zones, so this may only be called
// for a controller whose zones were filled in.
void put_zone(std::vector<uint8_t>& out, const binding_t& b, const bound_t& bound, uint32_t zone, uint32_t n) {
    const colour_span_t span = put_zone_write(out, bound.target, zone, n);
    fill_colours(span.bytes, b, bound, bound.zones[zone].start, static_cast<uint32_t>(span.count));
}

void put_single(std::vector<uint8_t>& out, const binding_t& b, const bound_t& bound, uint32_t led) {
    fill_colours(put_single_led_write(out, bound.target, led).bytes, b, bound, led, 1);
}

// The slot for a controller named `name` at position `i`, or -1 when the
// model is full of present devices.
int choose_slot(binding_t& b, const std::string& name, size_t i) {
    // Trying the same position first keeps two devices of one name in their own slots from bind to
    // bind, as long as their order holds.
    if (i < b.slots.size() && !b.slots[i].present && b.slots[i].device.name == name) return static_cast<int>(i);
    for (size_t s = 0; s < b.slots.size(); ++s)
        if (!b.slots[s].present && b.slots[s].device.name == name) return static_cast<int>(s);
    // Growing comes before reuse, so an absent device keeps its slot, and with it its serial and
    // original mode, until the model is full.
    if (b.slots.size() < kMaxDevices) {
        b.slots.emplace_back();
        return static_cast<int>(b.slots.size() - 1);
    }
    // Only absent slots qualify, and the strict comparison leaves the lowest index on a tie. With
    // every slot present this stays -1 and bind skips the controller.
    int oldest = -1;
    for (size_t s = 0; s < b.slots.size(); ++s)
        if (!b.slots[s].present && (oldest < 0 || b.slots[s].last_present < b.slots[oldest].last_present))
            oldest = static_cast<int>(s);
    return oldest;
}

// Fills the bound controller's runs and lights (appended to the binding's
// tables) and the slot's lights from the LEDs' places.
void map_leds(binding_t& b, bound_t& bound, model_device_t& device, const controller_t& c,
              const std::vector<uint8_t>& places, const std::vector<uint8_t>& percents) {
    bound.leds = static_cast<uint32_t>(places.size());
    bound.name = c.name;
    uint64_t covered = 0;
    for (const auto& z : c.zones) {
        // Kept even when the zones do not add up to the LEDs, since reshaped compares these sizes
        // and not the spans.
        bound.zone_sizes.push_back(z.leds_count);
        covered += z.leds_count;
    }
    // Zones of 10 and 20 LEDs become spans {0, 10} and {10, 20}. If the sum differs from the LED
    // count, no spans are made, every run gets zone 0 and put_changes writes the device as a
    // whole.
    if (covered == places.size())
        for (const auto& z : c.zones) {
            const uint32_t start = bound.zones.empty() ? 0 : bound.zones.back().start + bound.zones.back().count;
            bound.zones.push_back({start, z.leds_count});
        }
    bool used[kLocations] = {};
    for (uint8_t where : places)
        if (where < kLocations) used[where] = true;
    uint8_t lights = 0;
    device.mask = 0;
    // Lights are numbered by ascending location, whatever the LED order: places 3, 1, 3 give light
    // 0 at location 1, light 1 at location 3 and mask 10. changed_lights relies on this order when
    // it compares masks.
    for (uint8_t bit = 0; bit < kLocations; ++bit)
        if (used[bit]) {
            device.locations[lights++] = bit;
            device.mask |= 1u << bit;
        }
    device.lights = lights;
    bound.lights = lights;
    bound.mask = device.mask;
    // Runs in LED order, cut at zone ends: one pass over the LEDs.
    bound.first_light = static_cast<uint32_t>(b.lights.size());
    b.lights.resize(b.lights.size() + lights);
    // Taken after the resize, which may move the table; the lights do not grow again in this
    // function.
    bound_light_t* const own_lights = b.lights.data() + bound.first_light;
    uint8_t light_of[kLocations] = {};
    for (uint8_t light = 0; light < lights; ++light) {
        own_lights[light].bit = device.locations[light];
        light_of[device.locations[light]] = light;
    }
    bound.first_run = static_cast<uint32_t>(b.runs.size());
    size_t zone = 0;
    for (uint32_t led = 0; led < bound.leds; ++led) {
        while (zone + 1 < bound.zones.size() && led >= bound.zones[zone].start + bound.zones[zone].count) ++zone;
        // The LED left out makes a gap, so the next located LED fails the adjacency test and
        // starts a new run.
        if (places[led] >= kLocations) continue;
        const uint8_t light = light_of[places[led]];
        const auto z = static_cast<uint16_t>(zone);
        const uint8_t percent = percents.empty() ? 100 : percents[led];
        auto& runs = b.runs;
        // The first test keeps a run from joining the last one of the controller bound before. A
        // change of zone, light or brightness also cuts: three LEDs at 100 percent and a fourth at
        // 50 make runs {0, 3} and {3, 1}.
        if (runs.size() > bound.first_run && runs.back().start + runs.back().count == led && runs.back().zone == z &&
            runs.back().light == light && runs.back().percent == percent)
            ++runs.back().count;
        else
            runs.push_back({led, 1, z, light, percent});
        ++own_lights[light].leds;
        own_lights[light].end = led + 1;
    }
    bound.runs = static_cast<uint32_t>(b.runs.size() - bound.first_run);
    // The same runs grouped by light, LED order kept within each.
    const uint32_t grouped = static_cast<uint32_t>(b.of_light.size());
    // A counting sort: count the runs per light, sum the counts into start positions, then place
    // each run. Runs of lights 1, 0, 1 in otherwise empty tables give counts 1 and 2, light_runs
    // 0, 1, 3 and of_light 1, 0, 2.
    uint32_t counts[kLocations] = {};
    for (uint32_t r = bound.first_run; r < b.runs.size(); ++r) ++counts[b.runs[r].light];
    bound.light_runs[0] = grouped;
    for (uint8_t light = 0; light < lights; ++light)
        bound.light_runs[light + 1] = bound.light_runs[light] + counts[light];
    b.of_light.resize(grouped + bound.runs);
    uint32_t next[kLocations] = {};
    std::copy(bound.light_runs, bound.light_runs + lights, next);
    for (uint32_t r = bound.first_run; r < b.runs.size(); ++r) b.of_light[next[b.runs[r].light]++] = r;
}

// The lights of `bound` whose colour `frame` changes (all of them while it
// is fresh), each noted as shown; how many.
uint8_t changed_lights(binding_t& b, bound_t& bound, const frame_t& frame, uint64_t now, bool& moving,
                       uint8_t* changed) {
    // The slot number alone is not enough: bind gives a reused slot a new serial, so a frame made
    // for the former device does not match.
    const bool known = bound.slot < frame.devices() && frame.slot(bound.slot).serial == bound.serial;
    // Steady colours laid out as this controller's lights: read as they lie.
    const slot_lights_t* laid = known ? &frame.slot(bound.slot) : nullptr;
    // Equal masks mean the same locations in the same ascending order, so colour i of the slot
    // belongs to light i. Otherwise each light is looked up by its location.
    const bool as_they_lie = laid != nullptr && frame.all_steady() && laid->mask == bound.mask;
    // A frame of a game that had no devices yet: what it set by location.
    const bool by_location = !known && frame.devices() == 0;
    uint8_t n = 0;
    bound_light_t* const lights = lights_of(b, bound);
    for (uint8_t i = 0; i < bound.lights; ++i) {
        bound_light_t& light = lights[i];
        // Stays 0, which is black, when the frame has devices but not this one.
        led_word_t color = 0;
        if (as_they_lie)
            color = led_word(to_rgb(frame.color(laid->first + i)));
        else if (known || by_location)
            color =
                led_word(to_rgb(appearance(known ? frame.state(bound.slot, light.bit) : frame.by_location(light.bit),
                                           now, frame.timing_ms(), moving)));
        if (!bound.fresh && color == light.shown) continue;
        // fill_colours reads this value, so it must be set before the packet is made. The caller
        // has to write what is reported here: the next frame will see no difference any more.
        light.shown = color;
        changed[n++] = i;
    }
    return n;
}

// The LEDs of the changed lights in the smallest of the protocol's colour
// writes: the device or a zone up to its last changed LED, or single LEDs.
void put_changes(binding_t& b, bound_t& bound, const uint8_t* changed, uint8_t n, std::vector<uint8_t>& out) {
    // A fresh controller is written to its last LED, including those without a location, which no
    // light's `end` accounts for.
    uint32_t end = bound.fresh ? bound.leds : 0;
    size_t changed_leds = 0;
    const bound_light_t* const lights = lights_of(b, bound);
    for (uint8_t k = 0; k < n; ++k) {
        end = std::max(end, lights[changed[k]].end);
        changed_leds += lights[changed[k]].leds;
    }
    const size_t whole = kLedsWriteBytes + 4 * size_t{end};
    // Within a single zone a zone write never beats the device's, which
    // starts at the same LED with a shorter header: only single LEDs might.
    const auto put_whole = [&] {
        if (end == 0) return;
        put_all_leds(out, b, bound, end);
        bound.written = 1;
    };
    // A fresh controller needs every LED, and one without spans cannot be split by zone. A single
    // zone where the device write loses goes on below and ends up as single LEDs.
    if (bound.fresh || bound.zones.empty() || (bound.zones.size() == 1 && whole <= kSingleLedWriteBytes * changed_leds))
        return put_whole();
    b.zone_changes.assign(bound.zones.size(), 0);
    b.zone_ends.assign(bound.zones.size(), 0);
    for (uint8_t k = 0; k < n; ++k)
        for (uint32_t i = bound.light_runs[changed[k]]; i < bound.light_runs[changed[k] + 1]; ++i) {
            const run_t& run = b.runs[b.of_light[i]];
            b.zone_changes[run.zone] += run.count;
            b.zone_ends[run.zone] = std::max(b.zone_ends[run.zone], run.start + run.count);
        }
    // Pays for unchanged LEDs before the last changed one too: a zone starting at 10 whose last
    // changed LED is 14 has end 15 and carries 5 colours, 20 bytes beside the fixed part.
    const auto zone_cost = [&](size_t z) {
        return kZoneWriteBytes + 4 * size_t{b.zone_ends[z] - bound.zones[z].start};
    };
    // The total if each touched zone takes the cheaper of a zone write and single LEDs. A tie goes
    // to the whole device, which is one packet.
    size_t by_zone = 0;
    for (size_t z = 0; z < b.zone_changes.size(); ++z)
        if (b.zone_changes[z] > 0) by_zone += std::min(zone_cost(z), kSingleLedWriteBytes * b.zone_changes[z]);
    if (whole <= by_zone) return put_whole();
    for (size_t z = 0; z < b.zone_changes.size(); ++z)
        if (b.zone_changes[z] > 0 && zone_cost(z) <= kSingleLedWriteBytes * b.zone_changes[z]) {
            put_zone(out, b, bound, static_cast<uint32_t>(z), b.zone_ends[z] - bound.zones[z].start);
            ++bound.written;
            b.zone_changes[z] = 0;  // written as a zone: no single LEDs of it
        }
    for (uint8_t k = 0; k < n; ++k)
        for (uint32_t i = bound.light_runs[changed[k]]; i < bound.light_runs[changed[k] + 1]; ++i) {
            const run_t& run = b.runs[b.of_light[i]];
            // A count of 0 here means that the zone has just been written, as every zone reached
            // by a changed run had a count above 0.
            if (b.zone_changes[run.zone] == 0) continue;
            for (uint32_t led = run.start; led < run.start + run.count; ++led) {
                put_single(out, b, bound, led);
                ++bound.written;
            }
        }
}

}  // namespace

bool bind(binding_t& b, const std::vector<controller_t>& controllers, const std::vector<uint32_t>& targets,
          uint32_t protocol, const assignment_table_t& assignments, const brightness_table_t& brightness) {
    ++b.round;
    b.take_over.clear();
    bool changed = false;
    // Cleared for all before any is chosen: choose_slot takes only absent slots, so no two
    // controllers of a round can share one.
    for (auto& s : b.slots) s.present = false;
    b.bound.clear();
    b.lights.clear();
    b.runs.clear();
    b.of_light.clear();
    b.unsent = !controllers.empty();
    for (size_t i = 0; i < controllers.size(); ++i) {
        const controller_t& c = controllers[i];
        const int chosen = choose_slot(b, c.name, i);
        if (chosen < 0) continue;
        slot_t& slot = b.slots[static_cast<size_t>(chosen)];
        // Resetting the slot also drops the former device's original mode and its record of
        // requests, which must not be applied to the new one.
        if (slot.device.serial == 0 || slot.device.name != c.name) {
            slot = slot_t{};
            slot.device.serial = b.next_serial++;
            slot.device.name = c.name;
            changed = true;
        }
        slot.present = true;
        slot.last_present = b.round;
        // map_leds rewrites the device in place, so the comparison that decides `changed` needs
        // this copy.
        const model_device_t before = slot.device;
        slot.device.type = static_cast<uint8_t>(c.type);
        bound_t bound;
        // `targets` runs parallel to `controllers`; at() throws if it is shorter.
        bound.target = targets.at(i);
        bound.slot = static_cast<uint32_t>(chosen);
        bound.serial = slot.device.serial;
        const std::vector<uint8_t> places = place_leds(c, protocol, assignments);
        map_leds(b, bound, slot.device, c, places, led_brightness(c, brightness));
        changed = changed || before.type != slot.device.type || before.lights != slot.device.lights ||
                  !std::equal(before.locations, before.locations + before.lights, slot.device.locations);
        // A controller with no LEDs at all does not count as left alone: it is bound and may be
        // switched, but gets no colour writes. One left alone has added no lights or runs to the
        // tables, so skipping it leaves nothing behind.
        const bool left_alone = !places.empty() && bound.lights == 0;
        if (left_alone) continue;
        // Taken once, because at a later bind the active mode may be the per-LED one set by our
        // own take-over.
        if (!slot.origin.known && c.active_mode >= 0 && static_cast<size_t>(c.active_mode) < c.modes.size()) {
            slot.origin.known = true;
            slot.origin.index = c.active_mode;
            slot.origin.mode = c.modes[static_cast<size_t>(c.active_mode)];
            slot.origin.colors = c.colors;
        }
        if (std::find(places.begin(), places.end(), kUnplaced) != places.end()) {
            // The remembered colours, not the current ones in `c`, which may be ours by a later
            // bind. LEDs beyond the remembered list stay 0.
            const std::vector<rgb_t>& had = slot.origin.colors;
            bound.kept.assign(bound.leds, 0);
            for (uint32_t led = 0; led < bound.leds && led < had.size(); ++led)
                if (places[led] == kUnplaced) bound.kept[led] = led_word(had[led]);
        }
        b.bound.push_back(std::move(bound));
        const int direct = direct_mode(c);
        // Holds back only the custom mode request. A write to a known mode index is listed again
        // at each bind until that mode is active.
        const bool asked_in_vain = protocol >= kIdProtocol && direct < 0 && slot.asked_connection == b.connection &&
                                   slot.asked_target == targets.at(i) && slot.asked_from == c.active_mode;
        if ((direct < 0 || direct != c.active_mode) && !asked_in_vain) {
            b.take_over.push_back({targets.at(i), i, direct});
            slot.asked_connection = b.connection;
            slot.asked_target = targets.at(i);
            slot.asked_from = c.active_mode;
        }
    }
    return changed;
}

void put_mode_write(const mode_write_t& w, const std::vector<controller_t>& controllers, uint32_t protocol,
                    std::vector<uint8_t>& out) {
    if (w.mode < 0) {
        put_packet(out, w.target, kSetCustomMode, {});
        return;
    }
    // The index was stored by bind, so `controllers` must be the same list, in the same order,
    // that bind was given.
    const auto& modes = controllers.at(w.controller).modes;
    put_packet(out, w.target, kUpdateMode, mode_payload(w.mode, modes.at(static_cast<size_t>(w.mode)), protocol));
}

// Absent devices are included, so that positions in the model equal slot numbers, by which
// changed_lights finds a controller in a frame. The caller owns the result.
model_t* make_model(const binding_t& b) {
    auto* m = new model_t;
    m->devices.reserve(b.slots.size());
    for (const auto& s : b.slots) m->devices.push_back(s.device);
    return m;
}

bool frame_writes(binding_t& b, const frame_t& frame, uint64_t now, bool& moving, std::vector<uint8_t>& out) {
    bool all = true;
    b.unsent = false;
    for (auto& bound : b.bound) {
        bound.written = 0;
        if (bound.hold) {
            all = false;
            // A controller on hold keeps its `shown` colours untouched, so the next frame after
            // the hold compares with what was really sent. If it is still fresh, `unsent` stays
            // true.
            b.unsent = b.unsent || bound.fresh;
            continue;
        }
        uint8_t changed[kLocations];
        const uint8_t n = changed_lights(b, bound, frame, now, moving, changed);
        // A fresh controller goes on even with no changed lights, and stops being fresh even if it
        // has no LEDs to write.
        if (!bound.fresh && n == 0) continue;
        if (bound.leds > 0) put_changes(b, bound, changed, n, out);
        bound.fresh = false;
    }
    return all;
}

void put_resend(binding_t& b, bound_t& bound, const frame_t& frame, uint64_t now_us, bool& moving,
                std::vector<uint8_t>& out) {
    uint8_t changed[kLocations];
    // The list of changes is not used, as the write below covers every LED; the call is needed for
    // the colours it notes.
    changed_lights(b, bound, frame, now_us, moving, changed);  // each light noted as shown
    if (bound.leds > 0) put_all_leds(out, b, bound, bound.leds);
    bound.fresh = false;
}

void put_give_back(const binding_t& b, const bound_t& bound, uint32_t protocol, std::vector<uint8_t>& out) {
    const origin_t& origin = b.slots[bound.slot].origin;
    if (!origin.known) return;
    // The colours first: a mode write never changes them, and its ACK, the
    // last one, tells that both are stored.
    const size_t n = std::min<size_t>(origin.colors.size(), bound.leds);
    if (origin.mode.color_mode == kPerLedColorMode && n > 0) put_leds_write(out, bound.target, origin.colors.data(), n);
    put_packet(out, bound.target, kUpdateMode, mode_payload(origin.index, origin.mode, protocol));
}

bool reshaped(const bound_t& bound, const controller_t& now) {
    // The zone counts must be found equal here before the loop indexes both lists with one
    // counter.
    if (now.name != bound.name || now.leds != bound.leds || now.zones.size() != bound.zone_sizes.size()) return true;
    for (size_t z = 0; z < now.zones.size(); ++z)
        if (now.zones[z].leds_count != bound.zone_sizes[z]) return true;
    return false;
}

}  // namespace orgb
