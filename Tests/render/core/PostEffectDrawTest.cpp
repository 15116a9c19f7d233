// Post-effect rows recorded with programs of an effect pack: what each
// pass draws and binds, which producers the sampled inputs pull, the
// passes of multi-pass effects, and depth of field with the post colour.

#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/PostEffects.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "ImmediateDrawFixture.h"
#include "../../support/PostEffectTestPack.h"
#include "../../support/JoinedText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr int32_t kPostInput0 = 57;

class PostEffectDrawTest : public ImmediateDrawTest {
protected:
    void SetUp() override {
        ImmediateDrawTest::SetUp();
        PostEffects::BuildPassTable(0);
        mpSceneView = mpFrame->CreateView(mpFrame->CreateScene({}), {});
    }
    void TearDown() override {
        PostEffects::BuildPassTable(0);
        ImmediateDrawTest::TearDown();
    }

    void LoadPack(uint32_t passCount, std::vector<uint32_t> sampled = {},
                  const std::vector<PostEffectTestPack::Variant>& extra = {}) {
        ASSERT_TRUE(GetEffectCache()->LoadEffectPack(
            MemoryWith(PostEffectTestPack::Build(passCount, std::move(sampled), extra)), "fx_post"));
    }

    // The passes of a view, sub-views flattened in place.
    static void CollectPasses(const RenderView& view, std::vector<const RenderPass*>& out) {
        for (const RenderPassNode* node : view.mPasses) {
            if (node->mKind == RenderPassNode::kKindPass)
                out.push_back(static_cast<const RenderPass*>(node));
            else
                CollectPasses(*static_cast<const RenderSubView*>(node)->mpView, out);
        }
    }
    std::vector<const RenderPass*> Passes() const {
        std::vector<const RenderPass*> passes;
        CollectPasses(*mpSceneView, passes);
        return passes;
    }
    std::string PassNames() const {
        std::string names;
        for (const RenderPass* pass : Passes())
            names += (names.empty() ? "" : " | ") + std::string(pass->mpName);
        return names;
    }

    // Sampler id -> target id of the draw's render-target bindings.
    static std::map<int32_t, uint32_t> TargetBindings(const RenderInst* draw) {
        std::map<int32_t, uint32_t> bindings;
        const K3EffectParameterGroup* const group = draw->mParameterGroups.GetFirst();
        for (int32_t i = 0; group && i < group->mBindingCount; ++i) {
            const K3EffectParameterBinding binding = group->GetBinding(i);
            if (binding.mKind == eEffectBinding_Value)
                bindings[binding.mParameter] = group->GetSlotValue(i);
        }
        return bindings;
    }
    static std::vector<int32_t> Releases(const RenderPass* pass) {
        std::vector<int32_t> ids;
        for (const RenderTargetRelease* release : pass->mReleases)
            ids.insert(ids.begin(), release->mId);
        return ids;
    }

    RenderView* mpSceneView = nullptr;
};

// A row's one pass draws the full-screen quad with its program, its state,
// and its inputs bound as render-target references, each released after
// the pass.
TEST_F(PostEffectDrawTest, ARowsDrawBindsItsInputs) {
    LoadPack(1);
    mpUsage->AddUse(eRenderTargetID_BackBuffer);
    mpUsage->AddUse(eRenderTargetID_SMAA_Blend);
    ASSERT_TRUE(RunPostEffect(*mpSceneView, *mpUsage, ePostEffect_AntiAliasingFull));
    const std::vector<const RenderPass*> passes = Passes();
    ASSERT_EQ(1u, passes.size());
    EXPECT_STREQ("Post Effect \"FX_SMAA_Final\", pass 0", passes[0]->mpName);
    ASSERT_EQ(1, passes[0]->mDraws.GetCount());
    const RenderInst* const draw = passes[0]->mDraws.GetHead();
    ExpectVariant(draw, eEffectKind_FX_SMAA_Final, 0, 0);
    EXPECT_EQ(0, draw->mEffectPass);
    EXPECT_EQ(Mesh(eBuiltInMesh_FullScreenQuad), draw->mpVertexState);
    EXPECT_EQ(ePrimitive_TriangleStrip, draw->mPrimitiveType);
    EXPECT_EQ(2, draw->mPrimitiveCount);
    EXPECT_EQ(1, draw->mInstanceCount);
    EXPECT_EQ(GetPostEffectPass(ePostEffect_AntiAliasingFull).mRenderState, draw->mRenderState);
    // Inputs 0 (the back buffer) and 39 (the blend weights).
    EXPECT_EQ((std::map<int32_t, uint32_t>{{kPostInput0, 0u}, {kPostInput0 + 1, 39u}}), TargetBindings(draw));
    EXPECT_EQ((std::vector<int32_t>{0, 39}), Releases(passes[0]));
}

// Programs that sample only their first input pull only its producer; an
// unsampled empty input without a producer is no failure.
TEST_F(PostEffectDrawTest, OnlySampledInputsPullTheirProducers) {
    LoadPack(1, {kPostInput0});
    mpUsage->AddUse(eRenderTargetID_BackBufferRGBM);   // the G-buffer stays empty
    ASSERT_TRUE(RunPostEffect(*mpSceneView, *mpUsage, ePostEffect_GlowBlurLast));
    EXPECT_EQ("Post Effect \"FX_GlowPrepare\", pass 0 | Post Effect \"FX_GaussianBlur\", pass 0 | "
              "Post Effect \"FX_GaussianBlur\", pass 0 | Post Effect \"FX_GaussianBlur\", pass 0",
              PassNames());
    // Each pass reads the target the one before wrote: 21, 22, 23.
    const std::vector<const RenderPass*> passes = Passes();
    const uint32_t read[] = {2, 21, 22, 23};   // the glow preparation reads the scene colour
    for (size_t i = 0; i < passes.size(); ++i) {
        ASSERT_EQ(1, passes[i]->mDraws.GetCount()) << i;
        EXPECT_EQ((std::map<int32_t, uint32_t>{{kPostInput0, read[i]}}), TargetBindings(passes[i]->mDraws.GetHead()))
            << i;
    }
    // The composite's second to fifth inputs are not sampled: nothing else runs.
    ASSERT_TRUE(RunPostEffect(*mpSceneView, *mpUsage, ePostEffect_Glow));
    EXPECT_EQ(5u, Passes().size());
}

// Sampled parameters decide the pulls: with every input sampled, an empty
// input that only the scene fills fails the row before it records anything.
TEST_F(PostEffectDrawTest, ASampledInputNobodyProducesFailsTheRow) {
    LoadPack(1);
    mpUsage->AddUse(eRenderTargetID_BackBufferRGBM);
    EXPECT_FALSE(RunPostEffect(*mpSceneView, *mpUsage, ePostEffect_GlowBlurLast));
    EXPECT_EQ("", PassNames());
}

// A target with a sampler of its own is bound to it when the program
// samples it, whatever the row's inputs; the lookups likewise.
TEST_F(PostEffectDrawTest, TargetsAndLookupsBindToTheirOwnSamplers) {
    LoadPack(1, {24, 26, 43});
    mpUsage->AddUse(eRenderTargetID_BackBufferRGBM);
    ASSERT_TRUE(RunPostEffect(*mpSceneView, *mpUsage, 3));   // a blur of 21, which it does not sample
    const std::vector<const RenderPass*> passes = Passes();
    ASSERT_EQ(1u, passes.size());
    const RenderInst* const draw = passes[0]->mDraws.GetHead();
    EXPECT_EQ((std::map<int32_t, uint32_t>{{24, 0u}, {26, 3u}}), TargetBindings(draw));
    const K3EffectParameterGroup* const group = draw->mParameterGroups.GetFirst();
    const int32_t area = group->FindBinding(43);
    ASSERT_GE(area, 0);
    EXPECT_EQ(eEffectBinding_Object, group->GetBinding(area).mKind);
    EXPECT_EQ((std::vector<int32_t>{0, 3}), Releases(passes[0]));
}

// Later passes read the outputs the previous pass wrote through the first
// post inputs; the inputs from the output count on keep their own targets.
// Only the last pass goes to the window.
TEST_F(PostEffectDrawTest, LaterPassesReadThePreviousPassesOutputs) {
    LoadPack(2);
    for (const int32_t id : {0, 39, 30})
        mpUsage->AddUse(id);
    struct Case {
        int32_t mRow;
        bool mbToBackBuffer;
        std::map<int32_t, uint32_t> mFirst, mSecond;
        bool mbSecondToWindow;
    };
    const Case cases[] = {
        {ePostEffect_AntiAliasingFull, false, {{57, 0u}, {58, 39u}}, {{57, 0u}, {58, 39u}}, false},
        {ePostEffect_AntiAliasingFull, true, {{57, 0u}, {58, 39u}}, {{57, 0u}, {58, 39u}}, true},
        // Outputs 31 and 33 replace input 30 on the second pass.
        {42, false, {{57, 30u}}, {{57, 31u}, {58, 33u}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mRow);
        RenderView* const view = mpFrame->CreateView(mpFrame->CreateScene({}), {});
        ASSERT_TRUE(RunPostEffect(*view, *mpUsage, c.mRow, PostEffectRequest::ToBackBuffer(c.mbToBackBuffer)));
        std::vector<const RenderPass*> passes;
        CollectPasses(*view, passes);
        ASSERT_EQ(2u, passes.size());
        const std::string effect = GetEffectName(GetPostEffectPass(c.mRow).mEffect);
        EXPECT_EQ("Post Effect \"" + effect + "\", pass 0", passes[0]->mpName);
        EXPECT_EQ("Post Effect \"" + effect + "\", pass 1", passes[1]->mpName);
        EXPECT_EQ(c.mFirst, TargetBindings(passes[0]->mDraws.GetHead()));
        EXPECT_EQ(c.mSecond, TargetBindings(passes[1]->mDraws.GetHead()));
        EXPECT_EQ(0, passes[0]->mDraws.GetHead()->mEffectPass);
        EXPECT_EQ(1, passes[1]->mDraws.GetHead()->mEffectPass);
        EXPECT_FALSE(passes[0]->mDesc.mbBackBuffer);
        EXPECT_EQ(c.mbSecondToWindow, passes[1]->mDesc.mbBackBuffer);
    }
}

// Executed as the render thread executes the pass: the device gets one
// strip of two triangles.
TEST_F(PostEffectDrawTest, TheDrawReachesTheDevice) {
    LoadPack(1);
    mpUsage->AddUse(eRenderTargetID_BackBuffer);
    ASSERT_TRUE(RunPostEffect(*mpSceneView, *mpUsage, ePostEffect_Copy));
    const std::vector<d3d9::DrawCall> calls = DrawOnDevice(*Passes().at(0)->mDraws.GetHead());
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(d3d9::D3DPT_TRIANGLESTRIP, calls[0].mType);
    EXPECT_EQ(0u, calls[0].mStart);
    EXPECT_EQ(2u, calls[0].mPrimitiveCount);
}

// Depth of field: the chain in its sub-view as the maxima, the quality
// level and the legacy preference choose it, then the post colour with the
// features the chain and the grading switches add.
TEST_F(PostEffectDrawTest, DepthOfFieldRecordsItsChainThenThePostColour) {
    const uint64_t newDOF = uint64_t(1) << eEffectFeature_PostNewDepthOfField;
    const uint64_t tonemap = uint64_t(1) << eEffectFeature_PostTonemap;
    const uint64_t legacy2x = uint64_t(1) << eEffectFeature_PostDepthOfField2x;
    LoadPack(1, {kPostInput0},
             {{eEffectKind_FX_PostColor, newDOF}, {eEffectKind_FX_PostColor, newDOF | tonemap},
              {eEffectKind_FX_PostColor, legacy2x}});
    RenderDevice::SetCapability(RenderDevice::eCap_FourTargets);
    InitRenderFeatures();
    const bool bWasLegacy = RenderDevice::GetRenderPrefs().mbUseLegacyDOF;

    const std::string near = "FX_NewDepthOfFieldPrepareAndMerge FX_NewDepthOfFieldPrepareHalf "
                             "FX_DepthOfFieldBlurH1x FX_DepthOfFieldBlurV1x ";
    struct Case {
        const char* mName;
        int32_t mLevel;
        bool mbLegacy;
        PostEffectSceneSettings mSettings;
        std::string mPasses;    // effect names in order
        uint32_t mFeatures;     // of the post colour
    };
    PostEffectSceneSettings camera;
    camera.mbCameraDOF = true;
    camera.mCameraDOFNearMax = 0.25f;
    camera.mCameraDOFFarMax = 0.75f;
    camera.mbSceneDOF = true;   // the camera's maxima win
    PostEffectSceneSettings halfFar = camera;
    halfFar.mCameraDOFFarMax = 0.5f;
    halfFar.mbTonemap = true;
    PostEffectSceneSettings scene;
    scene.mbSceneDOF = true;
    scene.mSceneDOFNearMax = 0.5f;
    PostEffectSceneSettings none;
    none.mbSceneDOF = true;   // both maxima 0
    const Case cases[] = {
        {"far blur pair at level 0", 0, false, camera,
         near + "FX_DepthOfFieldBlurH2x4 FX_DepthOfFieldBlurV2x4 FX_PostColor", uint32_t(newDOF)},
        {"far blur pair at level 1", 1, false, camera,
         near + "FX_DepthOfFieldBlurH2x2 FX_DepthOfFieldBlurV2x2 FX_PostColor", uint32_t(newDOF)},
        {"a far maximum of 0.5 blurs no far", 0, false, halfFar, near + "FX_PostColor", uint32_t(newDOF | tonemap)},
        {"the scene's maxima", 0, false, scene, near + "FX_PostColor", uint32_t(newDOF)},
        {"maxima of zero: none", 0, false, none, "FX_PostColor", 0u},
        {"legacy, amount 0.5", 0, true, scene, "FX_DepthOfFieldPrepare FX_GaussianBlur FX_GaussianBlur FX_PostColor",
         uint32_t(legacy2x)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        SetRenderQualityLevel(c.mLevel);
        RenderDevice::GetRenderPrefs().mbUseLegacyDOF = c.mbLegacy;
        K3RenderTargetUsage usage(mHeap, kWidth, kHeight);
        usage.AddUse(c.mLevel == 0 ? eRenderTargetID_BackBufferRGBM : eRenderTargetID_BackBufferHDR);
        usage.AddUse(eRenderTargetID_AlphaMeshLinearDepth);
        RenderSceneDesc desc;
        desc.mPostEffects = c.mSettings;
        RenderView* const view = mpFrame->CreateView(mpFrame->CreateScene(desc), {});
        EXPECT_TRUE(RenderDepthOfField(*view, usage, true));
        std::vector<const RenderPass*> passes;
        CollectPasses(*view, passes);
        std::string names;
        for (const RenderPass* pass : passes) {
            const std::string name = pass->mpName;
            names += TestText::Joined(names.empty() ? "" : " ", name.substr(13, name.find('"', 13) - 13));
        }
        EXPECT_EQ(c.mPasses, names);
        // The chain sits in the "Depth-of-Field" sub-view, the post colour after it.
        const RenderPassNode* const first = view->mPasses.GetHead();
        ASSERT_EQ(RenderPassNode::kKindSubView, first->mKind);
        EXPECT_STREQ("Depth-of-Field", static_cast<const RenderSubView*>(first)->mpView->mpName);
        const RenderPass* const post = passes.back();
        EXPECT_TRUE(post->mDesc.mbBackBuffer);
        ASSERT_EQ(1, post->mDraws.GetCount());
        ExpectVariant(post->mDraws.GetHead(), eEffectKind_FX_PostColor, c.mFeatures, 0);
    }
    RenderDevice::GetRenderPrefs().mbUseLegacyDOF = bWasLegacy;
    DestroyRenderFeatures();
    RenderDevice::Shutdown();
}

} // namespace
