// The nearest of some names to a misspelt one, for messages that say what
// the player probably meant.
#pragma once

#include <string>
#include <vector>

// Up to `most` of the candidates closest to `wanted` (case and spaces at
// either end ignored), closest first; none that differ in more than half.
std::vector<std::string> nearest_names(const std::string& wanted, const std::vector<std::string>& candidates,
                                       size_t most = 3);
// The 27 location names, "front lower left" first.
std::vector<std::string> all_location_names();
