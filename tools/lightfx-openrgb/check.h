// Every line of a settings file: used, or ignored and why.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "survey.h"

struct line_verdict_t {
    size_t line = 0;  // from 1
    bool used = false;
    std::string why;
};

// The runtime's own verdict on each line that is not blank or a comment,
// and, where the server was read, a placement line whose device or zone it
// does not have is ignored, with the nearest names it has.
std::vector<line_verdict_t> check_settings(const std::string& text, const survey_t& survey);
