/*
 * Implements the host helpers with the wide-character Windows API, converting UTF-8 at each
 * boundary through wide() and utf8(). The desktop is redirected through a registry value under the
 * current user's key, which the override saves first and puts back at the end. Temporary folders
 * are named from the process id and a counter, and are deleted recursively. Failures show as null
 * handles, empty results or false.
 */
#include <windows.h>

#include <string>

#include "host.h"
#include "text_win32.h"

namespace lfxb_test {

// The first call measures and the second converts. The explicit length keeps the terminator out of
// the count, so the two UTF-8 bytes of one accented letter give a string of length 1. Empty input
// returns early because the API rejects a length of 0.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], length);
    return text;
}

// The reverse of wide(), in the same two passes. The last two arguments must be null for CP_UTF8.
std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], length, nullptr, nullptr);
    return bytes;
}

namespace {

const wchar_t* const kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Works depth first, because RemoveDirectoryW accepts only an empty folder. The result speaks for
// the top folder, which cannot go while anything is left inside.
bool remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Without this skip the recursion would enter the same folder again and climb into its
            // parent.
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(child);
            } else {
                // DeleteFileW refuses read-only files, so the attribute is cleared first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &entry));
        // The search handle has to be closed before the removal below, as an open one keeps the
        // folder in use.
        FindClose(find);
    }
    return RemoveDirectoryW(path.c_str()) != 0;
}

}  // namespace

std::optional<std::string> env_value(const char* name) {
    const std::wstring key = wide(name);
    // Asked without a buffer, the call returns the size with the terminator: 3 for the value "ab".
    const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0) {
        // Absence is kept apart from an empty value, so that env_var can remove a variable that
        // was not there before.
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(key.c_str(), &value[0], size);
    // The second call returns the length without the terminator, 2 for "ab". A result not below
    // `size` means the value no longer fits the buffer, and it is then read as empty.
    value.resize(n < size ? n : 0);
    return utf8(value);
}
bool set_env_value(const char* name, const std::optional<std::string>& value) {
    // A null value removes the variable. This changes the process environment block, not the C
    // runtime's copy that getenv reads.
    return SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr) != 0;
}

library::library(const std::string& path) : handle_(LoadLibraryW(wide(path).c_str())) {}
library::~library() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}
// Export names are narrow strings in GetProcAddress, so the name is passed without conversion.
void* library::symbol(const char* name) const {
    return handle_ != nullptr ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

std::string build_dir() {
    wchar_t exe[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
    std::wstring path = exe;
    // Drops the file name and its folder, with either slash: "C:\b\tests\run.exe" becomes "C:\b".
    for (int up = 0; up < 2; ++up) path = path.substr(0, path.find_last_of(L"\\/"));
    return utf8(path);
}

std::string bridge_file_name() { return "lightfx_bridge.dll"; }
std::string runtime_file_name() { return "LightFx.dll"; }

temp_dir::temp_dir(const std::string& name_hint) {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    // CreateDirectoryW fails on an existing name, so success means that this object made the
    // folder. If all 1000 names fail, path_ stays empty.
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        // GetTempPathW returns a path ending in a backslash, so no separator is added after the
        // base.
        const std::wstring candidate = std::wstring(base) + wide(name_hint) + L"." +
                                       std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(attempt);
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = utf8(candidate);
            return;
        }
    }
}

temp_dir::~temp_dir() {
    if (!path_.empty()) remove_tree(wide(path_));
}

// The registry value belongs to the user, not to this process, and persists after it; the old
// setting comes back only when the destructor runs.
desktop_override::desktop_override(const std::string& folder) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    wchar_t old[MAX_PATH * 4] = {};
    // Registry sizes are in bytes, not characters.
    DWORD size = sizeof old;
    DWORD type = 0;
    // The old value is read before it is overwritten; if there is none, previous_ stays empty and
    // the destructor deletes the value.
    if (RegQueryValueExW(key, L"Desktop", nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS) {
        previous_ = utf8(old);
    }
    const std::wstring value = wide(folder);
    // The byte count includes the terminator: a path of 4 characters is stored as 10 bytes.
    RegSetValueExW(key, L"Desktop", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

desktop_override::~desktop_override() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    if (previous_) {
        const std::wstring value = wide(*previous_);
        RegSetValueExW(key, L"Desktop", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    } else {
        RegDeleteValueW(key, L"Desktop");
    }
    RegCloseKey(key);
}

bool age_file(const std::string& path) {
    // FILE_WRITE_ATTRIBUTES is enough for SetFileTime, and the share flags let the file be dated
    // while others have it open for reading or writing.
    HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{};
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    // File times count units of 100 nanoseconds, 10,000,000 to the second, so an hour is
    // 36,000,000,000 units. The subtraction runs on the joined 64-bit value so that a borrow
    // reaches the high half.
    time.QuadPart -= 3600ULL * 10000000ULL;
    const FILETIME hour_ago = {time.LowPart, time.HighPart};
    // The null arguments leave the creation and access times as they are.
    const BOOL ok = SetFileTime(file, nullptr, nullptr, &hour_ago);
    CloseHandle(file);
    return ok != 0;
}

bool make_dir(const std::string& path) { return CreateDirectoryW(wide(path).c_str(), nullptr) != 0; }
bool file_exists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }
bool remove_file(const std::string& path) {
    // Clears a read-only attribute that would block the deletion; the result comes from
    // DeleteFileW alone.
    SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(wide(path).c_str()) != 0;
}
bool copy_file(const std::string& from, const std::string& to) {
    // FALSE means that an existing target is overwritten.
    return CopyFileW(wide(from).c_str(), wide(to).c_str(), FALSE) != 0;
}

std::string read_file(const std::string& path) {
    // Sharing for writing lets a file be read while another handle still has it open for writing,
    // if that handle shares reading.
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    // Reading stops at the end or at the first error, and the bytes gathered until then are
    // returned.
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

bool write_file(const std::string& path, const std::string& bytes) {
    // Share mode 0 keeps other opens out during the write, and CREATE_ALWAYS discards earlier
    // content.
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(file);
    // A short write counts as a failure even when the call itself succeeds.
    return ok && wrote == bytes.size();
}

std::string text_line_end() { return "\r\n"; }

}  // namespace lfxb_test
