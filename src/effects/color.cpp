/*
 * Builds colours in either form and packs them into 0x00RRGGBB words. The two factories tag three
 * components with a kind, and to_rgb sends a hue form through hsv_to_rgb while returning an RGB
 * one unchanged. Packing always goes through to_rgb first, so callers can pack either form; alpha
 * is carried along but never reaches the packed word.
 */
#include "effects/color.h"

#include <cmath>

color_t color_from_rgba(int32_t red, int32_t green, int32_t blue, int32_t alpha) {
    return {color_t::kKindRgba, static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
            static_cast<float>(blue) / 255.0f, static_cast<float>(alpha) / 255.0f};
}

color_t color_from_hsv(float hue, float saturation, float value) {
    return {color_t::kKindHsva, hue, saturation, value, 1.0f};
}

void hsv_to_rgb(float hue, float saturation, float value, float& red, float& green, float& blue) {
    if (saturation == 0.0f) {
        red = green = blue = value;
        return;
    }
    float h6 = hue * 6.0f;
    // Hue 1.0 is the same red as 0.0; unwrapped, it would reach the last branch with f = 0 and
    // come out magenta at full saturation.
    if (h6 == 6.0f) h6 = 0.0f;
    const float sector = std::floor(h6);
    const float f = h6 - sector;
    const float p = (1.0f - saturation) * value;
    const float q = (1.0f - f * saturation) * value;
    const float t = (1.0f - (1.0f - f) * saturation) * value;
    // Hue 0.25 at full saturation and value gives h6 = 1.5, sector 1 and f = 0.5, so q = 0.5 and
    // the colour packs to 0x7FFF00.
    if (sector == 0.0f) {
        red = value, green = t, blue = p;
    } else if (sector == 1.0f) {
        red = q, green = value, blue = p;
    } else if (sector == 2.0f) {
        red = p, green = value, blue = t;
    } else if (sector == 3.0f) {
        red = p, green = q, blue = value;
    } else if (sector == 4.0f) {
        red = t, green = p, blue = value;
    } else {
        red = value, green = p, blue = q;
    }
}

color_t color_t::to_rgb() const {
    if (kind == kKindRgba) return *this;
    color_t rgb = {kKindRgba, 0.0f, 0.0f, 0.0f, alpha};
    hsv_to_rgb(c1, c2, c3, rgb.c1, rgb.c2, rgb.c3);
    return rgb;
}

namespace {

// Truncation toward zero; components are between 0 and 1 by design, and the
// clamp only keeps anything else from being undefined behaviour.
uint32_t scaled_byte(float component) {
    const float scaled = component * 255.0f;
    // The negated test also sends NaN to 0.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 4294967295.0f) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(scaled);
}

}  // namespace

uint32_t color_t::to_packed_rgb() const {
    const color_t rgb = to_rgb();
    // The bytes are added without masking, so a component above 1 would carry into the next
    // channel.
    uint32_t packed = scaled_byte(rgb.c3);
    packed += scaled_byte(rgb.c2) << 8;
    packed += scaled_byte(rgb.c1) << 16;
    return packed;
}
