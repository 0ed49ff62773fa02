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

// Packet ids this runtime sends or may receive.
enum packet_id : uint32_t {
    kControllerCount = 0,
    kControllerData = 1,
    kAck = 10,  // protocol 6: u32 acknowledged id, u32 status, after every request
    kProtocolVersion = 40,
    kSetClientName = 50,
    kSetServerName = 51,   // protocol 6, unasked after the version reply: name and NUL
    kSetClientFlags = 52,  // u32 flags; older servers ignore it
    kSetServerFlags = 53,  // protocol 6: u32, the answer to 52
    kSetClientHostname = 54,
    kSetServerHostname = 55,
    kDeviceListUpdated = 100,
    kDetectionStarted = 101,   // protocol 6, unasked, during a rescan
    kDetectionProgress = 102,  // u32 size, u32 percent, string
    kDetectionComplete = 103,
    kRescanDevices = 140,
    kProfileList = 150,
    kActiveProfileChanged = 157,  // name and NUL; to a profile-manager client, at any protocol
    kProfileLoaded = 158,
    kProfileAboutToLoad = 159,  // empty; a profile-manager client answers with an empty 159
    kProfileListUpdated = 160,  // a profile-list block, to every client
    kLoggedEntry = 304,
    kResizeZone = 1000,
    kUpdateLeds = 1050,
    kUpdateZoneLeds = 1051,
    kUpdateSingleLed = 1052,
    kSetCustomMode = 1100,
    kUpdateMode = 1101,
    kSaveMode = 1102,
    kSignalUpdate = 1150,  // protocol 6, unasked after each applied device change
    // Unknown to every server, which reads and ignores it: sent to make our
    // side of the connection transmit (and so acknowledge) at once.
    kNudge = 9999,
};

// The status an ACK carries.
enum ack_status : uint32_t {
    kAckOk = 0,
    kAckFailed = 1,
    kAckUnsupported = 2,  // unknown packet id
    kAckNotAllowed = 3,   // needs the server's local client
    kAckUnknownDevice = 4,
    kAckInvalidData = 5,  // bad length, index or count
};

// SET_CLIENT_FLAGS bits. Without any, a server sends no profile traffic.
constexpr uint32_t kClientRgbControllers = 1u << 0;
constexpr uint32_t kClientProfileManager = 1u << 2;

constexpr uint32_t kHighestProtocol = 6;  // asked for; the lower of this and the server's is used
// From this version on devices are named by ID, requests are acknowledged and
// the blocks carry the fields of the newer layout.
constexpr uint32_t kIdProtocol = 6;
constexpr size_t kHeaderSize = 16;
// Caps on what a peer can make us hold.
constexpr uint32_t kMaxPayload = 2u << 20;         // one reply packet
constexpr uint32_t kMaxControllers = 128;          // controllers read from one server
constexpr size_t kMaxStoredText = 256;             // longer names are cut when stored
constexpr size_t kMaxTotalBlockBytes = 16u << 20;  // all controller blocks of one read
// Per controller: a block over one of these is refused. Real devices have
// tens of modes and zones; the protocol allows 65 535 of each.
constexpr size_t kMaxModes = 1024;  // the device's modes
constexpr size_t kMaxZones = 1024;
constexpr size_t kMaxZoneModes = 1024;  // all zones' modes together
constexpr size_t kMaxSegments = 1024;   // all zones' segments together
constexpr size_t kMaxCells = 1u << 18;  // all matrix cells of zones and segments together
// What the decoded controllers of one read may hold (held_bytes summed).
constexpr size_t kMaxHeldBytes = 16u << 20;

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
    std::string name;   // kept whole: it is written back on release
    int32_t value = 0;  // not on the wire from protocol 6
    uint32_t flags = 0, speed_min = 0, speed_max = 0, brightness_min = 0, brightness_max = 0;
    uint32_t colors_min = 0, colors_max = 0, speed = 0, brightness = 0, direction = 0, color_mode = 0;
    std::vector<rgb_t> colors;
};

constexpr uint32_t kEmptyCell = 0xFFFFFFFFu;

struct segment_t {
    std::string name;
    int32_t type = 0;
    uint32_t start = 0, count = 0;
    uint32_t rows = 0, columns = 0;  // protocol 6: a grid as a zone's
    std::vector<uint32_t> cells;
    uint32_t flags = 0;  // protocol 6
};

struct zone_t {
    std::string name;
    int32_t type = 0;
    uint32_t leds_min = 0, leds_max = 0, leds_count = 0;
    uint32_t rows = 0, columns = 0;
    std::vector<uint32_t> cells;  // rows x columns, zone-relative LED or kEmptyCell
    std::vector<segment_t> segments;
    uint32_t flags = 0;
    int32_t active_mode = -1;   // protocol 6: index into modes, -1 for none
    std::vector<mode_t> modes;  // protocol 6: the zone's own modes
    std::string display_name;   // protocol 6
};

struct controller_t {
    int32_t type = 0;
    std::string name, vendor, description, version, serial, location;
    int32_t active_mode = 0;
    std::vector<mode_t> modes;
    std::vector<zone_t> zones;
    uint32_t leds = 0;  // LED names and values are skipped: never relied on
    std::vector<rgb_t> colors;
    uint32_t alt_names = 0;  // skipped, counted
    uint32_t flags = 0;
    std::string display_name;          // protocol 6
    uint32_t configuration_chars = 0;  // protocol 6: the device's settings text, skipped, measured
};

struct ack_t {
    uint32_t id = 0;      // the acknowledged request's packet id
    uint32_t status = 0;  // ack_status
};

// SIGNALUPDATE: why a device changed, and its new state.
struct signal_t {
    uint32_t reason = 0;  // 0: colours, in `colors`; any other: the whole block, in `controller`
    std::vector<rgb_t> colors;
    controller_t controller;
};

// Reads a 16-byte header; false when the magic is wrong or the size is over the cap.
bool decode_header(const uint8_t* bytes, header_t& header);
// u32 payload of the protocol-version and server-flags replies (and the count below 6).
bool decode_u32(const uint8_t* payload, size_t size, uint32_t& value);
// The count reply: from protocol 6 the count and that many device IDs, below
// it the count alone, for which the IDs are the indices 0 ... n-1. At most
// kMaxControllers IDs are kept (the rest ignored); repeated IDs are refused.
bool decode_count(const uint8_t* payload, size_t size, uint32_t protocol, std::vector<uint32_t>& ids);
bool decode_ack(const uint8_t* payload, size_t size, ack_t& ack);
// A controller block laid out for `protocol`; the whole payload must be used.
bool decode_controller(const uint8_t* payload, size_t size, uint32_t protocol, controller_t& controller);
// SIGNALUPDATE's payload, its block laid out for `protocol`.
bool decode_signal(const uint8_t* payload, size_t size, uint32_t protocol, signal_t& signal);
// A text packet (server name, profile name): the bytes up to the first NUL, cut at kMaxStoredText.
std::string decode_name(const uint8_t* payload, size_t size);
// What a decoded controller holds in memory, near enough to bound a read by
// kMaxHeldBytes: the structures, their heap contents, an allocator's overhead.
size_t held_bytes(const controller_t& controller);

// Requests, appended to `out` as whole packets.
void put_packet(std::vector<uint8_t>& out, uint32_t device, uint32_t id, const std::vector<uint8_t>& payload);
// The answer a profile-manager client owes to PROFILE_ABOUT_TO_LOAD.
void put_about_to_load_answer(std::vector<uint8_t>& out);
std::vector<uint8_t> u32_payload(uint32_t value);  // also SET_CLIENT_FLAGS
std::vector<uint8_t> name_payload(const std::string& name);
// Colour writes, appended to `out` whole but for their colours: each gives
// back where the colours go, 4 bytes each (red, green, blue, 0), zeroed, for
// the caller to fill. At most kMaxColours go in one write (the count is a u16),
// and every length field agrees with the payload: a server may end the
// connection on one that does not.
constexpr size_t kMaxColours = 65535;
// Each write's bytes but for its colours, header included: what the binding
// weighs one write against another by.
constexpr size_t kLedsWriteBytes = kHeaderSize + 4 + 2;
constexpr size_t kZoneWriteBytes = kHeaderSize + 4 + 4 + 2;
constexpr size_t kSingleLedWriteBytes = kHeaderSize + 4 + 4;
struct colour_span_t {
    uint8_t* bytes;
    size_t count;  // the colours asked for, cut at kMaxColours
};
colour_span_t put_leds_write(std::vector<uint8_t>& out, uint32_t device, size_t count);  // from the first LED
colour_span_t put_zone_write(std::vector<uint8_t>& out, uint32_t device, uint32_t zone, size_t count);
colour_span_t put_single_led_write(std::vector<uint8_t>& out, uint32_t device, uint32_t led);
// An UPDATELEDS of these colours.
void put_leds_write(std::vector<uint8_t>& out, uint32_t device, const rgb_t* colors, size_t count);
std::vector<uint8_t> mode_payload(int32_t index, const mode_t& mode, uint32_t protocol);

}  // namespace orgb
