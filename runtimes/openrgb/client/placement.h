// Where each LED of a controller sits among the 27 LightFX locations:
// location bit = 9 * depth + 3 * height + column (depth 0 front, 1 middle,
// 2 rear; height 0 lower, 1 middle, 2 upper; column 0 left, 1 centre, 2 right).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/wire.h"
#include "lightfx_abi.h"

namespace orgb {

using lfx::kLocations;
constexpr uint8_t kUnplaced = 0xFF;  // an LED that shows nothing

// "front lower left" for bit 0 ... "rear upper right" for bit 26.
std::string location_words(uint8_t bit);
// The reverse, case-insensitive, "center" accepted; false when not three known words.
bool parse_location(const std::string& words, uint8_t& bit);

// A player's choice: a device ("Name") or one of its zones ("Name / Zone")
// shown at these locations, its LEDs split in order among them; an empty
// list keeps it dark.
struct assignment_t {
    std::string key;
    std::vector<uint8_t> locations;
};

// A player's brightness for a device ("Name") or one of its zones
// ("Name / Zone"), in percent of the game's colours.
struct brightness_t {
    std::string key;
    uint8_t percent = 100;
};

// How a device or zone name is compared with a key: without regard to case
// or to spaces at either end.
std::string normalised_name(const std::string& name);
// How many names normalised_name has seen, for the tests' proof that placing
// costs one normalisation per device and zone, whatever the settings hold.
uint64_t names_normalised();

// The player's assignments ready for lookup: every key normalised and hashed
// once, when the table is built, not once per zone placed. Built implicitly
// from a list, so that a list can be passed where a table is wanted; a
// caller that places many controllers builds the table once and keeps it.
class assignment_table_t {
   public:
    assignment_table_t() = default;
    assignment_table_t(std::vector<assignment_t> entries);
    const std::vector<assignment_t>& entries() const { return entries_; }
    // The first entry whose key is this normalised name, or null.
    const assignment_t* find(const std::string& normalised) const;

   private:
    std::vector<assignment_t> entries_;                 // in the given order
    std::unordered_map<std::string, size_t> first_of_;  // normalised key -> its first entry
};

// The player's brightness lines ready for lookup, keys normalised once.
class brightness_table_t {
   public:
    brightness_table_t() = default;
    brightness_table_t(const std::vector<brightness_t>& entries, uint8_t overall = 100);
    uint8_t overall() const { return overall_; }
    bool empty() const { return overall_ == 100 && percent_of_.empty(); }
    // The first entry's percent for this normalised name, or -1.
    int find(const std::string& normalised) const;

   private:
    uint8_t overall_ = 100;
    std::unordered_map<std::string, uint8_t> percent_of_;
};

// Percent of every LED of the controller: its zone's line, else its
// device's, else the overall brightness. Empty when every LED gets 100.
std::vector<uint8_t> led_brightness(const controller_t& controller, const brightness_table_t& brightness);

// Location of every LED of the controller (kUnplaced for one kept dark). The
// protocol tells apart the device types that 0.9 and 1.0 number differently.
std::vector<uint8_t> place_leds(const controller_t& controller, uint32_t protocol,
                                const assignment_table_t& assignments);

}  // namespace orgb
