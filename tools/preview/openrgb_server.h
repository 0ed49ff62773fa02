// The OpenRGB server behind the OpenRGB runtime, as the preview reports it:
// its address, and what its devices hold, read back over the SDK protocol.
#pragma once

#include <string>

// False when `text` is not an address the runtime takes (HOST:PORT, HOST
// numeric or localhost).
bool valid_openrgb_server(const std::string& text);

// The address the runtime in `runtime_dir` uses: LFX_OPENRGB_SERVER, else
// its lightfx-openrgb.ini, else the default.
std::string openrgb_server_address(const std::string& runtime_dir);

// One line per device: its name, its LED count and its commonest colours
// with how many LEDs show each. False with a reason when it cannot be read.
bool read_openrgb_summary(const std::string& address, std::string& summary, std::string& error);
