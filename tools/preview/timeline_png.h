// The timeline image: one row per light location, one column per frame (or
// per time slice), the events marked above and a time axis below.
#pragma once

#include <string>
#include <vector>

#include "frame.h"

struct timeline_options_t {
    std::string title;
    double slice_seconds = 0;  // 0: one column per frame
};

// Writes the PNG; false, with the reason, when it cannot.
bool write_timeline_png(const std::string& path, const std::vector<frame_t>& frames, const timeline_options_t& options,
                        std::string& error);
