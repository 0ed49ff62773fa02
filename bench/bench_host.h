// What the OpenRGB benchmarks need from the system, per platform: loading
// the bridge by path, a loopback TCP connection, and thread CPU time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// Null on failure.
void* load_library(const std::string& path);
void* find_symbol(void* library, const char* name);

using socket_t = std::intptr_t;
constexpr socket_t kNoSocket = -1;
// Connects to 127.0.0.1:port with Nagle's algorithm off; kNoSocket on failure.
socket_t connect_loopback(uint16_t port);
bool send_all(socket_t s, const void* bytes, std::size_t size);
bool receive_all(socket_t s, void* bytes, std::size_t size);
void close_socket(socket_t s);

// CPU time (user and system) of the calling thread, in seconds.
double thread_cpu_seconds();

}  // namespace bench
