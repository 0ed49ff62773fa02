// The line that a frame playing the default state writes, exactly, for the
// floors that append it with raw system calls.
#pragma once

#include <cfloat>
#include <cstdio>
#include <string>

inline std::string default_state_line(const char* line_end) {
    char line[512];
    const double duration = static_cast<double>(FLT_MAX);
    const int length = std::snprintf(line, sizeof line,
                                     "[CALL]     alienfx_update - Action(%s) - Duration(%f) - DurationDelta(%f) s- "
                                     "Started(%d)%s",
                                     "alienfx_default_state - light on", duration, duration - 0.016666, 1, line_end);
    return std::string(line, static_cast<std::size_t>(length));
}
