// Interim: the waker until the platform layer's own lands (then removed).
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/net.h"

namespace orgb::net {

// An eventfd that lets another thread end a poll: wake adds to its counter, which makes it
// readable, and wait polls it beside the socket and drains it.
struct waker_t {
    int fd;
};

waker_t* make_waker() {
    // Non-blocking, so neither the write in wake nor the read in wait can stall its thread.
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd < 0 ? nullptr : new waker_t{fd};
}

void free_waker(waker_t* w) {
    if (w == nullptr) return;
    close(w->fd);
    delete w;
}

void wake(waker_t* w) {
    const uint64_t one = 1;
    if (w != nullptr) (void)!write(w->fd, &one, sizeof one);
}

unsigned wait(socket_t socket, bool want_write, waker_t* w, int timeout_ms) {
    // poll ignores a negative descriptor and leaves its revents 0, so kNoSocket or a null waker
    // drops out, and w is not dereferenced below when null.
    pollfd p[2] = {{static_cast<int>(socket), static_cast<short>(want_write ? POLLOUT : POLLIN), 0},
                   {w != nullptr ? w->fd : -1, POLLIN, 0}};
    int rc;
    do rc = poll(p, 2, timeout_ms);
    while (rc < 0 && errno == EINTR);
    unsigned out = kTimedOut;
    if (rc <= 0) return out;
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) out |= want_write ? 0u : unsigned{kReadable};
    if (p[0].revents & POLLOUT) out |= kWritable;
    if (p[1].revents & POLLIN) {
        // One read resets the counter: three earlier wakes read as 3 and give a single kWoken.
        // Left unread, it would end every later wait at once.
        uint64_t count;
        (void)!read(w->fd, &count, sizeof count);
        out |= kWoken;
    }
    return out;
}

}  // namespace orgb::net
