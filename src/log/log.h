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

// While one is alive, the lines go to the desktop that the first of them
// found: a frame checks the desktop once, not once per line (under Wine each
// check is a round trip to the Wine server). Nests; one thread at a time, as
// the whole log.
class log_frame {
   public:
    log_frame();
    ~log_frame();
    log_frame(const log_frame&) = delete;
    log_frame& operator=(const log_frame&) = delete;
};

extern const char* const log_file_name;
// Where a full log goes: its name with ".old" before the extension.
extern const char* const log_aside_name;

// The log's bound. A log found holding kLogMoveAt bytes or more is moved
// aside, replacing the one moved before, and a new one is begun; a log
// larger than kLogBound (an older bridge's) keeps its lines within the first
// kLogMoveAt bytes when it is moved. The size is checked at the first line
// that a process writes to a log and then after each kLogCheckEvery bytes
// that it appends, so a frame pays no system call for it; the bound leaves
// room for sixteen games appending to one log at once.
constexpr long long kLogMoveAt = 60LL << 20;
constexpr long long kLogBound = 64LL << 20;
constexpr std::size_t kLogCheckEvery = 256u << 10;
