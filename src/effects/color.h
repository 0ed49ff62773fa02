// A colour in red-green-blue or hue-saturation-value form, packed to
// 0x00RRGGBB. All arithmetic is single precision.
#pragma once

#include <cstdint>

struct color_t {
    int32_t kind;  // kKindRgba or kKindHsva
    float c1;      // red or hue
    float c2;      // green or saturation
    float c3;      // blue or value
    float alpha;

    static constexpr int32_t kKindRgba = 10;
    static constexpr int32_t kKindHsva = 20;

    color_t to_rgb() const;
    uint32_t to_packed_rgb() const;
};

color_t color_from_rgba(int32_t red, int32_t green, int32_t blue, int32_t alpha);
color_t color_from_hsv(float hue, float saturation, float value);
void hsv_to_rgb(float hue, float saturation, float value, float& red, float& green, float& blue);
