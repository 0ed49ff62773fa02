// LFX_Initialize and LFX_Release: the start and stop of a session, under a
// lock of their own (what each side may touch: handover/handover.h).
#pragma once

#include <cstdint>
#include <vector>

#include "client/placement.h"

namespace orgb {

// Assignments put before the settings file's at the next initialize, so that
// they win over it: the player tool's way to light one zone or device alone.
// Empty in a game.
void set_leading_assignments(std::vector<assignment_t> assignments);

uint32_t initialize();
uint32_t release();

}  // namespace orgb
