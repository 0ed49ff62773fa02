// LFX_Initialize and LFX_Release: the start and stop of a session, under a
// lock of their own that neither the game side nor the sender takes.
#pragma once

#include <cstdint>

namespace orgb {

uint32_t initialize();
uint32_t release();

}  // namespace orgb
