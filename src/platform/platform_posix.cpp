// POSIX stand-ins for the Windows services: dlopen for the runtime, the XDG
// desktop folder for the log, stdio append for the file.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/platform.h"

namespace platform {

const char* const runtime_system_path = "/usr/lib/libLightFx.so";
const char* const runtime_file_name = "libLightFx.so";
const path_char path_separator = '/';

native_path native_from_narrow(const std::string& text) { return text; }

namespace {

module_handle posix_load_path(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

const char own_address_anchor = 0;

// Folder of this library as an absolute path, taken when the library is
// loaded: a host may load it by a relative path and change directory later.
std::string absolute_own_folder() noexcept {
    try {
        Dl_info info{};
        if (dladdr(&own_address_anchor, &info) == 0 || info.dli_fname == nullptr) return {};
        std::string file = info.dli_fname;
        if (file.empty()) return {};
        if (file[0] != '/') {
            char cwd[PATH_MAX];
            if (getcwd(cwd, sizeof cwd) == nullptr) return {};
            file = std::string(cwd) + "/" + file;
        }
        return file.substr(0, file.rfind('/'));
    } catch (...) {
        return {};
    }
}

const std::string own_folder = absolute_own_folder();

// The bridge's own folder first, then the dynamic linker's standard search,
// which never looks in the current directory for a name without a slash.
module_handle posix_load_name(const char* name) {
    if (!own_folder.empty()) {
        const std::string beside = own_folder + "/" + name;
        if (module_handle module = posix_load_path(beside.c_str())) return module;
    }
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* posix_find_symbol(module_handle module, const char* name) { return dlsym(module, name); }

void posix_free_module(module_handle module) { dlclose(module); }

bool posix_file_exists(const char* path) { return access(path, F_OK) == 0; }

std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string{value};
}

// The whole of a small settings file, read with plain system calls: it is
// read again for every log line. Empty when missing; cut at the buffer's size.
std::string read_small_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[8192];
    std::size_t used = 0;
    while (used < sizeof buffer) {
        const ssize_t got = read(fd, buffer + used, sizeof buffer - used);
        if (got <= 0) break;
        used += static_cast<std::size_t>(got);
    }
    close(fd);
    return std::string(buffer, used);
}

// XDG_DESKTOP_DIR from user-dirs.dirs, as xdg-user-dirs writes it: a quoted
// absolute path or one that starts with $HOME. Empty when absent or unusable.
std::string xdg_desktop_dir(const std::string& home) {
    std::string config = env_or_empty("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') {
        if (home.empty()) return {};
        config = home + "/.config";
    }
    const std::string dirs = read_small_file(config + "/user-dirs.dirs");
    const std::string key = "XDG_DESKTOP_DIR=";
    std::string found;
    std::size_t begin = 0;
    while (begin < dirs.size()) {
        std::size_t end = dirs.find('\n', begin);
        if (end == std::string::npos) end = dirs.size();
        const std::size_t start = dirs.find_first_not_of(" \t", begin);
        begin = end + 1;
        if (start == std::string::npos || start >= end || dirs.compare(start, key.size(), key) != 0) continue;
        std::size_t last = end;
        while (last > start && (dirs[last - 1] == ' ' || dirs[last - 1] == '\t' || dirs[last - 1] == '\r')) --last;
        const std::size_t value_begin = start + key.size();
        if (last < value_begin + 2 || dirs[value_begin] != '"' || dirs[last - 1] != '"') continue;
        std::string value = dirs.substr(value_begin + 1, last - value_begin - 2);
        if (value.compare(0, 5, "$HOME") == 0) {
            if (home.empty()) continue;
            value = home + value.substr(5);
        } else if (value.empty() || value[0] != '/') {
            continue;
        }
        found = value;  // the last assignment wins, as in a shell
    }
    while (found.size() > 1 && found.back() == '/') found.pop_back();
    return found;
}

bool posix_desktop_folder(native_path& folder) {
    const std::string home = env_or_empty("HOME");
    folder = xdg_desktop_dir(home);
    if (folder.empty() && !home.empty()) folder = home + "/Desktop";
    return !folder.empty();
}

std::FILE* posix_open_shared_append(const native_path& path) { return std::fopen(path.c_str(), "a"); }

}  // namespace

const ops_t native_ops = {posix_load_path,   posix_load_name,      posix_find_symbol,       posix_free_module,
                          posix_file_exists, posix_desktop_folder, posix_open_shared_append};
const ops_t* ops = &native_ops;

}  // namespace platform
