#include "client/placement.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <sstream>
#include <utility>

namespace orgb {

namespace {

const char* const kDepth[] = {"front", "middle", "rear"};
const char* const kHeight[] = {"lower", "middle", "upper"};
const char* const kColumn[] = {"left", "centre", "right"};

enum { kFront, kMiddle, kRear };
enum { kLower, kMid, kUpper };
enum { kLeft = 1, kCentre = 2, kRight = 4, kAcross = 7 };

uint8_t bit_of(int depth, int height, int column) { return static_cast<uint8_t>(9 * depth + 3 * height + column); }

// Default region of a device type: one depth and height, its LEDs split in
// order across the listed columns.
struct region_t {
    int depth, height, columns;
    bool rows_are_heights = false;  // a matrix's rows, top to bottom, go upper, middle, lower
};

region_t default_region(int32_t type, uint32_t protocol) {
    switch (type) {
        case 0:
            return {kMiddle, kMid, kAcross};  // motherboard
        case 1:
            return {kMiddle, kUpper, kAcross};  // DRAM
        case 2:
            return {kMiddle, kLower, kAcross};  // GPU
        case 3:
            return {kMiddle, kUpper, kCentre};  // cooler
        case 4:
            return {kRear, kMid, kAcross};  // LED strip: behind the desk or screen
        case 5:
            return {kFront, kLower, kAcross, true};  // keyboard: key columns and rows
        case 6:
            return {kFront, kLower, kRight};  // mouse
        case 7:
            return {kFront, kLower, kRight};  // mouse mat
        case 8:
            return {kFront, kUpper, kLeft | kRight};  // headset: its two ear cups
        case 9:
            return {kMiddle, kLower, kLeft};  // headset stand
        case 10:
            return {kFront, kLower, kCentre};  // gamepad
        case 11:
            return {kRear, kUpper, kAcross};  // room light
        case 12:
            return {kMiddle, kMid, kLeft | kRight};  // speakers
        case 13:
            return {kMiddle, kMid, kAcross};  // virtual
        case 14:
            return {kMiddle, kLower, kCentre};  // storage
        case 15:
            return {kMiddle, kMid, kAcross};  // case
        case 16:
            return {kFront, kMid, kCentre};  // microphone
        case 17:
            return {kMiddle, kLower, kCentre};  // accessory
        case 18:
            return {kFront, kLower, kLeft};  // keypad
        case 19:
            if (protocol >= 5) return {kFront, kLower, kAcross, true};  // laptop (unknown before 1.0)
            break;
        case 20:
            if (protocol >= 5) return {kRear, kMid, kAcross};  // monitor
            break;
        default:
            break;
    }
    return {kMiddle, kMid, kAcross};  // unknown
}

std::vector<uint8_t> region_locations(const region_t& r) {
    std::vector<uint8_t> out;
    for (int column = 0; column < 3; ++column)
        if (r.columns & (1 << column)) out.push_back(bit_of(r.depth, r.height, column));
    return out;
}

std::string lower_trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    std::string out = text.substr(begin, end - begin);
    for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

std::atomic<uint64_t> normalised_count{0};

// Index into `count` locations of the item at `position` of `span`, by its centre.
size_t share(uint64_t position, uint64_t span, size_t count) {
    return static_cast<size_t>((2 * position + 1) * count / (2 * span));
}

// Spreads one run of LEDs over `where`: a matrix by its columns (and, when
// `rows_are_heights`, by its rows into the three heights), any other by order.
void place_run(const zone_t* zone, uint32_t first, uint32_t count, const std::vector<uint8_t>& where,
               std::vector<uint8_t>& out, bool rows_are_heights = false) {
    std::vector<bool> done(count, false);
    if (where.empty()) {
        std::fill(out.begin() + first, out.begin() + first + count, kUnplaced);
        return;
    }
    if (zone != nullptr && zone->columns > 0) {
        for (size_t cell = 0; cell < zone->cells.size(); ++cell) {
            const uint32_t led = zone->cells[cell];
            if (led >= count || done[led]) continue;
            uint8_t at = where[share(cell % zone->columns, zone->columns, where.size())];
            if (rows_are_heights && zone->rows > 0) {
                const int height = kUpper - static_cast<int>(share(cell / zone->columns, zone->rows, 3));
                at = static_cast<uint8_t>(at - 3 * (at / 3 % 3) + 3 * height);
            }
            out[first + led] = at;
            done[led] = true;
        }
    }
    for (uint32_t led = 0; led < count; ++led)
        if (!done[led]) out[first + led] = where[share(led, count, where.size())];
}

}  // namespace

std::string location_words(uint8_t bit) {
    if (bit >= kLocations) return {};
    return std::string(kDepth[bit / 9]) + " " + kHeight[bit / 3 % 3] + " " + kColumn[bit % 3];
}

bool parse_location(const std::string& words, uint8_t& bit) {
    std::istringstream in(lower_trimmed(words));
    std::string depth, height, column, extra;
    if (!(in >> depth >> height >> column) || (in >> extra)) return false;
    if (column == "center") column = "centre";
    int d = -1, h = -1, c = -1;
    for (int i = 0; i < 3; ++i) {
        if (depth == kDepth[i]) d = i;
        if (height == kHeight[i]) h = i;
        if (column == kColumn[i]) c = i;
    }
    if (d < 0 || h < 0 || c < 0) return false;
    bit = bit_of(d, h, c);
    return true;
}

std::string normalised_name(const std::string& name) {
    normalised_count.fetch_add(1, std::memory_order_relaxed);
    return lower_trimmed(name);
}

uint64_t names_normalised() { return normalised_count.load(std::memory_order_relaxed); }

assignment_table_t::assignment_table_t(std::vector<assignment_t> entries) : entries_(std::move(entries)) {
    first_of_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) first_of_.emplace(normalised_name(entries_[i].key), i);
}

const assignment_t* assignment_table_t::find(const std::string& normalised) const {
    const auto found = first_of_.find(normalised);
    return found == first_of_.end() ? nullptr : &entries_[found->second];
}

brightness_table_t::brightness_table_t(const std::vector<brightness_t>& entries, uint8_t overall) : overall_(overall) {
    for (const auto& e : entries) percent_of_.emplace(normalised_name(e.key), e.percent);
}

int brightness_table_t::find(const std::string& normalised) const {
    const auto found = percent_of_.find(normalised);
    return found == percent_of_.end() ? -1 : found->second;
}

std::vector<uint8_t> led_brightness(const controller_t& controller, const brightness_table_t& brightness) {
    if (brightness.empty()) return {};
    const std::string device_key = lower_trimmed(controller.name);
    const int device = brightness.find(device_key);
    const uint8_t whole = device >= 0 ? static_cast<uint8_t>(device) : brightness.overall();
    std::vector<uint8_t> out(controller.leds, whole);
    uint32_t first = 0;
    for (const auto& zone : controller.zones) {
        if (first >= controller.leds) break;
        const uint32_t count = std::min(zone.leds_count, controller.leds - first);
        const int own = brightness.find(device_key + " / " + lower_trimmed(zone.name));
        if (own >= 0) std::fill(out.begin() + first, out.begin() + first + count, static_cast<uint8_t>(own));
        first += count;
    }
    if (std::all_of(out.begin(), out.end(), [](uint8_t p) { return p == 100; })) return {};
    return out;
}

std::vector<uint8_t> place_leds(const controller_t& controller, uint32_t protocol,
                                const assignment_table_t& assignments) {
    std::vector<uint8_t> out(controller.leds, kUnplaced);
    // Without assignments no name needs normalising: the common case costs nothing.
    const bool any = !assignments.entries().empty();
    const std::string device_key = any ? normalised_name(controller.name) : std::string();
    const assignment_t* device_choice = any ? assignments.find(device_key) : nullptr;
    const region_t region = default_region(controller.type, protocol);
    const std::vector<uint8_t> device_where =
        device_choice != nullptr ? device_choice->locations : region_locations(region);
    // A player's device choice splits the device's LEDs in order; the default
    // spreads each zone (a matrix by its columns) across the device's region.
    if (device_choice != nullptr) place_run(nullptr, 0, controller.leds, device_where, out);
    // Zones hold consecutive LEDs in zone order; counts that overrun the
    // device (a peer's mistake) are cut, and LEDs after the last zone follow
    // the device's placement.
    uint32_t first = 0;
    for (const auto& zone : controller.zones) {
        if (first >= controller.leds) break;
        const uint32_t left = controller.leds - first;
        const uint32_t count = zone.leds_count < left ? zone.leds_count : left;
        const assignment_t* zone_choice =
            any ? assignments.find(device_key + " / " + normalised_name(zone.name)) : nullptr;
        if (zone_choice != nullptr)
            place_run(&zone, first, count, zone_choice->locations, out);
        else if (device_choice == nullptr)
            place_run(&zone, first, count, device_where, out, region.rows_are_heights);
        first += count;
    }
    if (first < controller.leds && device_choice == nullptr)
        place_run(nullptr, first, controller.leds - first, device_where, out);
    return out;
}

}  // namespace orgb
