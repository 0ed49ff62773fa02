// Little-endian, unpadded primitives of the SDK wire format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orgb_server {

using Bytes = std::vector<uint8_t>;

uint32_t load_u32(const uint8_t* p);
Bytes u32_payload(uint32_t v);
// A client-style text packet: the bytes and a NUL, no length prefix.
Bytes text_payload(const std::string& s);

struct Writer {
    Bytes out;
    void u16(uint32_t v);
    void u32(uint32_t v);
    // u16 length that counts the terminating NUL, the bytes, the NUL.
    void str(const std::string& s);
};

// Reads past the end yield zeros and clear ok: a short packet is recognised
// (or, where the real server misparses, reproduced) without reading out of
// bounds.
struct Reader {
    explicit Reader(const Bytes& b) : p(b.data()), n(b.size()) {}
    uint16_t u16();
    uint32_t u32();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // The server keeps a string up to its first NUL.
    std::string str();

    const uint8_t* p;
    size_t n;
    size_t at = 0;
    bool ok = true;
};

}  // namespace orgb_server
