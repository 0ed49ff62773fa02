// A raw SDK client for tests: packets over a real loopback socket, and a
// decoder of the controller-data block written apart from the server's
// encoder, so that the two check each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lfxb_test {

using Bytes = std::vector<uint8_t>;

struct Packet {
    uint32_t device = 0, id = 0;
    Bytes payload;
    Bytes raw;  // header and payload as received
};

Bytes le32(uint32_t v);
Bytes packet_bytes(uint32_t device, uint32_t id, const Bytes& payload);

class SdkSocket {
   public:
    explicit SdkSocket(uint16_t port);  // connects to 127.0.0.1:port
    ~SdkSocket();
    SdkSocket(const SdkSocket&) = delete;
    SdkSocket& operator=(const SdkSocket&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send_raw(const Bytes& bytes);
    bool send(uint32_t device, uint32_t id, const Bytes& payload = {}) {
        return send_raw(packet_bytes(device, id, payload));
    }
    // The next packet, or false after timeout_ms without one, or on EOF.
    bool receive(Packet& p, int timeout_ms = 2000);
    // Sends a request and returns the next packet that is not a
    // DEVICE_LIST_UPDATED (those are counted in `updates`).
    bool request(uint32_t device, uint32_t id, const Bytes& payload, Packet& reply, int timeout_ms = 2000);
    // True when the server closed the connection within timeout_ms; data
    // that arrives first is dropped.
    bool closed_by_peer(int timeout_ms = 2000);

    int updates = 0;

   private:
    bool read_exact(uint8_t* out, size_t n, int timeout_ms);
    int fd_ = -1;
};

struct DecodedZone {
    std::string name;
    int32_t type = 0;
    uint32_t leds_min = 0, leds_max = 0, leds_count = 0, rows = 0, columns = 0, flags = 0;
    std::vector<std::string> segments;
};

struct DecodedDevice {
    bool ok = false;  // every field present and the block's size right
    std::string name;
    int32_t type = 0, active_mode = 0;
    std::vector<std::string> mode_names;
    std::vector<uint32_t> mode_color_modes;
    std::vector<DecodedZone> zones;
    std::vector<std::string> led_names;
    std::vector<size_t> led_value_offsets;  // into the payload
    std::vector<uint32_t> colors;           // wire bytes read little-endian
    size_t alt_names = 0;
    uint32_t controller_flags = 0;
};

DecodedDevice decode_controller_block(const Bytes& payload, uint32_t version);

}  // namespace lfxb_test
