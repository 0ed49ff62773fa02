// Windows services: the loader, the shell's desktop folder, shared appends.
#include <io.h>
#include <shlobj.h>
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace platform {

const char* const runtime_system_path = "C:\\Windows\\System32\\LightFx.dll";
const char* const runtime_file_name = "LightFx.dll";
const path_char path_separator = L'\\';
const char* const text_line_end = "\r\n";
const bool printf_nan_has_sign = false;

native_path native_from_narrow(const std::string& text) {
    native_path wide;
    wide.reserve(text.size());
    for (const char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

namespace {

// Search flags for a full path: the runtime's own dependencies come from its
// folder and the system folder only.
constexpr DWORD kFullPathFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// A system that does not know the search flags (Windows 7 without its loader
// update) refuses them with ERROR_INVALID_PARAMETER.
bool flags_unknown(HMODULE module) { return module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER; }

// Loads a full path with the restricted search for its dependencies; where
// the flags are unknown, the same path with the search starting in the
// library's own folder, never by its bare name.
module_handle win32_load_full(const native_path& path) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, kFullPathFlags);
    if (flags_unknown(module)) module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return reinterpret_cast<module_handle>(module);
}

// A bare name from the system folder, with the same restricted search.
module_handle win32_load_system(const native_path& file) {
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!flags_unknown(module)) return reinterpret_cast<module_handle>(module);
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    return win32_load_full(native_path(system) + L"\\" + file);
}

module_handle win32_load_path(const char* path) { return win32_load_full(native_from_narrow(path)); }

// Folder of a module (null: the process's executable), without a trailing separator.
native_path module_folder(HMODULE module) {
    native_path file(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, &file[0], static_cast<DWORD>(file.size()));
        if (length == 0) return {};
        if (length < file.size()) {
            file.resize(length);
            break;
        }
        if (file.size() >= 32768) return {};
        file.resize(file.size() * 2);
    }
    const auto slash = file.find_last_of(L"\\/");
    return slash == native_path::npos ? native_path{} : file.substr(0, slash);
}

HMODULE own_module() {
    static const char anchor = 0;
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&anchor), &module);
    return module;
}

// The application's folder, then this library's folder, then the system
// folder: never the current directory or PATH, where a planted copy could wait.
module_handle win32_load_name(const char* name) {
    const native_path file = native_from_narrow(name);
    const native_path app = module_folder(nullptr);
    if (!app.empty()) {
        if (module_handle module = win32_load_full(app + L"\\" + file)) return module;
    }
    const HMODULE self = own_module();
    const native_path own = self != nullptr ? module_folder(self) : native_path{};
    if (!own.empty() && own != app) {
        if (module_handle module = win32_load_full(own + L"\\" + file)) return module;
    }
    return win32_load_system(file);
}

void* win32_find_symbol(module_handle module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void win32_free_module(module_handle module) { FreeLibrary(static_cast<HMODULE>(module)); }

bool win32_file_exists(const char* path) { return _access(path, 0) == 0; }

// The registry keys the shell's answer comes from: the user's folder
// settings, and the profile folders that "%USERPROFILE%" in them stands for.
struct watched_key {
    HKEY root;
    const wchar_t* path;
    BOOL subtree;
};
const watched_key kDesktopKeys[] = {
    {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", FALSE},
    {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", FALSE},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", TRUE},
};
constexpr std::size_t kKeyCount = sizeof kDesktopKeys / sizeof kDesktopKeys[0];

// One event that a change to any of the keys sets. Closing a key ends its
// notification, so a library copy that is unloaded leaves nothing behind.
struct desktop_watch {
    HANDLE changed = nullptr;
    HKEY keys[kKeyCount] = {};
    bool armed = false;

    ~desktop_watch() {
        for (HKEY& key : keys) {
            if (key != nullptr) RegCloseKey(key);
            key = nullptr;
        }
        if (changed != nullptr) CloseHandle(changed);
        changed = nullptr;
        armed = false;
    }

    // Asks for the next change of each key, before the lookup reads them.
    void arm() {
        armed = false;
        if (changed == nullptr) changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (changed == nullptr) return;
        ResetEvent(changed);
        constexpr DWORD kFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
        for (std::size_t i = 0; i < kKeyCount; ++i) {
            if (keys[i] == nullptr &&
                RegOpenKeyExW(kDesktopKeys[i].root, kDesktopKeys[i].path, 0, KEY_NOTIFY, &keys[i]) != ERROR_SUCCESS) {
                keys[i] = nullptr;
                return;
            }
            if (RegNotifyChangeKeyValue(keys[i], kDesktopKeys[i].subtree, kFilter, changed, TRUE) != ERROR_SUCCESS)
                return;
        }
        armed = true;
    }
};
desktop_watch watch;

bool win32_desktop_may_have_changed() { return !watch.armed || WaitForSingleObject(watch.changed, 0) != WAIT_TIMEOUT; }

bool win32_desktop_folder(native_path& folder) {
    watch.arm();
    wchar_t wcpath[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, wcpath))) return false;
    folder = wcpath;
    return !folder.empty();
}

// Append-only access makes each write land whole at the end of the file.
long win32_append_to_file(const native_path& path, const char* bytes, std::size_t size) {
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    DWORD wrote = 0;
    WriteFile(file, bytes, static_cast<DWORD>(size), &wrote, nullptr);
    CloseHandle(file);
    return static_cast<long>(wrote);
}

// The system's own form of a full path, "\??\C:\..." or "\??\UNC\server\...",
// which a rename by handle needs (the "?" pairs are split to stay clear of trigraphs).
native_path nt_path(const native_path& path) {
    const native_path prefix =
        L"\\?"
        L"?\\";
    if (path.compare(0, 2, L"\\\\") == 0) return prefix + L"UNC\\" + path.substr(2);
    return prefix + path;
}

// Renames the very file that the handle holds, whatever its name is now.
bool rename_held_file(HANDLE file, const native_path& to) {
    const native_path target = nt_path(to);
    const std::size_t name_bytes = target.size() * sizeof(wchar_t);
    std::string storage(sizeof(FILE_RENAME_INFO) + name_bytes, '\0');
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(&storage[0]);
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, target.data(), name_bytes);
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(storage.size())) != 0;
}

// Cuts the file to its lines within the first `limit` bytes: after the last
// line end in the stretch before the limit, or at the limit when it has none.
void cut_at_line_end(HANDLE file, long long limit) {
    char tail[4096];
    const long long from = limit - static_cast<long long>(sizeof tail);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD got = 0;
    if (!ReadFile(file, tail, sizeof tail, &got, &at)) got = 0;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = limit;
    for (DWORD i = got; i > 0; --i) {
        if (tail[i - 1] == '\n') {
            end.EndOfFile.QuadPart = from + i;
            break;
        }
    }
    SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end);  // kept whole when it fails
}

// A lock far past any data, so that appends go on: taken by every mover,
// waited for about 20 ms at most (the tick count moves in steps of up to 16 ms).
bool lock_briefly(HANDLE file) {
    OVERLAPPED past_data{};
    past_data.OffsetHigh = 0x7FFFFFFF;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &past_data)) return true;
        if (GetTickCount64() - start > 20) return false;
        Sleep(1);
    }
}

long long held_size(HANDLE file) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
}

// The rename goes by handle, so it moves the file that was measured; a
// second mover finds it already cut, or renames it to the name it has.
log_move win32_move_aside_past(const native_path& path, const native_path& aside, long long move_at, long long bound) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return log_move::kept;
    log_move result = log_move::kept;
    if (held_size(file) >= move_at && lock_briefly(file)) {
        const long long size = held_size(file);
        if (size >= move_at) {
            result = rename_held_file(file, aside) ? log_move::moved : log_move::failed;
            if (result == log_move::moved && size > bound) cut_at_line_end(file, move_at);
        }
    }
    CloseHandle(file);  // and with it the lock
    return result;
}

}  // namespace

const ops_t native_ops = {win32_load_path,
                          win32_load_name,
                          win32_find_symbol,
                          win32_free_module,
                          win32_file_exists,
                          win32_desktop_folder,
                          win32_desktop_may_have_changed,
                          win32_append_to_file,
                          win32_move_aside_past};
const ops_t* ops = &native_ops;

}  // namespace platform
