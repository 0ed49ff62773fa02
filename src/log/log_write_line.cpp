#include <cstring>

#include "log/log.h"
#include "platform/platform.h"

const char* const log_file_name = "LFX2_Test_Dummy_Log.txt";
const char* const log_aside_name = "LFX2_Test_Dummy_Log.old.txt";

namespace {

// The log file's full path from the last desktop lookup; looked up again only
// when the platform says that the desktop may have moved.
platform::native_path log_file, aside_file;
bool log_file_known = false;
// What this process appended to log_file since its size was checked; a new
// log_file is checked at its first line.
std::size_t appended_since_check = kLogCheckEvery;
// The last line written to log_file stopped short of its line end (a full
// disk): the next line ends it first.
bool line_cut = false;

// Inside a log_frame: how many are open, and what its first line found.
int frame_depth = 0;
enum class frame_desktop { unchecked, found, missing };
frame_desktop frame_answer = frame_desktop::unchecked;

bool settle_frame(bool found) {
    if (frame_depth > 0) frame_answer = found ? frame_desktop::found : frame_desktop::missing;
    return found;
}

bool find_log_file() {
    if (frame_depth > 0 && frame_answer != frame_desktop::unchecked) return frame_answer == frame_desktop::found;
    if (log_file_known && !platform::ops->desktop_may_have_changed()) return settle_frame(true);
    log_file_known = false;
    platform::native_path path;
    // No desktop folder: drop the line rather than write to the drive's root.
    if (!platform::ops->desktop_folder(path)) return settle_frame(false);
    path += platform::path_separator;
    platform::native_path aside = path;
    path += platform::native_from_narrow(log_file_name);
    if (path != log_file) {
        log_file.swap(path);
        aside += platform::native_from_narrow(log_aside_name);
        aside_file.swap(aside);
        line_cut = false;
        appended_since_check = kLogCheckEvery;
    }
    log_file_known = true;
    return settle_frame(true);
}

// Copies `text` to `out`, each line feed as `line_end`; returns the end.
char* put_text(char* out, const char* text, std::size_t length, const char* line_end, std::size_t end_length) {
    const char* const stop = text + length;
    while (text < stop) {
        const char* feed = static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(stop - text)));
        const char* const piece_end = feed != nullptr ? feed : stop;
        std::memcpy(out, text, static_cast<std::size_t>(piece_end - text));
        out += piece_end - text;
        if (feed == nullptr) break;
        std::memcpy(out, line_end, end_length);
        out += end_length;
        text = feed + 1;
    }
    return out;
}

}  // namespace

log_frame::log_frame() { ++frame_depth; }

log_frame::~log_frame() {
    if (--frame_depth == 0) frame_answer = frame_desktop::unchecked;
}

// Moves a full log aside when its size is due to be checked.
void bound_log_file() {
    if (appended_since_check < kLogCheckEvery) return;
    appended_since_check = 0;
    // The new log begins on a line of its own.
    if (platform::ops->move_aside_past(log_file, aside_file, kLogMoveAt, kLogBound) == platform::log_move::moved)
        line_cut = false;
}

void log_write_line(const char* text, std::size_t length) {
    if (!find_log_file()) return;
    bound_log_file();
    constexpr char kPrefix[] = "[CALL] ";
    constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
    constexpr std::size_t kEndMax = 2;  // CR LF
    const char* const line_end = platform::text_line_end;
    const std::size_t end_length = std::strlen(line_end);
    if (length > kLogMessageMax) length = kLogMessageMax;
    // An ended cut line, the prefix, every character as a line end, a line end.
    char line[kEndMax + kPrefixLength + kLogMessageMax * kEndMax + kEndMax];
    char* out = line;
    if (line_cut) out = put_text(out, "\n", 1, line_end, end_length);
    std::memcpy(out, kPrefix, kPrefixLength);
    out = put_text(out + kPrefixLength, text, length, line_end, end_length);
    out = put_text(out, "\n", 1, line_end, end_length);
    const std::size_t size = static_cast<std::size_t>(out - line);
    const long wrote = platform::ops->append_to_file(log_file, line, size);
    // Only what reached the file tells whether it now ends inside a line.
    if (wrote > 0) {
        line_cut = line[wrote - 1] != '\n';
        appended_since_check += static_cast<std::size_t>(wrote);
    }
}
