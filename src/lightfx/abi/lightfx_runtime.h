// What a LightFX runtime defines: every entry point of the table, declared
// here with C linkage, so that a runtime's definition that differs from the
// table does not compile. The bridge never includes this: it reaches the
// entry points only through the addresses it looks up.
#pragma once

#include "lightfx_abi.h"

#define LFX_ENTRY(type, name, params) extern "C" type name params;
#include "lightfx_entry_points.inc"
#undef LFX_ENTRY
