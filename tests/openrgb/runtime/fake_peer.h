// A fake OpenRGB server for peers that no real server would be on demand: a
// loopback listener that runs a script for each connection it accepts, and
// the helpers such scripts use to read requests and write replies.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace lfxb_test {

using bytes = std::vector<uint8_t>;

// One whole packet: magic, device, id, size, payload.
bytes packet(uint32_t device, uint32_t id, const bytes& payload, const char* magic = "ORGB");
bytes u32(uint32_t v);

// One accepted connection, seen from the fake server.
struct peer_conn {
    int fd;
    bool send(const bytes& b);
    // The next request (header id and payload); false on EOF or after timeout_ms.
    bool next(uint32_t& id, bytes& payload, int timeout_ms = 1000);
    bool read(uint8_t* out, size_t n, int timeout_ms);
    // Reads requests until one with this id.
    bool until(uint32_t wanted, bytes* payload = nullptr);
};

// A loopback listener that runs `script` for each connection, in turn. It
// listens on `address` (any 127.x.y.z); a `receive_buffer` other than 0 sets
// the accepted connections' receive buffer, for peers that read slowly.
class fake_server {
   public:
    explicit fake_server(std::function<void(peer_conn&, int)> script, const char* address = "127.0.0.1",
                         int receive_buffer = 0);
    ~fake_server();
    uint16_t port() const { return port_; }
    int connections() const { return connections_; }

   private:
    std::function<void(peer_conn&, int)> script_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace lfxb_test
