// The camera, object and colour constant blocks, slot by slot. Expected
// values are worked out by hand from the block tables for inputs chosen to
// give short numbers.

#include "GameEngine/render/core/RenderInstParameters.h"
#include "GameEngine/render/core/Viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// One expected run of floats: mOffset counts floats, not bytes, from the start of the block, and
// mValues follow one another from there. mName only labels a failure.
struct Slot {
    const char* mName;
    uint32_t mOffset;
    std::vector<float> mValues;
};

// Every float of the block is written, and each slot holds its values.
template <uint32_t kFloats>
void ExpectBlock(const float (&block)[kFloats], const std::vector<Slot>& slots) {
    // Marks the floats that some slot covers, so the loop at the end can hold the rest to 0. A
    // float left out of the slot table fails unless the block has 0 there.
    std::vector<bool> seen(kFloats, false);
    for (const Slot& slot : slots) {
        for (size_t i = 0; i < slot.mValues.size(); ++i) {
            const uint32_t index = slot.mOffset + uint32_t(i);
            // A slot reaching past the block stops the check here, before seen and block are
            // indexed out of range. ASSERT returns from this helper only; the calling test goes
            // on.
            ASSERT_LT(index, kFloats);
            seen[index] = true;
            EXPECT_FLOAT_EQ(block[index], slot.mValues[i]) << slot.mName << " float " << index;
        }
    }
    for (uint32_t i = 0; i < kFloats; ++i)
        if (!seen[i]) {
            EXPECT_EQ(block[i], 0.0f) << "padding float " << i;
        }
}

// Fills the block with NaN before the fill under test runs. NaN compares unequal to everything, 0
// included, so a float that is never written fails in ExpectBlock whether it belongs to a slot or
// to the padding.
template <uint32_t kFloats>
void Poison(float (&block)[kFloats]) {
    for (float& value : block)
        value = std::numeric_limits<float>::quiet_NaN();
}

// Values go in row by row, with the translation in elements 12 to 14. The list must not be longer
// than matrix.m, since the copy has no bound of its own.
Matrix4 MakeMatrix(std::initializer_list<float> values) {
    Matrix4 matrix;
    std::copy(values.begin(), values.end(), matrix.m);
    return matrix;
}

// A view moved to (1, 2, 3), a projection with short numbers, and a
// previous view moved to (0, 0, -1).
CameraParameterSetup MakeCameraSetup() {
    CameraParameterSetup setup;
    setup.mViewportX = 20;
    setup.mViewportY = 10;
    setup.mViewportWidth = 100;
    setup.mViewportHeight = 50;
    // Row 3 holds the negated position because the view takes world points into camera space: (1,
    // 2, 3) lands on the origin.
    setup.mView = MakeMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1});
    setup.mPreviousView = MakeMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1});
    // These numbers do not agree with mNear and mFar, which would give 100 / 99 where this matrix
    // has 0.5. The depth pair expected at float 104 therefore has to come from the near and far
    // distances, not from the projection.
    setup.mProjection = MakeMatrix({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 1, 0, 0, -0.25f, 0});
    setup.mPosition = {1, 2, 3};
    setup.mNear = 1.0f;
    setup.mFar = 100.0f;
    setup.mHorizontalFov = 1.5707964f;          // 2 tan(fov / 2) = 2
    setup.mVerticalFov = 2.0f * std::atan(0.5f); // 2 tan(fov / 2) = 1
    setup.mAspectRatio = 2.0f;
    setup.mExposure = 1.0f;
    setup.mTargetWidth = 200;
    setup.mTargetHeight = 100;
    return setup;
}

TEST(FillCameraParameterBuffer, WritesEverySlotOfTheCameraBlock) {
    struct Case {
        const char* mName;
        bool mbReversedDepth;
        float mExposure;
        // Forward depth is A + B / z and reversed depth is 1 minus that, so the pair becomes 1 - A
        // and -B: -1 / 99 and 1 / 99 with these planes.
        float mDepth[2];
        // The exposure is an exponent of two, followed by its inverse: 2^1 = 2 and 0.5, 2^-2 =
        // 0.25 and 4.
        float mExposures[2];
    };
    // A = far / (far - near) = 100 / 99, B = -near / (far - near) = -1 / 99.
    const Case cases[] = {
        {"forward depth", false, 1.0f, {100.0f / 99.0f, -1.0f / 99.0f}, {2.0f, 0.5f}},
        {"reversed depth", true, 1.0f, {1.0f - 100.0f / 99.0f, 1.0f / 99.0f}, {2.0f, 0.5f}},
        {"negative exposure", false, -2.0f, {100.0f / 99.0f, -1.0f / 99.0f}, {0.25f, 4.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        CameraParameterSetup setup = MakeCameraSetup();
        setup.mExposure = c.mExposure;
        CameraParameterSurroundings surroundings;
        surroundings.mGameViewportWidth = 400;
        surroundings.mGameViewportHeight = 250;
        surroundings.mbReversedDepth = c.mbReversedDepth;
        float block[kCameraBlockFloats];
        Poison(block);
        FillCameraParameterBuffer(block, setup, surroundings);
        // The viewport is divided by the 200 x 100 target: 20 / 200, 10 / 100, 100 / 200 and 50 /
        // 100. The inverse game size uses the surroundings instead, 1 / 400 and 1 / 250.
        // sTransposeViewZ is column 2 of the view, elements 2, 6, 10 and 14. The slots cover the
        // whole block, so no padding check applies here.
        ExpectBlock(block, {
            // Rows 0 to 2 of view x projection are the projection's; row 3
            // is -1 x row 0 - 2 x row 1 - 3 x row 2 + row 3.
            {"sViewProjectionMatrix", 0, {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 1, -2, -8, -1.75f, -3}},
            {"sTransposeViewZ", 16, {0, 0, 1, -3}},
            {"sTanCameraHFOV", 20, {2}},
            {"sTanCameraVFOV", 21, {1}},
            {"sCameraAspectRatio", 22, {2}},
            {"sCameraFar", 23, {100}},
            {"sCameraPosition", 24, {1, 2, 3}},
            {"sSharpDetailFilter", 27, {200.0f * 2.0f / 200.0f * 100.0f}},
            {"sViewport", 28, {0.1f, 0.1f, 0.5f, 0.5f}},
            {"sBackbufferParams", 32, {0.005f, 0.01f, 0.005f, -0.01f}},
            {"sInvGameSize", 36, {0.0025f, 0.004f}},
            {"sCameraFilterSize", 38, {1.0f / 160000.0f, 1.0f / 80000.0f}},
            {"sProjectionMatrix", 40, {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 1, 0, 0, -0.25f, 0}},
            {"sViewMatrix", 56, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1}},
            {"sInvViewMatrix", 72, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
            // Row 3 is row 2 + row 3 of the projection.
            {"sPrevViewProjectionMatrix", 88, {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 1, 0, 0, 0.25f, 1}},
            {"sUnprojectDepthParam", 104, {c.mDepth[0], c.mDepth[1]}},
            {"sExposure", 106, {c.mExposures[0]}},
            {"sInvExposure", 107, {c.mExposures[1]}},
        });
    }
}

// A view that only rotates and moves can be inverted by transposing its 3 x 3 part. With a scale
// of 2 that shortcut would give 2 and -8 on x, while the true inverse of x' = 2x + 4 is x = 0.5x'
// - 2.
TEST(FillCameraParameterBuffer, InverseViewIsTheGeneralInverse) {
    CameraParameterSetup setup = MakeCameraSetup();
    // Scale 2 on x, then the move: the inverse halves x and moves back.
    setup.mView = MakeMatrix({2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1});
    float block[kCameraBlockFloats];
    FillCameraParameterBuffer(block, setup, CameraParameterSurroundings{400, 250, false});
    const float expected[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -2, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(block[72 + i], expected[i]) << i;
}

TEST(FillCameraParameterBuffer, TakesTheGameSizeFromTheLetterboxedWindowViewport) {
    // The window size is shared state. It has to be set before the viewport is queried and before
    // the two-argument fill, which is given no surroundings and has to find them itself.
    SetRenderWindowSize(400, 250);
    const ViewportExtent viewport = GetViewportSize();
    const CameraParameterSurroundings surroundings = GetCameraParameterSurroundings();
    float block[kCameraBlockFloats];
    FillCameraParameterBuffer(block, MakeCameraSetup());
    // Cleared once everything that depends on the window has been read, so that later tests do not
    // inherit the 400 x 250 size.
    ClearRenderWindowSize();
    EXPECT_EQ(surroundings.mGameViewportWidth, viewport.mX);
    EXPECT_EQ(surroundings.mGameViewportHeight, viewport.mY);
    EXPECT_FALSE(surroundings.mbReversedDepth);   // no device
    EXPECT_FLOAT_EQ(block[36], 1.0f / float(viewport.mX));
    EXPECT_FLOAT_EQ(block[37], 1.0f / float(viewport.mY));
    // Forward depth puts A = 100 / 99 here; reversed depth would put -1 / 99.
    EXPECT_FLOAT_EQ(block[104], 100.0f / 99.0f);
}

TEST(FillObjectParameterBuffer, WritesTheTransposedRowsAndTheObjectValues) {
    // Elements 1 to 16 in row order: column i is (i + 1, i + 5, i + 9, i + 13).
    const Matrix4 world = MakeMatrix({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    K3ObjectParameters setup;
    // The order of the two factors matters: scaling first keeps the move at (1, 2, 3), while
    // moving first would double it to (2, 4, 6).
    setup.mPreviousFirst = MakeMatrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
    setup.mPreviousSecond = MakeMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    setup.mAlpha = 0.75f;
    setup.mMaterialTime = 3.5f;
    setup.mRimBumpDepth = 0.25f;
    setup.mBrushNearDetail = 0.5f;
    setup.mBrushFarDetail = 0.125f;
    setup.mBrushScale = 0.4f;
    setup.mReceiveShadowsIntensity = 0.6f;
    float block[kObjectBlockFloats];
    Poison(block);
    FillObjectParameterBuffer(block, world, setup);
    // The detail biases are ten times their inputs (0.5 gives 5, 0.125 gives 1.25) and the brush
    // scale is halved (0.4 gives 0.2). Floats 33 to 35 belong to no slot and must be 0.
    ExpectBlock(block, {
        {"sWorldMatrix", 0, {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15}},
        // Scale 2, then the move (1, 2, 3).
        {"sPrevWorldMatrix", 12, {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3}},
        {"sObjectAlpha", 24, {0.75f}},
        {"sObjectMaterialTime", 25, {3.5f}},
        {"sRecieveShadowsIntensity", 26, {0.6f}},
        {"sRecieveShadowsDoublesided", 27, {0}},
        {"sObjectBrushNearDetailBias", 28, {5}},
        {"sObjectBrushFarDetailBias", 29, {1.25f}},
        {"sObjectBrushScale", 30, {0.2f}},
        {"sObjectBrushScaleByVertex", 31, {1}},
        {"sObjectRimBumpDepth", 32, {0.25f}},
    });
}

TEST(FillObjectParameterBuffer, ClampsAndFlags) {
    struct Case {
        const char* mName;
        float mBrushScale;
        bool mbBrush;
        float mIntensity;
        bool mbNoVertexBrushScale;
        bool mbDoubleSided;
        float mExpected[4];   // floats 26, 27, 30, 31
    };
    // Half the scale is held between 0 and 0.5, and the brush flag adds its 0.5 after that: 0.4
    // gives 0.2 + 0.5 = 0.7, and -2 gives 0 + 0.5. The intensity has a lower limit only, so 2
    // stays 2.
    const Case cases[] = {
        {"negative scale and intensity are 0", -1.0f, false, -0.5f, false, false, {0, 0, 0, 1}},
        {"scale capped at 0.5", 3.0f, false, 1.0f, false, false, {1, 0, 0.5f, 1}},
        {"brush adds 0.5 to a capped scale", 3.0f, true, 0.0f, false, false, {0, 0, 1, 1}},
        {"brush adds 0.5", 0.4f, true, 0.0f, false, false, {0, 0, 0.7f, 1}},
        {"brush with negative scale", -2.0f, true, 0.0f, false, false, {0, 0, 0.5f, 1}},
        {"no vertex brush scale", 0.0f, false, 0.0f, true, false, {0, 0, 0, 0}},
        {"double-sided shadows", 0.0f, false, 2.0f, false, true, {2, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        K3ObjectParameters setup;
        setup.mBrushScale = c.mBrushScale;
        setup.mbBrush = c.mbBrush;
        setup.mReceiveShadowsIntensity = c.mIntensity;
        setup.mbNoVertexBrushScale = c.mbNoVertexBrushScale;
        setup.mbDoubleSidedShadows = c.mbDoubleSided;
        float block[kObjectBlockFloats];
        FillObjectParameterBuffer(block, Matrix4(), setup);
        EXPECT_FLOAT_EQ(block[26], c.mExpected[0]);
        EXPECT_FLOAT_EQ(block[27], c.mExpected[1]);
        EXPECT_FLOAT_EQ(block[30], c.mExpected[2]);
        EXPECT_FLOAT_EQ(block[31], c.mExpected[3]);
    }
}

TEST(FillColorParameterBuffer, WritesColourClipPlaneAndAnIdentityTextureMatrix) {
    float block[kColorBlockFloats];
    Poison(block);
    // The signs of the clip plane must survive unchanged. The texture matrix has no input: its 2 x
    // 2 part is the identity and its offset 0.
    FillColorParameterBuffer(block, Color(0.1f, 0.2f, 0.3f, 0.4f), Vector4(1, -2, 3, -4));
    ExpectBlock(block, {
        {"sSimpleColor", 0, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"sClipPlane", 4, {1, -2, 3, -4}},
        {"sTextureMatrix0", 8, {1, 0, 0, 1}},
        {"sTextureMatrix1", 12, {0, 0}},
        {"sTextSmoothness", 14, {0}},
        {"sMipLevel", 15, {0}},
    });
}

} // namespace
