// Where the runtime is found on Windows. This program lives in its own folder
// with a whole stand-in beside it, and runs alone, because it puts a stand-in
// into the system folder for a while.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <memory>

#include "binding_support.h"
#include "text_win32.h"

namespace {

const std::string kSystemRuntime = binding::system_runtime_path();

std::string app_folder() { return host::join(host::build_dir(), "app_folder"); }

// A copy in the system folder, gone however the test ends. Under Wine a
// library whose imports failed cannot be deleted until the process ends, only
// renamed: that one is set aside under a name that nothing loads, and the
// next run deletes it.
struct system_copy {
    explicit system_copy(const std::string& from = host::runtime_path(), const std::string& to = kSystemRuntime)
        : path(to), placed((host::remove_file(aside()), host::copy_file(from, to))) {}
    ~system_copy() {
        if (!host::remove_file(path))
            MoveFileExW(host::wide(path).c_str(), host::wide(aside()).c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    std::string aside() const { return path + ".stale"; }
    std::string path;
    bool placed;
};

const char* const kHelper = "lfxb_sim_helper.dll";

std::string variant_file(const std::string& folder, const std::string& name) {
    return host::join(host::join(host::join(host::build_dir(), "variants"), folder), name);
}

// A path as Windows compares it: case and separator do not count.
std::string folded(std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path;
}

// Full path of a loaded module of that name, folded; empty when none is loaded.
std::string loaded_path(const std::string& name) {
    const HMODULE module = GetModuleHandleW(host::wide(name).c_str());
    if (module == nullptr) return {};
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return folded(host::utf8(std::wstring(path, length)));
}

TEST(Placement, ApplicationFolderComesBeforeTheBridgesFolder) {
    ASSERT_FALSE(host::file_exists(kSystemRuntime));
    host::temp_dir desktop;
    host::desktop_override redirect(desktop.path());
    host::library runtime(host::join(app_folder(), host::runtime_file_name()));
    ASSERT_TRUE(runtime.loaded());
    host::sim_api sim(runtime);
    sim.reset();
    {
        // Beside this bridge lies a stand-in without LFX_Initialize.
        host::library bridge(host::join(host::variant_dir("LFX_Initialize"), host::bridge_file_name()));
        const binding::exports kv(bridge);
        ASSERT_TRUE(kv.complete());
        EXPECT_EQ(kv.initialize(), 0.0);
        EXPECT_EQ(kv.release(), 0.0);
    }
    EXPECT_EQ(sim.calls(), (std::vector<std::string>{"LFX_Initialize()", "LFX_Release()"}));
    EXPECT_EQ(binding::log_lines(desktop.path()), binding::initialize_lines(binding::kTryLocal));
}

TEST(Placement, RuntimeInTheSystemFolderIsLoadedByItsFixedPath) {
    host::temp_dir desktop;
    host::desktop_override redirect(desktop.path());
    const system_copy copy;
    ASSERT_TRUE(copy.placed);
    {
        host::library runtime(kSystemRuntime);
        ASSERT_TRUE(runtime.loaded());
        host::sim_api sim(runtime);
        sim.reset();
        host::library bridge(host::bridge_path());
        const binding::exports kv(bridge);
        ASSERT_TRUE(kv.complete());
        EXPECT_EQ(kv.initialize(), 0.0);
        EXPECT_EQ(sim.calls(), std::vector<std::string>{"LFX_Initialize()"}) << "the system folder's copy";
        EXPECT_EQ(kv.release(), 0.0);
    }
    EXPECT_EQ(binding::log_lines(desktop.path()), binding::initialize_lines(binding::kFoundSystem));
}

// The runtime at the fixed path imports a helper library. It is looked for
// in the runtime's own folder and the system folder, never in the current
// directory, where a planted copy waits.
TEST(Placement, RuntimeAtTheFixedPathTakesItsImportsFromTheSystemFolderOnly) {
    host::temp_dir planted("planted");
    ASSERT_TRUE(host::copy_file(variant_file("import_helper", kHelper), host::join(planted.path(), kHelper)));
    const std::string system_folder = kSystemRuntime.substr(0, kSystemRuntime.rfind('\\'));
    for (const bool helper_installed : {false, true}) {
        SCOPED_TRACE(helper_installed ? "helper in the system folder" : "helper only in the current directory");
        host::temp_dir desktop;
        host::desktop_override redirect(desktop.path());
        const system_copy runtime(variant_file("imports_helper", host::runtime_file_name()));
        ASSERT_TRUE(runtime.placed);
        std::unique_ptr<system_copy> helper;
        if (helper_installed) {
            helper = std::make_unique<system_copy>(variant_file("import_helper", kHelper),
                                                   host::join(system_folder, kHelper));
            ASSERT_TRUE(helper->placed);
        }
        ASSERT_TRUE(binding::set_current_dir(planted.path()));
        {
            host::library bridge(host::bridge_path());
            const binding::exports kv(bridge);
            ASSERT_TRUE(kv.complete());
            if (helper_installed) {
                EXPECT_EQ(kv.initialize(), 0.0);
                EXPECT_EQ(loaded_path(kHelper), folded(host::join(system_folder, kHelper)));
                EXPECT_EQ(kv.release(), 0.0);
                EXPECT_EQ(binding::log_lines(desktop.path()), binding::initialize_lines(binding::kFoundSystem));
            } else {
                EXPECT_EQ(kv.initialize(), -1.0);
                EXPECT_EQ(loaded_path(kHelper), "") << "the planted copy was loaded";
                EXPECT_EQ(binding::log_lines(desktop.path()),
                          (std::vector<std::string>{binding::kFoundSystem, binding::kLoadFailed}));
            }
        }
        EXPECT_EQ(loaded_path(kHelper), "");
        ASSERT_TRUE(binding::set_current_dir(host::build_dir()));
    }
}

}  // namespace
