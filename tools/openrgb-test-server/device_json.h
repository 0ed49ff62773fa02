#pragma once

#include <string>
#include <vector>

#include "device.h"

namespace orgb_server {

// Reads the devices of one personality from a devices file: either the
// captures' schema ({"versions": {"0.9": {"devices": [...]}, ...}}) or a
// single set ({"devices": [...]}) used for every personality. Returns false
// with a message in `error` when the file cannot be used.
bool load_devices(const std::string& path, const std::string& personality, std::vector<Device>& out,
                  std::string& error);

}  // namespace orgb_server
