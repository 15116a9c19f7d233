// The full-screen quad draw as a pass records it and as the device receives
// it, and the small shared operations that sit with the built-ins.

#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/RenderInstParameters.h"
#include "ImmediateDrawFixture.h"
#include "Platform/d3d9/Device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

class QuadLookupTextures final : public BuiltInTextureService {
public:
    void CreateStaticTextures() override {}
    K3Texture* GetLookupTexture(int32_t lookup, uint32_t) override { return mTextures[lookup]; }
    void LoadDefaultFont() override {}
    Font* GetDefaultFont() override { return nullptr; }
    void ReleaseDefaultFont() override {}
    void ReleaseTextures() override {}

    K3Texture* mTextures[eBuiltInLookup_Count] = {};
};

class FullScreenQuadDrawTest : public ImmediateDrawTest {
protected:
    // Goes through the same selection a real 2D draw uses, so the program depends on the fixture's
    // settings and on the pass as it stands at the call.
    K3EffectProgram* SimpleProgram() {
        return SelectDrawEffect2D(mSettings, *mpPass, kEffectType_SceneSimple, 0);
    }
};

TEST_F(FullScreenQuadDrawTest, RecordsTheQuadWithItsOwnGroupBeforeThePasses) {
    QuadLookupTextures lookups;
    // Declared after the lookups, so it is destroyed before them and the service never outlives
    // its table.
    ScopedService<BuiltInTextureService> scope(lookups);
    int area = 0;   // compared by address only
    lookups.mTextures[eBuiltInLookup_SMAAArea] = reinterpret_cast<K3Texture*>(&area);
    // Width and height come first, then left and top: 500 x 250 at (100, 50).
    mpPass->mViewport = {500, 250, 100, 50, 0.0f, 1.0f};

    K3EffectParameterGroupList callerGroups;
    // Parameter 11 is not among those the draw binds itself, so the two groups cannot be mistaken
    // for each other.
    K3EffectParameterGroup* const callerGroup = callerGroups.AddNewGroup(mHeap, [] {
        EffectParameterSet set;
        set.Add(11);
        return set;
    }());
    ASSERT_NE(nullptr, callerGroup);
    K3RenderStateBlock state = K3RenderStateBlock::kDefault;
    // Culling is set so that its return to 0 below shows the draw overriding it, while the stencil
    // state has to come through unchanged.
    state.SetValue(eRenderState_CullMode, 2);
    state.SetValue(eRenderState_StencilEnable, 1);
    K3EffectProgram* const program = SimpleProgram();
    ASSERT_NE(nullptr, program);

    // The last argument is the highest vertex index: a strip over vertices 0 to 3 gives 4 - 2 = 2
    // triangles.
    RenderInst* const draw = AddFullScreenQuadDraw(*mpPass, program, callerGroups, state, 3);
    ASSERT_NE(nullptr, draw);
    EXPECT_EQ(program, draw->mpProgram);
    EXPECT_EQ(Mesh(eBuiltInMesh_FullScreenQuad), draw->mpVertexState);
    EXPECT_EQ(ePrimitive_TriangleStrip, draw->mPrimitiveType);
    EXPECT_EQ(0, draw->mStartIndex);
    EXPECT_EQ(2, draw->mPrimitiveCount);
    EXPECT_EQ(1, draw->mInstanceCount);
    EXPECT_EQ(3, draw->mMaxVertexIndex);
    EXPECT_EQ(0u, draw->mRenderState.GetValue(eRenderState_CullMode));
    EXPECT_EQ(1u, draw->mRenderState.GetValue(eRenderState_StencilEnable));

    // The caller's group first, then the draw's own: camera, object and
    // the two SMAA lookups.
    const K3EffectParameterGroup* groups[4] = {};
    // There is room for four groups, so an unexpected third would show in the count.
    ASSERT_EQ(2u, draw->mParameterGroups.GetGroups(groups, 4));
    EXPECT_EQ(callerGroup, groups[0]);
    const K3EffectParameterGroup& own = *groups[1];
    // One bit for each parameter id, which makes the check independent of binding order. The shift
    // is done in 64 bits because ids 43 and 44 do not fit in 32.
    uint64_t ids = 0;
    for (int32_t i = 0; i < own.mBindingCount; ++i)
        ids |= uint64_t(1) << own.GetBinding(i).mParameter;
    EXPECT_EQ((uint64_t(1) << 0) | (uint64_t(1) << 3) | (uint64_t(1) << 43) | (uint64_t(1) << 44), ids);
    const int32_t areaBinding = own.FindBinding(kSMAAAreaLookupParameter);
    const int32_t searchBinding = own.FindBinding(kSMAASearchLookupParameter);
    EXPECT_EQ(eEffectBinding_Object, own.GetBinding(areaBinding).mKind);
    EXPECT_EQ(lookups.mTextures[eBuiltInLookup_SMAAArea], own.GetSlotTexture(areaBinding));
    EXPECT_EQ(eEffectBinding_Object, own.GetBinding(searchBinding).mKind) << "bound while not loaded";
    EXPECT_EQ(nullptr, own.GetSlotTexture(searchBinding));

    // Camera: the pass viewport (100, 50, 500 x 250) over its 1000 x 500
    // target, far 1.
    const float* const camera = own.GetPointer(0);
    ASSERT_NE(nullptr, camera);
    // Left, top, width and height as fractions of the target: 100/1000, 50/500, 500/1000 and
    // 250/500.
    const float viewport[4] = {0.1f, 0.1f, 0.5f, 0.5f};
    // The reciprocals 1/1000 and 1/500, then the same pair with the second negated.
    const float backBuffer[4] = {0.001f, 0.002f, 0.001f, -0.002f};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(viewport[i], camera[28 + i]) << "sViewport " << i;
        EXPECT_FLOAT_EQ(backBuffer[i], camera[32 + i]) << "sBackbufferParams " << i;
    }
    EXPECT_FLOAT_EQ(1.0f, camera[23]) << "sCameraFar";
    // This is 16/9, although viewport and target are both 2:1, so the ratio does not come from
    // either of them.
    EXPECT_FLOAT_EQ(1.7777778f, camera[22]) << "sCameraAspectRatio";

    // Object: identity world and previous world, every value zero (the
    // by-vertex brush scale is on when not turned off).
    const float* const object = own.GetPointer(3);
    ASSERT_NE(nullptr, object);
    // Three rows of four floats make a matrix here, so the previous world starts at float 12 and
    // the single values at float 24.
    const float identityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(identityRows[i], object[i]) << "sWorldMatrix " << i;
        EXPECT_EQ(identityRows[i], object[12 + i]) << "sPrevWorldMatrix " << i;
    }
    const float values[9] = {0, 0, 0, 0, 0, 0, 0, 1, 0};   // floats 24 to 32
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(values[i], object[24 + i]) << "float " << 24 + i;
}

// Executed as the render thread executes the pass: one strip of two
// triangles from vertex 0 of the quad, whatever maximum the caller gave.
TEST_F(FullScreenQuadDrawTest, ReachesTheDeviceAsOneStripOfTwoTriangles) {
    const uint16_t maxima[] = {3, RenderInst::kNoMaxVertexIndex};
    for (const uint16_t maximum : maxima) {
        SCOPED_TRACE(maximum);
        // Each round records into an empty pass.
        mpPass->mDraws.Clear();
        RenderInst* const draw =
            AddFullScreenQuadDraw(*mpPass, SimpleProgram(), K3EffectParameterGroupList(), K3RenderStateBlock::kDefault, maximum);
        ASSERT_NE(nullptr, draw);
        const std::vector<d3d9::DrawCall> calls = DrawOnDevice(*draw);
        ASSERT_EQ(1u, calls.size());
        const d3d9::DrawCall& call = calls[0];
        EXPECT_EQ(d3d9::D3DPT_TRIANGLESTRIP, call.mType);
        EXPECT_FALSE(call.mbIndexed);
        EXPECT_EQ(0u, call.mStart);
        EXPECT_EQ(2u, call.mPrimitiveCount);
    }
}

TEST(ClampFloat, ClampsIntoTheRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float mValue, mLow, mHigh, mExpected;
    };
    // NaN fails every comparison and ends up at the low bound. In the empty range, 0.5 is first
    // raised to 2 and then cut to 1.
    const Case cases[] = {
        {0.5f, 0.0f, 1.0f, 0.5f},  {-2.0f, 0.0f, 1.0f, 0.0f}, {3.0f, 0.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.0f},  {nan, -1.0f, 1.0f, -1.0f},
        // An empty range: the high bound wins, as min comes last.
        {0.5f, 2.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mExpected, ClampFloat(c.mValue, c.mLow, c.mHigh)) << c.mValue << " in " << c.mLow << ".." << c.mHigh;
}

TEST(K3ObjectParameters, ResetGivesIdentityTransformsAndZeroValues) {
    K3ObjectParameters parameters;
    // One matrix is spoilt off the diagonal and the other on it, so a reset that restores only
    // zeros or only ones would be caught.
    parameters.mPreviousFirst.At(0, 3) = 5.0f;
    parameters.mPreviousSecond.At(1, 1) = 2.0f;
    parameters.mAlpha = 0.5f;
    parameters.mRimBumpDepth = 1.0f;
    parameters.mBrushScale = 1.0f;
    parameters.mBrushNearDetail = 1.0f;
    parameters.mBrushFarDetail = 1.0f;
    parameters.mMaterialTime = 1.0f;
    parameters.mReceiveShadowsIntensity = 1.0f;
    parameters.mbBrush = true;
    parameters.mbNoVertexBrushScale = true;
    parameters.mbDoubleSidedShadows = true;
    parameters.Reset();
    for (int32_t i = 0; i < 16; ++i) {
        // In a 4 x 4 matrix stored flat, the diagonal is at 0, 5, 10 and 15.
        const float identity = i % 5 == 0 ? 1.0f : 0.0f;
        EXPECT_EQ(identity, parameters.mPreviousFirst.m[i]) << i;
        EXPECT_EQ(identity, parameters.mPreviousSecond.m[i]) << i;
    }
    const float values[] = {parameters.mAlpha,          parameters.mRimBumpDepth,   parameters.mBrushScale,
                            parameters.mBrushNearDetail, parameters.mBrushFarDetail, parameters.mMaterialTime,
                            parameters.mReceiveShadowsIntensity};
    for (const float value : values)
        EXPECT_EQ(0.0f, value);
    EXPECT_FALSE(parameters.mbBrush);
    EXPECT_FALSE(parameters.mbNoVertexBrushScale);
    EXPECT_FALSE(parameters.mbDoubleSidedShadows);
}

} // namespace
