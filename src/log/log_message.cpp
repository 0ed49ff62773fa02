#include "log/log_message.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

char* format_fixed(char* out, double value) {
    if (std::isnan(value)) {
        // The only text on which the C libraries differ.
        if (std::signbit(value) && platform::printf_nan_has_sign) *out++ = '-';
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    // Fixed notation with a precision rounds the exact binary value, as printf does.
    return std::to_chars(out, out + kFixedMax, value, std::chars_format::fixed, 6).ptr;
}

void log_message::put(const char* text, std::size_t length) {
    // Cut where a 1024-character snprintf buffer cuts.
    if (length > kLogMessageMax - size_) length = kLogMessageMax - size_;
    std::memcpy(buffer_ + size_, text, length);
    size_ += length;
}

log_message& log_message::text(const char* text) {
    put(text, std::strlen(text));
    return *this;
}

namespace {

// The frame's line repeats its two numbers frame after frame (the default
// state's never change), so the last two written are kept, by their bits.
struct written_number {
    std::uint64_t bits = 0;
    std::size_t length = 0;  // 0: nothing kept
    char text[kFixedMax];
};
written_number recent[2];
int older = 0;

}  // namespace

log_message& log_message::fixed(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (const written_number& kept : recent) {
        if (kept.length != 0 && kept.bits == bits) {
            put(kept.text, kept.length);
            return *this;
        }
    }
    written_number& slot = recent[older];
    older ^= 1;
    slot.bits = bits;
    slot.length = static_cast<std::size_t>(format_fixed(slot.text, value) - slot.text);
    put(slot.text, slot.length);
    return *this;
}

log_message& log_message::integer(int value) {
    char digits[16];
    put(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
    return *this;
}
