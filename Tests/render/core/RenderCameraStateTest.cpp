/*
 * Fills a camera state with values that differ from the defaults, resets it and compares field by
 * field. Not all defaults are zero: the clear depth and the far clip return to 1, the aspect ratio
 * to 16 / 9 and the matrices to identity. A field added to the state needs a line in both halves,
 * or its reset goes unchecked.
 */
#include "GameEngine/render/core/RenderCameraState.h"

#include <gtest/gtest.h>

namespace {

TEST(RenderCameraState, ResetGivesTheUnfilledView) {
    RenderCameraState state;
    // Dirty every field first, so a field Reset forgets shows.
    state.mClearValues = {{1, 2, 3, 4}, 5, 6};
    for (Matrix4* m : {&state.mView, &state.mPreviousView, &state.mProjection})
        for (float& f : m->m)
            f = 3;
    state.mPosition = {1, 2, 3};
    state.mNearClip = state.mFarClip = state.mHorizontalFov = state.mVerticalFov = 7;
    state.mAspectRatio = state.mExposure = 7;
    state.mTargetWidth = state.mTargetHeight = 640;

    state.Reset();
    for (float f : state.mClearValues.mColor)
        EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(state.mClearValues.mStencil, 0u);
    EXPECT_EQ(state.mClearValues.mDepth, 1.0f);
    // In a 4 x 4 matrix of 16 floats the diagonal lies at 0, 5, 10 and 15, the multiples of 5.
    for (const Matrix4* m : {&state.mView, &state.mPreviousView, &state.mProjection})
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m->m[i], i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(state.mPosition.x, 0.0f);
    EXPECT_EQ(state.mPosition.y, 0.0f);
    EXPECT_EQ(state.mPosition.z, 0.0f);
    EXPECT_EQ(state.mNearClip, 0.0f);
    EXPECT_EQ(state.mFarClip, 1.0f);
    EXPECT_EQ(state.mHorizontalFov, 0.0f);
    EXPECT_EQ(state.mVerticalFov, 0.0f);
    EXPECT_EQ(state.mAspectRatio, 16.0f / 9.0f);
    EXPECT_EQ(state.mExposure, 0.0f);
    EXPECT_EQ(state.mTargetWidth, 0);
    EXPECT_EQ(state.mTargetHeight, 0);
}

} // namespace
