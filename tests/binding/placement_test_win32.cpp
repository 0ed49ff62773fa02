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

const std::string kSystemRuntime = lfxb_test::system_runtime_path();

std::string app_folder() { return lfxb_test::join(lfxb_test::build_dir(), "app_folder"); }

// A copy in the system folder, gone however the test ends. Under Wine a
// library whose imports failed cannot be deleted until the process ends, only
// renamed: that one is set aside under a name that nothing loads, and the
// next run deletes it.
struct system_copy {
    explicit system_copy(const std::string& from = lfxb_test::standin_runtime_path(),
                         const std::string& to = kSystemRuntime)
        : path(to), placed((lfxb_test::remove_file(aside()), lfxb_test::copy_file(from, to))) {}
    ~system_copy() {
        if (!lfxb_test::remove_file(path))
            MoveFileExW(lfxb_test::wide(path).c_str(), lfxb_test::wide(aside()).c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    std::string aside() const { return path + ".stale"; }
    std::string path;
    bool placed;
};

const char* const kHelper = "lfxb_sim_helper.dll";

std::string variant_file(const std::string& folder, const std::string& name) {
    return lfxb_test::join(lfxb_test::join(lfxb_test::join(lfxb_test::build_dir(), "variants"), folder), name);
}

// A path as Windows compares it: case and separator do not count.
std::string folded(std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path;
}

// Full path of a loaded module of that name, folded; empty when none is loaded.
std::string loaded_path(const std::string& name) {
    const HMODULE module = GetModuleHandleW(lfxb_test::wide(name).c_str());
    if (module == nullptr) return {};
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return folded(lfxb_test::utf8(std::wstring(path, length)));
}

TEST(Placement, ApplicationFolderComesBeforeTheBridgesFolder) {
    ASSERT_FALSE(lfxb_test::file_exists(kSystemRuntime));
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect(desktop.path());
    lfxb_test::library runtime(lfxb_test::join(app_folder(), lfxb_test::runtime_file_name()));
    ASSERT_TRUE(runtime.loaded());
    lfxb_test::sim_api sim(runtime);
    sim.reset();
    {
        // Beside this bridge lies a stand-in without LFX_Initialize.
        lfxb_test::library bridge(
            lfxb_test::join(lfxb_test::variant_dir("LFX_Initialize"), lfxb_test::bridge_file_name()));
        const lfxb_test::exports kv(bridge);
        ASSERT_TRUE(kv.complete());
        EXPECT_EQ(kv.initialize(), 0.0);
        EXPECT_EQ(kv.release(), 0.0);
    }
    EXPECT_EQ(sim.calls(), (std::vector<std::string>{"LFX_Initialize()", "LFX_Release()"}));
    EXPECT_EQ(lfxb_test::log_lines(desktop.path()), lfxb_test::initialize_lines(lfxb_test::kTryLocal));
}

TEST(Placement, RuntimeInTheSystemFolderIsLoadedByItsFixedPath) {
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect(desktop.path());
    const system_copy copy;
    ASSERT_TRUE(copy.placed);
    {
        lfxb_test::library runtime(kSystemRuntime);
        ASSERT_TRUE(runtime.loaded());
        lfxb_test::sim_api sim(runtime);
        sim.reset();
        lfxb_test::library bridge(lfxb_test::bridge_path());
        const lfxb_test::exports kv(bridge);
        ASSERT_TRUE(kv.complete());
        EXPECT_EQ(kv.initialize(), 0.0);
        EXPECT_EQ(sim.calls(), std::vector<std::string>{"LFX_Initialize()"}) << "the system folder's copy";
        EXPECT_EQ(kv.release(), 0.0);
    }
    EXPECT_EQ(lfxb_test::log_lines(desktop.path()), lfxb_test::initialize_lines(lfxb_test::kFoundSystem));
}

// The runtime at the fixed path imports a helper library. It is looked for
// in the runtime's own folder and the system folder, never in the current
// directory, where a planted copy waits.
TEST(Placement, RuntimeAtTheFixedPathTakesItsImportsFromTheSystemFolderOnly) {
    lfxb_test::temp_dir planted("planted");
    ASSERT_TRUE(lfxb_test::copy_file(variant_file("import_helper", kHelper), lfxb_test::join(planted.path(), kHelper)));
    const std::string system_folder = kSystemRuntime.substr(0, kSystemRuntime.rfind('\\'));
    for (const bool helper_installed : {false, true}) {
        SCOPED_TRACE(helper_installed ? "helper in the system folder" : "helper only in the current directory");
        lfxb_test::temp_dir desktop;
        lfxb_test::desktop_override redirect(desktop.path());
        const system_copy runtime(variant_file("imports_helper", lfxb_test::runtime_file_name()));
        ASSERT_TRUE(runtime.placed);
        std::unique_ptr<system_copy> helper;
        if (helper_installed) {
            helper = std::make_unique<system_copy>(variant_file("import_helper", kHelper),
                                                   lfxb_test::join(system_folder, kHelper));
            ASSERT_TRUE(helper->placed);
        }
        ASSERT_TRUE(lfxb_test::set_current_dir(planted.path()));
        {
            lfxb_test::library bridge(lfxb_test::bridge_path());
            const lfxb_test::exports kv(bridge);
            ASSERT_TRUE(kv.complete());
            if (helper_installed) {
                EXPECT_EQ(kv.initialize(), 0.0);
                EXPECT_EQ(loaded_path(kHelper), folded(lfxb_test::join(system_folder, kHelper)));
                EXPECT_EQ(kv.release(), 0.0);
                EXPECT_EQ(lfxb_test::log_lines(desktop.path()), lfxb_test::initialize_lines(lfxb_test::kFoundSystem));
            } else {
                EXPECT_EQ(kv.initialize(), -1.0);
                EXPECT_EQ(loaded_path(kHelper), "") << "the planted copy was loaded";
                EXPECT_EQ(lfxb_test::log_lines(desktop.path()),
                          (std::vector<std::string>{lfxb_test::kFoundSystem, lfxb_test::kLoadFailed}));
            }
        }
        EXPECT_EQ(loaded_path(kHelper), "");
        ASSERT_TRUE(lfxb_test::set_current_dir(lfxb_test::build_dir()));
    }
}

}  // namespace
