// Files on POSIX: the library's folder from the loader, and files read only
// when they are regular.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/system.h"

namespace orgb::files {

namespace {

const char own_address_anchor = 0;

// This library's folder as an absolute path, taken when it is loaded: a host
// may load it by a relative path and change its working folder later.
std::string folder_at_load() noexcept {
    try {
        Dl_info info{};
        if (dladdr(&own_address_anchor, &info) == 0 || info.dli_fname == nullptr) return {};
        std::string file = info.dli_fname;
        const auto slash = file.rfind('/');
        if (slash == std::string::npos) return {};
        if (file[0] != '/') {
            char* cwd = getcwd(nullptr, 0);  // allocated: no path buffer on the loader's stack
            if (cwd == nullptr) return {};
            file = std::string(cwd) + "/" + file;
            std::free(cwd);
        }
        return file.substr(0, file.rfind('/'));
    } catch (...) {
        return {};
    }
}

const std::string loaded_from = folder_at_load();

}  // namespace

std::string own_folder() { return loaded_from; }

std::string join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string{value};
}

std::string read_file(const std::string& path, size_t limit) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    struct stat about {};
    std::string out;
    if (fstat(fd, &about) == 0 && S_ISREG(about.st_mode)) {
        out.resize(limit);
        size_t used = 0;
        while (used < limit) {
            const ssize_t got = read(fd, &out[used], limit - used);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            used += static_cast<size_t>(got);
        }
        out.resize(used);
    }
    close(fd);
    return out;
}

}  // namespace orgb::files
