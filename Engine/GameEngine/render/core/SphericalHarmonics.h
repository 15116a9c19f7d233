#pragma once

// Second-order spherical harmonics for object lighting: nine coefficients
// in the order (0,0), (1,-1), (1,0), (1,1), (2,-2), (2,-1), (2,0), (2,1),
// (2,2). Directional lights are added into them, and the strongest light
// can be taken back out as a direction and a colour. Plain values; any
// thread.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"

constexpr int kSHCoefficientCount = 9;

// Single-precision band constants (close to 4/17, 12/17, 60/17, 5/17 and
// 15/17).
constexpr float kSHBand0 = 0.23529409f;
constexpr float kSHBand1 = 0.70588231f;
constexpr float kSHBand2 = 3.5294113f;
constexpr float kSHBand2Zonal = 0.29411766f;
constexpr float kSHBand2Diagonal = 0.88235283f;

struct ScalarSH {
    float mCoefficients[kSHCoefficientCount] = {};
};

struct ColorSH {
    Color mCoefficients[kSHCoefficientCount] = {};
};

// Adds a light shining along the unit direction. Wrap 0 is a plain cosine
// lobe; wrap 1 spreads the light round to the back (the second band
// vanishes).
void AddDirectionalLightSH(ScalarSH& sh, const Vector3& direction, float intensity, float wrap);
void AddDirectionalLightSH(ColorSH& sh, const Vector3& direction, const Color& color, float wrap);

// The direction of the strongest light (from the first band's luminance)
// and its colour, taken out of the harmonics. Harmonics without a first
// band give (0, 0, 1), colour 0, and are left alone.
void ExtractDominantLightSH(ColorSH& sh, Vector3& direction, Color& color);
// The colour of a light along the unit direction that best matches the
// harmonics (all four channels), taken out of them.
void ExtractLightSH(ColorSH& sh, const Vector3& direction, Color& color);
