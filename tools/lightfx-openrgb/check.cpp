#include "check.h"

std::vector<line_verdict_t> check_settings(const std::string&, const survey_t&) { return {}; }
