// Every line of a settings file as the runtime reads it: used, or ignored
// and why, with the nearest valid names.
#pragma once

#include <string>
#include <vector>

#include "client/settings.h"
#include "survey.h"

// The runtime's verdicts (orgb::check_settings) on `text`, its device and
// zone names checked against the server's devices when the server answered.
std::vector<orgb::line_verdict_t> check_settings(const std::string& text, const survey_t& survey);
// A verdict's reason with its nearest names: "why; the nearest: 'a', 'b'".
std::string verdict_text(const orgb::line_verdict_t& verdict);
