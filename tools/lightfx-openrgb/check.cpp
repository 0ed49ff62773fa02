/*
 * Checks settings text with the runtime's own parser, handing it the surveyed device and zone
 * names, and words each verdict for display.
 */
#include "check.h"

std::vector<orgb::line_verdict_t> check_settings(const std::string& text, const survey_t& survey) {
    // Without a reached server no list is passed, rather than an empty one, which would look like
    // a server with no devices.
    if (!survey.reached) return orgb::check_settings(text);
    std::vector<orgb::known_device_t> known;
    for (const auto& d : survey.devices) {
        known.push_back({d.controller.name, {}});
        for (const auto& z : d.controller.zones) known.back().zones.push_back(z.name);
    }
    return orgb::check_settings(text, &known);
}

std::string verdict_text(const orgb::line_verdict_t& verdict) {
    std::string out = verdict.why;
    for (size_t i = 0; i < verdict.nearest.size(); ++i)
        out += (i == 0 ? "; the nearest: '" : ", '") + verdict.nearest[i] + "'";
    return out;
}
