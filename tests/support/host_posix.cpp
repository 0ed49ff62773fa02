/*
 * Implements the host helpers with dlopen, POSIX file calls and XDG settings. Temporary folders
 * come from mkdtemp, and the desktop is redirected by writing a user-dirs.dirs file and pointing
 * XDG_CONFIG_HOME at its folder. Failures show as null handles, empty paths or false, not as
 * exceptions, so callers have to check.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "host.h"

namespace lfxb_test {

// RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps the
// library's symbols from serving libraries loaded later.
library::library(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
library::~library() {
    // This drops one reference; a library that is also open through another handle stays loaded.
    if (handle_ != nullptr) dlclose(handle_);
}
void* library::symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

std::string build_dir() {
    char exe[4096] = {};
    // readlink adds no terminator, so its return value sets the length; a failure gives an empty
    // path.
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, length > 0 ? static_cast<size_t>(length) : 0);
    // Drops the file name and its folder: "/b/tests/run" becomes "/b/tests", then "/b".
    for (int up = 0; up < 2; ++up) path = path.substr(0, path.rfind('/'));
    return path;
}

std::string bridge_file_name() { return "liblightfx_bridge.so"; }
std::string runtime_file_name() { return "libLightFx.so"; }

namespace {
// A mkdtemp pattern in the temporary folder (TMPDIR, else /tmp).
std::string temp_pattern(const std::string& name_hint) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so callers
    // keep the result in a writable string.
    return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + name_hint + ".XXXXXX";
}
}  // namespace

// path_ stays empty when no folder could be made, and the destructor then removes nothing.
temp_dir::temp_dir(const std::string& name_hint) {
    std::string pattern = temp_pattern(name_hint);
    if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
}

temp_dir::~temp_dir() {
    if (path_.empty()) return;
    nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) {
            chmod(p, 0700);
            return ::remove(p);
        },
        16, FTW_DEPTH | FTW_PHYS);
}

desktop_override::desktop_override(const std::string& folder) {
    std::string pattern = temp_pattern("lfxb-xdg");
    if (mkdtemp(&pattern[0]) == nullptr) return;
    config_dir_ = pattern;
    write_file(config_dir_ + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + folder + "\"\n");
    age_file(config_dir_ + "/user-dirs.dirs");
    // Set last, so that the variable names the folder only once the settings file is written and
    // dated.
    config_home_.emplace("XDG_CONFIG_HOME", config_dir_);
}

desktop_override::~desktop_override() {
    // The variable is restored first, so it does not name a folder that is already gone.
    config_home_.reset();
    if (!config_dir_.empty()) {
        ::remove((config_dir_ + "/user-dirs.dirs").c_str());
        ::rmdir(config_dir_.c_str());
    }
}

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}
bool set_env_value(const char* name, const std::optional<std::string>& value) {
    // The 1 lets setenv replace an existing value.
    return (value ? setenv(name, value->c_str(), 1) : unsetenv(name)) == 0;
}

bool age_file(const std::string& path) {
    // The two entries are the access time and the modification time; both move back 3600 seconds.
    const timespec hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    return utimensat(AT_FDCWD, path.c_str(), hour_ago, 0) == 0;
}

bool make_dir(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }
bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
bool remove_file(const std::string& path) { return ::remove(path.c_str()) == 0; }

bool copy_file(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return static_cast<bool>(out);
}

// A missing file and an empty one both give an empty string; use file_exists() to tell them apart.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

std::string text_line_end() { return "\n"; }

}  // namespace lfxb_test
