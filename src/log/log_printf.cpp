#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log/log.h"

void log_printf(const char* format, ...) {
    char buffer[1024];
    std::memset(buffer, 0, sizeof buffer);
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    buffer[sizeof buffer - 1] = '\0';  // whatever the C library's truncation rule
    log_write_line(std::string(buffer));
}
