// Conversions of reals at the exported boundary, and the guard that keeps
// every exception on this side of it.
#pragma once

#include <cmath>
#include <cstdint>

// Truncation toward zero to 64 bits, then the low 32 bits; NaN, infinities and
// magnitudes of 2^63 or more give 0.
inline uint32_t real_to_u32(double value) {
    if (!(std::fabs(value) < 9223372036854775808.0)) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

// Truncation toward zero to a signed 32-bit integer, then the low 8 bits; NaN,
// infinities and values outside the signed 32-bit range give 0.
inline uint8_t real_to_byte(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(value)));
}

inline double u32_to_real(uint32_t value) { return static_cast<double>(value); }

// Runs an export's body; anything thrown becomes the fallback result.
template <typename Body>
double guarded(double fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// Result of an export that has no value of its own: 0.0 keeps a host that reads
// a real from the x87 stack balanced.
constexpr double kNoResult = 0.0;
// Result of a binding call that could not reach the runtime.
constexpr double kNotReached = -1.0;

// Runs the body of an export that has no value of its own.
template <typename Body>
double guarded_no_result(Body&& body) noexcept {
    return guarded(kNoResult, [&] {
        body();
        return kNoResult;
    });
}
