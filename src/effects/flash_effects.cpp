// Player hurt, progress, bonus flash, muzzle flash and the default state.
#include <array>
#include <cfloat>
#include <string>

#include "effects/color.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "exports/boundary.h"

namespace {

const std::string kHurtOn = "alienfx_player_hurt - light on";
const std::string kHurtOff = "alienfx_player_hurt - light off";
const std::string kBonusFlashOn = "alienfx_bonus_flash - light on";
const std::string kBonusFlashOff = "alienfx_bonus_flash - light off";
const std::string kMuzzleFlashOn = "alienfx_muzzle_flash - light on";
const std::string kMuzzleFlashOff = "alienfx_muzzle_flash - light off";
const std::string kDefaultOn = "alienfx_default_state - light on";

// The right-hand mask 0x04924924 plus the front-lower-centre bit 0x2. The hurt pulse lights these
// and darkens the remaining bits, 0x036DB6D9.
constexpr uint32_t kRightAndFrontLowerCentre = 0x04924926;
constexpr uint32_t kSweepMasks[] = {0x01249249, 0x00000002, 0x04924924};  // left, front-lower-centre, right
constexpr uint32_t kFlashColor = 0xFFFF00;

// Alpha has no effect here, since packing drops it; a step's brightness is set by
// make_light_on_action.
uint32_t packed(int32_t red, int32_t green, int32_t blue) {
    return color_from_rgba(red, green, blue, 255).to_packed_rgb();
}

// Alternates a red step of two thirds of the duration with a dark one of the last third: 0.3 gives
// 0.2 s and 0.1 s.
void player_hurt(double repeat_count, double duration) {
    // While one of its steps is at the front, a new call changes nothing, so an event raised on
    // every frame does not keep restarting the pulse. Progress queues under the same two names, so
    // each effect also holds the other back. The test has to come before clear_actions, which
    // empties the queue it looks at.
    if (is_front_action(kHurtOn, kHurtOff)) return;
    clear_actions();
    // Both steps are built by the first call that gets this far and reused by later ones.
    static const alienfx_action_t pulse =
        make_light_on_action(kHurtOn, packed(255, 0, 0), static_cast<float>(duration * (2.0 / 3.0)),
                             kRightAndFrontLowerCentre, ~kRightAndFrontLowerCentre & kAllLightsMask);
    static const alienfx_action_t pause =
        make_light_off_action(kHurtOff, kAllLightsMask, static_cast<float>(duration * (1.0 / 3.0)));
    // Two steps a round and one to close: a count of 2 queues 5 steps, and the cap of 32767 rounds
    // leaves room for the closing one.
    const std::size_t count = repetitions(repeat_count, 2, 1);
    for (std::size_t i = 0; i < count; ++i) {
        push_action(pulse);
        push_action(pause);
    }
    // Queued even when count is 0, so the sequence always ends dark.
    push_action(pause);
}

void progress(double repeat_count, double duration) {
    if (is_front_action(kHurtOn, kHurtOff)) return;
    clear_actions();
    const double third = duration / 3;
    // The green step ready-made once per mask of the sweep: none is written
    // after it is built, so two overlapping first calls cannot race on it.
    static const alienfx_action_t sweep =
        make_light_on_action(kHurtOn, packed(0, 255, 0), static_cast<float>(third * widened(2.0f / 3.0f)), 0, 0);
    // The zero masks of the copied step are filled in here, before the array becomes visible to
    // the loop below.
    static const std::array<alienfx_action_t, 3> sweeps = [] {
        std::array<alienfx_action_t, 3> steps = {sweep, sweep, sweep};
        for (std::size_t m = 0; m < steps.size(); ++m) {
            steps[m].on_mask = kSweepMasks[m];
            // The off mask is the complement within the 27 lights, so each step also darkens the
            // section lit by the one before.
            steps[m].off_mask = ~kSweepMasks[m] & kAllLightsMask;
        }
        return steps;
    }();
    static const alienfx_action_t pause =
        make_light_off_action(kHurtOff, kAllLightsMask, static_cast<float>(third * widened(1.0f / 3.0f)));
    // Four steps a round: a count of 2 queues 2 * 4 + 1 = 9 steps.
    const std::size_t count = repetitions(repeat_count, 4, 1);
    for (std::size_t i = 0; i < count; ++i) {
        for (const alienfx_action_t& step : sweeps) push_action(step);
        push_action(pause);
    }
    push_action(pause);
}

// Both steps of a flash carry its light-on name.
void flash(const std::string& on_name, const std::string& off_name, const alienfx_action_t& (*closing)(),
           double duration) {
    if (is_front_action(on_name, off_name)) return;
    clear_actions();
    const alienfx_action_t& dark = closing();
    // The light-on step is built anew on each call and so follows the duration passed in; only the
    // dark step is shared between calls.
    push_action(make_light_on_action(on_name, kFlashColor, static_cast<float>(duration), kAllLightsMask, 0));
    push_action(dark);
}

// With a duration of 0, the update that starts this step also removes it, since nothing remains to
// run. The static sits in a function of its own so that each kind of flash keeps a separate dark
// step under its own name.
const alienfx_action_t& bonus_flash_closing() {
    static const alienfx_action_t dark = make_light_off_action(kBonusFlashOn, kAllLightsMask, 0);
    return dark;
}

const alienfx_action_t& muzzle_flash_closing() {
    static const alienfx_action_t dark = make_light_off_action(kMuzzleFlashOn, kAllLightsMask, 0);
    return dark;
}

// There is no test of the front step, so every call replaces whatever is playing.
void default_state() {
    clear_actions();
    static const uint32_t color = packed(190, 210, 215);
    // Taking a frame's time from FLT_MAX rounds back to FLT_MAX in single precision, so this step
    // stays at the front until the queue is cleared.
    push_action(make_light_on_action(kDefaultOn, color, FLT_MAX, kAllLightsMask, 0));
}

}  // namespace

// The result is 0.0 whether the body finishes or throws.
double alienfx_player_hurt_ex(double repeat_count, double duration) {
    return guarded_no_result([&] { player_hurt(repeat_count, duration); });
}

double alienfx_player_hurt() { return alienfx_player_hurt_ex(2, widened(0.3f)); }

double alienfx_progress_ex(double repeat_count, double duration) {
    return guarded_no_result([&] { progress(repeat_count, duration); });
}

double alienfx_progress() { return alienfx_progress_ex(2, widened(1.0f)); }

double alienfx_bonus_chosen_ex(double duration) {
    return guarded_no_result([&] { flash(kBonusFlashOn, kBonusFlashOff, bonus_flash_closing, duration); });
}

double alienfx_bonus_chosen() { return alienfx_bonus_chosen_ex(widened(0.5f)); }

// These steps carry the muzzle names, so a bonus flash at the front does not hold this call back
// but is cleared by it.
double alienfx_muzzle_flash_ex(double duration) {
    return guarded_no_result([&] { flash(kMuzzleFlashOn, kMuzzleFlashOff, muzzle_flash_closing, duration); });
}

// Deliberately the bonus flash, under its names.
double alienfx_muzzle_flash() { return alienfx_bonus_chosen_ex(widened(0.2f)); }

double alienfx_default_state() {
    return guarded_no_result([] { default_state(); });
}
