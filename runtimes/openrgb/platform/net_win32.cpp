#include <winsock2.h>
#include <ws2tcpip.h>
// after winsock2.h, which must come first
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/net.h"

namespace orgb::net {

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

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

const char own_address_anchor = 0;

}  // namespace

bool start() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
void stop() { WSACleanup(); }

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

void close_socket(socket_t socket) {
    if (socket != kNoSocket) closesocket(static_cast<SOCKET>(socket));
}

std::string own_folder() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&own_address_anchor), &module))
        return {};
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(module, path, sizeof path / sizeof path[0]);
    if (n == 0 || n >= sizeof path / sizeof path[0]) return {};
    std::wstring file(path, n);
    const auto slash = file.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string{} : narrow(file.substr(0, slash));
}

std::string join(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

std::string environment(const char* name) {
    const std::wstring wide_name = widen(name);
    wchar_t value[32768];
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value, sizeof value / sizeof value[0]);
    if (n == 0 || n >= sizeof value / sizeof value[0]) return {};
    return narrow(std::wstring(value, n));
}

std::string read_file(const std::string& path, size_t limit) {
    std::FILE* file = _wfopen(widen(path).c_str(), L"rb");
    if (file == nullptr) return {};
    std::string out(limit, '\0');
    const size_t used = std::fread(&out[0], 1, limit, file);
    std::fclose(file);
    out.resize(used);
    return out;
}

}  // namespace orgb::net
