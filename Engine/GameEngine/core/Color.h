#pragma once

// Single-precision colours and their colour-space operations.

#include <cstdint>

struct Color {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}

    bool operator==(const Color& o) const { return Equals(o); }
    bool Equals(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }

    void GammaToLinear();
    void LinearToGamma();
    void NormalizeHDR();
    // a << 24 | b << 16 | g << 8 | r, each channel c x 255 truncated, low 8 bits.
    uint32_t ToPacked() const;
    void AdjustSaturation(float s);
    bool IsValid() const;
    static bool IsValid(float v);
    // sRGB to CIE XYZ scaled by 100; the fourth component keeps alpha.
    void ToXYZ(Color& out) const;
    // CIE L*a*b* of an XYZ colour made by ToXYZ.
    void ToLab(Color& out) const;
    void EncodeRGBM(Color& out, float gamma, float range) const;
    void DecodeRGBM(Color& out, float gamma, float range) const;
    // Reduces the chroma of a colour beyond composite video limits.
    void LimitToComposite();
};

struct ColorHDR {
    float r = 0.0f, g = 0.0f, b = 0.0f, intensity = 1.0f;

    constexpr ColorHDR() = default;
    constexpr ColorHDR(float r_, float g_, float b_, float intensity_)
        : r(r_), g(g_), b(b_), intensity(intensity_) {}

    bool operator==(const ColorHDR& o) const {
        return r == o.r && g == o.g && b == o.b && intensity == o.intensity;
    }
};
