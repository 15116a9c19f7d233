// The filmic tone curve: where it starts and ends, how its two segments
// meet, and the per-channel application.

#include "GameEngine/render/core/ToneCurve.h"

#include <gtest/gtest.h>

namespace {

float Segment(const ToneCurve& curve, int index, float x) {
    const float* const s = curve.mSegments[index];
    return (s[0] * x + s[1]) / (s[2] * x + s[3]);
}

float SegmentSlope(const ToneCurve& curve, int index, float x) {
    const float* const s = curve.mSegments[index];
    const float denominator = s[2] * x + s[3];
    return (s[0] * s[3] - s[1] * s[2]) / (denominator * denominator);
}

TEST(ToneCurveTest, RisesFromBlackToWhiteAndMeetsSmoothlyAtThePivot) {
    struct CurveCase {
        const char* mpName;
        ToneCurveSettings mSettings;   // black, white, pivot, shoulder, toe, sign
        float mBlack, mPivot, mWhite;  // after the settings are kept apart
    };
    const CurveCase cases[] = {
        {"plain", {0.1f, 2.0f, 0.5f, 0.5f, 0.5f, false}, 0.1f, 0.5f, 2.0f},
        {"plain with sign", {0.1f, 2.0f, 0.5f, 0.5f, 0.5f, true}, 0.1f, 0.5f, 2.0f},
        {"strong toe", {0.0f, 1.0f, 0.3f, 0.2f, 0.9f, false}, 0.0f, 0.3f, 1.0f},
        {"strong shoulder with sign", {0.0f, 1.0f, 0.3f, 0.9f, 0.1f, true}, 0.0f, 0.3f, 1.0f},
        {"intensities past the clamps", {0.0f, 4.0f, 1.0f, 3.0f, -2.0f, false}, 0.0f, 1.0f, 4.0f},
        {"negative black point", {-1.0f, 1.0f, 0.25f, 0.3f, 0.3f, true}, 0.0f, 0.25f, 1.0f},
        // The pivot moves above the black point, the white point above it.
        {"pivot below black", {0.5f, 0.3f, 0.2f, 0.3f, 0.3f, false}, 0.5f, 0.501f, 0.502f},
        {"pivot below black with sign", {0.5f, 0.3f, 0.2f, 0.3f, 0.3f, true}, 0.5f, 0.501f, 0.502f},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        ToneCurve curve;
        EXPECT_FALSE(curve.IsBuilt());
        BuildToneCurve(curve, c.mSettings);
        EXPECT_FLOAT_EQ(c.mPivot, curve.mSplit);
        const float span = c.mWhite - c.mBlack;
        EXPECT_NEAR(0.0f, EvaluateToneCurve(c.mBlack, curve), 1e-4f);
        EXPECT_NEAR(1.0f, EvaluateToneCurve(c.mWhite, curve), 1e-4f);
        EXPECT_LT(EvaluateToneCurve(c.mWhite - 0.05f * span, curve), 1.0f);
        EXPECT_EQ(0.0f, EvaluateToneCurve(c.mBlack - 0.01f * span, curve));
        EXPECT_EQ(0.0f, EvaluateToneCurve(c.mBlack - 100.0f, curve));
        EXPECT_EQ(1.0f, EvaluateToneCurve(c.mWhite + 0.01f * span, curve));
        EXPECT_EQ(1.0f, EvaluateToneCurve(c.mWhite + 100.0f, curve));
        // Same value and slope from both sides of the pivot.
        EXPECT_NEAR(Segment(curve, 0, c.mPivot), Segment(curve, 1, c.mPivot), 1e-4f);
        EXPECT_NEAR(1.0f, SegmentSlope(curve, 1, c.mPivot) / SegmentSlope(curve, 0, c.mPivot), 1e-3f);
        // Rising throughout, held at 0 and 1 far beyond the ends.
        float previous = 0.0f;
        for (int i = -200; i <= 300; ++i) {
            const float y = EvaluateToneCurve(c.mBlack + span * float(i) / 100.0f, curve);
            EXPECT_GE(y, previous - 1e-5f) << i;
            previous = y;
        }
    }
}

TEST(ToneCurveTest, ChannelsFollowTheirOwnSettingsAndAlphaIsCopied) {
    RgbToneCurveSettings settings;
    // Red rises over 0 to 1, green over 1 to 3, blue is the red curve with
    // the sign set.
    const float black[3] = {0.0f, 1.0f, 0.0f};
    const float white[3] = {1.0f, 3.0f, 1.0f};
    const float pivot[3] = {0.5f, 2.0f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        settings.mBlackPoint[i] = black[i];
        settings.mWhitePoint[i] = white[i];
        settings.mPivot[i] = pivot[i];
        settings.mShoulderIntensity[i] = 0.4f;
        settings.mToeIntensity[i] = 0.6f;
    }
    settings.mbSign[2] = true;

    RgbToneCurve curve;
    Color out;
    ApplyToneCurve(out, Color(0.25f, 0.5f, 0.25f, 0.7f), curve, settings);
    ASSERT_TRUE(curve.mChannels[0].IsBuilt());
    for (int i = 0; i < 3; ++i) {
        ToneCurve single;
        BuildToneCurve(single, settings.GetChannel(i));
        EXPECT_EQ(single.mSplit, curve.mChannels[i].mSplit) << i;
    }
    EXPECT_GT(out.r, 0.0f);
    EXPECT_EQ(0.0f, out.g);   // below green's black point
    EXPECT_NE(out.r, out.b);  // the sign changes the toe
    EXPECT_EQ(0.7f, out.a);
    ToneCurve red;
    EXPECT_EQ(out.r, EvaluateToneCurve(0.25f, red, settings.GetChannel(0)));
    EXPECT_TRUE(red.IsBuilt());

    // A built curve is used as it is.
    curve.mChannels[0].mSplit = 0.1f;
    Color again;
    ApplyToneCurve(again, Color(0.25f, 0.5f, 0.25f, 0.7f), curve, settings);
    EXPECT_EQ(0.1f, curve.mChannels[0].mSplit);
}

} // namespace
