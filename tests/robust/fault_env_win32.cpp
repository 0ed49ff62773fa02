#include <windows.h>

#include "fault_env.h"
#include "text_win32.h"

namespace lfxb_test {

bool make_unwritable(const std::string& path) {
    if (!SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY)) return false;
    // Only a fault if this process cannot open it for writing either.
    HANDLE probe = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return true;
    CloseHandle(probe);
    return false;
}

bool make_writable(const std::string& path) {
    return SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

// Windows has no device that is always full.
bool replace_with_full_device(const std::string&) { return false; }
bool restore_from_full_device(const std::string&) { return false; }

// Windows limits no file's size per process.
bool limit_file_size(long) { return false; }
bool lift_file_size_limit() { return false; }

exclusive_hold::exclusive_hold(const std::string& path) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) handle_ = file;
}

exclusive_hold::~exclusive_hold() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace lfxb_test
