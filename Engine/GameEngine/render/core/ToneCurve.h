#pragma once

// The filmic tone curve of the scene's tone-map settings: two rational
// segments y = (p x + q) / (r x + s) that meet at the pivot, the toe below
// it and the shoulder above, rising from 0 at the black point to 1 at the
// white point. Plain values; any thread.

#include "GameEngine/core/Color.h"

#include <limits>

struct ToneCurveSettings {
    float mBlackPoint = 0.0f;
    float mWhitePoint = 1.0f;
    float mPivot = 0.5f;
    float mShoulderIntensity = 0.0f;
    float mToeIntensity = 0.0f;
    bool mbSign = false;   // the "Sign" setting was negative
};

struct ToneCurve {
    // A split point of the largest float marks a curve not built yet.
    static constexpr float kNotBuilt = std::numeric_limits<float>::max();

    float mSegments[2][4] = {};   // p, q, r, s: segment 0 below the split
    float mSplit = kNotBuilt;

    bool IsBuilt() const { return mSplit != kNotBuilt; }
};

// Per-channel settings as the renderer stores them: each value for red,
// green and blue in turn, then the three signs.
struct RgbToneCurveSettings {
    float mBlackPoint[3] = {0.0f, 0.0f, 0.0f};
    float mWhitePoint[3] = {1.0f, 1.0f, 1.0f};
    float mPivot[3] = {0.5f, 0.5f, 0.5f};
    float mShoulderIntensity[3] = {0.0f, 0.0f, 0.0f};
    float mToeIntensity[3] = {0.0f, 0.0f, 0.0f};
    bool mbSign[3] = {false, false, false};

    ToneCurveSettings GetChannel(int channel) const;
};

struct RgbToneCurve {
    ToneCurve mChannels[3];   // red, green, blue
};

// The pivot is kept at least 0.001 above the black point (raised to 0) and
// the white point 0.001 above the pivot; the intensities are clamped to
// [0, 0.99].
void BuildToneCurve(ToneCurve& out, const ToneCurveSettings& settings);
void BuildRgbToneCurve(RgbToneCurve& out, const RgbToneCurveSettings& settings);

// Clamped to [0, 1].
float EvaluateToneCurve(float x, const ToneCurve& curve);
// Builds the curve first when it is not built.
float EvaluateToneCurve(float x, ToneCurve& curve, const ToneCurveSettings& settings);

// Each colour channel through its curve; alpha is copied.
void ApplyToneCurve(Color& out, const Color& in, const RgbToneCurve& curve);
// Builds the three curves first when the red one is not built.
void ApplyToneCurve(Color& out, const Color& in, RgbToneCurve& curve, const RgbToneCurveSettings& settings);
