// POSIX services: non-blocking sockets waited on with poll, an eventfd for
// the sender's wake-up, a thread that pins this library with its own dlopen
// reference, and files read only when they are regular.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/net.h"

namespace orgb::net {

namespace {

// ppoll to the microsecond, resumed after a signal with the time that is left.
int ppoll_for(pollfd* fds, nfds_t count, int64_t timeout_us) {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::microseconds(timeout_us);
    for (;;) {
        timespec left{};
        if (timeout_us > 0) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(until - clock::now()).count();
            if (us > 0) left = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000 * 1000)};
        }
        const int rc = ppoll(fds, count, timeout_us < 0 ? nullptr : &left, nullptr);
        if (rc >= 0 || errno != EINTR) return rc;
    }
}

bool wait_for(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    return ppoll_for(&p, 1, timeout_ms < 0 ? -1 : int64_t{timeout_ms} * 1000) > 0;
}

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

// A thread's last act, run by the C library once the thread's own code has
// returned: dropping the reference may unmap this library, so the destructor
// is dlclose itself and nothing of ours runs after it.
pthread_key_t module_key;
const bool have_module_key =
    pthread_key_create(&module_key, reinterpret_cast<void (*)(void*)>(reinterpret_cast<void*>(&dlclose))) == 0;

// At unload no thread holds the key's value (each held a reference, and the
// library cannot unload before the last is dropped), so the key can go.
struct module_key_release_t {
    ~module_key_release_t() {
        if (have_module_key) pthread_key_delete(module_key);
    }
} module_key_release;

}  // namespace

struct waker_t {
    int fd = -1;
};

struct thread_t {
    void (*body)(void*) = nullptr;
    void* argument = nullptr;
    void* module = nullptr;  // our dlopen reference, null for the program itself
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    int shares = 2;  // the thread and its joiner; the last frees it
};

namespace {

void drop_share(thread_t* t, std::unique_lock<std::mutex>& guard) {
    const bool last = --t->shares == 0;
    guard.unlock();
    if (last) delete t;
}

void* thread_main(void* opaque) {
    thread_t* t = static_cast<thread_t*>(opaque);
    // Handed at once to the key's destructor (dlclose), which the C library
    // runs when the thread ends, after this function has returned. If that
    // fails the reference is kept: the library then stays loaded for good.
    if (t->module != nullptr && have_module_key) pthread_setspecific(module_key, t->module);
    try {
        t->body(t->argument);
    } catch (...) {
        // Nothing may end the process from here; the thread just ends.
    }
    // After this nothing of the library is read: the joiner may go on to unload it.
    std::unique_lock<std::mutex> guard(t->lock);
    t->done = true;
    t->finished.notify_all();
    drop_share(t, guard);
    return nullptr;
}

// A reference to the library that holds this code; null when that is the
// program itself (never unloaded, nothing to hold) or on failure.
void* own_module_reference(bool& is_program) {
    Dl_info info{};
    void* own = nullptr;  // the loader's entry for the object, compared only
    is_program = false;
    if (dladdr1(&own_address_anchor, &info, &own, RTLD_DL_LINKMAP) == 0 || info.dli_fname == nullptr) return nullptr;
    void* program = dlopen(nullptr, RTLD_NOW);
    void* program_entry = nullptr;
    is_program = program != nullptr && dlinfo(program, RTLD_DI_LINKMAP, &program_entry) == 0 && program_entry == own;
    if (program != nullptr) dlclose(program);
    // By the name the loader knows it by, so that RTLD_NOLOAD finds it whatever the working folder.
    return is_program ? nullptr : dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

bool start() { return true; }
void stop() {}

std::string look_up(const std::string& name) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
    char text[NI_MAXHOST] = {};
    const bool ok = getnameinfo(found->ai_addr, static_cast<socklen_t>(found->ai_addrlen), text, sizeof text, nullptr,
                                0, NI_NUMERICHOST) == 0;
    freeaddrinfo(found);
    return ok ? std::string(text) : std::string();
}

socket_t connect_to(const std::string& host, uint16_t port, int timeout_ms) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr)
        return kNoSocket;
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    bool ok = fd >= 0;
    if (ok && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        int error = 0;
        socklen_t length = sizeof error;
        ok = errno == EINPROGRESS && wait_for(fd, POLLOUT, timeout_ms) &&
             getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    freeaddrinfo(found);
    if (!ok) {
        if (fd >= 0) close(fd);
        return kNoSocket;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool send_all(socket_t socket, const uint8_t* data, size_t size, int timeout_ms) {
    const int fd = static_cast<int>(socket);
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= static_cast<size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd, POLLOUT, timeout_ms)) return false;
        } else {
            return false;
        }
    }
    return true;
}

long receive(socket_t socket, uint8_t* data, size_t size, int timeout_ms) {
    const int fd = static_cast<int>(socket);
    // While a reply is awaited, acknowledge at once: a server that holds its
    // payload back until its header is acknowledged would otherwise wait for
    // our delayed ACK. A look for what came unasked (no wait) needs no call.
    if (timeout_ms > 0) {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
    bool waited = false;
    for (;;) {
        const ssize_t got = recv(fd, data, size, 0);
        if (got > 0) return static_cast<long>(got);
        if (got == 0) return -1;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (waited || timeout_ms <= 0 || !wait_for(fd, POLLIN, timeout_ms)) return 0;
        waited = true;
    }
}

void close_socket(socket_t socket) {
    if (socket != kNoSocket) close(static_cast<int>(socket));
}

waker_t* make_waker() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return nullptr;
    waker_t* waker = new (std::nothrow) waker_t;
    if (waker == nullptr) {
        close(fd);
        return nullptr;
    }
    waker->fd = fd;
    return waker;
}

void free_waker(waker_t* waker) {
    if (waker == nullptr) return;
    close(waker->fd);
    delete waker;
}

void wake(waker_t* waker) {
    const uint64_t one = 1;
    // A full counter (never reached) already means "woken".
    if (waker != nullptr && write(waker->fd, &one, sizeof one) < 0) return;
}

unsigned wait(socket_t socket, bool want_write, waker_t* waker, int timeout_ms) {
    return wait_us(socket, want_write, waker, timeout_ms < 0 ? -1 : int64_t{timeout_ms} * 1000);
}

unsigned wait_us(socket_t socket, bool want_write, waker_t* waker, int64_t timeout_us) {
    const short wanted = want_write ? POLLOUT : POLLIN;
    pollfd fds[2] = {{socket == kNoSocket ? -1 : static_cast<int>(socket), wanted, 0},
                     {waker == nullptr ? -1 : waker->fd, POLLIN, 0}};
    if (ppoll_for(fds, 2, timeout_us) <= 0) return kTimedOut;
    unsigned result = kTimedOut;
    // A failed or closed socket counts as ready: the next send or receive says what happened.
    if (fds[0].revents & (wanted | POLLERR | POLLHUP | POLLNVAL)) result |= want_write ? kWritable : kReadable;
    if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        if (read(waker->fd, &count, sizeof count) == sizeof count || count == 0) result |= kWoken;
    }
    return result;
}

void keep_exact_time() { prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL); }

thread_t* start_thread(void (*body)(void*), void* argument) {
    thread_t* t = new (std::nothrow) thread_t;
    if (t == nullptr) return nullptr;
    t->body = body;
    t->argument = argument;
    bool is_program = false;
    t->module = own_module_reference(is_program);
    pthread_t id;
    pthread_attr_t attributes;
    bool ok = (t->module != nullptr || is_program) && pthread_attr_init(&attributes) == 0;
    if (ok) {
        // Nobody joins it at the system's level: join_thread waits for its body only.
        ok = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
             pthread_create(&id, &attributes, thread_main, t) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!ok) {
        if (t->module != nullptr) dlclose(t->module);
        delete t;
        return nullptr;
    }
    return t;
}

bool join_thread(thread_t* thread, int timeout_ms) {
    if (thread == nullptr) return true;
    std::unique_lock<std::mutex> guard(thread->lock);
    const bool done =
        thread->finished.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return thread->done; });
    drop_share(thread, guard);
    return done;
}

void give_way() { sched_yield(); }

uint64_t thread_tag() { return static_cast<uint64_t>(pthread_self()); }

void on_fork(void (*prepare)(), void (*parent)(), void (*child)()) { pthread_atfork(prepare, parent, child); }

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

}  // namespace orgb::net
