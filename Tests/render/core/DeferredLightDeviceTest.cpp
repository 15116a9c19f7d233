// A cascade's deferred-light draws on the d3d9 stand-in with programs of an
// effect pack: the marking, the application and the cascade's stencil
// clear reach the device in key order, each with its stencil and colour
// state.

#include "GameEngine/render/core/DeferredLights.h"
#include "GameEngine/render/core/LightType.h"
#include "ImmediateDrawFixture.h"
#include "../../support/PostEffectTestPack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A post input nothing binds, read by every program of the pack.
constexpr uint32_t kSampledInput = 57;

struct DeviceDraw {
    std::vector<d3d9::DrawCall> mCalls;
    K3RenderStateBlock mState;
};

class DeferredLightDeviceTest : public ImmediateDrawTest {
protected:
    void SetUp() override {
        ImmediateDrawTest::SetUp();
        ASSERT_TRUE(GetEffectCache()->LoadEffectPack(
            MemoryWith(PostEffectTestPack::Build(1, {kSampledInput}, {{eShadowEffect_Directional, 0}})),
            "fx_lights"));
    }

    // The pass's draws in key order as the render thread submits them: the
    // device's draw calls and the render state of each (the test pack's
    // passes override no state).
    std::vector<DeviceDraw> DrawPass(const RenderPass& pass) {
        std::vector<const RenderInst*> order(size_t(pass.mDraws.GetCount()));
        order.resize(pass.mDraws.GatherInKeyOrder(order.data()));
        std::vector<DeviceDraw> draws;
        for (const RenderInst* draw : order)
            draws.push_back({DrawOnDevice(*draw), draw->mRenderState});
        return draws;
    }
};

// A light in groups 0 and 2 of three bit groups; the cascade clears its
// stencil mark after applying.
TEST_F(DeferredLightDeviceTest, ACascadeMarksAppliesAndClearsItsStencil) {
    RenderScene* const scene = mpFrame->CreateScene({});
    ShadowFrameData data;
    data.mpFrame = mpFrame;
    data.mpRecordingView = mpFrame->CreateView(scene, {});
    data.mInput.mLightGroupCount = 3;
    data.mInput.mStencilGroupBits = 3;
    data.mQualityLevel = 1;
    data.mSceneCamera.mFarClip = 100.0f;
    ShadowLight light;
    light.mName = Symbol("Sky");
    light.mGroupMask = 0x5;
    ShadowMapRecord record;
    record.mpLight = &light;
    record.mbCascadeStencil = true;
    SetShadowApplyRenderState(record.mRenderState);
    ASSERT_NE(nullptr, CreateShadowMapView(data, record, *scene, *mpUsage, 512, "Sky", true, 0.0f, 1.0f));
    record.mpMapView->GetPass(ePassType_ShadowCasters)->AddRenderInst();
    data.mLists[eShadowList_Occlusion].Append(&record);
    CreateDeferredLightPasses(*mpUsage, data, eShadowList_Occlusion, false);
    ApplyDeferredLights(*mpUsage, data, false);

    struct StateCase {
        const char* mpName;
        uint32_t mFunc;
        uint32_t mRef;
        uint32_t mMask;
        uint32_t mWriteMask;
        uint32_t mPass;
        uint32_t mFail;
        uint32_t mColorWrite;
        uint32_t mZEnable;
    };
    // Mark: bit 7 set where the mesh is in group 0 or 2, cleared elsewhere,
    // no depth test (no depth limit). Apply: where bit 7 is set, all
    // colours. Clear: bit 7 zeroed where the application passed.
    const StateCase cases[] = {
        {"mark", eRenderCompare_NotEqual, 0x80, 0x05, 0x80, eStencilOp_Replace, eStencilOp_Zero, 0, 0},
        {"apply", eRenderCompare_NotEqual, 0x00, 0x80, 0x00, eStencilOp_Keep, eStencilOp_Keep, 15, 1},
        {"clear", eRenderCompare_NotEqual, 0x00, 0x80, 0x80, eStencilOp_Zero, eStencilOp_Keep, 0, 1},
    };
    const std::vector<DeviceDraw> draws = DrawPass(*record.mpApplyPass);
    ASSERT_EQ(3u, draws.size());
    for (size_t i = 0; i < draws.size(); ++i) {
        const StateCase& c = cases[i];
        SCOPED_TRACE(c.mpName);
        ASSERT_EQ(1u, draws[i].mCalls.size());
        EXPECT_EQ(d3d9::D3DPT_TRIANGLESTRIP, draws[i].mCalls[0].mType);
        EXPECT_EQ(2u, draws[i].mCalls[0].mPrimitiveCount);
        const K3RenderStateBlock& state = draws[i].mState;
        EXPECT_EQ(1u, state.GetValue(eRenderState_StencilEnable));
        EXPECT_EQ(c.mFunc, state.GetValue(eRenderState_StencilFunc));
        EXPECT_EQ(c.mRef, state.GetValue(eRenderState_StencilRef));
        EXPECT_EQ(c.mMask, state.GetValue(eRenderState_StencilMask));
        EXPECT_EQ(c.mWriteMask, state.GetValue(eRenderState_StencilWriteMask));
        EXPECT_EQ(c.mPass, state.GetValue(eRenderState_StencilPass));
        EXPECT_EQ(c.mFail, state.GetValue(eRenderState_StencilFail));
        EXPECT_EQ(c.mColorWrite, state.GetValue(eRenderState_ColorWrite));
        EXPECT_EQ(c.mZEnable, state.GetValue(eRenderState_ZEnable));
        EXPECT_EQ(0u, state.GetValue(eRenderState_CullMode));
        if (c.mZEnable) {
            EXPECT_EQ(eRenderCompare_LessEqual, state.GetValue(eRenderState_ZFunc));
        }
    }
}

} // namespace
