#include "terminal_view.h"

#include <cstring>
#include <string>

#include "host_platform.h"

namespace {

constexpr int kViewLines = 8;
constexpr int kViewColumns = 72;  // the widest line and the cursor after it
const char* const kHeights[] = {"lower", "middle", "upper"};

void append_cell(std::string& line, uint64_t word) {
    char cell[64];
    if (word == kNoLight) {
        line += "      ";
        return;
    }
    const rgb_t c = seen_color(word);
    if (c.red == 0 && c.green == 0 && c.blue == 0) {
        // Dark: a faint placeholder, so that an unlit location still shows where it is.
        line += "\x1b[0;38;2;90;90;90m ··· \x1b[0m ";
        return;
    }
    std::snprintf(cell, sizeof cell, "\x1b[48;2;%u;%u;%um     \x1b[0m ", c.red, c.green, c.blue);
    line += cell;
}

}  // namespace

terminal_view::terminal_view(std::FILE* out, bool colour_terminal, double fps)
    : out_(out), colour_(colour_terminal), fps_(fps) {
    if (colour_) host_platform::terminal_write("\x1b[?25l");  // no cursor flicker while redrawing
}

terminal_view::~terminal_view() {
    if (colour_) host_platform::terminal_write(std::string(narrow_ && drawn_ ? "\n" : "") + "\x1b[0m\x1b[?25h");
    std::fflush(out_);
}

void terminal_view::show(const frame_t& frame) {
    if (!frame.events.empty()) {
        last_event_ = frame.events;
        last_event_time_us_ = frame.time_us;
    }
    if (colour_)
        draw(frame);
    else
        print_line(frame);
    std::memcpy(previous_, frame.words, sizeof previous_);
    have_previous_ = true;
}

void terminal_view::draw(const frame_t& frame) {
    // Asked every frame: the terminal may be resized during the run.
    const int columns = host_platform::terminal_columns();
    const bool narrow = columns > 0 && columns < kViewColumns;
    if (narrow != narrow_ || !drawn_) {
        // A new layout starts below the old one, and says why it is a line.
        std::string start = narrow_ && drawn_ ? "\n" : "";
        if (narrow) {
            std::string why =
                "view: " + std::to_string(kViewColumns) + " columns needed, " + std::to_string(columns) + " here";
            start += why.substr(0, static_cast<size_t>(columns - 1)) + "\n";
        }
        host_platform::terminal_write(start);
        drawn_ = false;
    }
    narrow_ = narrow;
    if (narrow) return draw_status(frame, columns);
    std::string text;
    if (drawn_) text += "\x1b[" + std::to_string(kViewLines) + "F";  // back to the view's first line
    char line[256];
    std::snprintf(line, sizeof line, "\x1b[1m lightfx-preview\x1b[0m  t = %8.3f s   frame %6d   %.4g fps\x1b[K\n",
                  frame.time_us / 1e6, frame.index, fps_);
    text += line;
    std::snprintf(line, sizeof line, " last event at %.3f s: ", last_event_time_us_ / 1e6);
    // A line that wrapped would throw the redraw off.
    std::string event_line = line + last_event_;
    if (columns > 0 && event_line.size() > static_cast<size_t>(columns - 1))
        event_line = event_line.substr(0, static_cast<size_t>(columns - 4)) + "...";
    text += event_line + "\x1b[K\n";
    text += "\x1b[K\n";
    text += "               front                middle                 rear\x1b[K\n";
    for (int height = 2; height >= 0; --height) {
        std::snprintf(line, sizeof line, " %-7s ", kHeights[height]);
        text += line;
        for (int depth = 0; depth < 3; ++depth) {
            for (int column = 0; column < 3; ++column) append_cell(text, frame.words[9 * depth + 3 * height + column]);
            text += "  ";
        }
        text += "\x1b[K\n";
    }
    text += "           left  centre right   left  centre right   left  centre right\x1b[K\n";
    host_platform::terminal_write(text);
    drawn_ = true;
}

// One line, rewritten in place, that fits the terminal.
void terminal_view::draw_status(const frame_t& frame, int columns) {
    char head[96];
    std::snprintf(head, sizeof head, "t = %.3f s  frame %d  ", frame.time_us / 1e6, frame.index);
    std::string line = head + last_event_;
    if (line.size() > static_cast<size_t>(columns - 1)) line.resize(static_cast<size_t>(columns - 1));
    host_platform::terminal_write("\r" + line + "\x1b[K");
    drawn_ = true;
}

// "  1.000 s  frame    60  player_hurt  | front ... | middle ... | rear ..."
// with each location's seen colour as RRGGBB, left to right, lower to upper.
void terminal_view::print_line(const frame_t& frame) {
    if (have_previous_ && frame.events.empty() && std::memcmp(previous_, frame.words, sizeof previous_) == 0) return;
    std::string text;
    char part[96];
    std::snprintf(part, sizeof part, "%8.3f s  frame %6d  ", frame.time_us / 1e6, frame.index);
    text += part;
    text += frame.events.empty() ? "-" : frame.events;
    for (int depth = 0; depth < 3; ++depth) {
        static const char* const depths[] = {"front", "middle", "rear"};
        text += std::string("  | ") + depths[depth];
        for (int cell = 9 * depth; cell < 9 * depth + 9; ++cell) {
            if (frame.words[cell] == kNoLight) {
                text += " ------";
                continue;
            }
            const rgb_t c = seen_color(frame.words[cell]);
            std::snprintf(part, sizeof part, " %02X%02X%02X", c.red, c.green, c.blue);
            text += part;
        }
    }
    text += "\n";
    std::fputs(text.c_str(), out_);
}
