// The runtime's entry. There is no start-up or shut-down logic: the sender
// thread holds the library loaded while it runs, so that unloading never
// waits for it and never unmaps it under it.
#ifdef _WIN32
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) { return TRUE; }
#endif
