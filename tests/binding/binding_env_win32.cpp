#include <windows.h>

#include <cstdlib>

#include "binding_support.h"

namespace binding {

namespace {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], length);
    return text;
}

}  // namespace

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

}  // namespace binding
