/*
 * Sends and receives length-prefixed packets over a loopback TCP socket, and takes a
 * controller-data payload apart field by field. Outgoing data runs from packet_bytes through
 * send_raw; incoming data runs from read_exact through receive, which splits header from payload,
 * and request sits on top of both. The methods share one descriptor, fd_, which is -1 when the
 * connection failed. decode_controller_block needs no socket: it walks the payload with a Cursor
 * whose ok flag, once false, stays false, so errors are judged once at the end.
 */
#include "sdk_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace lfxb_test {

Bytes le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// Builds the 16-byte header (magic, device, id, payload size) and appends the payload. The size
// field leaves the header out: a 3-byte payload gives a size of 3 and a packet of 19 bytes.
Bytes packet_bytes(uint32_t device, uint32_t id, const Bytes& payload) {
    Bytes out = {'O', 'R', 'G', 'B'};
    for (uint32_t field : {device, id, static_cast<uint32_t>(payload.size())}) {
        const Bytes b = le32(field);
        out.insert(out.end(), b.begin(), b.end());
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

SdkSocket::SdkSocket(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves fd_ at -1, which is what connected() and the other methods test; the
    // constructor reports nothing else.
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
    }
    const int on = 1;
    // Without this, Nagle's algorithm could hold back a small packet while earlier data is
    // unacknowledged.
    if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

SdkSocket::~SdkSocket() {
    if (fd_ >= 0) close(fd_);
}

// Loops because send may take only part of the buffer. Empty input succeeds as long as the socket
// is connected.
bool SdkSocket::send_raw(const Bytes& bytes) {
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the test process.
        const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += static_cast<size_t>(sent);
    }
    return fd_ >= 0;
}

// The deadline is fixed once for all n bytes, so data trickling in does not extend the wait. On
// failure, bytes already read are gone from the stream and the next read would start mid-packet.
bool SdkSocket::read_exact(uint8_t* out, size_t n, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (n > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p = {fd_, POLLIN, 0};
        if (left.count() < 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        const ssize_t got = recv(fd_, out, n, 0);
        if (got <= 0) return false;
        out += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Header and payload each get the full timeout_ms, so a call can take up to about twice that.
bool SdkSocket::receive(Packet& p, int timeout_ms) {
    if (fd_ < 0) return false;
    p.raw.assign(16, 0);
    if (!read_exact(p.raw.data(), 16, timeout_ms)) return false;
    const auto field = [&](size_t at) {
        // The top byte is cast before its shift because a uint8_t promotes to signed int, where a
        // value of 0x80 or more would reach the sign bit. Bytes 34 12 00 00 (hex) give 0x1234.
        return static_cast<uint32_t>(p.raw[at]) | p.raw[at + 1] << 8 | p.raw[at + 2] << 16 |
               static_cast<uint32_t>(p.raw[at + 3]) << 24;
    };
    p.device = field(4);
    p.id = field(8);
    const uint32_t size = field(12);
    p.raw.resize(16 + static_cast<size_t>(size));
    if (size > 0 && !read_exact(p.raw.data() + 16, size, timeout_ms)) return false;
    p.payload.assign(p.raw.begin() + 16, p.raw.end());
    return true;
}

bool SdkSocket::request(uint32_t device, uint32_t id, const Bytes& payload, Packet& reply, int timeout_ms) {
    if (!send(device, id, payload)) return false;
    while (receive(reply, timeout_ms)) {
        // The reply is not matched against the requested id: the first packet with an id other
        // than 100 is taken. Each skipped update starts a new timeout.
        if (reply.id != 100) return true;
        ++updates;
    }
    return false;
}

bool SdkSocket::closed_by_peer(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    uint8_t sink[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p = {fd_, POLLIN, 0};
        // Waits in slices of 50 ms so that the deadline is checked again even when nothing
        // arrives.
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t got = recv(fd_, sink, sizeof sink, 0);
        // A reset connection counts as closed too, not just an orderly end of stream.
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
    return false;
}

namespace {

// Reads little-endian fields in sequence and holds the payload by reference, so the payload must
// outlive it. A read past the end clears ok and yields zero or an empty string.
struct Cursor {
    const Bytes& b;
    size_t at = 0;
    bool ok = true;
    uint32_t u(size_t width) {
        uint32_t v = 0;
        if (at + width > b.size()) {
            ok = false;
            at = b.size();
            return 0;
        }
        for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
        at += width;
        return v;
    }
    uint32_t u16() { return u(2); }
    uint32_t u32() { return u(4); }
    // The length prefix counts the terminating NUL, so "abc" is stored with length 4 and an empty
    // string with length 1. A length of 0 or a missing NUL is an error.
    std::string str() {
        const size_t length = u16();
        if (length == 0 || at + length > b.size() || b[at + length - 1] != 0) {
            ok = false;
            return {};
        }
        std::string s(b.begin() + static_cast<std::ptrdiff_t>(at),
                      b.begin() + static_cast<std::ptrdiff_t>(at + length - 1));
        at += length;
        return s;
    }
    void skip(size_t n) {
        if (at + n > b.size()) ok = false;
        at = at + n > b.size() ? b.size() : at + n;
    }
};

}  // namespace

DecodedDevice decode_controller_block(const Bytes& payload, uint32_t version) {
    DecodedDevice d;
    Cursor c{payload};
    const uint32_t size = c.u32();
    d.type = static_cast<int32_t>(c.u32());
    d.name = c.str();
    for (int i = version >= 1 ? 5 : 4; i > 0; --i) c.str();  // vendor, description, version, serial, location
    const uint32_t modes = c.u16();
    d.active_mode = static_cast<int32_t>(c.u32());
    // Testing c.ok ends the loop at the first bad field, so a corrupt count cannot keep adding
    // empty entries.
    for (uint32_t m = 0; m < modes && c.ok; ++m) {
        d.mode_names.push_back(c.str());
        c.skip(version >= 3 ? 44 : 32);  // value, flags, ranges, speed, brightness, direction
        d.mode_color_modes.push_back(c.u32());
        c.skip(4 * static_cast<size_t>(c.u16()));
    }
    const uint32_t zones = c.u16();
    for (uint32_t z = 0; z < zones && c.ok; ++z) {
        DecodedZone zone;
        zone.name = c.str();
        zone.type = static_cast<int32_t>(c.u32());
        zone.leds_min = c.u32();
        zone.leds_max = c.u32();
        zone.leds_count = c.u32();
        const uint32_t matrix = c.u16();
        if (matrix > 0) {
            zone.rows = c.u32();
            zone.columns = c.u32();
            // The matrix length covers the two dimensions as well as the cells: 2 rows by 3
            // columns need 8 + 24 = 32, leaving 24 bytes to skip.
            if (matrix != 8 + 4 * zone.rows * zone.columns) c.ok = false;
            c.skip(matrix - 8);
        }
        if (version >= 4) {
            for (uint32_t s = c.u16(); s > 0 && c.ok; --s) {
                const std::string name = c.str();
                // Separate declarators are evaluated left to right, which keeps these reads in
                // wire order; as arguments of one call their order would be unspecified.
                const uint32_t type = c.u32(), start = c.u32(), count = c.u32();
                zone.segments.push_back(name + " type " + std::to_string(type) + " start " + std::to_string(start) +
                                        " count " + std::to_string(count));
            }
        }
        if (version >= 5) zone.flags = c.u32();
        d.zones.push_back(zone);
    }
    for (uint32_t n = c.u16(); n > 0 && c.ok; --n) {
        d.led_names.push_back(c.str());
        // Taken after the name and before the value is read, so it points at the value's first
        // byte.
        d.led_value_offsets.push_back(c.at);
        c.u32();
    }
    for (uint32_t n = c.u16(); n > 0 && c.ok; --n) d.colors.push_back(c.u32());
    if (version >= 5) {
        d.alt_names = c.u16();
        for (size_t n = d.alt_names; n > 0 && c.ok; --n) c.str();
        d.controller_flags = c.u32();
    }
    // Leftover bytes are an error as well as missing ones, and the leading size must count the
    // whole block, itself included. On failure the fields decoded so far are still returned.
    d.ok = c.ok && c.at == payload.size() && size == payload.size();
    return d;
}

}  // namespace lfxb_test
