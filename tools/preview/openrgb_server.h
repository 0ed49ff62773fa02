// The OpenRGB server behind the OpenRGB runtime, as the preview reports it:
// its address, and what its devices hold, read back over the SDK protocol.
#pragma once

#include <string>
#include <vector>

// False, with what is wrong in `problem`, when `text` is not an address the
// runtime takes (HOST:PORT, HOST numeric or localhost).
bool valid_openrgb_server(const std::string& text, std::string& problem);

// The address the runtime in `runtime_dir` uses: LFX_OPENRGB_SERVER, else
// its lightfx-openrgb.ini, else the default, as the runtime chooses it. When
// it passed over an unusable one, `notes` says which and why, and which
// address is used instead (one line each); otherwise it is left empty.
std::string openrgb_server_address(const std::string& runtime_dir, std::vector<std::string>& notes);

// One line per device: its name, its LED count and its commonest colours
// with how many LEDs show each. False with a reason when it cannot be read.
bool read_openrgb_summary(const std::string& address, std::string& summary, std::string& error);
