/*
 * Checks that a camera parameter block starts with identity matrices and zero vectors, both when
 * freshly constructed and in the shared default, and that a sphere's projected height follows its
 * formula and limits. Each size case runs through ProjectedSizeParams and through
 * ComputeProjectedSize, so the two routes have to agree.
 */
#include "GameEngine/render/core/CameraParameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectDefault(const CameraParameterBlock& block) {
    for (const Matrix4* m : {&block.mViewProjection, &block.mProjection, &block.mView, &block.mInverseView,
                             &block.mPreviousViewProjection})
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m->m[i], i % 5 == 0 ? 1.0f : 0.0f) << "element " << i;
    for (const auto& vector : block.mVectors)
        for (float f : vector)
            EXPECT_EQ(f, 0.0f);
    for (float f : block.mLastVector)
        EXPECT_EQ(f, 0.0f);
}

TEST(CameraParameterBlock, StartsAsIdentityAndZero) {
    // Fill the storage with rubbish first, so a field left unset shows.
    alignas(CameraParameterBlock) unsigned char storage[sizeof(CameraParameterBlock)];
    std::fill(std::begin(storage), std::end(storage), 0x7F);
    // Without parentheses after the type, new does not zero the storage beforehand, so the rubbish
    // stays visible in a field the constructor misses.
    const auto* block = new (storage) CameraParameterBlock;
    ExpectDefault(*block);
    ExpectDefault(kDefaultCameraParameterBlock);
}

TEST(ProjectedSize, MatchesTheSphereFormula) {
    const float quarterTurn = 1.5707964f;
    const float nan = std::nanf("");
    // The size is height * r / (sqrt(d * d - r * r) * tan(fov / 2)): 720 * 1 / sqrt(99) = 72.36.
    // Once the radius reaches the distance, or is NaN, the full height is expected.
    const struct {
        const char* name;
        float radius, distance, fov;
        int height;
        float expected;
        float tolerance;
    } cases[] = {
        {"radius 0", 0, 10, quarterTurn, 720, 0, 0},
        {"negative radius", -1, 10, quarterTurn, 720, 0, 0},
        {"radius equal to distance", 10, 10, quarterTurn, 720, 720, 0},
        {"radius past the camera", 20, 10, quarterTurn, 720, 720, 0},
        {"distance 0, radius 0", 0, 0, quarterTurn, 720, 720, 0},
        {"distance 0", 1, 0, quarterTurn, 720, 720, 0},
        {"NaN radius", nan, 10, quarterTurn, 720, 720, 0},
        {"one tenth", 1, 10, quarterTurn, 720, 72.3627f, 1e-3f},
        {"thirty degrees", 1, 2, 1.0471976f, 100, 100.0f, 1e-3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectedSizeParams params;
        params.Set(c.distance, c.fov, c.height);
        EXPECT_NEAR(params.GetSize(c.radius), c.expected, c.tolerance);
        EXPECT_NEAR(ComputeProjectedSize(c.radius, c.distance, c.fov, c.height), c.expected, c.tolerance);
    }
}

} // namespace
