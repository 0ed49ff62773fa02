// Under Wine the test cannot start a Linux program: with_servers.sh starts
// the native servers around the test and names their ports here.
#include <windows.h>

#include <cstdlib>

#include "runtime_host.h"

namespace lfxb_test {

namespace {

// Answers every question about the servers from environment variables, since this process neither
// starts nor stops them. An unset variable becomes an empty string, then port 0 or an empty
// personality list, and controlled() returns false along with the kill and restart calls.
std::string env(const char* name) {
    char value[256];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    // On success the result is the length without the terminator; when the buffer is too small it
    // is the size needed, terminator included. So 255 characters fit, while 256 give 257 and are
    // treated as unset.
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string{};
}

// atoi gives 0 for an empty string, so a missing variable reads as port 0.
uint16_t port_of(const char* name) { return static_cast<uint16_t>(std::atoi(env(name).c_str())); }

}  // namespace

struct servers::impl {};

servers::servers() : impl_(nullptr) {}
servers::~servers() {}

std::vector<std::string> servers::personalities() {
    const std::string one = env("LFX_TEST_PERSONALITY");
    return one.empty() ? std::vector<std::string>{} : std::vector<std::string>{one};
}

uint16_t servers::live(const std::string&, const std::vector<std::string>&) { return port_of("LFX_TEST_LIVE_PORT"); }
uint16_t servers::variant(const std::string&) { return port_of("LFX_TEST_VARIANT_PORT"); }
uint16_t servers::silent() { return port_of("LFX_TEST_SILENT_PORT"); }
uint16_t servers::dead() { return port_of("LFX_TEST_DEAD_PORT"); }
bool servers::controlled() const { return false; }
bool servers::kill_live() { return false; }
bool servers::restart_live() { return false; }

}  // namespace lfxb_test
