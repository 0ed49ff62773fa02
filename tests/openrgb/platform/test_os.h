// What the platform tests need from the system beyond the runtime's own
// layer: loading a library as a game does, the working folder, the
// environment, FIFOs, and the listening side of loopback TCP. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system.h"

namespace lfxb_test {

// A library loaded by the path as given (a relative one from the working
// folder), as a game loads it; null on failure.
void* load(const std::string& path);
void* symbol(void* module, const char* name);
void unload(void* module);
// Whether the library loaded from `path` is still in the process.
bool loaded(const std::string& path);

bool change_dir(const std::string& path);
std::string current_dir();
// False where the system cannot make one (Windows outside Wine).
bool make_fifo(const std::string& path);

// Runs `body(argument)` on a thread of its own with a stack of `bytes` and
// waits for it; false when no such thread could be made.
bool run_on_stack(size_t bytes, void (*body)(void*), void* argument);

// A loopback listener on a free port, and a connection accepted on it within
// `timeout_ms` (non-blocking, as the runtime's own sockets are).
bool listen_loopback(orgb::net::socket_t& listener, uint16_t& port);
orgb::net::socket_t accept_within(orgb::net::socket_t listener, int timeout_ms);
// Two connected loopback sockets, both non-blocking.
bool socket_pair(orgb::net::socket_t& a, orgb::net::socket_t& b);

}  // namespace lfxb_test
