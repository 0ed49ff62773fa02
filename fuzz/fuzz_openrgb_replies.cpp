// libFuzzer target for the OpenRGB runtime's reply parser. Input: one byte
// that picks the protocol (0 to 6), then a stream of packets as a server
// would send them. Every packet whose header decodes is parsed as its id
// says; a decoded controller block is also placed, its footprint counted
// and its writes encoded, as a session would.
#include <cstddef>
#include <cstdint>

#include "client/placement.h"
#include "client/wire.h"

namespace {

const std::vector<orgb::assignment_t> kAssignments = {{"Sim Mouse", {1, 5}}, {"Sim Keyboard / Keys", {}}};

// Every request's inner size must be its payload's: a head server ends on a mismatch.
void check_sized(const std::vector<uint8_t>& payload) {
    if (payload.size() < 4) __builtin_trap();
    const uint32_t inner = static_cast<uint32_t>(payload[0] | payload[1] << 8 | payload[2] << 16) |
                           static_cast<uint32_t>(payload[3]) << 24;
    if (inner != payload.size()) __builtin_trap();
}

// The same of a colour write, its colours filled where the encoder says: they
// end the packet.
void check_written(const std::vector<uint8_t>& packet, const orgb::colour_span_t& span, bool counted) {
    if (span.bytes + 4 * span.count != packet.data() + packet.size()) __builtin_trap();
    orgb::header_t header;
    if (!orgb::decode_header(packet.data(), header) || header.size != packet.size() - orgb::kHeaderSize)
        __builtin_trap();
    if (counted) check_sized(std::vector<uint8_t>(packet.begin() + orgb::kHeaderSize, packet.end()));
}
void check_colour_writes(const orgb::controller_t& c) {
    std::vector<uint8_t> out;
    check_written(out, orgb::put_leds_write(out, 0, c.colors.size()), true);
    size_t first = 0;
    for (size_t z = 0; z < c.zones.size(); ++z) {
        const size_t count = c.zones[z].leds_count;
        if (count > c.colors.size() - first) break;
        out.clear();
        check_written(out, orgb::put_zone_write(out, 0, static_cast<uint32_t>(z), count), true);
        first += count;
    }
    out.clear();
    if (!c.colors.empty()) check_written(out, orgb::put_single_led_write(out, 0, c.leds - 1), false);
}

void use_controller(const orgb::controller_t& c, uint32_t protocol) {
    const std::vector<uint8_t> places = orgb::place_leds(c, protocol, kAssignments);
    if (places.size() != c.leds) __builtin_trap();
    for (uint8_t p : places)
        if (p != orgb::kUnplaced && p >= orgb::kLocations) __builtin_trap();
    if (orgb::held_bytes(c) < sizeof(orgb::controller_t) + c.colors.size() * sizeof(orgb::rgb_t)) __builtin_trap();
    for (size_t m = 0; m < c.modes.size(); ++m)
        check_sized(orgb::mode_payload(static_cast<int32_t>(m), c.modes[m], protocol));
    check_colour_writes(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t protocol = data[0] % (orgb::kIdProtocol + 1);
    size_t at = 1;
    size_t held = 0;
    while (size - at >= orgb::kHeaderSize) {
        orgb::header_t header;
        if (!orgb::decode_header(data + at, header)) return 0;
        at += orgb::kHeaderSize;
        if (header.size > size - at) return 0;
        const uint8_t* payload = data + at;
        at += header.size;
        uint32_t value = 0;
        switch (header.id) {
            case orgb::kControllerData: {
                orgb::controller_t c;
                if (!orgb::decode_controller(payload, header.size, protocol, c)) break;
                held += orgb::held_bytes(c);
                use_controller(c, protocol);
                break;
            }
            case orgb::kControllerCount: {
                std::vector<uint32_t> ids;
                if (orgb::decode_count(payload, header.size, protocol, ids) && ids.size() > orgb::kMaxControllers)
                    __builtin_trap();
                break;
            }
            case orgb::kAck: {
                orgb::ack_t ack;
                orgb::decode_ack(payload, header.size, ack);
                break;
            }
            case orgb::kSignalUpdate: {
                orgb::signal_t signal;
                if (!orgb::decode_signal(payload, header.size, protocol, signal)) break;
                if (signal.reason != 0) use_controller(signal.controller, protocol);
                if (signal.reason == 0 && !signal.colors.empty()) {
                    std::vector<uint8_t> out;
                    orgb::put_leds_write(out, 0, signal.colors.data(), signal.colors.size());
                    check_sized(std::vector<uint8_t>(out.begin() + orgb::kHeaderSize, out.end()));
                }
                break;
            }
            case orgb::kSetServerName:
            case orgb::kActiveProfileChanged:
                if (orgb::decode_name(payload, header.size).size() > orgb::kMaxStoredText) __builtin_trap();
                break;
            default:
                orgb::decode_u32(payload, header.size, value);
        }
    }
    // Within one input the held bytes are bounded by the caps, whatever the blocks.
    if (held > size * 64 + 4096) __builtin_trap();
    return 0;
}
