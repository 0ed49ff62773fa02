// The few operating-system services the library needs, behind one table so
// that a unit test can swap in a fake where the real system cannot produce a
// case on demand. Everything above this layer is platform-neutral.
#pragma once

#include <cstdio>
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
    bool (*desktop_folder)(native_path& folder);
    // Opens a file for shared text-mode appending; null on failure.
    std::FILE* (*open_shared_append)(const native_path& path);
};

// The native implementation, and the table in use (tests may repoint it).
extern const ops_t native_ops;
extern const ops_t* ops;

// Where the lighting runtime is looked for.
extern const char* const runtime_system_path;
extern const char* const runtime_file_name;
// Separator between a folder and a file name.
extern const path_char path_separator;

// Widens an ASCII/8-bit text into a native path, one byte per character.
native_path native_from_narrow(const std::string& text);

}  // namespace platform
