// Files on Windows: the DLL's folder from the system, and files read only
// when they are on disk.
#include <windows.h>

#include <string>

#include "platform/system.h"
#include "platform/utf16_win32.h"

namespace orgb::files {

using win32::narrow;
using win32::widen;

namespace {

const char own_address_anchor = 0;

// The module that holds this code, without taking a reference.
HMODULE own_module() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&own_address_anchor), &module);
    return module;
}

// This DLL's folder, taken when it is loaded (the system's path is absolute).
// The path is built on the heap: nothing large on the loader's stack.
std::string folder_at_load() noexcept {
    try {
        const HMODULE module = own_module();
        if (module == nullptr) return {};
        std::wstring file(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = GetModuleFileNameW(module, &file[0], static_cast<DWORD>(file.size()));
            if (n == 0) return {};
            if (n < file.size()) {
                file.resize(n);
                break;
            }
            if (file.size() >= 32768) return {};
            file.resize(file.size() * 2);
        }
        const auto slash = file.find_last_of(L"\\/");
        return slash == std::wstring::npos ? std::string{} : narrow(file.substr(0, slash));
    } catch (...) {
        return {};
    }
}

const std::string loaded_from = folder_at_load();

}  // namespace

std::string own_folder() { return loaded_from; }

std::string join(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

std::string environment(const char* name) {
    const std::wstring wide_name = widen(name);
    std::wstring value(64, L'\0');
    for (int tries = 0; tries < 3; ++tries) {  // it may change between the calls
        const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), &value[0], static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        if (n < value.size()) return narrow(value.substr(0, n));
        value.resize(n);
    }
    return {};
}

std::string read_file(const std::string& path, size_t limit) {
    const HANDLE file =
        CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string out;
    // Only a file on disk: a pipe or a device could keep the read waiting.
    if (GetFileType(file) == FILE_TYPE_DISK) {
        out.resize(limit);
        size_t used = 0;
        while (used < limit) {
            const DWORD want = static_cast<DWORD>(limit - used > 0x10000000 ? 0x10000000 : limit - used);
            DWORD got = 0;
            if (!ReadFile(file, &out[used], want, &got, nullptr) || got == 0) break;
            used += got;
        }
        out.resize(used);
    }
    CloseHandle(file);
    return out;
}

}  // namespace orgb::files
