/*
 * Checks colour conversions and the text form of colours, vectors and quaternions. The colour
 * tests compare with values worked out by hand or with formulas computed again here, and the gamma
 * and RGBM encodings are also decoded back to the source. The text tests fix both directions:
 * writing gives six decimals per component, and reading fills in missing or unreadable components
 * instead of failing.
 */
#include "GameEngine/core/Color.h"
#include "GameEngine/core/MathText.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One absolute tolerance for all four channels, alpha included, with a failure reported per
// channel.
void ExpectNear(const Color& a, const Color& b, float tolerance) {
    EXPECT_NEAR(a.r, b.r, tolerance);
    EXPECT_NEAR(a.g, b.g, tolerance);
    EXPECT_NEAR(a.b, b.b, tolerance);
    EXPECT_NEAR(a.a, b.a, tolerance);
}

double SrgbToLinear(double c) {
    return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
}

// Luma and chroma of the composite signal.
void LumaChroma(const Color& c, float& luma, float& chroma) {
    // The weights add up to 1, so a grey has its own value as luma and no chroma.
    luma = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
    const float u = 0.492f * (c.b - luma), v = 0.877f * (c.r - luma);
    chroma = std::sqrt(u * u + v * v);
}

} // namespace

TEST(MathColor, PackedChannelsTruncateAndKeepLowBits) {
    // Red sits in the lowest byte and alpha in the highest. Green is 0.5 x 255 = 127.5, cut to 127
    // or 0x7F, not rounded up.
    EXPECT_EQ(Color(1, 0.5f, 0, 1).ToPacked(), 0xFF007FFFu);
    EXPECT_EQ(Color(0, 0, 0, 0).ToPacked(), 0u);
    // 2 x 255 = 510 keeps 0xFE; -1.53 truncates to -1 and keeps 0xFF.
    EXPECT_EQ(Color(2.0f, -0.006f, 0, 1).ToPacked(), 0xFF00FFFEu);
    // Converting NaN to an integer is undefined in C++, so packing has to deal with it before the
    // cast; the channel becomes 0.
    EXPECT_EQ(Color(std::numeric_limits<float>::quiet_NaN(), 0, 0, 0).ToPacked(), 0u);
}

TEST(MathColor, GammaCurvesInvertEachOther) {
    Color c{0.5f, 0.25f, 1.0f, 0.3f};
    c.GammaToLinear();
    // A plain power of 2.2, not the sRGB curve used for XYZ below. Alpha is left alone.
    EXPECT_NEAR(c.r, std::pow(0.5, 2.2), 1e-6);
    EXPECT_NEAR(c.g, std::pow(0.25, 2.2), 1e-6);
    EXPECT_EQ(c.b, 1.0f);
    EXPECT_EQ(c.a, 0.3f);
    c.LinearToGamma();
    ExpectNear(c, {0.5f, 0.25f, 1.0f, 0.3f}, 1e-6f);
}

TEST(MathColor, NormalizeSaturationAndValidity) {
    // The largest channel, 2, divides the colour channels, and alpha comes out as 1, not 3 / 2.
    // The plain colour below has nothing above 1 and keeps everything, even its alpha of 0.5.
    Color hdr{2, 1, 0.5f, 3};
    hdr.NormalizeHDR();
    EXPECT_EQ(hdr, Color(1, 0.5f, 0.25f, 1));
    Color plain{0.5f, 0.5f, 0.5f, 0.5f};
    plain.NormalizeHDR();
    EXPECT_EQ(plain, Color(0.5f, 0.5f, 0.5f, 0.5f));

    Color red{1, 0, 0, 1};
    // Saturation 0 leaves only the grey that red counts for, 0.3; a saturation of 1 changes
    // nothing.
    red.AdjustSaturation(0.0f);
    ExpectNear(red, {0.3f, 0.3f, 0.3f, 1}, 1e-6f);
    Color same{0.2f, 0.7f, 0.1f, 1};
    same.AdjustSaturation(1.0f);
    ExpectNear(same, {0.2f, 0.7f, 0.1f, 1}, 1e-6f);

    // The limit is on the magnitude and excludes 1e30 itself: -9e29 passes, 1e30 fails, and so do
    // infinity and NaN.
    EXPECT_TRUE(Color(1, -9e29f, 0, 1).IsValid());
    EXPECT_FALSE(Color(1, 1e30f, 0, 1).IsValid());
    EXPECT_FALSE(Color(1, 0, std::numeric_limits<float>::infinity(), 1).IsValid());
    EXPECT_FALSE(Color(1, 0, 0, std::numeric_limits<float>::quiet_NaN()).IsValid());
    EXPECT_TRUE(Color::IsValid(0.0f));
}

TEST(MathColor, XYZAndLabOfWhiteAndGrey) {
    Color xyz;
    // White gives the sums of the matrix rows times 100, so a wrong coefficient shows here. Alpha
    // passes through unscaled.
    Color(1, 1, 1, 0.5f).ToXYZ(xyz);
    EXPECT_NEAR(xyz.r, 95.05f, 1e-3f);
    EXPECT_NEAR(xyz.g, 100.0f, 1e-3f);
    EXPECT_NEAR(xyz.b, 108.9f, 1e-3f);
    EXPECT_EQ(xyz.a, 0.5f);

    Color lab;
    Color(1, 1, 1, 1).ToLab(lab);
    EXPECT_NEAR(lab.r, 100.0f, 1e-3f);
    // The D65 white point scales differ slightly from the sRGB matrix's white.
    EXPECT_NEAR(lab.g, 500.0 * (std::cbrt(95.05 * 0.010521111) - 1.0), 1e-3);
    EXPECT_NEAR(lab.b, 200.0 * (1.0 - std::cbrt(108.9 * 0.00918417)), 1e-3);

    Color(0.5f, 0.5f, 0.5f, 1).ToLab(lab);
    // A grey has a relative Y equal to its linear value, so L needs only the cube root of that.
    EXPECT_NEAR(lab.r, 116.0 * std::cbrt(SrgbToLinear(0.5)) - 16.0, 1e-3);

    Color(0.01f, 0.01f, 0.01f, 1).ToXYZ(xyz);   // the linear toe of the curve
    EXPECT_NEAR(xyz.g, 100.0 * 0.01 / 12.92, 1e-4);
}

TEST(MathColor, RGBMEncodeDecode) {
    Color encoded;
    Color(0, 0, 0, 1).EncodeRGBM(encoded, 2.2f, 8.0f);
    // Black still gets an alpha of 32/255: the shared multiplier has a lower bound and does not
    // drop to zero.
    EXPECT_FLOAT_EQ(encoded.a, 32.0f / 255.0f);
    EXPECT_EQ(encoded.r, 0.0f);
    EXPECT_EQ(encoded.g, 0.0f);
    EXPECT_EQ(encoded.b, 0.0f);

    const Color source{0.5f, 2.0f, 4.0f, 1.0f};
    source.EncodeRGBM(encoded, 2.2f, 8.0f);
    EXPECT_LE(encoded.a, 1.0f);
    EXPECT_NEAR(encoded.a * 255.0f, std::round(encoded.a * 255.0f), 1e-3f);   // alpha on the 8-bit grid
    Color decoded;
    // Decoding needs the same gamma and range as encoding. The encoded alpha carries the
    // multiplier, and the decoded alpha is 1.
    encoded.DecodeRGBM(decoded, 2.2f, 8.0f);
    ExpectNear(decoded, {0.5f, 2.0f, 4.0f, 1.0f}, 1e-4f);

    // Channels above range^gamma are clamped to it.
    Color(1000.0f, 0, 0, 1).EncodeRGBM(encoded, 1.0f, 8.0f);
    // With a gamma of 1 the limit is the range itself, so 1000 comes back as 8.
    encoded.DecodeRGBM(decoded, 1.0f, 8.0f);
    EXPECT_NEAR(decoded.r, 8.0f, 1e-4f);
}

TEST(MathColor, CompositeLimitKeepsLumaAndCapsSignal) {
    Color grey{0.5f, 0.5f, 0.5f, 0.7f};
    grey.LimitToComposite();
    // No chroma and a luma well within range, so the colour must come back exactly as it was.
    EXPECT_EQ(grey, Color(0.5f, 0.5f, 0.5f, 0.7f));

    // Yellow has luma 0.886 and chroma about 0.447, so their sum of 1.33 is over the upper limit.
    // Blue has luma 0.114 and the same chroma, so the difference of -0.33 is under the lower one.
    // Each row thus tests one end.
    const struct { Color c; bool bright; } cases[] = {{{1, 1, 0, 1}, true}, {{0, 0, 1, 0.25f}, false}};
    for (const auto& c : cases) {
        float luma, chroma;
        LumaChroma(c.c, luma, chroma);
        Color limited = c.c;
        limited.LimitToComposite();
        float newLuma, newChroma;
        LumaChroma(limited, newLuma, newChroma);
        EXPECT_NEAR(newLuma, luma, 0.01f);
        EXPECT_LT(newChroma, chroma);
        if (c.bright)
            EXPECT_NEAR(newLuma + newChroma, 1.199f, 0.01f);
        else
            EXPECT_NEAR(newLuma - newChroma, -0.199f, 0.01f);
        EXPECT_EQ(limited.a, c.c.a);
    }
}

TEST(MathText, TuplesAreWrittenWithSixDecimalsJoinedByCommas) {
    EXPECT_EQ(MathText::ToString(Quaternion::Identity), "0.000000,0.000000,0.000000,1.000000");
    EXPECT_EQ(MathText::ToString(Color(1, 0.5f, 0, 1)), "1.000000,0.500000,0.000000,1.000000");
    // Only three numbers are written for an HDR colour; the intensity, 9 here, is left out.
    EXPECT_EQ(MathText::ToString(ColorHDR(0.25f, -2, 3, 9)), "0.250000,-2.000000,3.000000");
    EXPECT_EQ(MathText::ToString(Vector2(1.5f, -0.125f)), "1.500000,-0.125000");
    EXPECT_EQ(MathText::ToString(Vector3(1, 2, 3)), "1.000000,2.000000,3.000000");
    EXPECT_EQ(MathText::ToString(Vector4(1, 2, 3, 4)), "1.000000,2.000000,3.000000,4.000000");
    // The largest floats still fit whole: four 39-digit integer parts.
    const String huge = MathText::ToString(Color(-3.4e38f, 3.4e38f, -3.4e38f, 3.4e38f));
    // A negative value takes a sign, 39 digits, a point and six decimals, 47 characters in all; a
    // positive one takes 46. Three commas bring the total to 189.
    EXPECT_EQ(huge.size(), 2 * 47 + 2 * 46 + 3u);
    EXPECT_EQ(huge.substr(huge.size() - 7), ".000000");
}

TEST(MathText, ParsingNeverFails) {
    // Missing components repeat the last one given, so "1,2" reads as 1, 2, 2, 2. An empty or
    // unreadable component counts as 0 but keeps its place, "2x" reads as 2, and a fifth number is
    // ignored.
    const struct { const char* text; float expected[4]; } cases[] = {
        {"1,2,3,4", {1, 2, 3, 4}},
        {"5", {5, 5, 5, 5}},
        {"1,2", {1, 2, 2, 2}},
        {"", {0, 0, 0, 0}},
        {"abc,2x,,-1.5e1", {0, 2, 0, -15}},
        {" 0.25 , 7 ,8,9,10", {0.25f, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        // Starts at 9 everywhere, so a component that parsing leaves unwritten is noticed.
        Quaternion q{9, 9, 9, 9};
        EXPECT_TRUE(MathText::FromString(c.text, q)) << c.text;
        EXPECT_EQ(q, (Quaternion{c.expected[0], c.expected[1], c.expected[2], c.expected[3]})) << c.text;
        Color color;
        EXPECT_TRUE(MathText::FromString(c.text, color));
        EXPECT_EQ(color, (Color{c.expected[0], c.expected[1], c.expected[2], c.expected[3]})) << c.text;
    }
    Vector2 v2;
    EXPECT_TRUE(MathText::FromString("3", v2));
    EXPECT_EQ(v2, Vector2(3, 3));
}

TEST(MathText, RoundTripsAndHdrIntensityIsNotCarried) {
    const Quaternion q{0.125f, -0.5f, 0.25f, 0.8f};
    Quaternion back;
    MathText::FromString(MathText::ToString(q), back);
    // Compared exactly: 0.8 has no exact float, but six decimals are enough to bring back the same
    // one.
    EXPECT_EQ(back, q);

    Vector3 v;
    MathText::FromString(MathText::ToString(Vector3(1.5f, -2.25f, 1e-7f)), v);
    EXPECT_EQ(v, Vector3(1.5f, -2.25f, 0.0f));   // six decimals only

    const ColorHDR source{0.5f, 0.25f, 1.0f, 2.0f};
    // The text holds no intensity, so the 7 set here must survive the parsing.
    ColorHDR target{0, 0, 0, 7.0f};
    MathText::FromString(MathText::ToString(source), target);
    EXPECT_EQ(target.r, 0.5f);
    EXPECT_EQ(target.b, 1.0f);
    EXPECT_EQ(target.intensity, 7.0f);
    // The colour channels are now the same, so it is the intensity, 2 against 7, that makes the
    // two unequal.
    EXPECT_FALSE(target == source);
}
