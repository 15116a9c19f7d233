/*
 * Converts colours between gamma, linear, XYZ, Lab, RGBM and packed forms, and adjusts or limits
 * their channels. Some operations rewrite the colour in place, while the XYZ, Lab and RGBM ones
 * write to `out`. ToLab runs ToXYZ itself, so it starts from an sRGB colour. DecodeRGBM undoes
 * EncodeRGBM only when both get the same gamma and range.
 */
#include "GameEngine/core/Color.h"

#include <algorithm>
#include <cmath>

namespace {

float PowDouble(float c, double exponent) {
    return float(std::pow(double(c), exponent));
}

// c x 255 truncated toward zero; only the low 8 bits are kept, as a 32-bit truncation would.
uint32_t PackChannel(float c) {
    const float v = c * 255.0f;
    // Converting a float outside the int32 range is undefined, so such values, and NaN, give 0.
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    // Channels beyond 1 wrap instead of clamping: 1.5 gives 382, of which 126 is kept.
    return uint32_t(int32_t(v)) & 0xFFu;
}

float SrgbToLinear(float c) {
    // Negative input takes the linear branch, so pow gets no negative base here.
    if (c > 0.04045f)
        return float(std::pow(double((c + 0.055f) * 0.94786733f), 2.4));
    return c * 0.07739938f;
}

float LabCurve(float t) {
    // The straight part gives 0.1379 at zero, which makes L 116 x 0.1379 - 16 = 0 for black.
    if (t > 0.008856f)
        return float(std::pow(double(t), 0.3333333432674408));
    return 7.787f * t + 0.13793103f;
}

const float kCompositeCos = float(std::cos(0.5759586691856384));
const float kCompositeSin = float(std::sin(0.5759586691856384));

} // namespace

void Color::GammaToLinear() {
    r = PowDouble(r, 2.2000000476837158);
    g = PowDouble(g, 2.2000000476837158);
    b = PowDouble(b, 2.2000000476837158);
}

void Color::LinearToGamma() {
    r = PowDouble(r, 0.4545454680919647);
    g = PowDouble(g, 0.4545454680919647);
    b = PowDouble(b, 0.4545454680919647);
}

void Color::NormalizeHDR() {
    if (r > 1.0f || g > 1.0f || b > 1.0f) {
        // One divisor for all three channels keeps their ratios: (2, 1, 0.5) becomes (1, 0.5,
        // 0.25).
        const float top = std::max(std::max(r, g), b);
        r /= top;
        g /= top;
        b /= top;
    }
    if (a > 1.0f)
        a = 1.0f;
}

uint32_t Color::ToPacked() const {
    return PackChannel(a) << 24 | PackChannel(b) << 16 | PackChannel(g) << 8 | PackChannel(r);
}

void Color::AdjustSaturation(float s) {
    // The weights add up to 1, so greys stay as they are; an s of 0 gives grey and 1 changes
    // nothing.
    const float luma = 0.3f * r + 0.59f * g + 0.11f * b;
    r = (r - luma) * s + luma;
    g = (g - luma) * s + luma;
    b = (b - luma) * s + luma;
}

bool Color::IsValid(float v) {
    return std::isfinite(v) && std::fabs(v) < 1e30f;
}

bool Color::IsValid() const {
    return IsValid(r) && IsValid(g) && IsValid(b) && IsValid(a);
}

void Color::ToXYZ(Color& out) const {
    const float lr = SrgbToLinear(r) * 100.0f;
    const float lg = SrgbToLinear(g) * 100.0f;
    const float lb = SrgbToLinear(b) * 100.0f;
    out.r = 0.3576f * lg + 0.4124f * lr + 0.1805f * lb;
    out.g = 0.7152f * lg + 0.2126f * lr + 0.0722f * lb;
    out.b = 0.1192f * lg + 0.0193f * lr + 0.9505f * lb;
    out.a = a;
}

void Color::ToLab(Color& out) const {
    Color xyz;
    ToXYZ(xyz);
    const float fx = LabCurve(xyz.r * 0.010521111f);
    const float fy = LabCurve(xyz.g * 0.01f);
    const float fz = LabCurve(xyz.b * 0.00918417f);
    out.r = 116.0f * fy - 16.0f;
    out.g = 500.0f * (fx - fy);
    out.b = 200.0f * (fy - fz);
    out.a = a;
}

void Color::EncodeRGBM(Color& out, float gamma, float range) const {
    // The largest linear value the encoding can hold; clamping to it brings each channel into 0 to
    // 1 after the division by range.
    const float top = std::pow(range, gamma);
    const float invRange = 1.0f / range;
    float c[3] = {r, g, b};
    for (float& v : c) {
        if (v < 0.0f)
            v = 0.0f;
        else if (v - top >= 0.0f)
            v = top;
        v = std::pow(v, 1.0f / gamma) * invRange;
    }
    // The floor of 1 / range keeps alpha above zero for black, which the divisions below need, and
    // rounding up keeps the quotients within 1. With range 8, black gets an alpha of 32 / 255.
    const float m = std::min(std::max(std::max(invRange, c[2]), std::max(c[0], c[1])), 1.0f);
    const float alpha = std::ceil(m * 255.0f) * 0.003921569f;
    out = {c[0] / alpha, c[1] / alpha, c[2] / alpha, alpha};
}

void Color::DecodeRGBM(Color& out, float gamma, float range) const {
    out.r = std::pow(a * r * range, gamma);
    out.g = std::pow(a * g * range, gamma);
    out.b = std::pow(a * b * range, gamma);
    out.a = 1.0f;
}

void Color::LimitToComposite() {
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    const float u = 0.492f * (b - y);
    const float v = 0.877f * (r - y);
    const float i = kCompositeCos * v - kCompositeSin * u;
    const float q = kCompositeSin * v + kCompositeCos * u;
    const float chroma = std::sqrt(i * i + q * q);

    float k;
    // Scaling i and q by one factor keeps brightness and hue. Yellow (1, 1, 0) has y 0.886 and
    // chroma 0.447, a peak of 1.333, so k is 0.313 / 0.447, about 0.70.
    if (double(y + chroma) > 1.2000000029802322)
        k = (1.199f - y) / chroma;
    else if (y - chroma < -0.2f)
        k = (y + 0.2f - 0.001f) / chroma;
    else
        return;
    const float i2 = k * i;
    const float q2 = k * q;
    r = y + 0.956f * i2 + 0.62f * q2;
    g = y - 0.272f * i2 - 0.647f * q2;
    b = y - 1.108f * i2 + 1.705f * q2;
}
