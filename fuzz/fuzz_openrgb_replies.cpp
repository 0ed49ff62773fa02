// libFuzzer target for the OpenRGB runtime's reply parser. Input: one byte
// that picks the protocol (0 to 5), then a stream of reply packets as a
// server would send them. Every packet whose header decodes is parsed as its
// id says; a decoded controller block is also placed and its modes encoded,
// as a session would.
#include <cstddef>
#include <cstdint>

#include "placement.h"
#include "wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t protocol = data[0] % (orgb::kHighestProtocol + 1);
    size_t at = 1;
    const std::vector<orgb::assignment_t> assignments = {{"Sim Mouse", {1, 5}}, {"Sim Keyboard / Keys", {}}};
    while (size - at >= orgb::kHeaderSize) {
        orgb::header_t header;
        if (!orgb::decode_header(data + at, header)) return 0;
        at += orgb::kHeaderSize;
        if (header.size > size - at) return 0;
        const uint8_t* payload = data + at;
        at += header.size;
        uint32_t value = 0;
        if (header.id == orgb::kControllerData) {
            orgb::controller_t c;
            if (!orgb::decode_controller(payload, header.size, protocol, c)) continue;
            const std::vector<uint8_t> places = orgb::place_leds(c, protocol, assignments);
            if (places.size() != c.leds) __builtin_trap();
            for (uint8_t p : places)
                if (p != orgb::kUnplaced && p >= orgb::kLocations) __builtin_trap();
            for (size_t m = 0; m < c.modes.size(); ++m)
                orgb::mode_payload(static_cast<int32_t>(m), c.modes[m], protocol);
        } else {
            orgb::decode_u32(payload, header.size, value);
        }
    }
    return 0;
}
