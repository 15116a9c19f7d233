// Directional lights added into second-order harmonics and taken back out.

#include "GameEngine/render/core/SphericalHarmonics.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Checks that directional lights are added into nine harmonic coefficients with the right weights
// and can be taken out again. The helper compares all four channels, alpha included, since alpha
// is carried like any other channel. The tests first pin the coefficients that adding writes, then
// use adding to build inputs for extraction, so a failure in the first test can also explain
// failures in the next two. Extraction changes the harmonics in place, which is why tests that
// compare with the earlier state copy it first.
void ExpectColorNear(const Color& expected, const Color& actual, float tolerance) {
    EXPECT_NEAR(expected.r, actual.r, tolerance);
    EXPECT_NEAR(expected.g, actual.g, tolerance);
    EXPECT_NEAR(expected.b, actual.b, tolerance);
    EXPECT_NEAR(expected.a, actual.a, tolerance);
}

TEST(SphericalHarmonicsTest, AddedLightsWeighTheBandsByTheWrap) {
    struct AddCase {
        const char* mpName;
        Vector3 mDirection;
        float mWrap;
        float mExpected[kSHCoefficientCount];   // for intensity 2
    };
    // 4/17, 12/17, 60/17, 5/17 and 15/17 to single precision.
    const float k0 = 4.0f / 17.0f, k1 = 12.0f / 17.0f, k2 = 60.0f / 17.0f, k3 = 5.0f / 17.0f, k4 = 15.0f / 17.0f;
    const float r = 0.70710678f;
    const AddCase cases[] = {
        {"along +z", {0, 0, 1}, 0.0f, {2 * k0, 0, 2 * (2.0f / 3) * k1, 0, 0, 0, 2 * k3 / 4 * 2, 0, 0}},
        {"along -y", {0, -1, 0}, 0.0f, {2 * k0, -2 * (2.0f / 3) * k1, 0, 0, 0, 0, -2 * k3 / 4, 0, -2 * k4 / 4}},
        {"diagonal x y", {r, r, 0}, 0.0f,
         {2 * k0, 2 * (2.0f / 3) * k1 * r, 0, 2 * (2.0f / 3) * k1 * r, 2 * k2 / 4 * 0.5f, 0, -2 * k3 / 4, 0, 0}},
        // Wrap 1: c0 = 1.5 k0 L and no second band.
        {"wrap 1", {r, 0, r}, 1.0f, {1.5f * k0 * 2, 0, 2 * 0.5f * k1 * r, 2 * 0.5f * k1 * r, 0, 0, 0, 0, 0}},
        {"wrap 0.5", {0, 0, 1}, 0.5f,
         {1.25f * k0 * 2, 0, 2 * (2.0f / 3 - 1.0f / 12) * k1, 0, 0, 0, 2 * k3 * 0.125f * 2, 0, 0}},
    };
    // The rows fit three weights for wrap w: 1 + w / 2 on the first coefficient, 2/3 - w / 6 on
    // the direction terms and (1 - w) / 4 on the second band. At w = 0.5 these are 1.25, 7/12 and
    // 0.125. The direction terms are stored in the order y, z, x.
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        ScalarSH scalar;
        AddDirectionalLightSH(scalar, c.mDirection, 2.0f, c.mWrap);
        ColorSH color;
        // Red repeats the scalar intensity, green doubles it, blue is zero and alpha is negated,
        // so mixed-up channels or a clamp at zero would show.
        AddDirectionalLightSH(color, c.mDirection, Color(2.0f, 4.0f, 0.0f, -2.0f), c.mWrap);
        for (int i = 0; i < kSHCoefficientCount; ++i) {
            EXPECT_NEAR(c.mExpected[i], scalar.mCoefficients[i], 1e-5f) << i;
            ExpectColorNear(Color(c.mExpected[i], 2 * c.mExpected[i], 0, -c.mExpected[i]), color.mCoefficients[i],
                            1e-5f);
        }
    }
}

TEST(SphericalHarmonicsTest, OneUnwrappedLightExtractsAsItsDirectionAndColour) {
    // The fixed seed repeats the same directions on each run with a given library. Normalized
    // Gaussian triples have no preferred direction, so they also cover mixed signs on all axes.
    std::mt19937 rng(45);
    std::normal_distribution<float> gaussian;
    std::vector<Vector3> directions = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}};
    for (int i = 0; i < 20; ++i)
        directions.push_back(Vector3(gaussian(rng), gaussian(rng), gaussian(rng)).Normalized());
    const Color light(0.8f, 0.5f, 0.25f, 1.0f);
    for (const Vector3& direction : directions) {
        SCOPED_TRACE(testing::Message() << direction.x << " " << direction.y << " " << direction.z);
        ColorSH sh;
        // Wrap 0 matters here: extraction fits the unwrapped lobe, and a wrapped light has other
        // band ratios, so part of it would stay behind.
        AddDirectionalLightSH(sh, direction, light, 0.0f);
        Vector3 found;
        Color color;
        ExtractDominantLightSH(sh, found, color);
        EXPECT_NEAR(direction.x, found.x, 1e-5f);
        EXPECT_NEAR(direction.y, found.y, 1e-5f);
        EXPECT_NEAR(direction.z, found.z, 1e-5f);
        ExpectColorNear(light, color, 1e-5f);
        // Nothing of it is left behind.
        for (const Color& c : sh.mCoefficients)
            ExpectColorNear(Color(), c, 1e-6f);
    }
}

TEST(SphericalHarmonicsTest, ExtractionTakesOutOnlyTheLightAlongTheDirection) {
    // Ambient (first band only) plus a light along +x: extracting along +x
    // finds the light plus the ambient's share of its lobe.
    ColorSH sh;
    sh.mCoefficients[0] = Color(1.0f, 1.0f, 1.0f, 1.0f);
    AddDirectionalLightSH(sh, Vector3(1, 0, 0), Color(2.0f, 0.0f, 0.0f, 0.0f), 0.0f);
    const ColorSH before = sh;
    Color color;
    ExtractLightSH(sh, Vector3(1, 0, 0), color);
    // The lobe along +x: k0, (2/3) k1 on x, k3 / 4 (-1) and k4 / 4 on the
    // second band.
    const float k0 = 4.0f / 17.0f, k1 = 12.0f / 17.0f, k3 = 5.0f / 17.0f, k4 = 15.0f / 17.0f;
    const float lobe[kSHCoefficientCount] = {k0, 0, 0, 2.0f / 3 * k1, 0, 0, -k3 / 4, 0, k4 / 4};
    float norm = 0.0f;
    for (float b : lobe)
        norm += b * b;
    // Extraction is a least-squares fit, the dot product with the lobe over the lobe's squared
    // length. The light itself gives back 2, and the ambient 1 adds k0 / norm = 0.2353 / 0.3309,
    // about 0.711, so red comes out near 2.711 and the other channels near 0.711.
    const float ambientShare = k0 / norm;
    ExpectColorNear(Color(2.0f + ambientShare, ambientShare, ambientShare, ambientShare), color, 1e-5f);
    // For the first coefficient red starts at 1 + 2 * 0.2353 = 1.4706 and loses 0.2353 * 2.711,
    // leaving about 0.833. The other channels end at the same value, since only the ambient
    // remains to differ from the lobe.
    for (int i = 0; i < kSHCoefficientCount; ++i) {
        const Color& b = before.mCoefficients[i];
        ExpectColorNear(Color(b.r - lobe[i] * color.r, b.g - lobe[i] * color.g, b.b - lobe[i] * color.b,
                              b.a - lobe[i] * color.a),
                        sh.mCoefficients[i], 1e-5f);
    }
}

TEST(SphericalHarmonicsTest, NoFirstBandGivesForwardAndNoColour) {
    ColorSH sh;
    sh.mCoefficients[0] = Color(0.5f, 0.5f, 0.5f, 1.0f);
    // A second-band term alone still gives no direction, because the dominant direction is read
    // from coefficients 1 to 3, which are zero here.
    sh.mCoefficients[6] = Color(0.25f, 0.0f, 0.0f, 0.0f);
    const ColorSH before = sh;
    // Both outputs start with other values, so the fallback has to write them and not just return
    // early.
    Vector3 direction(3, 3, 3);
    Color color(1, 1, 1, 1);
    ExtractDominantLightSH(sh, direction, color);
    EXPECT_EQ(Vector3(0, 0, 1), direction);
    EXPECT_EQ(Color(), color);
    for (int i = 0; i < kSHCoefficientCount; ++i)
        EXPECT_EQ(before.mCoefficients[i], sh.mCoefficients[i]) << i;
}

} // namespace
