// The diagnostic log: one "[CALL] " line per call, appended to
// "LFX2_Test_Dummy_Log.txt" on the current user's desktop.
#pragma once

#include <string>

#if defined(__GNUC__)
#define LFXB_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define LFXB_PRINTF_FORMAT
#endif

// Formats at most 1023 characters and appends them as one line. Never fails
// visibly: a line that cannot be written is dropped.
void log_printf(const char* format, ...) LFXB_PRINTF_FORMAT;

// Appends "[CALL] ", the text and a line end to the log file.
void log_write_line(const std::string& text);

extern const char* const log_file_name;
