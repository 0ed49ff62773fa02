/* LoadLibraryW with a full path, so that no search is involved. */
#include <windows.h>

#include "bridge_loader.h"

/* Written only when bridge_open fails, so a later success leaves the old text in place. */
static char last_error[64];

void* bridge_open(const char* path) {
    wchar_t wide[MAX_PATH * 4];
    HMODULE module;
    /* The length of -1 converts the terminating null too, which LoadLibraryW needs. A path too
       long for `wide` also yields 0. */
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, MAX_PATH * 4) == 0) {
        wsprintfA(last_error, "path not convertible (error %lu)", GetLastError());
        return NULL;
    }
    module = LoadLibraryW(wide);
    if (module == NULL) wsprintfA(last_error, "LoadLibraryW failed (error %lu)", GetLastError());
    return (void*)module;
}

bridge_proc bridge_find(void* library, const char* name) { return (bridge_proc)GetProcAddress((HMODULE)library, name); }

void bridge_close(void* library) { FreeLibrary((HMODULE)library); }

const char* bridge_error(void) { return last_error; }
