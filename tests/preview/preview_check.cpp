// Reads what lightfx-preview wrote, for the preview's tests:
//   preview_check png FILE WIDTH HEIGHT [X Y RRGGBB]...
//       the image decodes, has that size and those pixels
//   preview_check margin FILE PIXELS RRGGBB
//       nothing is drawn in a frame of PIXELS around the image: every pixel
//       there has the background colour, so no label runs off the image
//   preview_check golden TRACE OWN_GOLDEN OTHER_GOLDEN
//       TRACE equals OWN_GOLDEN byte for byte, and differs from OTHER_GOLDEN
//       (made with the other C run-time's generator) only while a bonus plays
//   preview_check runs TRACE
//       prints each run of frames that look alike: "frames 0-13 (14): MASK=WORD ..."
//   preview_check frame TRACE INDEX
//       prints that frame's 27 words
// Exit status 0 when the check holds; runs and frame always succeed on a
// readable trace, and the test matches their output.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

// Each location is one bit of the masks in describe(), bits 0 to 26, so the count has to fit the
// 32 bits of an unsigned.
constexpr int kLocations = 27;
// A well-formed data row therefore has 4 + 27 = 31 fields, which print_runs() checks before
// describe() indexes them.
constexpr size_t kFirstWord = 4;  // frame, time_us, frame_us, events

int fail(const std::string& message) {
    std::fprintf(stderr, "preview_check: %s\n", message.c_str());
    return 1;
}

// ok tells only whether the file opened: an empty file gives ok with no lines. Binary mode keeps a
// carriage return in the line, so a different line ending counts as a difference.
std::vector<std::string> read_lines(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// CSV fields; a quoted field may hold commas.
std::vector<std::string> fields(const std::string& line) {
    // Starting with one empty field makes out.back() valid from the first character. The quotes
    // themselves are dropped: a,"b,c" gives the two fields a and b,c.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

int check_png(int argc, char** argv) {
    // Five arguments check the size alone; each pixel adds three, so 8 and 11 are accepted and 9
    // is not.
    if (argc < 5 || (argc - 5) % 3 != 0) return fail("usage: png FILE WIDTH HEIGHT [X Y RRGGBB]...");
    int width = 0, height = 0, channels = 0;
    // The last argument makes stb_image deliver three bytes per pixel whatever the file holds,
    // which the offsets below count on; channels still reports the file's own number.
    unsigned char* pixels = stbi_load(argv[2], &width, &height, &channels, 3);
    if (pixels == nullptr) return fail(std::string("cannot decode ") + argv[2] + ": " + stbi_failure_reason());
    int status = 0;
    if (width != std::atoi(argv[3]) || height != std::atoi(argv[4]))
        status = fail("size " + std::to_string(width) + "x" + std::to_string(height) + ", expected " + argv[3] + "x" +
                      argv[4]);
    // The first mismatch ends the loop through status instead of a return, so that the pixels are
    // still freed below.
    for (int i = 5; status == 0 && i + 2 < argc; i += 3) {
        const int x = std::atoi(argv[i]), y = std::atoi(argv[i + 1]);
        // This has to come before the offset is formed, or a bad coordinate would read outside the
        // buffer.
        if (x < 0 || y < 0 || x >= width || y >= height) {
            status = fail("pixel " + std::to_string(x) + "," + std::to_string(y) + " is outside the image");
            break;
        }
        // Rows lie one after another from the top. In an image 10 wide, pixel 2,1 starts at byte
        // (1 * 10 + 2) * 3 = 36; the cast does the product in size_t rather than int.
        const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
        char seen[8];
        // Six digits and the terminator fit the eight bytes. The digits are upper case and
        // compared as text, so RRGGBB must be given in upper case too.
        std::snprintf(seen, sizeof seen, "%02X%02X%02X", p[0], p[1], p[2]);
        if (std::string(seen) != argv[i + 2])
            status = fail("pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + seen + ", expected " +
                          argv[i + 2]);
    }
    stbi_image_free(pixels);
    if (status == 0) std::printf("%s: %dx%d as expected\n", argv[2], width, height);
    return status;
}

int check_margin(int argc, char** argv) {
    if (argc != 5) return fail("usage: margin FILE PIXELS RRGGBB");
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(argv[2], &width, &height, &channels, 3);
    if (pixels == nullptr) return fail(std::string("cannot decode ") + argv[2] + ": " + stbi_failure_reason());
    const int margin = std::atoi(argv[3]);
    int status = 0;
    for (int y = 0; status == 0 && y < height; ++y)
        for (int x = 0; status == 0 && x < width; ++x) {
            // Skips the inside of the image. With a margin of 2 in a width of 10, columns 2 to 7
            // are inside and 0, 1, 8 and 9 are checked; a margin of half the width or more leaves
            // no inside, so every pixel is checked.
            if (x >= margin && x < width - margin && y >= margin && y < height - margin) continue;
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            char seen[8];
            std::snprintf(seen, sizeof seen, "%02X%02X%02X", p[0], p[1], p[2]);
            if (std::string(seen) != argv[4])
                status = fail("pixel " + std::to_string(x) + "," + std::to_string(y) + " in the margin is " + seen);
        }
    stbi_image_free(pixels);
    if (status == 0) std::printf("%s: margin of %s pixels clear\n", argv[2], argv[3]);
    return status;
}

int check_golden(int argc, char** argv) {
    if (argc != 5) return fail("usage: golden TRACE OWN_GOLDEN OTHER_GOLDEN");
    bool ok_trace = false, ok_own = false, ok_other = false;
    const auto trace = read_lines(argv[2], ok_trace);
    const auto own = read_lines(argv[3], ok_own);
    const auto other = read_lines(argv[4], ok_other);
    if (!ok_trace || !ok_own || !ok_other) return fail("cannot read one of the three files");
    // Equal counts let one index serve all three files in the loop below.
    if (trace.size() != own.size() || trace.size() != other.size())
        return fail("line counts differ: " + std::to_string(trace.size()) + " traced, " + std::to_string(own.size()) +
                    " and " + std::to_string(other.size()) + " in the golden traces");
    // Carried from line to line: a line with an empty events field keeps the state that the last
    // event set.
    bool in_bonus = false;
    int bonus_differences = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i] != own[i])
            return fail("line " + std::to_string(i + 1) + " differs from " + argv[3] + ":\n" + trace[i] + "\n" +
                        own[i]);
        const std::string events = i > 0 ? fields(trace[i])[3] : std::string();
        // Updated before the comparison with the other golden trace, so the frame that brings the
        // bonus may already differ, while the frame that brings another event must match again.
        if (!events.empty()) in_bonus = events == "bonus" || events.rfind("bonus_ex:", 0) == 0;
        if (trace[i] == other[i]) continue;
        if (!in_bonus)
            return fail("line " + std::to_string(i + 1) + " differs from " + argv[4] + " outside a bonus:\n" +
                        trace[i] + "\n" + other[i]);
        ++bonus_differences;
    }
    std::printf("same as %s; %d lines differ from %s, all while a bonus plays\n", argv[3], bonus_differences, argv[4]);
    return 0;
}

// Locations that show the same word, as a mask, for each word.
std::string describe(const std::vector<std::string>& row) {
    // The first map gathers the locations of each word, the second sorts the groups by mask. Each
    // location sets its bit in one group only, so no two groups share a mask. If locations 0 and 1
    // show A and the rest B, the text is " 00000003=A 07FFFFFC=B".
    std::map<std::string, unsigned> masks;
    for (int cell = 0; cell < kLocations; ++cell) masks[row[kFirstWord + cell]] |= 1u << cell;
    std::map<unsigned, std::string> by_mask;
    for (const auto& entry : masks) by_mask[entry.second] = entry.first;
    std::string text;
    char part[32];
    for (const auto& entry : by_mask) {
        std::snprintf(part, sizeof part, " %08X=%s", entry.first, entry.second.c_str());
        text += part;
    }
    return text;
}

int print_runs(const std::vector<std::string>& lines) {
    std::string current;
    size_t first = 0;
    // end is the frame after the run. The call for the first frame has end equal to first and
    // prints nothing.
    const auto flush = [&](size_t end) {
        if (end > first) std::printf("frames %zu-%zu (%zu):%s\n", first, end - 1, end - first, current.c_str());
    };
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto row = fields(lines[i]);
        if (row.size() != kFirstWord + kLocations) return fail("line " + std::to_string(i + 1) + " is malformed");
        const std::string look = describe(row);
        if (i == 1 || look != current) {
            flush(i - 1);
            first = i - 1;
            current = look;
        }
    }
    // The last run has no change after it to print it. The subtraction needs at least one line,
    // which main() makes sure of; a trace with column names alone prints nothing.
    flush(lines.size() - 1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "png") return check_png(argc, argv);
    if (command == "margin") return check_margin(argc, argv);
    if (command == "golden") return check_golden(argc, argv);
    if ((command == "runs" && argc == 3) || (command == "frame" && argc == 4)) {
        bool ok = false;
        const auto lines = read_lines(argv[2], ok);
        if (!ok || lines.empty()) return fail(std::string("cannot read ") + argv[2]);
        if (command == "runs") return print_runs(lines);
        const size_t index = static_cast<size_t>(std::atoi(argv[3])) + 1;
        if (index >= lines.size()) return fail("no frame " + std::string(argv[3]));
        const auto row = fields(lines[index]);
        for (size_t i = kFirstWord; i < row.size(); ++i)
            std::printf("%s%s", row[i].c_str(), i + 1 < row.size() ? " " : "\n");
        return 0;
    }
    return fail("usage: preview_check png|margin|golden|runs|frame ...");
}
