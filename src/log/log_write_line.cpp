#include <cstdio>

#include "log/log.h"
#include "platform/platform.h"

const char* const log_file_name = "LFX2_Test_Dummy_Log.txt";

void log_write_line(const std::string& text) {
    platform::native_path path;
    // No desktop folder: drop the line rather than write to the drive's root.
    if (!platform::ops->desktop_folder(path)) return;
    path += platform::path_separator;
    path += platform::native_from_narrow(log_file_name);

    std::string line;
    line.reserve(7 + text.size() + 1);
    line += "[CALL] ";
    line += text;
    line += '\n';

    std::FILE* fs = platform::ops->open_shared_append(path);
    if (fs == nullptr) return;
    // Unbuffered: the whole line goes out in one write, with no buffer to set up.
    std::setvbuf(fs, nullptr, _IONBF, 0);
    std::fwrite(line.data(), 1, line.size(), fs);
    std::fflush(fs);
    std::fclose(fs);
}
