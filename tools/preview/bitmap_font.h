// A 5x7 pixel font for the timeline's labels: digits, capitals (small
// letters are drawn as capitals) and a little punctuation.
#pragma once

#include <cstdint>

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Seven rows, top first; bit 4 of each is the leftmost pixel. Characters the
// font lacks come out as '?'.
const uint8_t* glyph_rows(char c);
