/*
 * Turns tone-map settings into two rational segments per channel and evaluates colours through
 * them. Building clamps the settings, solves for the height at which the segments meet and stores
 * four coefficients each for toe and shoulder; evaluation picks a segment by the split and
 * divides. The overloads taking settings build on first use and then keep that curve, so later
 * changes to the settings have no effect until the split is put back to kNotBuilt.
 */
#include "GameEngine/render/core/ToneCurve.h"

#include <algorithm>

ToneCurveSettings RgbToneCurveSettings::GetChannel(int channel) const {
    ToneCurveSettings settings;
    settings.mBlackPoint = mBlackPoint[channel];
    settings.mWhitePoint = mWhitePoint[channel];
    settings.mPivot = mPivot[channel];
    settings.mShoulderIntensity = mShoulderIntensity[channel];
    settings.mToeIntensity = mToeIntensity[channel];
    settings.mbSign = mbSign[channel];
    return settings;
}

void BuildToneCurve(ToneCurve& out, const ToneCurveSettings& settings) {
    const float a = std::max(settings.mBlackPoint, 0.0f);
    // The 0.001 gaps keep both segment widths above zero, so the divisions for lp below have a
    // positive denominator.
    const float c = std::max(settings.mPivot, a + 0.001f);
    const float e = std::max(settings.mWhitePoint, c + 0.001f);
    // The 0.99 caps leave h and m at about 0.01 or more. A toe intensity of 1 gives f = 0, a
    // straight toe; an intensity of 0 gives f = 0.99, the strongest bend.
    const float f = std::clamp(1.0f - settings.mToeIntensity, 0.0f, 0.99f);
    const float g = std::clamp(settings.mShoulderIntensity, 0.0f, 0.99f);
    const float h = 1.0f - f;
    const float m = 1.0f - g;
    const float l = c - a;
    out.mSplit = c;
    float* const toe = out.mSegments[0];
    float* const shoulder = out.mSegments[1];
    // The toe's end value at the pivot, chosen so both segments meet there
    // with the same slope.
    if (settings.mbSign) {
        const float lp = l * m / ((e - c) * h + l * m);
        toe[0] = lp;
        toe[1] = -lp * a;
        toe[2] = f;
        toe[3] = h * c - a;
        shoulder[0] = (1.0f - lp) * m - lp * g;
        shoulder[1] = lp * e - lp * c * m - (1.0f - lp) * c * m;
        shoulder[2] = -g;
        shoulder[3] = e - m * c;
    } else {
        // With black 0, pivot 0.5, white 1, toe intensity 1 and shoulder 0, lp is 0.5 / (0.5 +
        // 0.5) = 0.5, and both segments reduce to y = x.
        const float lp = l * h / ((e - c) * m + l * h);
        toe[0] = h * lp;
        toe[1] = -lp * a * h;
        toe[2] = -f;
        toe[3] = c - h * a;
        shoulder[0] = 1.0f - lp + lp * g;
        shoulder[1] = lp * e * m - (1.0f - lp) * c - lp * c;
        shoulder[2] = g;
        shoulder[3] = m * e - c;
    }
}

void BuildRgbToneCurve(RgbToneCurve& out, const RgbToneCurveSettings& settings) {
    for (int channel = 0; channel < 3; ++channel)
        BuildToneCurve(out.mChannels[channel], settings.GetChannel(channel));
}

float EvaluateToneCurve(float x, const ToneCurve& curve) {
    const bool bShoulder = x >= curve.mSplit;
    const float* const segment = curve.mSegments[bShoulder ? 1 : 0];
    // Each segment has a pole beyond the end it leads to (below the black
    // point, above the white point); past it the fraction turns back into
    // [0, 1], so the curve is held at its end value there.
    const float denominator = segment[2] * x + segment[3];
    // The negated test also catches a NaN input, which fails the split test too and so gives 0.
    if (!(denominator > 0.0f))
        return bShoulder ? 1.0f : 0.0f;
    return std::clamp((segment[0] * x + segment[1]) / denominator, 0.0f, 1.0f);
}

float EvaluateToneCurve(float x, ToneCurve& curve, const ToneCurveSettings& settings) {
    if (!curve.IsBuilt())
        BuildToneCurve(curve, settings);
    return EvaluateToneCurve(x, curve);
}

void ApplyToneCurve(Color& out, const Color& in, const RgbToneCurve& curve) {
    out.r = EvaluateToneCurve(in.r, curve.mChannels[0]);
    out.g = EvaluateToneCurve(in.g, curve.mChannels[1]);
    out.b = EvaluateToneCurve(in.b, curve.mChannels[2]);
    out.a = in.a;
}

void ApplyToneCurve(Color& out, const Color& in, RgbToneCurve& curve, const RgbToneCurveSettings& settings) {
    if (!curve.mChannels[0].IsBuilt())
        BuildRgbToneCurve(curve, settings);
    ApplyToneCurve(out, in, curve);
}
