// The runtime's entry. On Windows it notes that the whole process is ending
// (the system has then ended the sender thread already, perhaps inside a lock),
// so that unloading does not wait on that thread.
#ifdef _WIN32
#include <windows.h>

#include "runtime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) orgb::process_ending = true;
    return TRUE;
}
#endif
