// The live view: the 27 locations as three 3x3 layers (front, middle, rear)
// in 24-bit colour, redrawn in place each frame (a one-line status where the
// terminal is narrower than the view); or, without colour, one plain line for
// each frame that changed something.
#pragma once

#include <cstdio>

#include "frame.h"

class terminal_view {
   public:
    terminal_view(std::FILE* out, bool colour_terminal, double fps);
    ~terminal_view();  // leaves the terminal as it found it
    void show(const frame_t& frame);

   private:
    void draw(const frame_t& frame);
    void draw_status(const frame_t& frame, int columns);
    void print_line(const frame_t& frame);

    std::FILE* out_;
    bool colour_;
    double fps_;
    bool drawn_ = false;
    bool narrow_ = false;  // what was drawn last: the status line
    bool have_previous_ = false;
    uint64_t previous_[kLocations] = {};
    std::string last_event_ = "(none yet)";
    double last_event_time_us_ = 0;
};
