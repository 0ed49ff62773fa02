// Runs openrgb-test-server (tools/openrgb-test-server) as a child process for a test.
//
//   lfxb_test::OpenRgbTestServer server;
//   const uint16_t port = server.start("1.0rc3");   // 0 on failure, see error()
//   ... connect to 127.0.0.1:port ...
//   server.kill();                                  // SIGKILL: the server vanishes
//   server.start("1.0rc3", {}, port);               // back on the same port at once
//   EXPECT_EQ(server.stop(), 0);                    // SIGTERM; 0 = clean exit
//
// Personalities: "0.9" (protocol 4), "1.0rc3" (protocol 5), and "protocol0"
// (silent on packet 40, blocks in the protocol 0 layout). Extra
// arguments go to the server unchanged: "--devices", FILE; "--silent";
// "--reply-delay-ms", "N"; "--nagle"; "--startup-ms", "N";
// "--random-led-values" (see tools/openrgb-test-server/README.md). The destructor
// stops a running server.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lfxb_test {

class OpenRgbTestServer {
   public:
    OpenRgbTestServer() = default;
    ~OpenRgbTestServer();
    OpenRgbTestServer(const OpenRgbTestServer&) = delete;
    OpenRgbTestServer& operator=(const OpenRgbTestServer&) = delete;

    // Starts the server (stopping a running one first) and waits until it
    // listens. port 0 lets the server pick a free loopback port. Returns the
    // port it listens on, or 0 with the reason in error().
    uint16_t start(const std::string& personality, const std::vector<std::string>& extra_args = {}, uint16_t port = 0);
    // SIGTERM, then waits. Returns the exit status (128 + signal if one
    // killed it), or -1 when no server was running.
    int stop();
    // SIGKILL, then waits; the same return value as stop().
    int kill();

    bool running() const { return pid_ > 0; }
    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& error() const { return error_; }

    // The built server: build/<preset>/bin/openrgb-test-server.
    static std::string path();

   private:
    int end(int signal_number);

    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string error_;
};

}  // namespace lfxb_test
