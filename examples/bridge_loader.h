/* Loading the bridge by path and looking its functions up by name: the two
 * things a host does differently on each platform. */
#ifndef BRIDGE_LOADER_H
#define BRIDGE_LOADER_H

/* Any function; cast it to the export's own pointer type before calling. */
typedef void (*bridge_proc)(void);

/* The library at `path` (UTF-8), or null; bridge_error() tells why. */
void* bridge_open(const char* path);
/* The export called `name`, or null. */
bridge_proc bridge_find(void* library, const char* name);
void bridge_close(void* library);
/* A short description of the last failure of bridge_open. */
const char* bridge_error(void);

#endif
