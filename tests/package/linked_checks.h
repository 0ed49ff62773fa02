/* What a host that links the bridge checks through the packaged header, with
 * the stand-in runtime found beside it; no C library needed, so that the
 * MSVC-ABI host can run it without one. */
#ifndef LFXB_LINKED_CHECKS_H
#define LFXB_LINKED_CHECKS_H

/* Says each failure, then one closing line, through `say`; returns the
 * number of failures. */
int linked_checks(void (*say)(const char* text));

#endif
