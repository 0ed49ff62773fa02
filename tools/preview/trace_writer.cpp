#include "trace_writer.h"

#include <cmath>
#include <string>

trace_writer::trace_writer(const std::string& path) {
    // Binary: the same bytes, LF line ends, on every platform.
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return;
    std::string header = "frame,time_us,frame_us,events";
    for (int cell = 0; cell < kLocations; ++cell) {
        std::string name = location_name(cell);
        for (char& c : name)
            if (c == ' ') c = '_';
        header += "," + name;
    }
    std::fprintf(file_, "%s\n", header.c_str());
}

trace_writer::~trace_writer() {
    if (file_ != nullptr) std::fclose(file_);
}

void trace_writer::write(const frame_t& frame) {
    if (file_ == nullptr) return;
    // Whole microseconds and hex words: no floating-point formatting, so
    // that every C run-time writes the same text.
    std::string line = std::to_string(frame.index) + "," + std::to_string(std::llround(frame.time_us)) + "," +
                       std::to_string(std::llround(frame.frame_us)) + ",";
    if (!frame.events.empty()) line += "\"" + frame.events + "\"";
    char word[16];
    for (uint64_t value : frame.words) {
        if (value == kNoLight) {
            line += ",";
            continue;
        }
        std::snprintf(word, sizeof word, ",%08X", static_cast<unsigned>(value));
        line += word;
    }
    std::fprintf(file_, "%s\n", line.c_str());
}
