/*
 * Builds and parses OpenRGB packets over plain sockets, and runs a listener thread that hands each
 * accepted connection to a script. The connections are served one at a time on that thread, and
 * the descriptor is closed as soon as the script returns, so a script must not keep it. The
 * destructor raises stop_ and joins, so it waits until a running script ends by itself.
 */
#include "fake_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lfxb_test {

bytes packet(uint32_t device, uint32_t id, const bytes& payload, const char* magic) {
    bytes out(magic, magic + 4);
    // Integers go out low byte first: a size of 258 becomes 02 01 00 00.
    for (uint32_t v : {device, id, static_cast<uint32_t>(payload.size())})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

bool peer_conn::send(const bytes& b) { return ::send(fd, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size()); }

bool peer_conn::next(uint32_t& id, bytes& payload, int timeout_ms) {
    uint8_t header[16];
    if (!read(header, 16, timeout_ms)) return false;
    id = header[8] | header[9] << 8 | header[10] << 16 | uint32_t(header[11]) << 24;
    const uint32_t size = header[12] | header[13] << 8 | header[14] << 16 | uint32_t(header[15]) << 24;
    payload.resize(size);
    return read(payload.data(), size, timeout_ms);
}

bool peer_conn::read(uint8_t* out, size_t n, int timeout_ms) {
    while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        const ssize_t got = recv(fd, out, n, 0);
        if (got <= 0) return false;
        out += got;
        n -= size_t(got);
    }
    return true;
}

bool peer_conn::until(uint32_t wanted, bytes* payload) {
    uint32_t id = 0;
    bytes p;
    while (next(id, p))
        if (id == wanted) {
            if (payload) *payload = p;
            return true;
        }
    return false;
}

fake_server::fake_server(std::function<void(peer_conn&, int)> script, const char* address, int receive_buffer)
    : script_(std::move(script)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t length = sizeof a;
    // Set on the listener, so that the window offered at the handshake is small too.
    if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    // The address keeps port 0, so bind picks a free port and getsockname reads it back. On
    // failure port_ stays 0 and no thread starts.
    if (inet_pton(AF_INET, address, &a.sin_addr) != 1 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms limit bounds how long the destructor waits for an idle listener.
            if (poll(&p, 1, 20) <= 0) continue;
            peer_conn c{accept(fd_, nullptr, nullptr)};
            if (c.fd < 0) continue;
            script_(c, ++connections_);
            close(c.fd);
        }
    });
}

fake_server::~fake_server() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
}

}  // namespace lfxb_test
