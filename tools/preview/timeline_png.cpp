#include "timeline_png.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bitmap_font.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

// Geometry, in pixels. Text is the 5x7 font drawn twice its size.
constexpr int kTextScale = 2;
constexpr int kTextHeight = kGlyphHeight * kTextScale;
constexpr int kCharAdvance = (kGlyphWidth + 1) * kTextScale;
constexpr int kMargin = 8;
constexpr int kLabelWidth = 180;
constexpr int kTitleHeight = kTextHeight + 8;
constexpr int kLaneHeight = kTextHeight + 4;
constexpr int kMaxLanes = 6;
constexpr int kLayerHeader = 20;
constexpr int kRowHeight = 16;  // 14 of colour and a 2-pixel gap
constexpr int kAxisHeight = 30;
constexpr int kTargetWidth = 900;  // data columns get wider until about this
constexpr int kMaxColumnWidth = 8;

const rgb_t kBackground = {24, 24, 24};
const rgb_t kText = {220, 220, 220};
const rgb_t kDimText = {150, 150, 150};
const rgb_t kMarker = {240, 240, 240};

struct image_t {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;

    image_t(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 3) {}
    void set(int x, int y, rgb_t c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
    }
    void fill(int x, int y, int w, int h, rgb_t c) {
        for (int row = y; row < y + h; ++row)
            for (int column = x; column < x + w; ++column) set(column, row, c);
    }
    void text(int x, int y, const std::string& s, rgb_t c) {
        for (size_t i = 0; i < s.size(); ++i) {
            const uint8_t* rows = glyph_rows(s[i]);
            for (int gy = 0; gy < kGlyphHeight; ++gy)
                for (int gx = 0; gx < kGlyphWidth; ++gx)
                    if (rows[gy] & (1 << (kGlyphWidth - 1 - gx)))
                        fill(x + static_cast<int>(i) * kCharAdvance + gx * kTextScale, y + gy * kTextScale, kTextScale,
                             kTextScale, c);
        }
    }
};

int text_width(const std::string& s) { return static_cast<int>(s.size()) * kCharAdvance - kTextScale; }

// Seconds as text without trailing zeros: "0", "0.25", "12".
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// Frame shown in each column: every frame, or the one running at the start
// of each time slice.
std::vector<size_t> column_frames(const std::vector<frame_t>& frames, double slice_seconds) {
    std::vector<size_t> columns;
    if (slice_seconds <= 0) {
        for (size_t i = 0; i < frames.size(); ++i) columns.push_back(i);
        return columns;
    }
    const double end_us = frames.back().time_us + frames.back().frame_us;
    size_t frame = 0;
    for (int slice = 0; slice * slice_seconds * 1e6 < end_us - 0.5; ++slice) {
        while (frame + 1 < frames.size() && frames[frame + 1].time_us <= slice * slice_seconds * 1e6 + 0.5) ++frame;
        columns.push_back(frame);
    }
    return columns;
}

// Column at which a time falls: the first column whose frame starts there or later.
int column_at(const std::vector<frame_t>& frames, const std::vector<size_t>& columns, double time_us) {
    for (size_t i = 0; i < columns.size(); ++i)
        if (frames[columns[i]].time_us >= time_us - 0.5) return static_cast<int>(i);
    return static_cast<int>(columns.size());
}

struct event_mark_t {
    int column;
    std::string label;
    int lane;
    int label_x;  // from the data's left edge
};

// The frame's events joined by '+'; when that is long, only their names,
// a name repeated in a row written once with its count ("name x3").
std::string event_label(const std::string& events) {
    constexpr size_t kLongLabel = 40;
    std::string full = events;
    std::replace(full.begin(), full.end(), ';', '+');
    if (full.size() <= kLongLabel) return full;
    std::vector<std::pair<std::string, int>> names;
    size_t start = 0;
    while (start <= events.size()) {
        size_t end = events.find(';', start);
        if (end == std::string::npos) end = events.size();
        const std::string name = events.substr(start, std::min(end, events.find(':', start)) - start);
        if (!names.empty() && names.back().first == name)
            ++names.back().second;
        else
            names.push_back({name, 1});
        start = end + 1;
    }
    std::string label;
    for (const auto& name : names)
        label += (label.empty() ? "" : "+") + name.first + (name.second > 1 ? " x" + std::to_string(name.second) : "");
    return label;
}

// The label cut to `room` pixels, with ".." where it was cut.
std::string fitted(std::string label, int room) {
    if (text_width(label) <= room) return label;
    while (!label.empty() && text_width(label + "..") > room) label.pop_back();
    return label + "..";
}

// A label starts just right of its marker, or ends just left of it (over the
// row names if need be) where it would run past the image's right edge; one
// too long for either side is cut on the roomier side. Labels go in the first
// lane where they do not overlap the one before.
std::vector<event_mark_t> place_events(const std::vector<frame_t>& frames, const std::vector<size_t>& columns,
                                       int column_width, int data_width, int& lanes) {
    std::vector<event_mark_t> marks;
    std::vector<int> lane_end(kMaxLanes, -1000000);
    lanes = 1;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].events.empty()) continue;
        std::string label = event_label(frames[i].events);
        const int column = column_at(frames, columns, frames[i].time_us);
        const int x = column * column_width;
        const int right_room = data_width + kMargin - (x + 3), left_room = kLabelWidth + x - 3;
        const bool right =
            text_width(label) <= right_room || (text_width(label) > left_room && right_room >= left_room);
        label = fitted(label, right ? right_room : left_room);
        const int label_x = right ? x + 3 : x - 3 - text_width(label);
        const int start = std::min(x, label_x);
        int lane = 0;
        while (lane + 1 < kMaxLanes && lane_end[lane] > start) ++lane;
        lane_end[lane] = std::max(x, label_x + text_width(label)) + kCharAdvance;
        lanes = std::max(lanes, lane + 1);
        marks.push_back({column, label, lane, label_x});
    }
    return marks;
}

double axis_step(double seconds_per_pixel) {
    static const double steps[] = {0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600};
    for (double step : steps)
        if (step / seconds_per_pixel >= 70) return step;
    return 1200;
}

void write_bytes(void* context, void* data, int size) {
    std::fwrite(data, 1, static_cast<size_t>(size), static_cast<std::FILE*>(context));
}

}  // namespace

bool write_timeline_png(const std::string& path, const std::vector<frame_t>& frames, const timeline_options_t& options,
                        std::string& error) {
    if (frames.empty()) {
        error = "no frame was played, so there is no timeline to draw";
        return false;
    }
    const std::vector<size_t> columns = column_frames(frames, options.slice_seconds);
    const int count = static_cast<int>(columns.size());
    const int column_width = std::max(1, std::min(kMaxColumnWidth, kTargetWidth / count));
    const int data_x = kMargin + kLabelWidth;
    const int data_width = count * column_width;
    int lanes = 1;
    const std::vector<event_mark_t> marks = place_events(frames, columns, column_width, data_width, lanes);
    const int lanes_y = kMargin + kTitleHeight;
    const int layers_y = lanes_y + lanes * kLaneHeight;
    const int layer_height = kLayerHeader + 9 * kRowHeight;
    const int axis_y = layers_y + 3 * layer_height;
    image_t image(data_x + data_width + kMargin, axis_y + kAxisHeight + kMargin);
    image.fill(0, 0, image.width, image.height, kBackground);
    image.text(kMargin, kMargin, options.title, kText);

    static const char* const depths[] = {"front", "middle", "rear"};
    static const char* const heights[] = {"lower", "middle", "upper"};
    static const char* const sides[] = {"left", "centre", "right"};
    for (int depth = 0; depth < 3; ++depth) {
        const int top = layers_y + depth * layer_height;
        image.text(kMargin, top + (kLayerHeader - kTextHeight) / 2, depths[depth], kText);
        // Upper row first, as the lights stand.
        for (int row = 0; row < 9; ++row) {
            const int height = 2 - row / 3, column = row % 3;
            const int cell = 9 * depth + 3 * height + column;
            const int y = top + kLayerHeader + row * kRowHeight;
            image.text(kMargin + kCharAdvance, y + (kRowHeight - 2 - kTextHeight) / 2,
                       std::string(heights[height]) + " " + sides[column], kDimText);
            for (int i = 0; i < count; ++i)
                image.fill(data_x + i * column_width, y, column_width, kRowHeight - 2,
                           seen_color(frames[columns[i]].words[cell]));
        }
    }

    // Events: a label in its lane, and a marker line through the gaps
    // between the layers, so that no light's colour is covered.
    for (const event_mark_t& mark : marks) {
        const int x = data_x + mark.column * column_width;
        image.text(data_x + mark.label_x, lanes_y + mark.lane * kLaneHeight, mark.label, kMarker);
        image.fill(x, lanes_y + mark.lane * kLaneHeight, 1, (lanes - mark.lane) * kLaneHeight, kMarker);
        for (int depth = 0; depth < 3; ++depth)
            image.fill(x, layers_y + depth * layer_height, 1, kLayerHeader - 2, kMarker);
        image.fill(x, axis_y + 2, 1, 8, kMarker);
    }

    // Time axis: a tick and a label every few tens of pixels.
    image.fill(data_x, axis_y + 2, data_width, 1, kDimText);
    const double end_us = frames[columns.back()].time_us + frames[columns.back()].frame_us;
    const double step = axis_step(end_us / 1e6 / data_width);
    for (int tick = 0; tick * step * 1e6 < end_us; ++tick) {
        // A time past the last column's start has no column of its own.
        const int column = column_at(frames, columns, tick * step * 1e6);
        if (column >= count) break;
        const int x = data_x + column * column_width;
        image.fill(x, axis_y + 2, 1, 6, kText);
        const std::string label = seconds_text(tick * step) + (tick == 0 ? " s" : "");
        if (x + 2 + text_width(label) <= image.width - kMargin) image.text(x + 2, axis_y + 10, label, kText);
    }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path;
        return false;
    }
    const int written =
        stbi_write_png_to_func(write_bytes, file, image.width, image.height, 3, image.pixels.data(), image.width * 3);
    const bool closed = std::fclose(file) == 0;
    if (written == 0 || !closed) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
