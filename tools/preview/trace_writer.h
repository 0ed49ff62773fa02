// The trace: a CSV file with one line per frame (format in docs/preview.md).
#pragma once

#include <cstdio>
#include <string>

#include "frame.h"

class trace_writer {
   public:
    // Opens (truncates) the file and writes the header line; ok() tells.
    explicit trace_writer(const std::string& path);
    ~trace_writer();
    trace_writer(const trace_writer&) = delete;
    trace_writer& operator=(const trace_writer&) = delete;
    bool ok() const { return file_ != nullptr; }
    void write(const frame_t& frame);

   private:
    std::FILE* file_ = nullptr;
};
