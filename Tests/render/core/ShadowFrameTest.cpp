// The frame's shadow records: which lights make records, their maps (own
// targets or atlas regions), the cascades of scene shadows, projected
// lights, and the grid jobs they start.

#include "GameEngine/render/core/ShadowMaps.h"

#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/core/LightType.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderTargetPool.h"
#include "GameEngine/render/core/ShadowGrid.h"
#include "ShadowSceneCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using ShadowTest::kPi;
using ShadowTest::MakeSceneCamera;

ShadowLight MakeLight(int32_t type, const char* name) {
    ShadowLight light;
    light.mpLight = reinterpret_cast<const LightInstance*>(name);
    light.mName = Symbol(name);
    light.mpName = name;
    light.mType = type;
    light.mbTurnedOn = true;
    light.mDirection = Vector3(0.3f, -1.0f, 0.2f).Normalized();
    light.mShadowMaxDistance = 1000.0f;
    return light;
}

// A stand-in for a loaded spot texture: only its address is used.
K3Texture* SpotTexture() {
    alignas(16) static unsigned char storage[64];
    return reinterpret_cast<K3Texture*>(storage);
}

// A frame of its own for one case of a table; its jobs, counted with or
// without records, are done before the heap goes.
struct CaseFrame {
    CaseFrame() {
        mJobs.Init(mHeap);
        mJobs.GetCounter().AddRef();
        mData.Init(mFrame, mJobs.GetCounter());
        mpView = mFrame.CreateView(mFrame.CreateScene({}), {});
    }
    ~CaseFrame() {
        EXPECT_TRUE(mJobs.Complete());
        mJobs.Destroy();
    }

    LinearHeap mHeap{1 << 20};
    RenderFrame mFrame{mHeap, 1, nullptr};
    K3RenderTargetUsage mUsage{mHeap, 1280, 720};
    FrameJobs mJobs;
    ShadowFrameData mData;
    RenderView* mpView = nullptr;
};

class ShadowFrameTest : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        if (!EventPool::IsInitialized())
            EventPool::Initialize();
        ASSERT_TRUE(JobScheduler::Initialize(2));
        mJobs.Init(mHeap);
        mJobs.GetCounter().AddRef();
        mData.Init(mFrame, mJobs.GetCounter());
        mpView = mFrame.CreateView(mFrame.CreateScene({}), {});
        mInput.mpCamera = &mCamera;
        mReceivers.push_back(ShadowBox::FromMinMax(Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 1.0f, 1.0f)));
    }
    void TearDown() override {
        FinishJobs();
        mJobs.Destroy();
        JobScheduler::Shutdown();
    }

    bool Prepare(const std::vector<ShadowLight>& lights) {
        mLights = lights;
        mInput.mpLights = mLights.data();
        mInput.mLightCount = int32_t(mLights.size());
        mInput.mpReceivers = mReceivers.data();
        mInput.mReceiverCount = int32_t(mReceivers.size());
        return PrepareShadows(*mpView, mUsage, mData, mInput);
    }
    void FinishJobs() {
        if (!mbFinished) {
            EXPECT_TRUE(mJobs.Complete());
        }
        mbFinished = true;
    }
    std::vector<ShadowMapRecord*> Records(int32_t list) const {
        std::vector<ShadowMapRecord*> records;
        for (ShadowMapRecord* record = mData.mLists[list].mpFirst; record; record = record->mpNext)
            records.push_back(record);
        EXPECT_EQ(int32_t(records.size()), mData.mLists[list].mCount);
        return records;
    }

    LinearHeap mHeap{1 << 20};
    RenderFrame mFrame{mHeap, 1, nullptr};
    K3RenderTargetUsage mUsage{mHeap, 1280, 720};
    FrameJobs mJobs;
    ShadowFrameData mData;
    RenderView* mpView = nullptr;
    RenderCameraState mCamera = MakeSceneCamera();
    ShadowSceneInput mInput;
    std::vector<ShadowLight> mLights;
    std::vector<ShadowBox> mReceivers;
    bool mbFinished = false;
};

TEST_F(ShadowFrameTest, RecordsStartWithTheirListedValues) {
    const ShadowMapRecord record;
    EXPECT_EQ(-1, record.mShadowTarget);
    EXPECT_EQ(1u, record.mSortKey);
    EXPECT_EQ(-1.0f, record.mMaxDistanceDepth);
    EXPECT_EQ(0.0f, record.mGutter);
    EXPECT_FALSE(record.mbCascadeStencil);
    EXPECT_EQ(nullptr, record.mpMapView);
    EXPECT_EQ(nullptr, record.mpProjectedTexture);
    EXPECT_EQ(0u, alignof(ShadowMapRecord) % 16);
}

// Which lights make records, and in which list.
TEST_F(ShadowFrameTest, OnlyShadowKindsThatAreOnMakeRecords) {
    struct KindCase {
        int32_t mType;
        bool mbOn;
        bool mbTexture;
        int32_t mOcclusion;
        int32_t mColor;
    };
    const KindCase cases[] = {
        {eLightType_Directional, true, false, 0, 0},
        {eLightType_Point, true, false, 0, 0},
        {eLightType_LocalAmbient, true, false, 0, 0},
        {eLightType_DirectionalShadows, true, false, 1, 0},
        {eLightType_DirectionalShadows, false, false, 0, 0},
        {eLightType_PointShadows, true, false, 1, 0},
        {eLightType_GoboShadows, true, true, 1, 0},
        {eLightType_GoboShadows, true, false, 0, 0},   // texture not loaded
        {eLightType_GoboColor, true, true, 0, 1},
        {eLightType_PointSimple, true, false, 0, 0},
        {eLightType_LocalAmbientFalloff, true, false, 0, 0},
        {eLightType_DirectionalSceneShadows, true, false, 1, 0},
        {eLightType_LightmapSpecular, true, false, 0, 0},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.mType << (c.mbOn ? " on" : " off"));
        CaseFrame own;
        ShadowLight light = MakeLight(c.mType, "Lamp");
        light.mbTurnedOn = c.mbOn;
        light.mpSpotTexture = c.mbTexture ? SpotTexture() : nullptr;
        ShadowSceneInput input = mInput;
        input.mpLights = &light;
        input.mLightCount = 1;
        input.mpReceivers = mReceivers.data();
        input.mReceiverCount = 1;
        const bool bRecords = c.mOcclusion + c.mColor > 0;
        EXPECT_EQ(bRecords, PrepareShadows(*own.mpView, own.mUsage, own.mData, input));
        EXPECT_EQ(c.mOcclusion, own.mData.mLists[eShadowList_Occlusion].mCount);
        EXPECT_EQ(c.mColor, own.mData.mLists[eShadowList_Color].mCount);
        EXPECT_EQ(bRecords ? own.mpView : nullptr, own.mData.mpRecordingView);
    }
}

TEST_F(ShadowFrameTest, NoCameraNoShadows) {
    mInput.mpCamera = nullptr;
    EXPECT_FALSE(Prepare({MakeLight(eLightType_DirectionalShadows, "Sun")}));
    EXPECT_EQ(0, mData.mLists[eShadowList_Occlusion].mCount);
}

// Quality level 0 gives each map a 1024 target of its own named after the
// light; other levels take 512 regions of a shared 1024 atlas page.
TEST_F(ShadowFrameTest, MapSizesAndTargetsFollowTheQualityLevel) {
    struct MapCase {
        int32_t mQuality;
        int32_t mSize;
        bool mbOwnTarget;
        float mOffset[2];
        float mScale;
    };
    const MapCase cases[] = {
        {0, 1024, true, {0.0f, 0.0f}, 1.0f},
        {1, 512, false, {0.0f, 0.0f}, 0.5f},
        {2, 512, false, {0.0f, 0.0f}, 0.5f},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.mQuality);
        CaseFrame own;
        const ShadowLight light = MakeLight(eLightType_DirectionalShadows, "Sun");
        ShadowSceneInput input = mInput;
        input.mQualityLevel = c.mQuality;
        input.mpLights = &light;
        input.mLightCount = 1;
        input.mpReceivers = mReceivers.data();
        input.mReceiverCount = 1;
        ASSERT_TRUE(PrepareShadows(*own.mpView, own.mUsage, own.mData, input));
        const ShadowMapRecord& record = *own.mData.mLists[eShadowList_Occlusion].mpFirst;
        EXPECT_EQ(c.mSize, record.mMapSize);
        EXPECT_EQ(eShadowEffect_Directional, record.mEffect);
        const K3TemporaryRenderTarget* const target = own.mUsage.FindTemporary(record.mShadowTarget);
        ASSERT_NE(nullptr, target);
        EXPECT_EQ(eRenderTargetUsage_ShadowMap24, target->mUsage);
        EXPECT_EQ(1024, target->mWidth);
        EXPECT_STREQ(c.mbOwnTarget ? "ShadowMap Sun" : nullptr, target->mpName);
        EXPECT_EQ(c.mOffset[0], record.mMapOffset[0]);
        EXPECT_EQ(c.mScale, record.mMapScale[0]);

        // The view: the light camera, the map's rectangle, one border texel,
        // kind 1, no cascade byte, one caster pass into the map.
        const RenderView& map = *record.mpMapView;
        EXPECT_STREQ("ShadowMap Sun", map.mpName);
        EXPECT_EQ(&record.mLightCamera, map.mDesc.mpCameraState);
        EXPECT_EQ(c.mScale, map.mDesc.mRect.mWidth);
        EXPECT_EQ(c.mScale, map.mDesc.mRect.mHeight);
        EXPECT_EQ(1, map.mDesc.mInset);
        EXPECT_EQ(1, map.mDesc.mViewKind);
        EXPECT_FALSE(map.mDesc.mbAllowCulling);
        EXPECT_TRUE(map.mDesc.mbEnabled);
        const RenderPass* const casters = map.GetPass(ePassType_ShadowCasters);
        ASSERT_NE(nullptr, casters);
        EXPECT_EQ(2, casters->mDesc.mPassClass);
        EXPECT_EQ(record.mShadowTarget, casters->mDesc.mTargets.mDepthId);
        EXPECT_EQ(eRenderTargetID_None, casters->mDesc.mTargets.mColor[0].mId);
        EXPECT_EQ(0.0f, casters->mDesc.mDepthBoundsMin);
        EXPECT_EQ(0.0f, casters->mDesc.mDepthBoundsMax);
        // Not in any list until the deferred lights place it.
        EXPECT_EQ(1u, own.mFrame.mViews.GetCount());
    }
}

// One map per receiver; a point light at a receiver's centre keeps the zero
// vector as its direction and casts nothing there.
TEST_F(ShadowFrameTest, ObjectShadowsMakeOneMapPerReceiver) {
    mReceivers.push_back(ShadowBox::FromMinMax(Vector3(3.0f, -1.0f, -1.0f), Vector3(5.0f, 1.0f, 1.0f)));
    // Between the light and the second receiver.
    const ShadowBox caster = ShadowBox::FromMinMax(Vector3(1.5f, -0.5f, -0.5f), Vector3(2.5f, 0.5f, 0.5f));
    mInput.mpCasters = &caster;
    mInput.mCasterCount = 1;
    ShadowLight point = MakeLight(eLightType_PointShadows, "Bulb");
    point.mPosition = Vector3(0.0f, 0.0f, 0.0f);
    mInput.mbShadowsHQ = true;
    ASSERT_TRUE(Prepare({point}));
    const std::vector<ShadowMapRecord*> records = Records(eShadowList_Occlusion);
    ASSERT_EQ(2u, records.size());
    FinishJobs();
    // The camera's view only moves the world, so view directions equal the
    // world's.
    struct ReceiverCase {
        Vector3 mDirection;
        bool mbShadowed;
    };
    const ReceiverCase cases[] = {{Vector3(0.0f, 0.0f, 0.0f), false}, {Vector3(1.0f, 0.0f, 0.0f), true}};
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const ShadowMapRecord& record = *records[i];
        EXPECT_EQ(eShadowEffect_DirectionalHigh, record.mEffect);
        EXPECT_EQ(int32_t(i), record.mFirstReceiver);
        EXPECT_EQ(1, record.mReceiverCount);
        EXPECT_EQ(0.1f, record.mDepthNear);
        EXPECT_EQ(100.0f, record.mDepthFar);
        ASSERT_NE(nullptr, record.mpGrid);
        const Vector3 direction = record.mpGrid->GetLightDirection();
        EXPECT_EQ(cases[i].mDirection.x, direction.x);
        EXPECT_EQ(cases[i].mDirection.y, direction.y);
        EXPECT_EQ(cases[i].mDirection.z, direction.z);
        // The receivers lie 9 to 11 in front of the camera: the caster's
        // job marked cells there.
        EXPECT_EQ(cases[i].mbShadowed, record.mpGrid->CountCellsInDepthRange(0.1f, 100.0f) > 0);
        EXPECT_EQ(0, record.mpGrid->CountCellsInDepthRange(0.1f, 5.0f));
        // The apply state tests bit 7 of the stencil.
        K3RenderStateBlock apply;
        SetShadowApplyRenderState(apply);
        EXPECT_EQ(apply.GetValue(eRenderState_StencilMask),
                  record.mRenderState.GetValue(eRenderState_StencilMask));
    }
    // Each map's pass has camera parameters of its own light camera.
    EXPECT_EQ(2u, mpView->mpScene->mCameraParams.GetCount());
    // The second map looks along +x at its receiver's centre: the map
    // direction is the light camera's forward axis.
    EXPECT_NEAR(1.0f, records[1]->mLightDirection.x, 1e-5f);
    EXPECT_NEAR(0.0f, records[1]->mLightDirection.y, 1e-5f);
}

// Receivers and casters count only for the lights their masks name: the
// lamp maps both receivers but its grid misses the beam's caster; the beam
// maps only the receiver marked for it, shadowed by that caster.
TEST_F(ShadowFrameTest, ReceiversAndCastersCountOnlyForTheirLights) {
    mReceivers.push_back(ShadowBox::FromMinMax(Vector3(3.0f, -1.0f, -1.0f), Vector3(5.0f, 1.0f, 1.0f)));
    mReceivers[0].mLightMask = 1;   // the lamp only
    ShadowBox caster = ShadowBox::FromMinMax(Vector3(1.5f, -0.5f, -0.5f), Vector3(2.5f, 0.5f, 0.5f));
    caster.mLightMask = 2;   // the beam only
    mInput.mpCasters = &caster;
    mInput.mCasterCount = 1;
    ShadowLight lamp = MakeLight(eLightType_PointShadows, "Lamp");
    ShadowLight beam = MakeLight(eLightType_PointShadows, "Beam");
    lamp.mPosition = beam.mPosition = Vector3(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(Prepare({lamp, beam}));
    const std::vector<ShadowMapRecord*> records = Records(eShadowList_Occlusion);
    ASSERT_EQ(3u, records.size());
    FinishJobs();
    const struct {
        const char* mpLight;
        int32_t mReceiver;
        bool mbShadowed;
    } cases[] = {{"Lamp", 0, false}, {"Lamp", 1, false}, {"Beam", 1, true}};
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const ShadowMapRecord& record = *records[i];
        ASSERT_NE(nullptr, record.mpLight);
        EXPECT_EQ(Symbol(cases[i].mpLight), record.mpLight->mName);
        EXPECT_EQ(cases[i].mReceiver, record.mFirstReceiver);
        ASSERT_NE(nullptr, record.mpGrid);
        EXPECT_EQ(cases[i].mbShadowed, record.mpGrid->CountCellsInDepthRange(0.1f, 100.0f) > 0);
    }
}

// Lights after the 64th see every box; a cleared bit below it hides one.
TEST(ShadowBoxTest, MasksNameTheFirst64Lights) {
    ShadowBox box;
    box.mLightMask = uint64_t(1) << 63;
    const struct {
        int32_t mLight;
        bool mbCounts;
    } cases[] = {{0, false}, {62, false}, {63, true}, {64, true}, {200, true}};
    for (const auto& c : cases)
        EXPECT_EQ(c.mbCounts, box.CountsFor(c.mLight)) << c.mLight;
    EXPECT_TRUE(ShadowBox().CountsFor(0)) << "a new box counts for every light";
}

// Scene shadows: one record per cascade from the farthest down, all sharing
// one grid, each over its slice of the camera's range.
TEST_F(ShadowFrameTest, CascadesCoverTheirSlices) {
    // Big enough to reach into every slice.
    mReceivers[0] = ShadowBox::FromMinMax(Vector3(-150.0f, -150.0f, -95.0f), Vector3(150.0f, 150.0f, 9.5f));
    struct CascadeCase {
        const char* mpName;
        int32_t mCascades;
        float mMaxDistance;
        bool mbDepthBounds;
        std::vector<float> mNear;   // in record order: farthest cascade first
        std::vector<float> mFar;
        std::vector<bool> mStencil;
    };
    const CascadeCase cases[] = {
        {"one", 1, 50.0f, false, {0.1f}, {50.0f}, {false}},
        {"three", 3, 1000.0f, false, {44.02f, 20.44f, 0.1f}, {100.0f, 44.2401f, 20.5422f}, {true, true, false}},
        {"three with depth bounds", 3, 1000.0f, true, {44.02f, 20.44f, 0.1f}, {100.0f, 44.2401f, 20.5422f},
         {false, false, false}},
    };
    for (const CascadeCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        CaseFrame own;
        ShadowLight light = MakeLight(eLightType_DirectionalSceneShadows, "Sky");
        light.mShadowCascades = c.mCascades;
        light.mShadowMaxDistance = c.mMaxDistance;
        ShadowSceneInput input = mInput;
        input.mbDepthBounds = c.mbDepthBounds;
        input.mpLights = &light;
        input.mLightCount = 1;
        input.mpReceivers = mReceivers.data();
        input.mReceiverCount = 1;
        ASSERT_TRUE(PrepareShadows(*own.mpView, own.mUsage, own.mData, input));
        ASSERT_EQ(int32_t(c.mNear.size()), own.mData.mLists[eShadowList_Occlusion].mCount);
        const ShadowGridResult* const grid = own.mData.mLists[eShadowList_Occlusion].mpFirst->mpGrid;
        size_t i = 0;
        for (const ShadowMapRecord* record = own.mData.mLists[eShadowList_Occlusion].mpFirst; record;
             record = record->mpNext, ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(c.mNear[i], record->mDepthNear, 1e-3f);
            EXPECT_NEAR(c.mFar[i], record->mDepthFar, 1e-3f);
            EXPECT_EQ(c.mStencil[i], record->mbCascadeStencil);
            EXPECT_EQ(grid, record->mpGrid);
            EXPECT_TRUE(record->mpMapView->mDesc.mbAllowCulling);
            EXPECT_EQ(0, record->mFirstReceiver);
            EXPECT_EQ(1, record->mReceiverCount);
            EXPECT_FLOAT_EQ(mCamera.ProjectDepth(c.mMaxDistance), record->mMaxDistanceDepth);
            const RenderPass& casters = *record->mpMapView->GetPass(ePassType_ShadowCasters);
            EXPECT_EQ(c.mbDepthBounds ? 1u : 0u, record->mRenderState.GetValue(eRenderState_DepthBounds));
            if (c.mbDepthBounds) {
                EXPECT_FLOAT_EQ(mCamera.ProjectDepth(record->mDepthNear), casters.mDesc.mDepthBoundsMin);
                EXPECT_FLOAT_EQ(i == 0 ? 1.0f : mCamera.ProjectDepth(record->mDepthFar),
                                casters.mDesc.mDepthBoundsMax);
            } else {
                EXPECT_EQ(0.0f, casters.mDesc.mDepthBoundsMin);
                EXPECT_EQ(1.0f, casters.mDesc.mDepthBoundsMax);
            }
        }
    }
}

// A cascade whose slice holds none of the receivers makes no record.
TEST_F(ShadowFrameTest, CascadesWithoutReceiversAreSkipped) {
    // Only within the first slice (0.1 to about 20.5 from the camera at z 10).
    mReceivers[0] = ShadowBox::FromMinMax(Vector3(-1.0f, -1.0f, 4.0f), Vector3(1.0f, 1.0f, 6.0f));
    ShadowLight light = MakeLight(eLightType_DirectionalSceneShadows, "Sky");
    // Straight down: the far slices lie beyond the box in light-space y.
    light.mDirection = Vector3(0.0f, -1.0f, 0.0f);
    light.mShadowCascades = 3;
    ASSERT_TRUE(Prepare({light}));
    const std::vector<ShadowMapRecord*> records = Records(eShadowList_Occlusion);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(0.1f, records[0]->mDepthNear);
}

// Review item 5: a cascaded light whose slices all miss its receiver makes
// no record but has started a grid job; the job still runs and gives its
// count back before the frame's heap is rewound.
TEST_F(ShadowFrameTest, CascadesThatAllMissStillFinishTheirJobs) {
    // Behind the camera: beyond every slice in light-space y.
    mReceivers[0] = ShadowBox::FromMinMax(Vector3(-1.0f, -1.0f, 49.0f), Vector3(1.0f, 1.0f, 51.0f));
    ShadowLight light = MakeLight(eLightType_DirectionalSceneShadows, "Sky");
    light.mDirection = Vector3(0.0f, -1.0f, 0.0f);
    light.mShadowCascades = 3;
    EXPECT_FALSE(Prepare({light}));
    EXPECT_EQ(0, mData.mLists[eShadowList_Occlusion].mCount);
    EXPECT_EQ(nullptr, mData.mpRecordingView);
    FinishJobs();
    EXPECT_EQ(1, mJobs.GetCounter().Poll());
}

// Projected lights: no map; the colour light blends by its alpha mode.
TEST_F(ShadowFrameTest, ProjectedColourLightsBlendByAlphaMode) {
    struct ModeCase {
        int32_t mMode;
        uint32_t mColorWrite;
        float mGutter;
        int32_t mBlendClass;
    };
    const ModeCase cases[] = {
        {0, 15, 0.0f, 0}, {1, 7, 0.0f, 2}, {2, 7, 0.0f, 1}, {3, 15, 0.0f, 1},
        {6, 7, 1.0f, 2},  {13, 7, 1.0f, 1}, {14, 7, 1.0f, 1}, {15, 7, 0.0f, 0},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mMode);
        CaseFrame own;
        ShadowLight light = MakeLight(eLightType_GoboColor, "Window");
        light.mpSpotTexture = SpotTexture();
        light.mSpotAlphaMode = c.mMode;
        light.mRenderLayer = 3;
        light.mPosition = Vector3(0.0f, 5.0f, 0.0f);
        ShadowSceneInput input = mInput;
        input.mpLights = &light;
        input.mLightCount = 1;
        ASSERT_TRUE(PrepareShadows(*own.mpView, own.mUsage, own.mData, input));
        const ShadowMapRecord& record = *own.mData.mLists[eShadowList_Color].mpFirst;
        EXPECT_EQ(eShadowEffect_ProjectedColor, record.mEffect);
        EXPECT_EQ(nullptr, record.mpMapView);
        EXPECT_EQ(-1, record.mShadowTarget);
        EXPECT_EQ(SpotTexture(), record.mpProjectedTexture);
        EXPECT_EQ(c.mColorWrite, record.mRenderState.GetValue(eRenderState_ColorWrite));
        EXPECT_EQ(c.mGutter, record.mGutter);
        // Blend class in the top two bits, the layer biased by 32768 below,
        // the deepest depth field, sub-order 0.
        const uint64_t key = (uint64_t(c.mBlendClass) << 62) | (uint64_t(32768 + 3) << 46) | (uint64_t(4095) << 34);
        EXPECT_EQ(key, record.mSortKey);
        EXPECT_EQ(0.1f, record.mDepthNear);
        EXPECT_EQ(100.0f, record.mDepthFar);
    }
    // The shadowing kind keeps sort key 1 and goes to list 0.
    ShadowLight gobo = MakeLight(eLightType_GoboShadows, "Leaves");
    gobo.mpSpotTexture = SpotTexture();
    gobo.mSpotAlphaMode = 1;
    ASSERT_TRUE(Prepare({gobo}));
    const ShadowMapRecord& record = *mData.mLists[eShadowList_Occlusion].mpFirst;
    EXPECT_EQ(eShadowEffect_ProjectedTexture, record.mEffect);
    EXPECT_EQ(1u, record.mSortKey);
    EXPECT_EQ(15u, record.mRenderState.GetValue(eRenderState_ColorWrite));
}

// The grid jobs of a frame, several at once on the workers, leave each
// light's result as one thread adding the same casters would: the scene
// light one job per caster, the projected light one for its cone.
TEST_F(ShadowFrameTest, GridJobsCoverWhatTheCastersShadow) {
    mReceivers.push_back(ShadowBox::FromMinMax(Vector3(-6.0f, -2.0f, -1.0f), Vector3(6.0f, -1.0f, 1.0f)));
    std::vector<ShadowBox> casters;
    for (int32_t i = 0; i < 12; ++i) {
        const float x = -5.5f + float(i);
        casters.push_back(ShadowBox::FromMinMax(Vector3(x, 2.0f, -0.5f), Vector3(x + 0.5f, 2.5f, 0.5f)));
    }
    mInput.mpCasters = casters.data();
    mInput.mCasterCount = int32_t(casters.size());
    ShadowLight sky = MakeLight(eLightType_DirectionalSceneShadows, "Sky");
    ShadowLight gobo = MakeLight(eLightType_GoboShadows, "Leaves");
    gobo.mpSpotTexture = SpotTexture();
    gobo.mPosition = Vector3(0.0f, 6.0f, 0.0f);
    gobo.mRotation.SetDirection(Vector3(0.0f, -1.0f, 0.0f));
    gobo.mSpotAngle = 40.0f;
    ASSERT_TRUE(Prepare({sky, gobo}));
    FinishJobs();
    ASSERT_NE(nullptr, mData.mpReceiverGrid);

    ShadowGridResult sky1;
    ASSERT_TRUE(sky1.Init(*mData.mpReceiverGrid, sky.mDirection));
    for (const ShadowBox& caster : casters) {
        BoundingBox box;
        box.mMin = caster.mMin;
        box.mMax = caster.mMax;
        Vector3 corners[8];
        box.GetCorners(corners);
        sky1.AddDirectionalCaster(caster.Center(), corners);
    }
    const ShadowGridResult* grids[2] = {nullptr, nullptr};
    float coneAngle = 0.0f;
    for (const ShadowMapRecord* record = mData.mLists[eShadowList_Occlusion].mpFirst; record;
         record = record->mpNext) {
        const bool bGobo = record->mEffect == eShadowEffect_ProjectedTexture;
        grids[bGobo ? 1 : 0] = record->mpGrid;
        if (bGobo)
            coneAngle = record->mLightCamera.mVerticalFov;
    }
    EXPECT_NEAR(40.0f * kPi / 180.0f, coneAngle, 1e-6f);
    ShadowGridResult gobo1;
    ASSERT_TRUE(gobo1.Init(*mData.mpReceiverGrid, gobo.mDirection));
    gobo1.AddSpotCaster(gobo.mPosition, gobo.mRotation.Rotate(Vector3::Forward), coneAngle);

    const ShadowGridResult* const expected[2] = {&sky1, &gobo1};
    for (int32_t g = 0; g < 2; ++g) {
        SCOPED_TRACE(g == 0 ? "scene light" : "projected light");
        ASSERT_NE(nullptr, grids[g]);
        EXPECT_GT(grids[g]->CountCellsInDepthRange(0.1f, 100.0f), 0);
        for (int32_t i = 0; i < kShadowGridColumns * kShadowGridRows; ++i) {
            const ShadowGridCell& a = expected[g]->GetCells()[i];
            const ShadowGridCell& b = grids[g]->GetCells()[i];
            for (int32_t k = 0; k < 4; ++k)
                EXPECT_NEAR(a.mRect[k], b.mRect[k], 1e-5f) << i;
            EXPECT_NEAR(a.mNearest, b.mNearest, 1e-4f) << i;
            EXPECT_NEAR(a.mFarthest, b.mFarthest, 1e-4f) << i;
        }
    }
}

} // namespace
