/*
 * Turns a device into the bytes of a controller-data payload and reads mode and segment blocks
 * back out of client writes. There are no tags in the format: a field is known only by its place,
 * so the order of the calls is the layout, and each version test must match what a client of that
 * protocol expects. write_mode and read_mode mirror each other and have to change together.
 */
#include "device.h"

namespace orgb_server {

namespace {

// The u16 length counts rows, columns and cells but not itself: a 2 x 3 matrix gives 8 + 4 * 6 =
// 32. Without cells a lone zero length is written, and no rows or columns follow.
void write_matrix(Writer& w, uint32_t rows, uint32_t columns, const std::vector<uint32_t>& cells) {
    if (cells.empty()) {
        w.u16(0);
        return;
    }
    w.u16(static_cast<uint32_t>(8 + 4 * cells.size()));
    w.u32(rows);
    w.u32(columns);
    for (uint32_t cell : cells) w.u32(cell);
}

void write_mode(Writer& w, const Mode& m, uint32_t version) {
    w.str(m.name);
    if (version < 6) w.u32(static_cast<uint32_t>(m.value));
    w.u32(m.flags);
    w.u32(m.speed_min);
    w.u32(m.speed_max);
    if (version >= 3) {
        w.u32(m.brightness_min);
        w.u32(m.brightness_max);
    }
    w.u32(m.colors_min);
    w.u32(m.colors_max);
    w.u32(m.speed);
    if (version >= 3) w.u32(m.brightness);
    w.u32(m.direction);
    w.u32(m.color_mode);
    w.u16(static_cast<uint32_t>(m.colors.size()));
    for (Colour c : m.colors) w.u32(c);
}

void write_zone(Writer& w, const Zone& z, uint32_t version) {
    w.str(z.name);
    w.u32(static_cast<uint32_t>(z.type));
    // Below 5 a client cannot know the flag, so such a zone looks fixed at one LED.
    const bool effects_only = (z.flags & 1) != 0 && version < 5;
    // All three numbers are replaced together, so a flagged zone of 30 LEDs is sent as 1, 1, 1.
    // The zone itself is left alone, and the device's LED and colour lists below still carry all
    // its LEDs.
    w.u32(effects_only ? 1 : z.leds_min);
    w.u32(effects_only ? 1 : z.leds_max);
    w.u32(effects_only ? 1 : z.leds_count);
    write_matrix(w, z.rows, z.columns, z.cells);
    if (version >= 4) {
        w.u16(static_cast<uint32_t>(z.segments.size()));
        for (const Segment& s : z.segments) {
            w.str(s.name);
            w.u32(static_cast<uint32_t>(s.type));
            w.u32(s.start);
            w.u32(s.count);
            if (version >= 6) {
                write_matrix(w, s.rows, s.columns, s.cells);
                w.u32(s.flags);
            }
        }
    }
    if (version >= 5) w.u32(z.flags);
    if (version >= 6) {
        w.u32(0xFFFFFFFF);  // no active zone mode
        w.u16(0);           // and no zone modes
        w.str(z.display_name);
    }
}

}  // namespace

Bytes controller_block(const Device& d, uint32_t version) {
    Writer w;
    // The strings and lists make the length unknown until the end, so four bytes are held free
    // here.
    w.u32(0);  // block size, filled in below
    w.u32(static_cast<uint32_t>(d.type));
    w.str(d.name);
    if (version >= 1) w.str(d.vendor);
    w.str(d.description);
    w.str(d.version);
    w.str(d.serial);
    w.str(d.location);
    w.u16(static_cast<uint32_t>(d.modes.size()));
    w.u32(static_cast<uint32_t>(d.active_mode));
    for (const Mode& m : d.modes) write_mode(w, m, version);
    w.u16(static_cast<uint32_t>(d.zones.size()));
    for (const Zone& z : d.zones) write_zone(w, z, version);
    w.u16(static_cast<uint32_t>(d.led_names.size()));
    for (size_t i = 0; i < d.led_names.size(); ++i) {
        w.str(d.led_names[i]);
        if (version < 6) w.u32(d.led_values[i]);
    }
    w.u16(static_cast<uint32_t>(d.colors.size()));
    for (Colour c : d.colors) w.u32(c);
    if (version >= 5) {
        w.u16(static_cast<uint32_t>(d.led_alt_names.size()));
        for (const std::string& name : d.led_alt_names) w.str(name);
        w.u32(d.controller_flags);
    }
    if (version >= 6) {
        w.str(d.display_name);
        // The length is a u32 and counts the closing zero byte pushed below: ten characters of
        // text are announced as 11.
        w.u32(static_cast<uint32_t>(d.configuration.size() + 1));
        w.out.insert(w.out.end(), d.configuration.begin(), d.configuration.end());
        w.out.push_back(0);
    }
    const uint32_t size = static_cast<uint32_t>(w.out.size());
    // Lowest byte first, and the size includes these four bytes: a block of 300 bytes starts 2C 01
    // 00 00.
    for (int i = 0; i < 4; ++i) w.out[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    return w.out;
}

Mode read_mode(Reader& r, uint32_t version) {
    Mode m;
    m.name = r.str();
    if (version < 6) m.value = r.i32();
    m.flags = r.u32();
    m.speed_min = r.u32();
    m.speed_max = r.u32();
    if (version >= 3) {
        m.brightness_min = r.u32();
        m.brightness_max = r.u32();
    }
    m.colors_min = r.u32();
    m.colors_max = r.u32();
    m.speed = r.u32();
    if (version >= 3) m.brightness = r.u32();
    m.direction = r.u32();
    m.color_mode = r.u32();
    const uint16_t n = r.u16();
    // Testing r.ok on each turn keeps a large count in a short block from filling the list with
    // colours that were never sent.
    for (uint16_t i = 0; i < n && r.ok; ++i) m.colors.push_back(r.u32());
    return m;
}

Segment read_segment(Reader& r, uint32_t version) {
    Segment s;
    s.name = r.str();
    s.type = r.i32();
    s.start = r.u32();
    s.count = r.u32();
    // Below 6 a segment ends after its count; reading on would eat bytes of whatever follows.
    if (version < 6) return s;
    if (r.u16() >= 8) {
        s.rows = r.u32();
        s.columns = r.u32();
        // Multiplied in 64 bits, as 65536 x 65536 would wrap to 0 in 32.
        const uint64_t cells = static_cast<uint64_t>(s.rows) * s.columns;
        for (uint64_t i = 0; i < cells && r.ok; ++i) s.cells.push_back(r.u32());
    }
    s.flags = r.u32();
    return s;
}

}  // namespace orgb_server
