// The network on Windows: non-blocking Winsock sockets, and an event per
// waker that the socket's readiness is also routed to.
#include <winsock2.h>
#include <ws2tcpip.h>
// after winsock2.h, which must come first
#include <windows.h>

#include <atomic>
#include <climits>
#include <new>
#include <string>

#include "platform/system.h"
#include "platform/utf16_win32.h"

namespace orgb::net {

using win32::narrow;
using win32::widen;

namespace {

bool wait_for(SOCKET s, bool for_write, int timeout_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    const int rc = select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, &failed, &tv);
    return rc > 0 && FD_ISSET(s, &set);
}

// A socket that is ready now, by a select that does not wait; a failed one counts.
bool ready_now(SOCKET s, bool for_write) {
    fd_set set, failed;
    FD_ZERO(&set);
    FD_SET(s, &set);
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    timeval none{0, 0};
    return select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, &failed, &none) != 0;
}

// Space freed after a full send buffer is announced only after a send that
// failed for want of it, which the caller may not have made: a waiting write
// looks again this often.
constexpr DWORD kWriteRecheckMs = 50;

}  // namespace

bool start() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
void stop() { WSACleanup(); }

// The wide forms, so that a name beyond ASCII is looked up as written.
std::string look_up(const std::string& name) {
    ADDRINFOW hints{};
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    if (GetAddrInfoW(widen(name).c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
    wchar_t text[NI_MAXHOST] = {};
    const bool ok = GetNameInfoW(found->ai_addr, static_cast<socklen_t>(found->ai_addrlen), text, NI_MAXHOST, nullptr,
                                 0, NI_NUMERICHOST) == 0;
    FreeAddrInfoW(found);
    return ok ? narrow(text) : std::string();
}

socket_t connect_to(const std::string& host, uint16_t port, int timeout_ms) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr)
        return kNoSocket;
    SOCKET s = socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
    bool ok = s != INVALID_SOCKET;
    u_long non_blocking = 1;
    if (ok) ok = ioctlsocket(s, FIONBIO, &non_blocking) == 0;
    if (ok && connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
        int error = 0;
        int length = sizeof error;
        ok = WSAGetLastError() == WSAEWOULDBLOCK && wait_for(s, true, timeout_ms) &&
             getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0;
    }
    freeaddrinfo(found);
    if (!ok) {
        if (s != INVALID_SOCKET) closesocket(s);
        return kNoSocket;
    }
    const BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return static_cast<socket_t>(s);
}

bool send_all(socket_t socket, const uint8_t* data, size_t size, int timeout_ms) {
    const SOCKET s = static_cast<SOCKET>(socket);
    while (size > 0) {
        const int chunk = size > 0x10000000 ? 0x10000000 : static_cast<int>(size);
        const int sent = send(s, reinterpret_cast<const char*>(data), chunk, 0);
        if (sent > 0) {
            data += sent;
            size -= static_cast<size_t>(sent);
        } else if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
            if (!wait_for(s, true, timeout_ms)) return false;
        } else {
            return false;
        }
    }
    return true;
}

long receive(socket_t socket, uint8_t* data, size_t size, int timeout_ms) {
    const SOCKET s = static_cast<SOCKET>(socket);
    const int chunk = size > 0x10000000 ? 0x10000000 : static_cast<int>(size);
    bool waited = false;
    for (;;) {
        const int got = recv(s, reinterpret_cast<char*>(data), chunk, 0);
        if (got > 0) return got;
        if (got == 0) return -1;
        if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
        if (waited || timeout_ms <= 0 || !wait_for(s, false, timeout_ms)) return 0;
        waited = true;
    }
}

// Bumped by every close and every new route: a waker's route is still in
// place only while this has not moved (a closed socket's handle may come
// back as another socket's, and another waker may have taken the socket).
std::atomic<unsigned long> route_generation{0};

void close_socket(socket_t socket) {
    if (socket == kNoSocket) return;
    closesocket(static_cast<SOCKET>(socket));
    ++route_generation;
}

// Two auto-reset events: `woken` set by wake, `network` by the readiness of
// the socket routed there by WSAEventSelect. Each system call is a round
// trip to the server under Wine, so the route is kept from wait to wait and
// the socket is only looked at (a select) when the event says so, or when
// it was last reported ready (its event was used up then, and a receive
// that leaves bytes behind need not announce them again).
struct waker_t {
    HANDLE woken = nullptr;
    HANDLE network = nullptr;
    SOCKET routed = INVALID_SOCKET;
    long routed_events = 0;
    unsigned long routed_generation = 0;
    bool reported_ready = false;
};

waker_t* make_waker() {
    waker_t* waker = new (std::nothrow) waker_t;
    if (waker == nullptr) return nullptr;
    waker->woken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    waker->network = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (waker->woken == nullptr || waker->network == nullptr) {
        free_waker(waker);
        return nullptr;
    }
    return waker;
}

void free_waker(waker_t* waker) {
    if (waker == nullptr) return;
    if (waker->woken != nullptr) CloseHandle(waker->woken);
    if (waker->network != nullptr) CloseHandle(waker->network);
    delete waker;
}

void wake(waker_t* waker) {
    if (waker != nullptr) SetEvent(waker->woken);
}

namespace {

// Routes the socket's readiness to the waker's network event unless it is
// routed there already. A new route's socket is looked at once: what came
// before the route may not be announced.
bool route(waker_t* waker, SOCKET s, long events) {
    if (waker->routed == s && waker->routed_events == events && waker->routed_generation == route_generation)
        return true;
    waker->reported_ready = true;  // look once at the new route's socket
    if (WSAEventSelect(s, waker->network, events) != 0) {
        waker->routed = INVALID_SOCKET;
        return false;
    }
    waker->routed = s;
    waker->routed_events = events;
    waker->routed_generation = ++route_generation;
    return true;
}

}  // namespace

void keep_exact_time() {}

unsigned wait_us(socket_t socket, bool want_write, waker_t* waker, int64_t timeout_us) {
    const int64_t ms = timeout_us < 0 ? -1 : (timeout_us + 999) / 1000;
    return wait(socket, want_write, waker, static_cast<int>(ms < INT_MAX ? ms : INT_MAX));
}

unsigned wait(socket_t socket, bool want_write, waker_t* waker, int timeout_ms) {
    const SOCKET s = static_cast<SOCKET>(socket);
    const bool has_socket = socket != kNoSocket;
    const unsigned ready = want_write ? kWritable : kReadable;
    HANDLE events[2];
    DWORD count = 0;
    if (waker != nullptr) events[count++] = waker->woken;
    const bool routed =
        has_socket && waker != nullptr && route(waker, s, want_write ? FD_WRITE | FD_CLOSE : FD_READ | FD_CLOSE);
    if (routed) events[count++] = waker->network;
    // Without a route, or for a write, the socket is looked at now and then.
    const bool poll_socket = has_socket && (!routed || want_write);
    bool look = poll_socket || (routed && waker->reported_ready);
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        const bool is_ready = look && ready_now(s, want_write);
        if (routed) waker->reported_ready = is_ready;
        if (is_ready) return ready;
        DWORD slice = INFINITE;
        if (timeout_ms >= 0) {
            const ULONGLONG now = GetTickCount64();
            slice = now >= until ? 0 : static_cast<DWORD>(until - now);
        }
        if (poll_socket && slice > kWriteRecheckMs) slice = kWriteRecheckMs;
        const DWORD rc = count == 0 ? (Sleep(slice == INFINITE ? kWriteRecheckMs : slice), WAIT_TIMEOUT)
                                    : WaitForMultipleObjects(count, events, FALSE, slice);
        if (waker != nullptr && rc == WAIT_OBJECT_0) return kWoken;
        if (rc == WAIT_FAILED) return kTimedOut;
        if (rc == WAIT_TIMEOUT && timeout_ms >= 0 && GetTickCount64() >= until)
            return poll_socket && ready_now(s, want_write) ? ready : kTimedOut;
        // The network event only says "look": what it announced may be gone.
        look = rc != WAIT_TIMEOUT || poll_socket;
    }
}

}  // namespace orgb::net
