// The few system services the OpenRGB runtime needs: TCP sockets whose every
// wait is bounded, the runtime's own folder, the environment and small files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orgb::net {

using socket_t = std::intptr_t;
constexpr socket_t kNoSocket = -1;

// Socket library start and stop (balanced; only Windows does anything).
bool start();
void stop();

// Connects to a numeric IPv4 or IPv6 address within `timeout_ms`; kNoSocket
// on failure. The socket has Nagle's delay off (our writes are small and get
// no reply that would carry an acknowledgement).
socket_t connect_to(const std::string& host, uint16_t port, int timeout_ms);
// Sends every byte within `timeout_ms`; false on error or timeout.
bool send_all(socket_t socket, const uint8_t* data, size_t size, int timeout_ms);
// Waits up to `timeout_ms` (0: not at all) for bytes: their number, 0 when
// none came in time, -1 when the peer closed or the connection failed.
long receive(socket_t socket, uint8_t* data, size_t size, int timeout_ms);
void close_socket(socket_t socket);

// Folder of this runtime library, with no trailing separator; empty if unknown.
std::string own_folder();
// Joins a folder and a file name with the platform's separator.
std::string join(const std::string& folder, const std::string& name);
// An environment variable's value (UTF-8), empty when unset.
std::string environment(const char* name);
// Up to `limit` bytes of a file (UTF-8 path); empty when it cannot be read.
std::string read_file(const std::string& path, size_t limit);

}  // namespace orgb::net
