// The game-event exports: each queues its effect's steps on the action queue.
#pragma once

#include "platform/platform.h"

LFXB_EXPORT double alienfx_player_hurt_ex(double repeat_count, double duration);
LFXB_EXPORT double alienfx_player_hurt();
LFXB_EXPORT double alienfx_progress_ex(double repeat_count, double duration);
LFXB_EXPORT double alienfx_progress();
LFXB_EXPORT double alienfx_bonus_chosen_ex(double duration);
LFXB_EXPORT double alienfx_bonus_chosen();
LFXB_EXPORT double alienfx_muzzle_flash_ex(double duration);
LFXB_EXPORT double alienfx_muzzle_flash();
LFXB_EXPORT double alienfx_default_state();
LFXB_EXPORT double alienfx_player_death_ex(double repeat_count, double duration);
LFXB_EXPORT double alienfx_player_death();
LFXB_EXPORT double alienfx_bonus_ex(double repeat_count, double duration, double color_count);
LFXB_EXPORT double alienfx_bonus();

// Defaults are single-precision values widened to 64 bits, as a host that
// stores them as floats passes them.
constexpr double widened(float value) { return static_cast<double>(value); }
