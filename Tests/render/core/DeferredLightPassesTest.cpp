// The deferred lights of a frame: the passes of each list, where the maps
// go, which records draw, the stencil marking they share, the cascade
// stencil clear and the occlusion clear. Records are made by hand so each
// case sets exactly what it needs.

#include "GameEngine/render/core/DeferredLights.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "DeviceContextFixture.h"
#include "ShadowSceneCamera.h"
#include "GameEngine/render/core/EffectParameters.h"
#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/LightType.h"
#include "GameEngine/render/core/PostParameterBuffer.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/ShadowGrid.h"
#include "GameEngine/render/core/ShadowParameterBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using ShadowTest::MakeSceneCamera;

struct DrawSummary {
    std::string mLabel;
    uint64_t mSortKey;
    K3RenderStateBlock mState;
};

// The pass's draws in the order they were added.
std::vector<DrawSummary> Draws(const RenderPass& pass) {
    std::vector<DrawSummary> draws;
    for (const RenderInst* draw = pass.mDraws.GetHead(); draw; draw = draw->mpNext)
        draws.insert(draws.begin(), {draw->mpLabel ? draw->mpLabel : "", draw->mSortKey, draw->mRenderState});
    return draws;
}

// The shadow grid over the scene camera with one receiver, the unit sphere
// at the origin, 9 to 11 from the camera: through a 90-degree frustum of
// 20 x 10 tiles it reaches columns 8 to 11 and rows 4 and 5. A box above it
// shadows it straight down, over all of those cells.
struct ShadowGridScene {
    ShadowGridFrustum mFrustum;
    ShadowGrid mReceivers;

    bool Build(LinearHeap& heap, const RenderCameraState& camera) {
        if (!mFrustum.Build(heap, kShadowGridColumns, kShadowGridRows, camera) || !mReceivers.Init(mFrustum))
            return false;
        mReceivers.AddReceiver(Sphere{Vector3(0.0f, 0.0f, 0.0f), 1.0f});
        mReceivers.FinishReceivers();
        return true;
    }
    void AddShadowAbove(ShadowGridResult& result) const {
        ASSERT_TRUE(result.Init(mReceivers, Vector3(0.0f, -1.0f, 0.0f)));
        BoundingBox caster;
        caster.mMin = Vector3(-1.0f, 2.0f, -1.0f);
        caster.mMax = Vector3(1.0f, 3.0f, 1.0f);
        Vector3 corners[8];
        caster.GetCorners(corners);
        result.AddDirectionalCaster(caster.Center(), corners);
    }
};

class DeferredLightPassesTest : public testing::Test {
protected:
    void SetUp() override {
        mpScene = mFrame.CreateScene({});
        mpView = mFrame.CreateView(mpScene, {});
        mpView->AddMainPasses(RenderMainPassClear(), mUsage);
        mData.mpFrame = &mFrame;
        mData.mpRecordingView = mpView;
        mData.mSceneCamera = MakeSceneCamera();
        mData.mInput.mpCamera = &mData.mSceneCamera;
        // One light group with a stencil bit.
        mData.mInput.mLightGroupCount = 1;
        mData.mInput.mStencilGroupBits = 6;
        ASSERT_TRUE(mGrid.Build(mHeap, mData.mSceneCamera));
    }

    ShadowLight* NewLight(const char* name, int32_t type, uint64_t groups) {
        auto* const light = new (mHeap.Alloc(sizeof(ShadowLight), alignof(ShadowLight))) ShadowLight;
        light->mpLight = reinterpret_cast<const LightInstance*>(light);
        light->mName = Symbol(name);
        light->mpName = name;
        light->mType = type;
        light->mGroupMask = groups;
        return light;
    }
    // A map record of the light over the slice; its casters drew once
    // unless told otherwise.
    ShadowMapRecord* NewRecord(const ShadowLight* light, float nearPlane, float farPlane, bool bCastersDrew = true) {
        auto* const record = new (mHeap.Alloc(sizeof(ShadowMapRecord), alignof(ShadowMapRecord))) ShadowMapRecord;
        record->mpLight = light;
        record->mDepthNear = nearPlane;
        record->mDepthFar = farPlane;
        record->mMapSize = 512;
        SetShadowApplyRenderState(record->mRenderState);
        CreateShadowMapView(mData, *record, *mpScene, mUsage, 512, light->mpName, false, 0.0f, 0.0f);
        if (bCastersDrew)
            record->mpMapView->GetPass(ePassType_ShadowCasters)->AddRenderInst();
        mData.mLists[eShadowList_Occlusion].Append(record);
        return record;
    }
    // A result whose one shadowed receiver lies 9 to 11 from the camera.
    ShadowGridResult* NewGrid() {
        ShadowGridResult* const grid = mHeap.New<ShadowGridResult>();
        mGrid.AddShadowAbove(*grid);
        return grid;
    }
    void Build(bool bHighQuality) {
        mData.mQualityLevel = bHighQuality ? 0 : 1;
        CreateDeferredLightPasses(mUsage, mData, eShadowList_Occlusion, bHighQuality);
        CreateDeferredLightPasses(mUsage, mData, eShadowList_Color, bHighQuality);
        ApplyDeferredLights(mUsage, mData, bHighQuality);
    }

    LinearHeap mHeap{1 << 20};
    RenderFrame mFrame{mHeap, 1, nullptr};
    K3RenderTargetUsage mUsage{mHeap, 1280, 720};
    RenderScene* mpScene = nullptr;
    RenderView* mpView = nullptr;
    ShadowFrameData mData;
    ShadowGridScene mGrid;
};

// Quality level 0: a "Clear occlusion" pass first, each map as a sub-view
// just before the pass applying it, drawing into the occlusion target.
TEST_F(DeferredLightPassesTest, HighQualityMapsAreSubViewsBeforeTheirPasses) {
    const ShadowLight* const sun = NewLight("Sun", eLightType_DirectionalShadows, 0);
    ShadowMapRecord* const first = NewRecord(sun, 0.1f, 100.0f);
    ShadowMapRecord* const second = NewRecord(sun, 0.1f, 100.0f);
    Build(true);

    std::vector<std::string> order;
    for (const RenderPassNode* node : mpView->mPasses) {
        if (node->mKind == RenderPassNode::kKindSubView)
            order.push_back(std::string("view ") + static_cast<const RenderSubView*>(node)->mpView->mpName);
        else
            order.push_back(static_cast<const RenderPass*>(node)->mpName);
    }
    const std::string name = std::string("Apply Deferred Light ") + Symbol("Sun").AsCrcText();
    const std::vector<std::string> expected = {"Main_Shadows", "Main_NoShadows", "Main_Alpha", "Main_AfterPostEffects",
                                               "Main_AfterAntialiasing", "Clear occlusion", "view ShadowMap Sun", name,
                                               "view ShadowMap Sun", name};
    EXPECT_EQ(expected, order);
    for (const ShadowMapRecord* record : {first, second}) {
        const RenderPassDesc& desc = record->mpApplyPass->mDesc;
        EXPECT_EQ(eRenderTargetID_Occlusion, desc.mTargets.mColor[0].mId);
        EXPECT_EQ(eRenderTargetID_DepthBuffer, desc.mTargets.mDepthId);
        EXPECT_TRUE(desc.mbClearOnChange);
        EXPECT_FALSE(desc.mbByte);
        EXPECT_TRUE(record->mpMapView->mDesc.mbEnabled);
    }
    // Draws were made, so the first light pass clears the target itself.
    EXPECT_FALSE(mData.mpOcclusionClearPass->mDesc.mbEnabled);
    EXPECT_TRUE(mData.mpOcclusionClearPass->mDesc.mbClearColor);
    EXPECT_EQ(1u, mFrame.mViews.GetCount());
}

// Below level 0: no occlusion clear, the maps lead the frame's views, the
// lights draw on the scene colour (with the brush target when the brush is
// on), and only the first light pass gets the unnamed byte.
TEST_F(DeferredLightPassesTest, LowerLevelsDrawOnTheSceneColour) {
    mData.mInput.mbBrush = true;
    const ShadowLight* const sun = NewLight("Sun", eLightType_DirectionalShadows, 0);
    const ShadowLight* const moon = NewLight("Moon", eLightType_DirectionalShadows, 0);
    ShadowMapRecord* const first = NewRecord(sun, 0.1f, 100.0f);
    ShadowMapRecord* const second = NewRecord(moon, 0.1f, 100.0f);
    Build(false);

    EXPECT_EQ(nullptr, mData.mpOcclusionClearPass);
    for (const RenderPassNode* node : mpView->mPasses)
        EXPECT_STRNE("Clear occlusion", static_cast<const RenderPass*>(node)->mpName);
    std::vector<const RenderView*> views;
    for (const RenderView* view : mFrame.mViews)
        views.push_back(view);
    const std::vector<const RenderView*> expected = {second->mpMapView, first->mpMapView, mpView};
    EXPECT_EQ(expected, views);
    for (const ShadowMapRecord* record : {first, second}) {
        const RenderPassDesc& desc = record->mpApplyPass->mDesc;
        EXPECT_EQ(eRenderTargetID_BackBufferHDR, desc.mTargets.mColor[0].mId);
        EXPECT_EQ(eRenderTargetID_GBuffer1, desc.mTargets.mColor[1].mId);
        EXPECT_FALSE(desc.mbClearOnChange);
    }
    EXPECT_TRUE(first->mpApplyPass->mDesc.mbByte);
    EXPECT_FALSE(second->mpApplyPass->mDesc.mbByte);
}

// Which records draw: a map whose casters drew nothing, or a grid with no
// cell in the slice, makes no draw and its map is not rendered.
TEST_F(DeferredLightPassesTest, RecordsWithNothingToApplyAreSkipped) {
    struct SkipCase {
        const char* mpName;
        bool mbCastersDrew;
        bool mbGrid;
        float mNear;
        float mFar;
        bool mbDraws;
    };
    // The grid's receiver lies 9 to 11 from the camera.
    const SkipCase cases[] = {
        {"casters drew, no grid", true, false, 0.1f, 100.0f, true},
        {"nothing cast", false, false, 0.1f, 100.0f, false},
        {"receivers outside the slice", true, true, 20.0f, 40.0f, false},
        {"receivers nearer than the slice", true, true, 0.1f, 5.0f, false},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        mData.mLists[eShadowList_Occlusion] = ShadowRecordList();
        ShadowMapRecord* const record = NewRecord(NewLight("Sun", eLightType_DirectionalShadows, 1), c.mNear, c.mFar,
                                                  c.mbCastersDrew);
        if (c.mbGrid)
            record->mpGrid = NewGrid();
        CreateDeferredLightPasses(mUsage, mData, eShadowList_Occlusion, false);
        ApplyDeferredLights(mUsage, mData, false);
        // Drawn: the marking of group 0, then the application.
        EXPECT_EQ(c.mbDraws ? 2u : 0u, Draws(*record->mpApplyPass).size());
        EXPECT_EQ(c.mbDraws, record->mpMapView->mDesc.mbEnabled);
    }
}

// Level 0 with grids that have no cell in their slices: no application
// draw, and the "Clear occlusion" pass alone clears the target.
TEST_F(DeferredLightPassesTest, WithoutDrawsOnlyTheOcclusionClearRuns) {
    const ShadowLight* const sun = NewLight("Sun", eLightType_DirectionalSceneShadows, 1);
    ShadowMapRecord* const far = NewRecord(sun, 44.0f, 100.0f);
    ShadowMapRecord* const mid = NewRecord(sun, 20.0f, 44.2f);
    far->mpGrid = mid->mpGrid = NewGrid();
    Build(true);
    EXPECT_TRUE(mData.mpOcclusionClearPass->mDesc.mbEnabled);
    for (const ShadowMapRecord* record : {far, mid}) {
        EXPECT_TRUE(Draws(*record->mpApplyPass).empty());
        EXPECT_FALSE(record->mpMapView->mDesc.mbEnabled);
    }
}

// Two records of one light in a row share one marking; the next light marks
// again. A cascade that clears its stencil gets a second draw one key up.
TEST_F(DeferredLightPassesTest, ConsecutiveRecordsOfALightShareTheMarking) {
    mData.mInput.mLightGroupCount = 3;
    mData.mInput.mStencilGroupBits = 3;
    const ShadowLight* const sky = NewLight("Sky", eLightType_DirectionalSceneShadows, 0x5);
    const ShadowLight* const lamp = NewLight("Lamp", eLightType_DirectionalShadows, 0x2);
    ShadowMapRecord* const far = NewRecord(sky, 20.0f, 100.0f);
    far->mbCascadeStencil = true;
    ShadowMapRecord* const near = NewRecord(sky, 0.1f, 20.1f);
    ShadowMapRecord* const other = NewRecord(lamp, 0.1f, 100.0f);
    Build(false);

    const std::string sky_ = std::string("Apply Deferred Light \"") + Symbol("Sky").AsCrcText() + "\"";
    const std::string lamp_ = std::string("Apply Deferred Light \"") + Symbol("Lamp").AsCrcText() + "\"";
    struct PassCase {
        const ShadowMapRecord* mpRecord;
        std::vector<std::string> mLabels;
        std::vector<uint64_t> mKeys;
    };
    const PassCase cases[] = {
        {far, {sky_, "Mark Light Stencil", "Clear Cascade Stencil"}, {1, 0, 2}},
        {near, {sky_}, {1}},
        {other, {lamp_, "Mark Light Stencil"}, {1, 0}},
    };
    for (const PassCase& c : cases) {
        const std::vector<DrawSummary> draws = Draws(*c.mpRecord->mpApplyPass);
        ASSERT_EQ(c.mLabels.size(), draws.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(c.mLabels[i], draws[i].mLabel) << i;
            EXPECT_EQ(c.mKeys[i], draws[i].mSortKey) << i;
        }
    }
    // Groups 0 and 2 of three bit groups: one not-equal draw reading 0x05.
    const std::vector<DrawSummary> farDraws = Draws(*far->mpApplyPass);
    const K3RenderStateBlock& mark = farDraws[1].mState;
    EXPECT_EQ(eRenderCompare_NotEqual, mark.GetValue(eRenderState_StencilFunc));
    EXPECT_EQ(0x05u, mark.GetValue(eRenderState_StencilMask));
    EXPECT_EQ(0x80u, mark.GetValue(eRenderState_StencilRef));
    EXPECT_EQ(0x80u, mark.GetValue(eRenderState_StencilWriteMask));
    // The clear zeroes bit 7 where the cascade passed its stencil test.
    const K3RenderStateBlock& clear = farDraws[2].mState;
    EXPECT_EQ(0u, clear.GetValue(eRenderState_ColorWrite));
    EXPECT_EQ(eStencilOp_Zero, clear.GetValue(eRenderState_StencilPass));
    EXPECT_EQ(eRenderCompare_NotEqual, clear.GetValue(eRenderState_StencilFunc));
}

// More groups than stencil bits: a light in group k + 1 marks where bits k
// and up hold 2.
TEST_F(DeferredLightPassesTest, LaterGroupsMarkByTheirNumber) {
    struct GroupCase {
        int32_t mBits;
        int32_t mGroup;
        uint32_t mRef;
        uint32_t mReadMask;
    };
    const GroupCase cases[] = {
        {2, 3, (2u << 2) | 0x80u, 0x3Cu},
        {3, 4, (2u << 3) | 0x80u, 0x38u},
        {0, 1, (2u << 0) | 0x80u, 0x3Fu},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mBits << " bits, group " << c.mGroup);
        LinearHeap heap(1 << 16);
        RenderFrame frame(heap, 1, nullptr);
        K3RenderTargetUsage usage(heap, 1280, 720);
        RenderView* const view = frame.CreateView(frame.CreateScene({}), {});
        RenderPass* const pass = view->CreateAndAddPass(RenderPassDesc(), usage);
        ShadowSceneInput scene;
        scene.mLightGroupCount = 6;
        scene.mStencilGroupBits = c.mBits;
        ShadowLight light;
        light.mGroupMask = uint64_t(1) << c.mGroup;
        ASSERT_EQ(1, MarkLightStencil(MakeSceneCamera(), *pass, scene, light, -1.0f, 1));
        const K3RenderStateBlock& state = pass->mDraws.GetHead()->mRenderState;
        EXPECT_EQ(eRenderCompare_Equal, state.GetValue(eRenderState_StencilFunc));
        EXPECT_EQ(c.mRef, state.GetValue(eRenderState_StencilRef));
        EXPECT_EQ(c.mReadMask, state.GetValue(eRenderState_StencilMask));
        EXPECT_EQ(eStencilOp_Zero, state.GetValue(eRenderState_StencilFail));
        EXPECT_EQ(0u, state.GetValue(eRenderState_ZEnable));
    }
}

// Projected-colour lights draw in the alpha pass with their own sort key.
TEST_F(DeferredLightPassesTest, ProjectedColourLightsDrawInTheAlphaPass) {
    alignas(16) static unsigned char texture[64];
    const ShadowLight* const window = NewLight("Window", eLightType_GoboColor, 1);
    auto* const record = new (mHeap.Alloc(sizeof(ShadowMapRecord), alignof(ShadowMapRecord))) ShadowMapRecord;
    record->mpLight = window;
    record->mpProjectedTexture = reinterpret_cast<K3Texture*>(texture);
    record->mSortKey = 77;
    record->mDepthNear = 0.1f;
    record->mDepthFar = 100.0f;
    mData.mLists[eShadowList_Color].Append(record);
    Build(true);
    EXPECT_EQ(mpView->GetPass(ePassType_MainAlpha), record->mpApplyPass);
    const std::vector<DrawSummary> draws = Draws(*record->mpApplyPass);
    ASSERT_EQ(2u, draws.size());
    EXPECT_EQ(77u, draws[0].mSortKey);
    EXPECT_EQ("Mark Light Stencil", draws[1].mLabel);
    EXPECT_EQ(76u, draws[1].mSortKey);
    // No occlusion draw: the clear pass stays on.
    EXPECT_TRUE(mData.mpOcclusionClearPass->mDesc.mbEnabled);
}

// The shadow block's offsets agree with the parameter table.
TEST(ShadowParameterBufferTest, OffsetsMatchTheParameterTable) {
    struct MemberCase {
        const char* mpName;
        uint32_t mOffset;
    };
    const MemberCase cases[] = {
        {"sShadowDirection", eShadowParam_Direction},     {"sShadowLightIntensity", eShadowParam_LightIntensity},
        {"sShadowLightColor", eShadowParam_LightColor},   {"sShadowGutterColor", eShadowParam_GutterColor},
        {"sShadowMatrixRow0", eShadowParam_MatrixRow0},   {"sShadowPCFKernel", eShadowParam_PCFKernel},
        {"sShadowTextureMatrix0", eShadowParam_TextureMatrix0},
        {"sShadowTextureMatrix1", eShadowParam_TextureMatrix1},
        {"sShadowMapOffset", eShadowParam_MapOffset},     {"sShadowMapSize", eShadowParam_MapSize},
    };
    for (const MemberCase& c : cases) {
        const int32_t index = FindEffectBufferMember(c.mpName);
        ASSERT_GE(index, 0) << c.mpName;
        EXPECT_EQ(c.mOffset, GetEffectBufferMember(index).mOffset) << c.mpName;
        EXPECT_EQ(8, GetEffectBufferMember(index).mBufferId) << c.mpName;
    }
    EXPECT_EQ(kShadowBlockFloats, GetEffectParameterInfo(8).mSizeInFloats);
}

// Worked by hand: the scene view moves the world 10 along -z; the shadow
// matrix scales by 2 and shifts x by 1; the light points down.
TEST(ShadowParameterBufferTest, FillsFromTheRecordInViewSpace) {
    ShadowParameterInputs inputs;
    inputs.mSceneView.SetTranslation(Vector3(0.0f, 0.0f, -10.0f));
    inputs.mShadowMatrix.SetScaleTranslation(Vector3(2.0f, 2.0f, 2.0f), Vector3(1.0f, 0.0f, 0.0f));
    inputs.mLightDirection = Vector3(0.0f, -1.0f, 0.0f);
    inputs.mMapOffset[0] = 0.25f;
    inputs.mMapScale[0] = inputs.mMapScale[1] = 0.25f;
    inputs.mLightIntensity = 0.5f;
    inputs.mGutter = 1.0f;
    inputs.mTextureOffset[1] = 0.5f;
    float block[kShadowBlockFloats];
    FillShadowParameterBuffer(block, inputs);
    const float direction[3] = {0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(direction[i], block[eShadowParam_Direction + i]) << i;
    EXPECT_EQ(0.5f, block[eShadowParam_LightIntensity]);
    const float gutter[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(gutter[i], block[eShadowParam_GutterColor + i]) << i;
    // View point p: world = p + (0, 0, 10); map = 2 world + (1, 0, 0).
    const float rows[4][4] = {{2, 0, 0, 1}, {0, 2, 0, 0}, {0, 0, 2, 20}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(rows[r][c], block[eShadowParam_MatrixRow0 + r * 4 + c], 1e-5f) << r << c;
    // Taps (0, 0.375), (-0.75, 0), (0, -1.125), (1.5, 0) texels of a
    // 1024-texel map, two per row, whatever the map's size; rows 2 and 3 zero.
    const float kernel[4][4] = {{0.0f, 0.00036621f, -0.00073242f, 0.0f},
                                {0.0f, -0.0010986f, 0.0014648f, 0.0f},
                                {0.0f, 0.0f, 0.0f, 0.0f},
                                {0.0f, 0.0f, 0.0f, 0.0f}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(kernel[r][c], block[eShadowParam_PCFKernel + r * 4 + c], 1e-7f) << r << c;
    const float texture[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(texture[i], block[eShadowParam_TextureMatrix0 + i]) << i;
    EXPECT_EQ(0.25f, block[eShadowParam_MapOffset]);
    EXPECT_EQ(0.25f, block[eShadowParam_MapSize + 1]);
}

// Over a grid: a triangle list of two triangles per cell in the slice, on
// four vertices each drawn through the shared quad list.
class DeferredLightGridDrawTest : public DeviceContextTest {
protected:
    void TearDown() override {
        DynamicDrawData::DestroyPool();
        DeviceContextTest::TearDown();
    }
    LinearHeap mHeap{RenderThread::kSlotHeapPageSize};
};

TEST_F(DeferredLightGridDrawTest, GridRecordsDrawTheirCellsAsQuads) {
    Ptr<K3MeshBuffer> quadList = K3MeshBuffer::CreateIndexBuffer(6 * 200, 0, eGFXUsage_Static);
    ASSERT_TRUE(DynamicDrawData::CreatePool(nullptr, quadList));
    RenderFrameContext context(mHeap, 4);
    RenderFrame frame(mHeap, 4, &context);
    K3RenderTargetUsage usage(mHeap, 1280, 720);
    RenderScene* const scene = frame.CreateScene({});
    ShadowFrameData data;
    data.mpFrame = &frame;
    data.mpRecordingView = frame.CreateView(scene, {});
    data.mSceneCamera = MakeSceneCamera();
    data.mInput.mpCamera = &data.mSceneCamera;
    data.mInput.mLightGroupCount = 1;
    data.mInput.mStencilGroupBits = 6;
    data.mQualityLevel = 1;

    ShadowLight light;
    light.mName = Symbol("Sun");
    light.mGroupMask = 1;
    ShadowMapRecord record;
    record.mpLight = &light;
    record.mDepthNear = 0.1f;
    record.mDepthFar = 100.0f;
    SetShadowApplyRenderState(record.mRenderState);
    ASSERT_NE(nullptr, CreateShadowMapView(data, record, *scene, usage, 512, "Sun", false, 0.0f, 0.0f));
    record.mpMapView->GetPass(ePassType_ShadowCasters)->AddRenderInst();
    // The shadow on the receiver covers its cells: columns 8 to 11, rows 4
    // and 5.
    ShadowGridScene grid;
    ASSERT_TRUE(grid.Build(mHeap, data.mSceneCamera));
    ShadowGridResult result;
    grid.AddShadowAbove(result);
    record.mpGrid = &result;
    data.mLists[eShadowList_Occlusion].Append(&record);

    CreateDeferredLightPasses(usage, data, eShadowList_Occlusion, false);
    ApplyDeferredLights(usage, data, false);
    const RenderInst* apply = nullptr;
    for (const RenderInst* draw = record.mpApplyPass->mDraws.GetHead(); draw; draw = draw->mpNext)
        if (draw->mSortKey == record.mSortKey)
            apply = draw;
    ASSERT_NE(nullptr, apply);
    EXPECT_NE(nullptr, apply->mpVertexState);
    EXPECT_EQ(ePrimitive_TriangleList, apply->mPrimitiveType);
    EXPECT_EQ(16u, apply->mPrimitiveCount);
    EXPECT_EQ(31u, apply->mMaxVertexIndex);
    // Its groups: the frame-wide bindings, then the shadow block with the
    // map's target.
    const K3EffectParameterGroup* groups[4] = {};
    ASSERT_GE(apply->mParameterGroups.GetGroups(groups, 4), 2u);
    EXPECT_GE(groups[0]->FindBinding(26), 0);
    EXPECT_GE(groups[1]->FindBinding(8), 0);
    EXPECT_GE(groups[1]->FindBinding(19), 0);
    EXPECT_LT(groups[1]->FindBinding(20), 0);
    DynamicDrawData::ReleaseUsed(context.GetDynamicDrawList());
}

} // namespace
