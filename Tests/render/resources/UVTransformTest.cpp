/*
 * Checks how texture-coordinate transforms are built and how they are laid out for the shader. One
 * test composes scale, shear, rotation, move and a final stage from a parameter set, another
 * builds the transform straight from a texture rectangle, and the last packs a transform with the
 * other draw constants into a block of sixteen floats. Results are read as u' = m00*u + m10*v + tx
 * and v' = m01*u + m11*v + ty. The first two tests start from a transform filled with nines, so a
 * field left unwritten shows up as a mismatch.
 */
#include "GameEngine/render/resources/UVTransform.h"

#include "GameEngine/core/Vector.h"

#include <gtest/gtest.h>

namespace {

struct UVCase {
    const char* name;
    UVTransformParams params;
    UVTransform expected;
};

// Takes a plain function pointer, so the lambdas passed in can't capture anything. Parameters that
// the setter leaves alone keep their defaults, which the first case shows to be the identity.
UVTransformParams With(void (*set)(UVTransformParams&)) {
    UVTransformParams p;
    set(p);
    return p;
}

void ExpectNear(const UVTransform& got, const UVTransform& expected, float tolerance) {
    EXPECT_NEAR(got.m00, expected.m00, tolerance);
    EXPECT_NEAR(got.m01, expected.m01, tolerance);
    EXPECT_NEAR(got.m10, expected.m10, tolerance);
    EXPECT_NEAR(got.m11, expected.m11, tolerance);
    EXPECT_NEAR(got.tx, expected.tx, tolerance);
    EXPECT_NEAR(got.ty, expected.ty, tolerance);
}

// Each stage works about its own origin: scaling by 2 about 0.5 is 2(u - 0.5) + 0.5 = 2u - 0.5.
// Order shows where stages mix: scale before shear gives 2u + v, while the reverse would give 2u +
// 2v. With the move before the final stage, u becomes (u + 0.25) * 0.5 + 0.5 = 0.5u + 0.625.
TEST(UVTransform, ComposesStagesAboutTheirOrigins) {
    const UVCase cases[] = {
        {"defaults", {}, {1, 0, 0, 1, 0, 0}},
        {"scale about 0.5", With([](UVTransformParams& p) { p.mScaleU = 2; p.mScaleOriginU = 0.5f; }), {2, 0, 0, 1, -0.5f, 0}},
        {"shear U about V 0.5", With([](UVTransformParams& p) { p.mShearU = 1; p.mShearOriginV = 0.5f; }), {1, 0, 1, 1, -0.5f, 0}},
        {"shear V about U 0.25", With([](UVTransformParams& p) { p.mShearV = 2; p.mShearOriginU = 0.25f; }), {1, 2, 0, 1, 0, -0.5f}},
        {"scale before shear", With([](UVTransformParams& p) { p.mScaleU = 2; p.mShearU = 1; }), {2, 0, 1, 1, 0, 0}},
        {"rotate 90", With([](UVTransformParams& p) { p.mRotate = 90; }), {0, 1, -1, 0, 0, 0}},
        {"rotate 90 about the centre",
         With([](UVTransformParams& p) { p.mRotate = 90; p.mRotateOriginU = 0.5f; p.mRotateOriginV = 0.5f; }),
         {0, 1, -1, 0, 1, 0}},
        {"move before the final stage",
         With([](UVTransformParams& p) {
             p.mMoveU = 0.25f;
             p.mFinalScaleU = p.mFinalScaleV = 0.5f;
             p.mFinalOffsetU = p.mFinalOffsetV = 0.5f;
         }),
         {0.5f, 0, 0, 0.5f, 0.625f, 0.5f}},
    };
    for (const UVCase& c : cases) {
        SCOPED_TRACE(c.name);
        UVTransform out{9, 9, 9, 9, 9, 9};
        // The small tolerance is for the rotations, since the cosine of a float quarter turn need
        // not come out as exactly zero.
        ExpectNear(ComputeUVTransform(out, c.params), c.expected, 2e-7f);
    }
}

// The diagonal is (max - min) * scale and the offset is offset + min * scale. In the third case u
// gives (3 - 1) * 0.5 = 1 and 10 + 1 * 0.5 = 10.5.
TEST(UVTransform, RectangleMapsTheUnitSquare) {
    const struct {
        Vector2 min, max, offset, scale;
        UVTransform expected;
    } cases[] = {
        {{0.25f, 0.5f}, {0.75f, 1}, {0, 0}, {1, 1}, {0.5f, 0, 0, 0.5f, 0.25f, 0.5f}},
        {{0, 0}, {1, 1}, {0.5f, 0.25f}, {2, 4}, {2, 0, 0, 4, 0.5f, 0.25f}},
        {{1, 2}, {3, 6}, {10, 20}, {0.5f, 0.25f}, {1, 0, 0, 1, 10.5f, 20.5f}},
    };
    for (const auto& c : cases) {
        UVTransform t{9, 9, 9, 9, 9, 9};
        t.SetRectangle(c.min, c.max, c.offset, c.scale);
        // All inputs are exact binary fractions, so no rounding is allowed for.
        ExpectNear(t, c.expected, 0.0f);
    }
}

// Every constant gets its position plus one as its value, so a swapped or misplaced field changes
// at least one float. The order is colour, clip plane, transform, smoothness, mip level.
TEST(UVTransform, SimpleBlockPlacesEveryConstant) {
    SimpleDrawParams params;
    params.mTextureTransform = {9, 10, 11, 12, 13, 14};
    for (int i = 0; i < 4; ++i) {
        params.mColor[i] = float(1 + i);
        params.mClipPlane[i] = float(5 + i);
    }
    params.mTextSmoothness = 15;
    params.mMipLevel = 16;
    // Zero is not among the expected values 1 to 16, so a float that is never written fails.
    SimpleParameterBlock block{};
    FillSimpleParameterBuffer(block, params);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block.mFloats[i], float(i + 1)) << "float " << i;
}

} // namespace
