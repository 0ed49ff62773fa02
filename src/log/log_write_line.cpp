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

    std::FILE* fs = platform::ops->open_shared_append(path);
    if (fs == nullptr) return;
    std::fputs("[CALL] ", fs);
    std::fwrite(text.data(), 1, text.size(), fs);
    std::fputc('\n', fs);
    std::fflush(fs);
    std::fclose(fs);
}
