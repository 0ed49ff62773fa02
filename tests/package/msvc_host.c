/* A host built for the MSVC ABI without a C run time, linked against the
 * package's lightfx_bridge.lib: its entry point and the few kernel32
 * functions it calls are its own declarations. */
#include "linked_checks.h"

typedef void* handle_t;
__declspec(dllimport) handle_t __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(handle_t file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

/* Tells the linker that floating point is used, as a C run time would. */
int _fltused = 1;

static void say(const char* text) {
    unsigned long size = 0, written = 0;
    while (text[size] != '\0') ++size;
    WriteFile(GetStdHandle((unsigned long)-11), text, size, &written, 0); /* standard output */
}

void mainCRTStartup(void);
void mainCRTStartup(void) { ExitProcess(linked_checks(say) == 0 ? 0 : 1); }
