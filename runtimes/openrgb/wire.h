// The OpenRGB SDK wire format: packet headers, the requests this runtime
// sends and the replies it reads. Every decoder takes untrusted bytes and
// either fills its result or returns false; nothing it reads can make it
// allocate more than the caps below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orgb {

// Packet ids this runtime uses.
enum packet_id : uint32_t {
    kControllerCount = 0,
    kControllerData = 1,
    kProtocolVersion = 40,
    kSetClientName = 50,
    kDeviceListUpdated = 100,
    kUpdateLeds = 1050,
    kSetCustomMode = 1100,
    kUpdateMode = 1101,
    // Unknown to every server, which reads and ignores it: sent to make our
    // side of the connection transmit (and so acknowledge) at once.
    kNudge = 9999,
};

constexpr uint32_t kHighestProtocol = 5;
constexpr size_t kHeaderSize = 16;
// Caps on what a peer can make us hold.
constexpr uint32_t kMaxPayload = 2u << 20;         // one reply packet
constexpr uint32_t kMaxControllers = 128;          // controllers read from one server
constexpr size_t kMaxStoredText = 256;             // longer names are cut when stored
constexpr size_t kMaxTotalBlockBytes = 16u << 20;  // all controller blocks of one read

struct header_t {
    uint32_t device = 0;
    uint32_t id = 0;
    uint32_t size = 0;
};

struct rgb_t {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const rgb_t& o) const { return red == o.red && green == o.green && blue == o.blue; }
    bool operator!=(const rgb_t& o) const { return !(*this == o); }
};

struct mode_t {
    std::string name;  // kept whole: it is written back on release
    int32_t value = 0;
    uint32_t flags = 0, speed_min = 0, speed_max = 0, brightness_min = 0, brightness_max = 0;
    uint32_t colors_min = 0, colors_max = 0, speed = 0, brightness = 0, direction = 0, color_mode = 0;
    std::vector<rgb_t> colors;
};

struct segment_t {
    std::string name;
    int32_t type = 0;
    uint32_t start = 0, count = 0;
};

constexpr uint32_t kEmptyCell = 0xFFFFFFFFu;

struct zone_t {
    std::string name;
    int32_t type = 0;
    uint32_t leds_min = 0, leds_max = 0, leds_count = 0;
    uint32_t rows = 0, columns = 0;
    std::vector<uint32_t> cells;  // rows x columns, zone-relative LED or kEmptyCell
    std::vector<segment_t> segments;
    uint32_t flags = 0;
};

struct controller_t {
    int32_t type = 0;
    std::string name, vendor, description, version, serial, location;
    int32_t active_mode = 0;
    std::vector<mode_t> modes;
    std::vector<zone_t> zones;
    uint32_t leds = 0;  // LED names and values are skipped: never relied on
    std::vector<rgb_t> colors;
    uint32_t alt_names = 0;
    uint32_t flags = 0;
};

// Reads a 16-byte header; false when the magic is wrong or the size is over the cap.
bool decode_header(const uint8_t* bytes, header_t& header);
// u32 payload of the count and protocol-version replies.
bool decode_u32(const uint8_t* payload, size_t size, uint32_t& value);
// A controller block laid out for `protocol`; the whole payload must be used.
bool decode_controller(const uint8_t* payload, size_t size, uint32_t protocol, controller_t& controller);

// Requests, appended to `out` as whole packets.
void put_packet(std::vector<uint8_t>& out, uint32_t device, uint32_t id, const std::vector<uint8_t>& payload);
std::vector<uint8_t> u32_payload(uint32_t value);
std::vector<uint8_t> name_payload(const std::string& name);
std::vector<uint8_t> leds_payload(const std::vector<rgb_t>& colors);
std::vector<uint8_t> mode_payload(int32_t index, const mode_t& mode, uint32_t protocol);

}  // namespace orgb
