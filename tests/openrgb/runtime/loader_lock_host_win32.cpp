// A game whose DLL uses the OpenRGB runtime from its DllMain (see
// loader_lock_dll_win32.cpp), under the loader lock where the sender thread
// cannot begin: LFX_Release must return, with success, and the sender left
// behind must end and free its session once it can (a new session starts
// then). "detach" loads the DLL and frees it at once while the loader lock
// stays taken in between, as other threads that start and end keep it
// (each start and end takes it). Argument: the case.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kNoHangMs = 30000;  // far above what a loaded machine takes; a hang reaches it

std::string folder_of_this_program() {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    const std::string path = exe;
    return path.substr(0, path.find_last_of('\\'));
}

std::string environment(const char* name) {
    char value[64] = {};
    return GetEnvironmentVariableA(name, value, sizeof value) == 0 ? std::string{} : std::string{value};
}

// Polls `done` until it holds or the no-hang bound passes.
template <typename Done>
bool eventually(Done done) {
    for (int waited = 0; waited < kNoHangMs; waited += 10) {
        if (done()) return true;
        Sleep(10);
    }
    return done();
}

int fail(const char* what) {
    std::printf("FAILED: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* port = std::getenv("LFX_TEST_LIVE_PORT");
    if (argc < 2 || port == nullptr) return 2;
    const std::string which = argv[1];
    const std::string server = std::string("127.0.0.1:") + port;
    const std::string folder = folder_of_this_program();
    const std::string runtime = folder + "\\..\\runtimes\\openrgb\\LightFx.dll";
    SetEnvironmentVariableA("LFX_OPENRGB_SERVER", server.c_str());
    SetEnvironmentVariableA("LFX_TEST_LOADER_CASE", which.c_str());
    SetEnvironmentVariableA("LFX_TEST_RUNTIME", runtime.c_str());

    // The system's own lock and release of the loader lock (ntdll's).
    using lock_fn = LONG(WINAPI*)(ULONG, ULONG*, ULONG_PTR*);
    using unlock_fn = LONG(WINAPI*)(ULONG, ULONG_PTR);
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto lock_loader =
        reinterpret_cast<lock_fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
    const auto unlock_loader =
        reinterpret_cast<unlock_fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
    if (lock_loader == nullptr || unlock_loader == nullptr) return fail("no loader lock to take");
    const bool keep_locked = which == "detach";
    ULONG_PTR cookie = 0;
    if (keep_locked && lock_loader(0, nullptr, &cookie) != 0) return fail("the loader lock");
    const HMODULE dll = LoadLibraryA((folder + "\\openrgb_loader_lock_dll.dll").c_str());
    if (dll == nullptr) return fail("the DLL did not load");
    if (keep_locked) {
        FreeLibrary(dll);
        unlock_loader(0, cookie);
    }

    if (environment("LFX_TEST_INITIALIZED") != "0") return fail("LFX_Initialize in DllMain");
    if (!eventually([] { return !environment("LFX_TEST_RELEASED").empty(); })) return fail("LFX_Release hung");
    if (environment("LFX_TEST_RELEASED") != "0") return fail("LFX_Release did not succeed");

    // The sender left behind ends and frees its session: then a new one starts.
    const HMODULE own = LoadLibraryA(runtime.c_str());
    if (own == nullptr) return fail("the runtime did not load");
    using entry_fn = unsigned (*)();
    const auto initialize = reinterpret_cast<entry_fn>(reinterpret_cast<void*>(GetProcAddress(own, "LFX_Initialize")));
    const auto release = reinterpret_cast<entry_fn>(reinterpret_cast<void*>(GetProcAddress(own, "LFX_Release")));
    if (initialize == nullptr || release == nullptr) return fail("entry points");
    if (!eventually([&] { return initialize() == 0; })) return fail("no new session after the one left behind");
    if (release() != 0) return fail("LFX_Release of the new session");
    FreeLibrary(own);
    std::printf("%s: released, and the sender left behind ended\n", which.c_str());
    return 0;
}
