// The decoders of wire.h: headers, replies and unasked packets.
#include <cstring>

#include "client/wire.h"

namespace orgb {

namespace {

// A cursor over untrusted bytes: every read checks what is left, and a
// failed read poisons the cursor so that callers can check once at the end.
struct reader_t {
    const uint8_t* at;
    size_t left;
    bool ok = true;

    // The length is compared with `left` before the pointer moves, so a huge `n` cannot wrap an
    // address. A failed take leaves `bytes` and the position untouched, and `ok` never turns true
    // again.
    bool take(size_t n, const uint8_t*& bytes) {
        if (!ok || n > left) return ok = false;
        bytes = at;
        at += n;
        left -= n;
        return true;
    }
    uint32_t u32() {
        const uint8_t* b = nullptr;
        if (!take(4, b)) return 0;
        // Least significant byte first. Each byte is widened to unsigned before its shift, because
        // a promoted int shifted by 24 could reach the sign bit.
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint16_t u16() {
        const uint8_t* b = nullptr;
        if (!take(2, b)) return 0;
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    // `length` bytes of text; it stops at its first NUL, as the server's does.
    size_t measure(size_t length, const uint8_t*& b) {
        // All `length` bytes are consumed even when the NUL comes early, so the next field is read
        // from its proper place: a length of 6 holding "Fan", a NUL and two more bytes gives 3 and
        // moves the cursor by 6.
        if (!take(length, b)) return 0;
        const void* nul = std::memchr(b, 0, length);
        return nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - b) : length;
    }
    // `keep` cuts only the stored copy, not the bytes consumed; a `keep` of 0 skips the text.
    std::string chars(size_t length, size_t keep) {
        const uint8_t* b = nullptr;
        const size_t used = measure(length, b);
        // This also covers a failed read, after which `b` is still null.
        if (used == 0) return {};
        return std::string(reinterpret_cast<const char*>(b), used < keep ? used : keep);
    }
    // A counted string.
    std::string text(size_t keep) { return chars(u16(), keep); }
    rgb_t color() {
        const uint8_t* b = nullptr;
        if (!take(4, b)) return {};
        return {b[0], b[1], b[2]};
    }
    // A count whose elements take at least `min_size` bytes each: a count that
    // cannot fit in what is left, or is over `cap`, fails before anything is
    // reserved.
    uint16_t count(size_t min_size, size_t cap = 65535) {
        const uint16_t n = u16();
        if (ok && (n > cap || static_cast<size_t>(n) * min_size > left)) ok = false;
        // Zero on failure, so the caller's resize and loop do nothing and the poisoned cursor
        // reports the error later.
        return ok ? n : 0;
    }
};

// What the caps of one controller have used so far.
struct tally_t {
    size_t zone_modes = 0, segments = 0, cells = 0;
};

// The terms follow the field order of decode_mode, with an empty name and no colours: 48 bytes at
// protocol 6, 52 at 5, 40 at 2. A field added there must be added here; a sum above the true
// minimum would refuse valid blocks.
size_t mode_min_size(uint32_t protocol) {
    return 2 + (protocol < kIdProtocol ? 4 : 0) + 4 + 8 + (protocol >= 3 ? 8 : 0) + 8 + 4 + (protocol >= 3 ? 4 : 0) +
           4 + 4 + 2;
}
// An empty zone as decode_zone reads it: name length, type, three LED counts and matrix length,
// then segment count, flags, and the last 8 for active mode, mode count and display name length.
// That makes 34 bytes at protocol 6.
size_t zone_min_size(uint32_t protocol) {
    return 2 + 4 + 12 + 2 + (protocol >= 4 ? 2 : 0) + (protocol >= 5 ? 4 : 0) + (protocol >= kIdProtocol ? 8 : 0);
}
size_t segment_min_size(uint32_t protocol) { return 2 + 12 + (protocol >= kIdProtocol ? 6 : 0); }

void decode_mode(reader_t& r, uint32_t protocol, mode_t& m) {
    // The largest length a u16 can state, so the name is never cut; mode_payload writes it back.
    m.name = r.text(65535);
    if (protocol < kIdProtocol) m.value = r.i32();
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

void decode_modes(reader_t& r, uint32_t protocol, size_t cap, std::vector<mode_t>& modes) {
    modes.resize(r.count(mode_min_size(protocol), cap));
    for (auto& m : modes) decode_mode(r, protocol, m);
}

// A matrix: u16 length, 0 or exactly 8 + 4 x rows x columns.
void decode_matrix(reader_t& r, tally_t& tally, uint32_t& rows, uint32_t& columns, std::vector<uint32_t>& cells) {
    const uint16_t length = r.u16();
    if (!r.ok || length == 0) return;
    rows = r.u32();
    columns = r.u32();
    // Multiplied in 64 bits, where two u32 values cannot overflow.
    const uint64_t n = static_cast<uint64_t>(rows) * columns;
    // The order matters: `length < 8` is ruled out before the subtraction could wrap, and the
    // division bounds `n` to 16381 before it is multiplied by 4. A 2 x 3 matrix needs length 32;
    // length 33 also divides to 6 but fails the exact comparison. Length 8 with a zero dimension
    // passes and leaves no cells.
    if (!r.ok || length < 8 || n != (length - 8u) / 4u || 8u + 4u * n != length || 4u * n > r.left ||
        n > kMaxCells - tally.cells) {
        r.ok = false;
        return;
    }
    tally.cells += static_cast<size_t>(n);
    cells.resize(static_cast<size_t>(n));
    for (auto& cell : cells) cell = r.u32();
}

void decode_zone(reader_t& r, uint32_t protocol, tally_t& tally, zone_t& z) {
    z.name = r.text(kMaxStoredText);
    z.type = r.i32();
    z.leds_min = r.u32();
    z.leds_max = r.u32();
    z.leds_count = r.u32();
    decode_matrix(r, tally, z.rows, z.columns, z.cells);
    if (protocol >= 4) {
        // The cap is what earlier zones left over. count() never returns more than that, so the
        // tally stays within kMaxSegments and the subtraction cannot wrap; the zone modes below
        // work the same way.
        z.segments.resize(r.count(segment_min_size(protocol), kMaxSegments - tally.segments));
        tally.segments += z.segments.size();
        for (auto& s : z.segments) {
            s.name = r.text(kMaxStoredText);
            s.type = r.i32();
            s.start = r.u32();
            s.count = r.u32();
            if (protocol >= kIdProtocol) {
                decode_matrix(r, tally, s.rows, s.columns, s.cells);
                s.flags = r.u32();
            }
        }
    }
    if (protocol >= 5) z.flags = r.u32();
    if (protocol >= kIdProtocol) {
        z.active_mode = r.i32();
        decode_modes(r, protocol, kMaxZoneModes - tally.zone_modes, z.modes);
        tally.zone_modes += z.modes.size();
        z.display_name = r.text(kMaxStoredText);
    }
}

// Everything of a controller block after its leading size field.
bool decode_body(reader_t& r, uint32_t protocol, controller_t& c) {
    c = controller_t{};  // nothing of an earlier decode may remain
    tally_t tally;
    c.type = r.i32();
    c.name = r.text(kMaxStoredText);
    if (protocol >= 1) c.vendor = r.text(kMaxStoredText);
    c.description = r.text(kMaxStoredText);
    c.version = r.text(kMaxStoredText);
    c.serial = r.text(kMaxStoredText);
    c.location = r.text(kMaxStoredText);
    // The active mode sits between the count and the modes themselves, so decode_modes cannot be
    // used here.
    const uint16_t modes = r.count(mode_min_size(protocol), kMaxModes);
    c.active_mode = r.i32();
    c.modes.resize(modes);
    for (auto& m : c.modes) decode_mode(r, protocol, m);
    c.zones.resize(r.count(zone_min_size(protocol), kMaxZones));
    for (auto& z : c.zones) decode_zone(r, protocol, tally, z);
    // An LED is its name, and below 6 a value: neither is relied on.
    const bool values = protocol < kIdProtocol;
    const uint16_t leds = r.count(values ? 6 : 2);
    for (uint16_t i = 0; i < leds && r.ok; ++i) {
        // Moves past the name without storing it.
        r.text(0);
        if (values) r.u32();
    }
    c.leds = leds;
    const uint16_t colors = r.count(4);
    // One colour per LED is required. After a failed read both counts can be 0 and pass, which the
    // final check of `r.ok` catches.
    if (colors != leds) return false;
    c.colors.resize(colors);
    for (auto& col : c.colors) col = r.color();
    if (protocol >= 5) {
        c.alt_names = r.count(2);
        for (uint32_t i = 0; i < c.alt_names && r.ok; ++i) r.text(0);
        c.flags = r.u32();
    }
    if (protocol >= kIdProtocol) {
        c.display_name = r.text(kMaxStoredText);
        const uint32_t length = r.u32();
        const uint8_t* text = nullptr;
        // This length is a u32, unlike the u16 of the other texts; take() still checks it against
        // what is left.
        c.configuration_chars = static_cast<uint32_t>(r.measure(length, text));
    }
    // Leftover bytes are refused too, as they mean the block was not laid out as `protocol` says.
    return r.ok && r.left == 0;
}

// Bytes an allocator adds to each block it hands out.
constexpr size_t kBlockOverhead = 16;

// Text past what a string holds inside itself (the smallest such buffer among
// the standard libraries) lives on the heap.
size_t heap_of(const std::string& s) { return s.size() > 15 ? s.size() + 1 + kBlockOverhead : 0; }
template <typename T>
size_t heap_of(const std::vector<T>& v) {
    // Counts the elements' own structures; what they own in turn is added by the callers. Ten
    // matrix cells give 40 + 16 = 56.
    return v.empty() ? 0 : v.size() * sizeof(T) + kBlockOverhead;
}
size_t heap_of(const mode_t& m) { return heap_of(m.name) + heap_of(m.colors); }
size_t heap_of(const std::vector<mode_t>& modes) {
    // The explicit template argument picks the generic vector version; a plain call would choose
    // this overload again and recurse without end.
    size_t held = heap_of<mode_t>(modes);
    for (const auto& m : modes) held += heap_of(m);
    return held;
}

}  // namespace

// `bytes` must hold kHeaderSize bytes, since no length is passed to check. `header` is already
// filled when an oversized packet is refused.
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

bool decode_count(const uint8_t* payload, size_t size, uint32_t protocol, std::vector<uint32_t>& ids) {
    ids.clear();
    reader_t r{payload, size};
    const uint32_t n = r.u32();
    if (!r.ok) return false;
    const size_t kept = n < kMaxControllers ? n : kMaxControllers;
    if (protocol < kIdProtocol) {
        if (size != 4) return false;
        for (uint32_t i = 0; i < kept; ++i) ids.push_back(i);
        return true;
    }
    // The stated count must match the IDs present, including those past the cap: 3 IDs take a
    // payload of 16 bytes. Dividing avoids a product that could wrap.
    if (r.left % 4 != 0 || r.left / 4 != n) return false;
    for (size_t i = 0; i < kept; ++i) {
        const uint32_t id = r.u32();
        // Compares with the kept IDs only, at most kMaxControllers of them. On a repeat, `ids`
        // still holds those read before it, so use it only after true.
        for (uint32_t seen : ids)
            if (seen == id) return false;
        ids.push_back(id);
    }
    return true;
}

bool decode_ack(const uint8_t* payload, size_t size, ack_t& ack) {
    if (size != 8) return false;
    reader_t r{payload, size};
    ack.id = r.u32();
    ack.status = r.u32();
    return true;
}

bool decode_controller(const uint8_t* payload, size_t size, uint32_t protocol, controller_t& c) {
    reader_t r{payload, size};
    // The size field counts itself. An empty payload reads as 0 and passes this line, but the
    // cursor is then poisoned and decode_body returns false.
    if (r.u32() != size) return false;
    return decode_body(r, protocol, c);
}

bool decode_signal(const uint8_t* payload, size_t size, uint32_t protocol, signal_t& s) {
    reader_t r{payload, size};
    if (r.u32() != size) return false;
    s.reason = r.u32();
    // Both results are cleared first, so a reused `s` keeps nothing of the previous signal in the
    // part this reason does not fill.
    s.colors.clear();
    s.controller = controller_t{};
    if (s.reason != 0) return decode_body(r, protocol, s.controller);
    s.colors.resize(r.count(4));
    for (auto& c : s.colors) c = r.color();
    return r.ok && r.left == 0;
}

std::string decode_name(const uint8_t* payload, size_t size) {
    reader_t r{payload, size};
    return r.chars(size, kMaxStoredText);
}

size_t held_bytes(const controller_t& c) {
    size_t held = sizeof(controller_t) + heap_of(c.name) + heap_of(c.vendor) + heap_of(c.description) +
                  heap_of(c.version) + heap_of(c.serial) + heap_of(c.location) + heap_of(c.display_name) +
                  heap_of(c.modes) + heap_of(c.zones) + heap_of(c.colors);
    // The vectors' elements are counted above; this adds only what each zone and segment holds on
    // the heap.
    for (const auto& z : c.zones) {
        held += heap_of(z.name) + heap_of(z.cells) + heap_of(z.segments) + heap_of(z.modes) + heap_of(z.display_name);
        for (const auto& s : z.segments) held += heap_of(s.name) + heap_of(s.cells);
    }
    return held;
}

}  // namespace orgb
