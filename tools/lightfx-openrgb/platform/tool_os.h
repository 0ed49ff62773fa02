// What the player tool needs of the system beyond the runtime's own layer:
// the default browser, random bytes, the console, and files written whole.
#pragma once

#include <cstddef>
#include <string>

namespace tool_os {

// Opens the address in the player's default browser; false when it could
// not be started.
bool open_browser(const std::string& address);
// Fills `size` bytes from the system's random source; false on failure.
bool random_bytes(unsigned char* data, size_t size);
// Waits up to `timeout_ms` (-1: no limit) for a line on standard input:
// 1 for a line, 0 when the time is up, -1 when input ended or cannot be read
// (a tool started with no console).
int wait_for_line(int timeout_ms);
// After this, Ctrl+C (and a polite termination request) only sets the flag
// that stop_requested reports, so that the tool gives the lights back.
void catch_stop_requests();
bool stop_requested();
// Writes `text` to `path` through a temporary file beside it, so that a
// reader sees the old file or the new, never a part. `error` says why on
// failure; `denied` is set when it was a lack of permission (a read-only
// folder, as under Program Files).
bool replace_file(const std::string& path, const std::string& text, std::string& error, bool& denied);
// A folder where the player may write: their home (Documents on Windows).
std::string player_folder();
// Line end of this platform's text files.
const char* line_end();

}  // namespace tool_os
