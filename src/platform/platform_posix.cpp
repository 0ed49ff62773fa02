// POSIX stand-ins for the Windows services: dlopen for the runtime, the XDG
// desktop folder for the log, an O_APPEND write for the file.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"

namespace platform {

const char* const runtime_system_path = "/usr/lib/libLightFx.so";
const char* const runtime_file_name = "libLightFx.so";
const path_char path_separator = '/';
const char* const text_line_end = "\n";
const bool printf_nan_has_sign = true;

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

constexpr char kSettingsName[] = "user-dirs.dirs";

// What the last desktop lookup read: the two variables and the settings
// file. The lookup runs again as soon as either variable differs or the file
// may have changed: inotify watches on the file and its folder say so with
// one read that never waits; without inotify, the file's identity and times.
struct desktop_sources {
    bool known = false;
    std::string home, config_home;  // with a leading 'x' when set, empty when unset
    std::string settings_path;
    struct stat settings {};
    bool settings_exist = false;
    int events = -1;  // the inotify descriptor
    int folder_watch = -1, file_watch = -1;

    void stop_watching() {
        if (events >= 0) close(events);  // which ends a poll of it
        events = folder_watch = file_watch = -1;
    }
    ~desktop_sources() { stop_watching(); }
};
desktop_sources seen;

// An io_uring whose one request is a poll of the inotify descriptor: its
// completion, written by the kernel into memory shared with this process,
// says that events wait, so a check with none waiting makes no system call.
// The kernel posts it before the changer's call returns or, for a change made
// by another thread, before this thread's next system call ends. Where
// io_uring is missing or refused, each check reads the descriptor instead.
struct event_ring {
    int fd = -1;
    void* rings = MAP_FAILED;
    std::size_t rings_size = 0;
    io_uring_sqe* entries = static_cast<io_uring_sqe*>(MAP_FAILED);
    std::size_t entries_size = 0;
    unsigned *sq_tail = nullptr, *sq_mask = nullptr, *sq_array = nullptr, *cq_head = nullptr, *cq_tail = nullptr;
    bool polling = false;  // a poll is in flight and has not completed
    bool refused = false;  // the kernel said no: not asked again

    void close_ring() {
        if (entries != MAP_FAILED) munmap(entries, entries_size);
        if (rings != MAP_FAILED) munmap(rings, rings_size);
        if (fd >= 0) close(fd);
        fd = -1;
        rings = MAP_FAILED;
        entries = static_cast<io_uring_sqe*>(MAP_FAILED);
        polling = false;
    }
    ~event_ring() { close_ring(); }

    bool open_ring() {
        io_uring_params params{};
        fd = static_cast<int>(syscall(__NR_io_uring_setup, 1, &params));
        if (fd < 0 || (params.features & IORING_FEAT_SINGLE_MMAP) == 0) return false;
        rings_size = std::max(params.sq_off.array + params.sq_entries * sizeof(unsigned),
                              params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe));
        rings = mmap(nullptr, rings_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQ_RING);
        entries_size = params.sq_entries * sizeof(io_uring_sqe);
        entries = static_cast<io_uring_sqe*>(
            mmap(nullptr, entries_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQES));
        if (rings == MAP_FAILED || entries == MAP_FAILED) return false;
        char* const base = static_cast<char*>(rings);
        sq_tail = reinterpret_cast<unsigned*>(base + params.sq_off.tail);
        sq_mask = reinterpret_cast<unsigned*>(base + params.sq_off.ring_mask);
        sq_array = reinterpret_cast<unsigned*>(base + params.sq_off.array);
        cq_head = reinterpret_cast<unsigned*>(base + params.cq_off.head);
        cq_tail = reinterpret_cast<unsigned*>(base + params.cq_off.tail);
        return true;
    }

    // Asks for one completion when `watched` has events; gives the ring up
    // when the kernel refuses.
    void poll(int watched) {
        if (polling || refused) return;
        if (fd < 0 && !open_ring()) {
            close_ring();
            refused = true;
            return;
        }
        const unsigned tail = *sq_tail;
        const unsigned index = tail & *sq_mask;
        io_uring_sqe& entry = entries[index];
        std::memset(&entry, 0, sizeof entry);
        entry.opcode = IORING_OP_POLL_ADD;
        entry.fd = watched;
        entry.poll32_events = POLLIN;
        sq_array[index] = index;
        __atomic_store_n(sq_tail, tail + 1, __ATOMIC_RELEASE);
        polling = syscall(__NR_io_uring_enter, fd, 1, 0, 0, nullptr, 0) == 1;
        if (!polling) {
            close_ring();
            refused = true;
        }
    }

    // True while the poll is in flight and nothing completed it; otherwise
    // takes the completion, after which the descriptor is read.
    bool quiet() {
        if (!polling) return false;
        const unsigned done = __atomic_load_n(cq_tail, __ATOMIC_ACQUIRE);
        if (done == *cq_head) return true;
        __atomic_store_n(cq_head, done, __ATOMIC_RELEASE);
        polling = false;
        return false;
    }
};
event_ring ring;

// A forked child shares the parent's inotify descriptor, and would take its
// events: the child watches afresh instead.
void forget_watch_in_child() {
    ring.close_ring();
    seen.stop_watching();
    seen.known = false;
}

std::string env_mark(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : "x" + std::string{value};
}

bool env_still(const char* name, const std::string& mark) {
    const char* value = std::getenv(name);
    if (value == nullptr) return mark.empty();
    return !mark.empty() && std::strcmp(mark.c_str() + 1, value) == 0;
}

bool settings_events_arrived();

// Watches the settings file's folder (for the file's creation, removal or
// replacement) and the file itself (for writes, through a link too), before
// the file is read: every later change leaves an event. The descriptor is
// kept from one lookup to the next (closing one waits for the kernel), and
// events of folders watched before are ignored.
void watch_settings(const std::string& folder) {
    static const bool fork_handled = pthread_atfork(nullptr, nullptr, forget_watch_in_child) == 0;
    seen.folder_watch = seen.file_watch = -1;
    if (!fork_handled) return;
    if (seen.events < 0) seen.events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (seen.events < 0) return;
    settings_events_arrived();  // those are answered by this lookup
    seen.folder_watch = inotify_add_watch(seen.events, folder.c_str(),
                                          IN_ONLYDIR | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                              IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
    if (seen.folder_watch < 0) return;  // no such folder: the file's times will do
    // Missing now, the file's creation shows in its folder.
    seen.file_watch = inotify_add_watch(seen.events, seen.settings_path.c_str(),
                                        IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
}

// Reads the events that arrived since the last call; true when one may
// concern the settings file (other files in ~/.config come and go).
bool settings_events_arrived() {
    alignas(inotify_event) char buffer[4096];
    bool relevant = false;
    for (;;) {
        const ssize_t got = read(seen.events, buffer, sizeof buffer);
        if (got < 0) return relevant || errno != EAGAIN;
        if (got == 0) return true;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const bool about_folder = event->wd == seen.folder_watch && event->len == 0;
            const bool about_file = event->wd == seen.file_watch || (event->wd == seen.folder_watch && event->len > 0 &&
                                                                     std::strcmp(event->name, kSettingsName) == 0);
            if (about_folder || about_file || (event->mask & IN_Q_OVERFLOW) != 0) relevant = true;
        }
    }
}

bool same_file_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A file changed within the file system's timestamp granularity of being
// read may change again without its times moving: trust its times only once
// they are older than that (two seconds covers the coarsest file systems).
bool times_settled(const struct stat& file) {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
    return file.st_mtim.tv_sec + 2 < now.tv_sec;
}

bool posix_desktop_may_have_changed() {
    if (!seen.known || !env_still("HOME", seen.home) || !env_still("XDG_CONFIG_HOME", seen.config_home)) return true;
    if (seen.settings_path.empty()) return false;  // the variables alone decided
    if (seen.folder_watch >= 0) {
        if (ring.quiet()) return false;
        const bool arrived = settings_events_arrived();
        ring.poll(seen.events);
        return arrived;
    }
    struct stat now {};
    const bool exists = stat(seen.settings_path.c_str(), &now) == 0;
    return exists != seen.settings_exist || (exists && !same_file_state(now, seen.settings));
}

// The whole of the settings file in `folder`, read with plain system calls
// once it is watched. Empty when missing; cut at the buffer's size.
std::string read_settings(const std::string& folder) {
    seen.settings_path = folder + "/" + kSettingsName;
    seen.settings_exist = false;
    watch_settings(folder);
    const int fd = open(seen.settings_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    seen.settings_exist = fstat(fd, &seen.settings) == 0;
    if (seen.folder_watch < 0) seen.known = seen.settings_exist && times_settled(seen.settings);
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
    const std::string dirs = read_settings(config);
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
    seen.folder_watch = seen.file_watch = -1;
    seen.known = true;  // until the settings file says otherwise
    seen.home = env_mark("HOME");
    seen.config_home = env_mark("XDG_CONFIG_HOME");
    seen.settings_path.clear();
    const std::string home = env_or_empty("HOME");
    folder = xdg_desktop_dir(home);
    if (folder.empty() && !home.empty()) folder = home + "/Desktop";
    return !folder.empty();
}

// O_APPEND makes each write land whole at the end, whoever else appends.
long posix_append_to_file(const native_path& path, const char* bytes, std::size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    const ssize_t wrote = write(fd, bytes, size);
    close(fd);
    return wrote < 0 ? 0 : static_cast<long>(wrote);
}

// Cuts the file to its lines within the first `limit` bytes: after the last
// line end in the stretch before the limit, or at the limit when it has none.
void cut_at_line_end(int fd, long long limit) {
    char tail[4096];
    const off_t from = static_cast<off_t>(limit) - static_cast<off_t>(sizeof tail);
    const ssize_t got = pread(fd, tail, sizeof tail, from);
    off_t end = static_cast<off_t>(limit);
    for (ssize_t at = got; at > 0; --at) {
        if (tail[at - 1] == '\n') {
            end = from + at;
            break;
        }
    }
    if (ftruncate(fd, end) != 0) return;  // kept whole: better than lost
}

// The file's lock, waited for 20 ms at most: another game may be moving the
// file this moment, which takes it microseconds unless the system is swamped.
bool lock_briefly(int fd) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK) return errno == ENOLCK || errno == EINVAL;  // no locks here: go on unlocked
        const timespec pause{0, 200 * 1000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

// The rename goes by name, so it is made only while the name still holds the
// file that was measured, under that file's lock, which every mover takes.
log_move posix_move_aside_past(const native_path& path, const native_path& aside, long long move_at, long long bound) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return log_move::kept;
    log_move result = log_move::kept;
    struct stat held {};
    if (fstat(fd, &held) == 0 && held.st_size >= move_at && lock_briefly(fd)) {
        struct stat named {};
        if (fstat(fd, &held) == 0 && held.st_size >= move_at && stat(path.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            result = rename(path.c_str(), aside.c_str()) == 0 ? log_move::moved : log_move::failed;
            if (result == log_move::moved && held.st_size > bound) cut_at_line_end(fd, move_at);
        }
    }
    close(fd);  // and with it the lock
    return result;
}

}  // namespace

const ops_t native_ops = {posix_load_path,
                          posix_load_name,
                          posix_find_symbol,
                          posix_free_module,
                          posix_file_exists,
                          posix_desktop_folder,
                          posix_desktop_may_have_changed,
                          posix_append_to_file,
                          posix_move_aside_past};
const ops_t* ops = &native_ops;

}  // namespace platform
