#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "fault_env.h"

namespace lfxb_test {

namespace {

// Root may write a read-only file; without this capability it may not.
bool set_permission_override(bool on) {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned bit = 1u << CAP_DAC_OVERRIDE;
    data[0].effective = on ? data[0].effective | (data[0].permitted & bit) : data[0].effective & ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

std::string kept(const std::string& path) { return path + ".kept"; }

}  // namespace

bool make_unwritable(const std::string& path) {
    if (chmod(path.c_str(), 0444) != 0 || !set_permission_override(false)) return false;
    const int probe = open(path.c_str(), O_WRONLY | O_APPEND);
    if (probe < 0) return true;
    close(probe);
    return false;
}

bool make_writable(const std::string& path) { return set_permission_override(true) && chmod(path.c_str(), 0644) == 0; }

bool replace_with_full_device(const std::string& path) {
    return std::rename(path.c_str(), kept(path).c_str()) == 0 && symlink("/dev/full", path.c_str()) == 0;
}

bool restore_from_full_device(const std::string& path) {
    return unlink(path.c_str()) == 0 && std::rename(kept(path).c_str(), path.c_str()) == 0;
}

rlimit file_size_before{};

// Crossing the limit also raises SIGXFSZ, which would end the process.
bool limit_file_size(long bytes) {
    if (getrlimit(RLIMIT_FSIZE, &file_size_before) != 0) return false;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = file_size_before;
    limited.rlim_cur = static_cast<rlim_t>(bytes);
    return setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

bool lift_file_size_limit() { return setrlimit(RLIMIT_FSIZE, &file_size_before) == 0; }

// POSIX has no mandatory sharing modes: another process cannot lock a file
// against the bridge's open.
exclusive_hold::exclusive_hold(const std::string&) {}
exclusive_hold::~exclusive_hold() {}

}  // namespace lfxb_test
