/*
 * Gives the benchmarks library loading, loopback sockets and thread CPU time through the Windows
 * API and Winsock. A socket from connect_loopback is carried as an integer and cast back to SOCKET
 * by the transfer loops and close_socket. The one state kept between calls is whether Winsock
 * started, which connect_loopback settles on its first use.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// after winsock2.h, which must come first
#include <windows.h>

#include "bench_host.h"

namespace bench {

void* load_library(const std::string& path) {
    // The altered search path makes the loader look for the library's own dependencies in its
    // folder, not in the executable's.
    return reinterpret_cast<void*>(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void* find_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

socket_t connect_loopback(uint16_t port) {
    // A static initialiser runs once, even with several threads calling, and its result stays:
    // after a failed start every later call returns kNoSocket.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return kNoSocket;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return kNoSocket;
    }
    return static_cast<socket_t>(s);
}

bool send_all(socket_t s, const void* bytes, std::size_t size) {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const int sent = send(static_cast<SOCKET>(s), at, static_cast<int>(size), 0);
        if (sent <= 0) return false;
        at += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool receive_all(socket_t s, void* bytes, std::size_t size) {
    char* at = static_cast<char*>(bytes);
    while (size > 0) {
        const int got = recv(static_cast<SOCKET>(s), at, static_cast<int>(size), 0);
        if (got <= 0) return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void close_socket(socket_t s) { closesocket(static_cast<SOCKET>(s)); }

double thread_cpu_seconds() {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
    const auto seconds = [](const FILETIME& t) {
        // FILETIME counts 100 ns units in two 32-bit halves: high 0 and low 5,000,000 give 0.5 s.
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

}  // namespace bench
