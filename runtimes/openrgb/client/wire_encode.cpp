// The encoders of wire.h: every request this runtime sends. A head server
// ends on any length field that disagrees with its payload, so each count
// written is the number of items that follow it.
#include "client/wire.h"

namespace orgb {

namespace {

constexpr size_t kMaxCount = 65535;  // counts are u16

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_color(std::vector<uint8_t>& out, const rgb_t& c) { out.insert(out.end(), {c.red, c.green, c.blue, 0}); }
void put_colors(std::vector<uint8_t>& out, const rgb_t* colors, size_t count) {
    const size_t n = count < kMaxCount ? count : kMaxCount;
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
// Writes the leading "size of the whole payload" field once the rest is there.
void patch_size(std::vector<uint8_t>& payload) {
    const uint32_t size = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) payload[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
}

}  // namespace

void put_packet(std::vector<uint8_t>& out, uint32_t device, uint32_t id, const std::vector<uint8_t>& payload) {
    out.insert(out.end(), {'O', 'R', 'G', 'B'});
    put_u32(out, device);
    put_u32(out, id);
    put_u32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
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

std::vector<uint8_t> leds_payload(const rgb_t* colors, size_t count) {
    std::vector<uint8_t> p(4);
    put_colors(p, colors, count);
    patch_size(p);
    return p;
}

std::vector<uint8_t> leds_payload(const std::vector<rgb_t>& colors) {
    return leds_payload(colors.data(), colors.size());
}

std::vector<uint8_t> zone_leds_payload(uint32_t zone, const rgb_t* colors, size_t count) {
    std::vector<uint8_t> p(4);
    put_u32(p, zone);
    put_colors(p, colors, count);
    patch_size(p);
    return p;
}

std::vector<uint8_t> single_led_payload(int32_t led, const rgb_t& color) {
    const uint32_t v = static_cast<uint32_t>(led);
    return {static_cast<uint8_t>(v),
            static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24),
            color.red,
            color.green,
            color.blue,
            0};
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
