// What the tool knows of the player's set-up: the settings beside the
// runtime, the server they choose and its devices, each LED placed as the
// runtime places it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/settings.h"
#include "client/wire.h"

// One device as read from the server, with where its LEDs go.
struct surveyed_device_t {
    orgb::controller_t controller;
    std::vector<uint8_t> by_default;   // per LED: its location with no settings
    std::vector<uint8_t> by_settings;  // per LED: with the player's settings
};

struct survey_t {
    std::string folder;         // the runtime's, where the settings live
    std::string settings_path;  // folder / lightfx-openrgb.ini
    bool settings_found = false;
    // No settings file, but one named lightfx-openrgb.ini.txt, as Notepad
    // saves it when Explorer hides the extension.
    bool settings_as_txt = false;
    std::string settings_bytes;  // the file as it is
    std::string settings_text;   // as the runtime reads it (orgb::settings_text)
    orgb::settings_t settings;
    orgb::endpoint_choice_t server;
    bool reached = false;  // the server answered
    uint32_t protocol = 0;
    std::vector<surveyed_device_t> devices;
};

// The settings as the runtime reads them (beside the tool, which lies beside
// the runtime) and, with `read_devices`, the devices of the chosen server.
survey_t take_survey(bool read_devices);
// The server as "127.0.0.1:6742 (the default)" or "... (from FILE)".
std::string server_description(const survey_t& survey);
// What the settings file's state means to the player: found, not there, or
// there with .txt added.
std::string settings_description(const survey_t& survey);
// What the player does when the server does not answer.
std::string no_server_advice(const survey_t& survey);
// "front lower left" ... for a location bit.
std::string location_name(uint8_t bit);
// Runs of consecutive LEDs at `bit`, as "0-11, 20" (empty when none).
std::string led_runs(const std::vector<uint8_t>& places, uint8_t bit, uint32_t first, uint32_t count);
