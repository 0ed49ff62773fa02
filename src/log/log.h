// The diagnostic log: one "[CALL] " line per call, appended to
// "LFX2_Test_Dummy_Log.txt" on the current user's desktop.
#pragma once

#include <cstddef>

#if defined(__GNUC__)
#define LFXB_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define LFXB_PRINTF_FORMAT
#endif

// Messages are cut after this many characters.
constexpr std::size_t kLogMessageMax = 1023;

// Formats at most 1023 characters and appends them as one line. Never fails
// visibly: a line that cannot be written is dropped.
void log_printf(const char* format, ...) LFXB_PRINTF_FORMAT;

// Appends "[CALL] ", the first `length` characters of the text (at most
// 1023) and a line end to the log file, each line feed as the platform's
// text files end a line. Allocates nothing once the desktop is known.
void log_write_line(const char* text, std::size_t length);

extern const char* const log_file_name;
