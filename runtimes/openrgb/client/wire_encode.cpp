// The encoders of wire.h: every request this runtime sends. A head server
// ends on any length field that disagrees with its payload, so each count
// written is the number of items that follow it.
#include <cstring>

#include "client/wire.h"

namespace orgb {

namespace {

constexpr char kMagic[] = "ORGB";

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_color(std::vector<uint8_t>& out, const rgb_t& c) { out.insert(out.end(), {c.red, c.green, c.blue, 0}); }
void put_colors(std::vector<uint8_t>& out, const rgb_t* colors, size_t count) {
    const size_t n = count < kMaxColours ? count : kMaxColours;
    put_u16(out, static_cast<uint16_t>(n));
    out.reserve(out.size() + 4 * n);
    for (size_t i = 0; i < n; ++i) put_color(out, colors[i]);
}
// Names over the u16 limit are cut; the count includes the NUL.
void put_text(std::vector<uint8_t>& out, const std::string& s) {
    const size_t length = s.size() < 65534 ? s.size() : 65534;
    put_u16(out, static_cast<uint16_t>(length + 1));
    out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(length));
    out.push_back(0);
}
void store_u32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes the leading "size of the whole payload" field once the rest is there.
void patch_size(std::vector<uint8_t>& payload) { store_u32(payload.data(), static_cast<uint32_t>(payload.size())); }

// Appends a packet's header and room for its payload; returns where the payload goes.
uint8_t* put_header(std::vector<uint8_t>& out, uint32_t device, uint32_t id, size_t size) {
    const size_t had = out.size();
    out.resize(had + kHeaderSize + size);
    uint8_t* const at = out.data() + had;
    std::memcpy(at, kMagic, 4);
    store_u32(at + 4, device);
    store_u32(at + 8, id);
    store_u32(at + 12, static_cast<uint32_t>(size));
    return at + kHeaderSize;
}

// A colour write but for its colours: the header, then the payload's inner
// size when it is `counted` (a single LED's is not), the `index` if there is
// one (>= 0: the zone, or the single LED), the count and room for the
// colours. One resize, so that a frame of many writes stays cheap.
colour_span_t put_colour_write(std::vector<uint8_t>& out, uint32_t device, uint32_t id, bool counted, int64_t index,
                               size_t count) {
    const size_t n = count < kMaxColours ? count : kMaxColours;
    const size_t size = (counted ? 4 + 2 : 0) + (index >= 0 ? 4 : 0) + 4 * n;
    uint8_t* at = put_header(out, device, id, size);
    if (counted) {
        store_u32(at, static_cast<uint32_t>(size));
        at += 4;
    }
    if (index >= 0) {
        store_u32(at, static_cast<uint32_t>(index));
        at += 4;
    }
    if (counted) {
        *at++ = static_cast<uint8_t>(n);
        *at++ = static_cast<uint8_t>(n >> 8);
    }
    return {at, n};
}

}  // namespace

void put_packet(std::vector<uint8_t>& out, uint32_t device, uint32_t id, const std::vector<uint8_t>& payload) {
    uint8_t* const at = put_header(out, device, id, payload.size());
    if (!payload.empty()) std::memcpy(at, payload.data(), payload.size());
}

void put_about_to_load_answer(std::vector<uint8_t>& out) { put_packet(out, 0, kProfileAboutToLoad, {}); }

std::vector<uint8_t> u32_payload(uint32_t value) {
    std::vector<uint8_t> p;
    put_u32(p, value);
    return p;
}

std::vector<uint8_t> name_payload(const std::string& name) {
    std::vector<uint8_t> p(name.begin(), name.end());
    p.push_back(0);
    return p;
}

colour_span_t put_leds_write(std::vector<uint8_t>& out, uint32_t device, size_t count) {
    return put_colour_write(out, device, kUpdateLeds, true, -1, count);
}

colour_span_t put_zone_write(std::vector<uint8_t>& out, uint32_t device, uint32_t zone, size_t count) {
    return put_colour_write(out, device, kUpdateZoneLeds, true, zone, count);
}

colour_span_t put_single_led_write(std::vector<uint8_t>& out, uint32_t device, uint32_t led) {
    return put_colour_write(out, device, kUpdateSingleLed, false, led, 1);
}

void put_leds_write(std::vector<uint8_t>& out, uint32_t device, const rgb_t* colors, size_t count) {
    const colour_span_t span = put_leds_write(out, device, count);
    for (size_t i = 0; i < span.count; ++i) {
        uint8_t* const at = span.bytes + 4 * i;
        at[0] = colors[i].red;
        at[1] = colors[i].green;
        at[2] = colors[i].blue;
        at[3] = 0;
    }
}

std::vector<uint8_t> mode_payload(int32_t index, const mode_t& m, uint32_t protocol) {
    std::vector<uint8_t> p(4);
    put_u32(p, static_cast<uint32_t>(index));
    put_text(p, m.name);
    if (protocol < kIdProtocol) put_u32(p, static_cast<uint32_t>(m.value));
    put_u32(p, m.flags);
    put_u32(p, m.speed_min);
    put_u32(p, m.speed_max);
    if (protocol >= 3) {
        put_u32(p, m.brightness_min);
        put_u32(p, m.brightness_max);
    }
    put_u32(p, m.colors_min);
    put_u32(p, m.colors_max);
    put_u32(p, m.speed);
    if (protocol >= 3) put_u32(p, m.brightness);
    put_u32(p, m.direction);
    put_u32(p, m.color_mode);
    put_colors(p, m.colors.data(), m.colors.size());
    patch_size(p);
    return p;
}

}  // namespace orgb
