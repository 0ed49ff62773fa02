// The few operating-system services the library needs, behind one table so
// that a unit test can swap in a fake where the real system cannot produce a
// case on demand. Everything above this layer is platform-neutral.
#pragma once

#include <cstddef>
#include <string>

#ifdef _WIN32
// Exported names come from the module-definition file.
#define LFXB_EXPORT extern "C"
#else
#define LFXB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace platform {

#ifdef _WIN32
using path_char = wchar_t;
#else
using path_char = char;
#endif
// A file-system path in the platform's own encoding (UTF-16 on Windows).
using native_path = std::basic_string<path_char>;

using module_handle = void*;

// What move_aside_past did with the file.
enum class log_move { kept, moved, failed };

struct ops_t {
    // Loads a library by its full path; null on failure.
    module_handle (*load_module_path)(const char* path);
    // Loads a library by bare file name through the safe search order; null on failure.
    module_handle (*load_module_name)(const char* name);
    void* (*find_symbol)(module_handle module, const char* name);
    void (*free_module)(module_handle module);
    // True when a file of that narrow path exists.
    bool (*file_exists)(const char* path);
    // The current user's desktop folder; false when it cannot be determined.
    // Each call also starts watching the settings the answer came from.
    bool (*desktop_folder)(native_path& folder);
    // False while the settings that the last desktop_folder call read are
    // known to be unchanged; never waits, and true when in doubt.
    bool (*desktop_may_have_changed)();
    // Opens the file for appending with every kind of sharing (creating it),
    // writes the bytes with one system call and closes it. Returns how many
    // bytes were written, or -1 when the file could not be opened.
    long (*append_to_file)(const native_path& path, const char* bytes, std::size_t size);
    // When the file holds at least `move_at` bytes, renames it to `aside`,
    // replacing that, and cuts what it renamed to its lines within the first
    // `move_at` bytes when it held more than `bound`. Of several processes
    // that find the same file past `move_at`, one renames it; the others keep
    // it. Waits for another process's move about 20 ms at most.
    log_move (*move_aside_past)(const native_path& path, const native_path& aside, long long move_at, long long bound);
};

// The native implementation, and the table in use (tests may repoint it).
extern const ops_t native_ops;
extern const ops_t* ops;

// Where the lighting runtime is looked for.
extern const char* const runtime_system_path;
extern const char* const runtime_file_name;
// Separator between a folder and a file name.
extern const path_char path_separator;
// What a line feed becomes in a text file: CR LF on Windows.
extern const char* const text_line_end;
// Whether the C library's printf shows the sign of a negative NaN ("-nan").
extern const bool printf_nan_has_sign;

// Widens an ASCII/8-bit text into a native path, one byte per character.
native_path native_from_narrow(const std::string& text);

}  // namespace platform
