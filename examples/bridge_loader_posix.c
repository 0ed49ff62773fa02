/* dlopen with a path: the dynamic linker loads exactly that file. */
#include <dlfcn.h>
#include <string.h>

#include "bridge_loader.h"

void* bridge_open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

bridge_proc bridge_find(void* library, const char* name) {
    bridge_proc proc;
    void* address = dlsym(library, name);
    /* ISO C has no cast from an object pointer to a function pointer. */
    memcpy(&proc, &address, sizeof proc);
    return proc;
}

void bridge_close(void* library) { dlclose(library); }

const char* bridge_error(void) {
    const char* text = dlerror();
    return text != NULL ? text : "unknown error";
}
