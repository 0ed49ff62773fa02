/*
 * Decodes what an OpenRGB server sends into headers, numbers and controllers, and builds the
 * requests that go back. Decoding moves one reader_t cursor through a payload in wire order;
 * decode_controller hands the same cursor to decode_mode and decode_zone and judges the result at
 * the end. Encoding runs the other way: a payload function builds a body, and put_packet appends
 * it to the caller's buffer behind its header. The protocol number decides which fields exist, so
 * it must be the one agreed with the server, or the fields after the first difference are misread.
 */
#include "wire.h"

#include <cstring>

namespace orgb {

namespace {

// A cursor over untrusted bytes: every read checks what is left, and a
// failed read poisons the cursor so that callers can check once at the end.
struct reader_t {
    const uint8_t* at;
    size_t left;
    bool ok = true;

    // A failure moves nothing but clears ok, so a shorter read after it fails as well instead of
    // taking bytes that belong to another field. Comparing n with left first keeps the pointer
    // inside the buffer.
    bool take(size_t n, const uint8_t*& bytes) {
        if (!ok || n > left) return ok = false;
        bytes = at;
        at += n;
        left -= n;
        return true;
    }
    // Put together byte by byte, lowest first, so the host's byte order and alignment do not
    // matter: 2C 01 00 00 gives 300. A failed read also gives 0, and only ok tells the two apart.
    uint32_t u32() {
        const uint8_t* b = nullptr;
        if (!take(4, b)) return 0;
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint16_t u16() {
        const uint8_t* b = nullptr;
        if (!take(2, b)) return 0;
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    // A counted string; the text stops at its first NUL, as the server's does.
    std::string text(size_t keep) {
        // The whole counted length is consumed, however little is kept, so the cursor lands on the
        // next field: a length of 6 over "abc", a NUL and two more bytes moves on 6 and returns
        // "abc". With keep 0 the text is just skipped.
        const uint16_t length = u16();
        const uint8_t* b = nullptr;
        if (!take(length, b)) return {};
        size_t used = 0;
        while (used < length && b[used] != 0) ++used;
        return std::string(reinterpret_cast<const char*>(b), used < keep ? used : keep);
    }
    rgb_t color() {
        const uint8_t* b = nullptr;
        if (!take(4, b)) return {};
        return {b[0], b[1], b[2]};
    }
    // A count whose elements take at least `min_size` bytes each: a count that
    // cannot fit in what is left fails before anything is reserved.
    uint16_t count(size_t min_size) {
        const uint16_t n = u16();
        // With 100 bytes left and 38 per element, a count of 3 would need 114 and fails here,
        // before the caller resizes a vector to it.
        if (ok && static_cast<size_t>(n) * min_size > left) ok = false;
        return ok ? n : 0;
    }
};

// Reads the fields in the order mode_payload writes them; a change to one needs the same change in
// the other.
void decode_mode(reader_t& r, uint32_t protocol, mode_t& m) {
    m.name = r.text(65535);
    m.value = r.i32();
    m.flags = r.u32();
    m.speed_min = r.u32();
    m.speed_max = r.u32();
    if (protocol >= 3) {
        m.brightness_min = r.u32();
        m.brightness_max = r.u32();
    }
    m.colors_min = r.u32();
    m.colors_max = r.u32();
    m.speed = r.u32();
    if (protocol >= 3) m.brightness = r.u32();
    m.direction = r.u32();
    m.color_mode = r.u32();
    const uint16_t n = r.count(4);
    m.colors.resize(n);
    for (auto& c : m.colors) c = r.color();
}

void decode_zone(reader_t& r, uint32_t protocol, zone_t& z) {
    z.name = r.text(kMaxStoredText);
    z.type = r.i32();
    z.leds_min = r.u32();
    z.leds_max = r.u32();
    z.leds_count = r.u32();
    const uint16_t matrix = r.u16();
    if (matrix > 0) {
        z.rows = r.u32();
        z.columns = r.u32();
        // The length must be exactly what the grid implies.
        const uint64_t cells = static_cast<uint64_t>(z.rows) * z.columns;
        // The matrix length covers two u32 sizes and one u32 per cell: 2 rows of 3 columns need 8
        // + 4 * 6 = 32. A length under 8 wraps the subtraction to a large limit, but then the
        // second test fails, as 8 or more cannot equal it. Testing the limit first also keeps 4 *
        // cells from overflowing.
        if (!r.ok || cells > (matrix - 8u) / 4u || 8u + 4u * cells != matrix) {
            r.ok = false;
            return;
        }
        z.cells.resize(static_cast<size_t>(cells));
        for (auto& cell : z.cells) cell = r.u32();
    }
    if (protocol >= 4) {
        const uint16_t n = r.count(2 + 12);
        z.segments.resize(n);
        for (auto& s : z.segments) {
            s.name = r.text(kMaxStoredText);
            s.type = r.i32();
            s.start = r.u32();
            s.count = r.u32();
        }
    }
    if (protocol >= 5) z.flags = r.u32();
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_color(std::vector<uint8_t>& out, const rgb_t& c) { out.insert(out.end(), {c.red, c.green, c.blue, 0}); }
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

// Needs 16 readable bytes, as no length is passed. The fields are filled even when the size is
// over the cap and the result is false.
bool decode_header(const uint8_t* bytes, header_t& header) {
    if (std::memcmp(bytes, "ORGB", 4) != 0) return false;
    reader_t r{bytes + 4, 12};
    header.device = r.u32();
    header.id = r.u32();
    header.size = r.u32();
    return header.size <= kMaxPayload;
}

bool decode_u32(const uint8_t* payload, size_t size, uint32_t& value) {
    if (size != 4) return false;
    reader_t r{payload, size};
    value = r.u32();
    return true;
}

bool decode_controller(const uint8_t* payload, size_t size, uint32_t protocol, controller_t& c) {
    reader_t r{payload, size};
    if (r.u32() != size) return false;
    c.type = r.i32();
    c.name = r.text(kMaxStoredText);
    if (protocol >= 1) c.vendor = r.text(kMaxStoredText);
    c.description = r.text(kMaxStoredText);
    c.version = r.text(kMaxStoredText);
    c.serial = r.text(kMaxStoredText);
    c.location = r.text(kMaxStoredText);
    // An empty name's length and nine u32 fields make 38, a floor that holds for every protocol;
    // later fields only add to it.
    const uint16_t modes = r.count(2 + 36);
    c.active_mode = r.i32();
    c.modes.resize(modes);
    for (auto& m : c.modes) decode_mode(r, protocol, m);
    const uint16_t zones = r.count(2 + 18);
    c.zones.resize(zones);
    for (auto& z : c.zones) decode_zone(r, protocol, z);
    const uint16_t leds = r.count(2 + 4);
    for (uint16_t i = 0; i < leds && r.ok; ++i) {
        r.text(0);
        r.u32();
    }
    c.leds = leds;
    const uint16_t colors = r.count(4);
    if (colors != leds) return false;
    c.colors.resize(colors);
    for (auto& col : c.colors) col = r.color();
    if (protocol >= 5) {
        c.alt_names = r.count(2);
        for (uint32_t i = 0; i < c.alt_names && r.ok; ++i) r.text(0);
        c.flags = r.u32();
    }
    // Leftover bytes count as failure too, since they mean the layout was not the one assumed.
    // After false, the controller may be partly filled.
    return r.ok && r.left == 0;
}

// The size field counts the payload without its 16-byte header. Appending lets several packets
// gather in one buffer.
void put_packet(std::vector<uint8_t>& out, uint32_t device, uint32_t id, const std::vector<uint8_t>& payload) {
    out.insert(out.end(), {'O', 'R', 'G', 'B'});
    put_u32(out, device);
    put_u32(out, id);
    put_u32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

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

std::vector<uint8_t> leds_payload(const std::vector<rgb_t>& colors) {
    // The first four bytes are held for patch_size, which counts them as well: two colours give 4
    // + 2 + 8 = 14.
    std::vector<uint8_t> p(4);
    put_u16(p, static_cast<uint16_t>(colors.size()));
    for (const auto& c : colors) put_color(p, c);
    patch_size(p);
    return p;
}

std::vector<uint8_t> mode_payload(int32_t index, const mode_t& m, uint32_t protocol) {
    std::vector<uint8_t> p(4);
    put_u32(p, static_cast<uint32_t>(index));
    put_text(p, m.name);
    put_u32(p, static_cast<uint32_t>(m.value));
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
    put_u16(p, static_cast<uint16_t>(m.colors.size()));
    for (const auto& c : m.colors) put_color(p, c);
    patch_size(p);
    return p;
}

}  // namespace orgb
