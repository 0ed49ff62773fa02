/* Compiles the public header as C90: every export's address initialises a
 * pointer of its declared type, so a missing or mistyped declaration fails
 * the build; the version numbers work in #if, the codes in constant
 * expressions. */
#include "lightfx_bridge.h"

typedef struct exports_t {
#define LFXB_EACH(name) name##_fn name;
#include "header_exports.inc"
#undef LFXB_EACH
} exports_t;

extern const exports_t lfxb_header_c_exports;
const exports_t lfxb_header_c_exports = {
#define LFXB_EACH(name) &name,
#include "header_exports.inc"
#undef LFXB_EACH
};

#if LIGHTFX_BRIDGE_VERSION_MAJOR < 1 || LIGHTFX_BRIDGE_VERSION_MINOR < 0 || LIGHTFX_BRIDGE_VERSION_PATCH < 0
#error "the version numbers are not numbers"
#endif
extern const char lfxb_header_c_version[];
const char lfxb_header_c_version[] = LIGHTFX_BRIDGE_VERSION;
extern const int lfxb_header_c_codes[];
const int lfxb_header_c_codes[] = {LIGHTFX_BRIDGE_ACTION_STEADY,
                                   LIGHTFX_BRIDGE_ACTION_PULSE,
                                   LIGHTFX_BRIDGE_ACTION_MORPH,
                                   LIGHTFX_BRIDGE_DEFAULT_PERIOD_MS,
                                   LIGHTFX_BRIDGE_STATUS_OK,
                                   LIGHTFX_BRIDGE_STATUS_NOT_REACHED,
                                   LIGHTFX_BRIDGE_OPENRGB_FAILURE,
                                   LIGHTFX_BRIDGE_OPENRGB_NOT_INITIALIZED,
                                   LIGHTFX_BRIDGE_OPENRGB_NO_DEVICES,
                                   LIGHTFX_BRIDGE_OPENRGB_NO_LIGHTS,
                                   LIGHTFX_BRIDGE_OPENRGB_BUFFER_TOO_SMALL,
                                   LIGHTFX_BRIDGE_STAND_IN_BAD_INDEX};
