// The reals a careless or hostile host can pass, with the 32-bit word and the
// colour byte that each one must become at the boundary.
#pragma once

#include <cstdint>
#include <limits>
#include <ostream>

namespace lfxb_test {

struct bad_value {
    const char* label;
    double real;
    uint32_t word;  // truncated to 64 bits, low 32 bits; 0 when not representable
    uint8_t byte;   // truncated to 32 bits, low 8 bits; 0 outside the signed 32-bit range
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo63 = 9223372036854775808.0;

constexpr bad_value kBadValues[] = {
    {"NaN", kNaN, 0, 0},
    {"+inf", kInf, 0, 0},
    {"-inf", -kInf, 0, 0},
    {"-0.0", -0.0, 0, 0},
    {"0.5", 0.5, 0, 0},
    {"-1", -1.0, 0xFFFFFFFFu, 255},
    {"2^31", kTwo31, 0x80000000u, 0},
    {"2^32", kTwo32, 0, 0},
    {"2^63", kTwo63, 0, 0},
    {"-2^63", -kTwo63, 0, 0},
    {"1e300", 1e300, 0, 0},
    {"-1e300", -1e300, 0, 0},
};

inline void PrintTo(const bad_value& value, std::ostream* out) { *out << value.label; }

}  // namespace lfxb_test
