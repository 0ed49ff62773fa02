#include <windows.h>

#include <cstdlib>

#include "binding_support.h"
#include "text_win32.h"

namespace lfxb_test {

bool set_current_dir(const std::string& folder) { return SetCurrentDirectoryW(wide(folder).c_str()) != 0; }

std::optional<std::string> program_path_with(const std::string& folder) {
    return folder + ";" + env_value("PATH").value_or("");
}

bool make_read_only(const std::string& path) {
    return SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
}

std::string system_runtime_path() { return "C:\\Windows\\System32\\LightFx.dll"; }

// GetModuleHandleW takes no reference, so there is nothing to give back.
bool module_loaded(const std::string& path) { return GetModuleHandleW(wide(path).c_str()) != nullptr; }

}  // namespace lfxb_test
