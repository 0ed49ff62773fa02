// Lights one location, device or zone white and the rest dark through the
// OpenRGB runtime itself, running in this process: the same settings, the
// same take-over, and at the end the same release as a game's.
#pragma once

#include <cstdint>
#include <string>

#include "survey.h"

struct target_t {
    enum kind_t { at_location, whole_device, one_zone } kind = at_location;
    uint8_t bit = 0;     // location
    std::string device;  // device, zone: the name as the server has it
    std::string zone;    // zone
    std::string label;   // what the player is told is lit
};

// What the player typed: three location words, a device name, or
// "device / zone" (names compared as the settings compare them). False with
// a message naming the nearest names when it is none of these.
bool parse_target(const std::string& text, const survey_t& survey, target_t& target, std::string& error);
// Lights it; the runtime is started when it is not running (or started
// again when the last target placed LEDs otherwise). False with the reason.
bool light_target(const target_t& target, const survey_t& survey, std::string& error);
// Every device given back as LFX_Release gives it back; nothing when the
// runtime is not running.
void give_back();
