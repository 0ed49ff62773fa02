// LFX_Initialize and LFX_Release: the start and stop of a session, under a
// lock of their own that neither the game side nor the sender takes.
#pragma once

#include <cstdint>

namespace orgb {

// Set by the library entry when the process ends with the runtime still loaded.
extern bool process_ending;

uint32_t initialize();
uint32_t release();

}  // namespace orgb
