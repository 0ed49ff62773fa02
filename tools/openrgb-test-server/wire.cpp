/*
 * Converts between C++ values and wire bytes. The writing side builds every integer from the
 * 16-bit step and appends to one growing buffer; the reading side moves a cursor that keeps
 * advancing past the end of the packet, so one short field also makes the later ones read as
 * missing.
 */
#include "wire.h"

namespace orgb_server {

uint32_t load_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

Bytes u32_payload(uint32_t v) {
    Writer w;
    w.u32(v);
    return w.out;
}

Bytes text_payload(const std::string& s) {
    Bytes out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

void Writer::u16(uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Writer::u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
}

// Text is cut at its first NUL so that prefix and content agree: "ab" goes out as 03 00 61 62 00.
void Writer::str(const std::string& s) {
    const std::string cut = s.substr(0, s.find('\0'));
    u16(static_cast<uint32_t>(cut.size() + 1));
    out.insert(out.end(), cut.begin(), cut.end());
    out.push_back(0);
}

uint16_t Reader::u16() {
    uint16_t v = 0;
    for (int i = 0; i < 2; ++i, ++at) v |= static_cast<uint16_t>((at < n ? p[at] : 0) << (8 * i));
    if (at > n) ok = false;
    return v;
}

uint32_t Reader::u32() {
    const uint32_t low = u16();
    return low | static_cast<uint32_t>(u16()) << 16;
}

std::string Reader::str() {
    const size_t length = u16();
    const size_t begin = at < n ? at : n;
    const size_t end = at + length <= n ? at + length : n;
    // The bounds are clamped to the packet, so a length of 10 with 4 bytes left yields those 4 and
    // clears ok.
    if (at + length > n) ok = false;
    at += length;
    std::string s(reinterpret_cast<const char*>(p) + begin, end - begin);
    return s.substr(0, s.find('\0'));
}

}  // namespace orgb_server
