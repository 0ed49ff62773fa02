#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/net.h"

namespace orgb::net {

namespace {

bool wait_for(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    int rc;
    do rc = poll(&p, 1, timeout_ms);
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

const char own_address_anchor = 0;

}  // namespace

bool start() { return true; }
void stop() {}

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
    // Acknowledge at once: a server that holds its payload back until its
    // header is acknowledged would otherwise wait for our delayed ACK.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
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

std::string own_folder() {
    Dl_info info{};
    if (dladdr(&own_address_anchor, &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string file = info.dli_fname;
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string{} : file.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string{value};
}

std::string read_file(const std::string& path, size_t limit) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string out(limit, '\0');
    size_t used = 0;
    while (used < limit) {
        const ssize_t got = read(fd, &out[used], limit - used);
        if (got <= 0) break;
        used += static_cast<size_t>(got);
    }
    close(fd);
    out.resize(used);
    return out;
}

}  // namespace orgb::net
