// A log message put together piece by piece, for the line that the frame
// update writes every frame: no format string to parse, no heap, and the
// same characters as the printf conversions it stands for.
#pragma once

#include <cstddef>

#include "log/log.h"

// Enough for any double written as "%f": sign, 309 digits, point, 6 digits.
constexpr std::size_t kFixedMax = 320;

// Writes `value` as this platform's printf writes it with "%f"; returns the
// end of what was written in `out`, which holds kFixedMax characters.
char* format_fixed(char* out, double value);

class log_message {
   public:
    // The text up to its zero character, as "%s".
    log_message& text(const char* text);
    // As "%f".
    log_message& fixed(double value);
    // As "%d".
    log_message& integer(int value);
    // Appends the message as one line.
    void write() const { log_write_line(buffer_, size_); }

   private:
    void put(const char* text, std::size_t length);
    char buffer_[kLogMessageMax];
    std::size_t size_ = 0;
};
