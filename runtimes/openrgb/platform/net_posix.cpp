// The network on POSIX: non-blocking sockets waited on with poll, and an
// eventfd for the sender's wake-up.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>

#include "platform/system.h"

namespace orgb::net {

namespace {

// ppoll to the microsecond, resumed after a signal with the time that is left.
int ppoll_for(pollfd* fds, nfds_t count, int64_t timeout_us) {
    using clock = std::chrono::steady_clock;
    // The end is fixed once, before the loop, so repeated signals cannot stretch the wait.
    const auto until = clock::now() + std::chrono::microseconds(timeout_us);
    for (;;) {
        timespec left{};
        if (timeout_us > 0) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(until - clock::now()).count();
            // Splits the rest into seconds and nanoseconds: 1500250 us becomes 1 s and 500250000
            // ns. Once the time is up, `left` stays zero and ppoll looks one last time without
            // waiting.
            if (us > 0) left = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000 * 1000)};
        }
        const int rc = ppoll(fds, count, timeout_us < 0 ? nullptr : &left, nullptr);
        if (rc >= 0 || errno != EINTR) return rc;
    }
}

// True also when poll reports an error or hang-up, which it does unasked, so callers must still
// check the socket. The product is 64-bit because 3000000 ms in microseconds would overflow an
// int.
bool wait_for(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    return ppoll_for(&p, 1, timeout_ms < 0 ? -1 : int64_t{timeout_ms} * 1000) > 0;
}

}  // namespace

// Holds an eventfd whose counter wake() raises and wait_us() reads back to zero.
struct waker_t {
    int fd = -1;
};

bool start() { return true; }
void stop() {}

// Gives the first address found as numeric text, the only form connect_to accepts, or an empty
// string on failure. The resolver sets how long this takes; there is no timeout here.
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
    // Numeric only: a host name fails at once instead of starting a lookup that `timeout_ms` could
    // not bound.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr)
        return kNoSocket;
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    bool ok = fd >= 0;
    if (ok && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        int error = 0;
        socklen_t length = sizeof error;
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        // errno is tested first, before another call can change it.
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
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the whole process.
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
        // Set on each waiting call because Linux does not keep this option on permanently.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
    bool waited = false;
    for (;;) {
        const ssize_t got = recv(fd, data, size, 0);
        if (got > 0) return static_cast<long>(got);
        // Zero bytes means the peer closed its side. `size` must not be 0, or an empty read would
        // look the same.
        if (got == 0) return -1;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        // At most one wait per call: if poll woke us but there is still nothing to read, the
        // answer is 0 rather than a second full timeout.
        if (waited || timeout_ms <= 0 || !wait_for(fd, POLLIN, timeout_ms)) return 0;
        waited = true;
    }
}

void close_socket(socket_t socket) {
    if (socket != kNoSocket) close(static_cast<int>(socket));
}

waker_t* make_waker() {
    // Non-blocking, so reading a counter that is already zero cannot hang the waiting thread.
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

// No other thread may still be in wait() or wake() with this waker: its descriptor and memory both
// go here.
void free_waker(waker_t* waker) {
    if (waker == nullptr) return;
    close(waker->fd);
    delete waker;
}

void wake(waker_t* waker) {
    // An eventfd takes an 8-byte integer and adds it to its counter.
    const uint64_t one = 1;
    // A full counter (never reached) already means "woken".
    if (waker != nullptr && write(waker->fd, &one, sizeof one) < 0) return;
}

unsigned wait(socket_t socket, bool want_write, waker_t* waker, int timeout_ms) {
    return wait_us(socket, want_write, waker, timeout_ms < 0 ? -1 : int64_t{timeout_ms} * 1000);
}

unsigned wait_us(socket_t socket, bool want_write, waker_t* waker, int64_t timeout_us) {
    const short wanted = want_write ? POLLOUT : POLLIN;
    // poll skips a negative descriptor, so the socket, the waker or both may be absent; with
    // neither, this is a plain timed sleep.
    pollfd fds[2] = {{socket == kNoSocket ? -1 : static_cast<int>(socket), wanted, 0},
                     {waker == nullptr ? -1 : waker->fd, POLLIN, 0}};
    if (ppoll_for(fds, 2, timeout_us) <= 0) return kTimedOut;
    unsigned result = kTimedOut;
    // A failed or closed socket counts as ready: the next send or receive says what happened.
    if (fds[0].revents & (wanted | POLLERR | POLLHUP | POLLNVAL)) result |= want_write ? kWritable : kReadable;
    if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        // The read resets the counter, so three wakes before a wait give one kWoken.
        if (read(waker->fd, &count, sizeof count) == sizeof count || count == 0) result |= kWoken;
    }
    return result;
}

// Timer slack is in nanoseconds, so waits may end about 1 us late. It applies to the calling
// thread, so the thread that waits must call this itself.
void keep_exact_time() { prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL); }

}  // namespace orgb::net
