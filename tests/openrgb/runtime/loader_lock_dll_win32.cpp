// A DLL that uses the OpenRGB runtime from its DllMain, where the loader
// lock is held and no new thread can begin: LFX_Initialize and LFX_Release
// both in its attach ("attach"), the release in the first thread attach
// after ("thread"), or the release in its detach ("detach"). The case and
// the runtime's path come from the environment (LFX_TEST_LOADER_CASE,
// LFX_TEST_RUNTIME); the statuses go back there too (LFX_TEST_INITIALIZED,
// LFX_TEST_RELEASED), since a DLL in its detach has no one to tell.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

using entry_fn = unsigned (*)();
entry_fn initialize = nullptr, release = nullptr;
char which[16] = {};
bool released = false;

void note(const char* name, unsigned status) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", status);
    SetEnvironmentVariableA(name, text);
}

void release_once() {
    if (released || release == nullptr) return;
    released = true;
    note("LFX_TEST_RELEASED", release());
}

void start() {
    char path[MAX_PATH] = {};
    GetEnvironmentVariableA("LFX_TEST_LOADER_CASE", which, sizeof which);
    if (GetEnvironmentVariableA("LFX_TEST_RUNTIME", path, sizeof path) == 0) return;
    const HMODULE runtime = LoadLibraryA(path);
    if (runtime == nullptr) return;
    initialize = reinterpret_cast<entry_fn>(reinterpret_cast<void*>(GetProcAddress(runtime, "LFX_Initialize")));
    release = reinterpret_cast<entry_fn>(reinterpret_cast<void*>(GetProcAddress(runtime, "LFX_Release")));
    if (initialize == nullptr || release == nullptr) return;
    note("LFX_TEST_INITIALIZED", initialize());
    if (std::strcmp(which, "attach") == 0) release_once();
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) start();
    if (reason == DLL_THREAD_ATTACH && std::strcmp(which, "thread") == 0) release_once();
    if (reason == DLL_PROCESS_DETACH && std::strcmp(which, "detach") == 0) release_once();
    return TRUE;
}
