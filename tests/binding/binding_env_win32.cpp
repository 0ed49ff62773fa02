#include <windows.h>

#include <cstdlib>

#include "binding_support.h"
#include "text_win32.h"

namespace lfxb_test {

using lfxb_test::wide;

bool set_current_dir(const std::string& folder) { return SetCurrentDirectoryW(wide(folder).c_str()) != 0; }

void prepend_program_path(const std::string& folder) {
    wchar_t old[32768] = {};
    GetEnvironmentVariableW(L"PATH", old, 32768);
    SetEnvironmentVariableW(L"PATH", (wide(folder) + L";" + old).c_str());
}

bool make_read_only(const std::string& path) {
    return SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
}

std::string system_runtime_path() { return "C:\\Windows\\System32\\LightFx.dll"; }

bool module_loaded(const std::string& path) { return GetModuleHandleW(wide(path).c_str()) != nullptr; }

}  // namespace lfxb_test
