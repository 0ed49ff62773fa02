#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log/log.h"

void log_printf(const char* format, ...) {
    char buffer[kLogMessageMax + 1];
    buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    buffer[sizeof buffer - 1] = '\0';  // whatever the C library's truncation rule
    // The text ends at its first zero character, as a C string does.
    log_write_line(buffer, std::strlen(buffer));
}
