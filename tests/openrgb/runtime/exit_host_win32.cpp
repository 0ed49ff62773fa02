// A game that ends without releasing the lights: it initialises through the
// bridge beside the OpenRGB runtime, optionally unloads the bridge, and returns
// from main. The process must end; a runtime that waits on its sender thread
// at process exit hangs it. Argument: "keep" or "free" (the bridge).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* port = std::getenv("LFX_TEST_LIVE_PORT");
    if (argc < 2 || port == nullptr) return 2;
    const std::string server = std::string("127.0.0.1:") + port;
    SetEnvironmentVariableA("LFX_OPENRGB_SERVER", server.c_str());
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path = exe;
    path = path.substr(0, path.find_last_of('\\')) + "\\..\\runtimes\\openrgb\\lightfx_bridge.dll";
    HMODULE bridge = LoadLibraryA(path.c_str());
    if (bridge == nullptr) return 3;
    using fn0 = double (*)();
    auto init = reinterpret_cast<fn0>(reinterpret_cast<void*>(GetProcAddress(bridge, "alienfx_init")));
    auto hurt = reinterpret_cast<fn0>(reinterpret_cast<void*>(GetProcAddress(bridge, "alienfx_player_hurt")));
    if (init == nullptr || hurt == nullptr || init() != 0.0) return 4;
    hurt();
    if (std::string(argv[1]) == "free") FreeLibrary(bridge);
    std::printf("returning from main\n");
    return 0;
}
