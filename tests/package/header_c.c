/* Compiles the public header as C90: every export's address initialises a
 * pointer of its declared type, so a missing or mistyped declaration fails
 * the build. */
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
