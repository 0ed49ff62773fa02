// Player death (a red fade) and bonus (a random rainbow patchwork).
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/color.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "exports/boundary.h"

namespace {

const std::string kDeathOn = "alienfx_player_death - light on";
const std::string kDeathOff = "alienfx_player_death - light off";
const std::string kBonusOn = "alienfx_bonus - light on";
const std::string kBonusOff = "alienfx_bonus - light off";

// The sections overlap: bit 2, for example, belongs to the right-hand, lower and front masks. Bits
// 9 to 17 are in neither front nor rear.
constexpr uint32_t kSectionsArr[6] = {
    0x04924924,  // right-hand
    0x01249249,  // left-hand
    0x070381C0,  // upper
    0x001C0E07,  // lower
    0x000001FF,  // front
    0x07FC0000,  // rear
};

// The divisors in build_fade_table and player_death repeat this 30 as a literal, so the three have
// to change together.
constexpr int kFadeSteps = 30;
// One sweep of the largest table and its closing step fit in the queue.
constexpr std::size_t kMaxRainbowColors = kMaxQueuedSteps - 1;

// Hue 0 at full saturation is red, and value falls by 1/30 a step: entry 0 is 0xFF0000, entry 15
// is 0x7F0000 and the last is 0x080000. Black is left to the dark step that follows the table.
std::vector<uint32_t> build_fade_table() {
    std::vector<uint32_t> table;
    table.reserve(kFadeSteps);
    for (int i = 0; i < kFadeSteps; ++i) {
        const float value = 1.0f - static_cast<float>(i) / 30.0f;
        table.push_back(color_from_hsv(0.0f, 1.0f, value).to_packed_rgb());
    }
    return table;
}

// A count whose whole part is below 1 (NaN included) leaves the table empty.
std::vector<uint32_t> build_rainbow_table(double color_count) {
    std::size_t size = 0;
    // Comparing before the cast keeps a huge or infinite count from reaching a conversion that
    // could not hold it.
    if (color_count >= static_cast<double>(kMaxRainbowColors)) {
        size = kMaxRainbowColors;
    } else if (color_count >= 1.0) {
        size = static_cast<std::size_t>(color_count);
    }
    std::vector<uint32_t> table;
    table.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The divisor is the unrounded count: 2.5 gives two colours, with hues 0 and 0.4. The
        // index stays below the count, so the hue never reaches 1.
        const float hue = static_cast<float>(static_cast<double>(static_cast<float>(i)) / color_count);
        table.push_back(color_from_hsv(hue, 1.0f, 1.0f).to_packed_rgb());
    }
    return table;
}

void player_death(double repeat_count, double duration) {
    const double step = duration / 30;
    static const std::vector<uint32_t> fade = build_fade_table();
    static const alienfx_action_t dark = make_light_off_action(kDeathOff, kAllLightsMask, 0);
    // A fade already at the front plays on undisturbed; this has to be tested before the queue is
    // cleared.
    if (is_front_action(kDeathOn, kDeathOff)) return;
    clear_actions();
    // A round is the 30 fade colours and a dark step, so one repetition queues 31 + 1 = 32 steps.
    // At a duration of 1.2 each colour lasts 0.04 s.
    const std::size_t count = repetitions(repeat_count, fade.size() + 1, 1);
    for (std::size_t i = 0; i < count; ++i) {
        for (const uint32_t color : fade)
            push_action(make_light_on_action(kDeathOn, color, static_cast<float>(step), kAllLightsMask, 0));
        push_action(dark);
    }
    push_action(dark);
}

void bonus(double repeat_count, double duration, double color_count) {
    // Built by the first call from its color_count, then reused by later calls.
    static const std::vector<uint32_t> rainbow = build_rainbow_table(color_count);
    const double step = duration / color_count;
    static const alienfx_action_t dark = make_light_off_action(kBonusOff, kAllLightsMask, static_cast<float>(step));
    if (is_front_action(kBonusOn, kBonusOff)) return;
    clear_actions();
    // An empty table would make repetitions return its full cap for rounds that push nothing, so
    // it is given 0 rounds here. The defaults queue 3 * 30 + 1 = 91 steps.
    const std::size_t count = rainbow.empty() ? 0 : repetitions(repeat_count, rainbow.size(), 1);
    for (std::size_t i = 0; i < count; ++i) {
        for (const uint32_t color : rainbow) {
            // The sequence comes from the seed that alienfx_init sets.
            const int section = std::rand() % 6;
            // The off mask of 0 asks no light outside the section to go dark, which lets colours
            // from earlier steps stand beside the new one.
            push_action(make_light_on_action(kBonusOn, color, static_cast<float>(step), kSectionsArr[section], 0));
        }
    }
    // This is the only step that asks for all lights to go dark, and it is queued even with no
    // rounds.
    push_action(dark);
}

}  // namespace

double alienfx_player_death_ex(double repeat_count, double duration) {
    return guarded_no_result([&] { player_death(repeat_count, duration); });
}

double alienfx_player_death() { return alienfx_player_death_ex(1, widened(1.2f)); }

double alienfx_bonus_ex(double repeat_count, double duration, double color_count) {
    return guarded_no_result([&] { bonus(repeat_count, duration, color_count); });
}

double alienfx_bonus() { return alienfx_bonus_ex(3, widened(1.0f), 30); }
