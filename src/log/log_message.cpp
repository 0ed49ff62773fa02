#include "log/log_message.h"

#include <charconv>
#include <cmath>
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

log_message& log_message::fixed(double value) {
    char digits[kFixedMax];
    put(digits, static_cast<std::size_t>(format_fixed(digits, value) - digits));
    return *this;
}

log_message& log_message::integer(int value) {
    char digits[16];
    put(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
    return *this;
}
