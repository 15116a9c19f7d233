// The lamp's beam casts shadows, in a whole engine: with the lighthouse's
// effects on, a quality level above 0 and the beam marked as casting, a
// frame applies the beam's shadowed light (and no light of the lamp's), and
// the lighthouse's shadow scene as the frame gathers it gives the beam a
// region of the frame's atlas for each receiver it shines on, while the
// lamp, a plain point light, gets none.

#include "LighthouseFixture.h"
#include "../support/DeviceEventTrace.h"

#include "GameEngine/app/content/DemoLightContent.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/core/LightType.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderTargetPool.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/ShadowMaps.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneShadows.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DemoLampShadow : public EngineTest::LighthouseFixture {
protected:
    DemoLampShadow() : LighthouseFixture(1) {}

    void SetUp() override {
        LighthouseFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Shadows are prepared only for a scene with its effects on, and
        // maps share an atlas only above level 0.
        PropertySet* const keys = mpLighthouse->GetSceneAgent()->GetAgentProperties();
        keys->SetKeyValue(Symbol("After Effects Enabled"), true);
        PropertySet::ProcessPendingCallbacks();
        SetRenderQualityLevel(1);
        // The beam casts through its "Light Type" (point casting shadows).
        LightInstance* const beam = FindLight("lamp_beam");
        ASSERT_NE(beam, nullptr);
        ASSERT_TRUE(beam->CastsShadows());
        RunFrames(2);
    }
};

TEST_F(DemoLampShadow, TheBeamsShadowMapsGetAtlasRegions) {
    const LightInstance* const beam = FindLight("lamp_beam");
    const LightInstance* const lamp = FindLight("lamp");
    ASSERT_NE(beam, nullptr);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(beam->GetLightType(), eLightType_PointShadows);
    EXPECT_TRUE(mpLighthouse->GetRenderSettings().mbAfterEffectsEnabled);
    ASSERT_EQ(GetRenderQualityLevel(), 1);
    ASSERT_NE(mpLighthouse->GetCamera(), nullptr);

    // A frame of our own over the lighthouse's shadow scene, gathered as
    // the scene renderer gathers it.
    LinearHeap heap(1 << 20);
    RenderFrame frame(heap, 1, nullptr);
    K3RenderTargetUsage usage(heap, 1280, 720);
    FrameJobs jobs;
    jobs.Init(heap);
    jobs.GetCounter().AddRef();
    ShadowFrameData data;
    data.Init(frame, jobs.GetCounter());
    RenderView* const view = frame.CreateView(frame.CreateScene({}), {});
    RenderCameraState camera;
    GatherShadowCamera(*mpLighthouse->GetCamera(), camera);
    ShadowSceneInput input;
    input.mpCamera = &camera;
    GatherShadowScene(*mpLighthouse, heap, input);
    input.mQualityLevel = GetRenderQualityLevel();
    ASSERT_GT(input.mReceiverCount, 0);
    const bool bRecords = PrepareShadows(*view, usage, data, input);
    EXPECT_TRUE(jobs.Complete());
    ASSERT_TRUE(bRecords);

    std::vector<const ShadowMapRecord*> beamRecords;
    for (const ShadowMapRecord* record = data.mLists[eShadowList_Occlusion].mpFirst; record;
         record = record->mpNext) {
        ASSERT_NE(record->mpLight, nullptr);
        EXPECT_NE(record->mpLight->mpLight, lamp) << "the lamp casts no shadows";
        if (record->mpLight->mpLight == beam)
            beamRecords.push_back(record);
    }
    ASSERT_FALSE(beamRecords.empty());
    const ShadowAtlasPage* const page = data.mAtlas.mpFirstPage;
    ASSERT_NE(page, nullptr) << "the maps went to the atlas";
    for (const ShadowMapRecord* record : beamRecords) {
        SCOPED_TRACE(record->mFirstReceiver);
        EXPECT_EQ(record->mMapSize, kShadowMapSizeLow);
        EXPECT_NE(record->mpMapView, nullptr);
        EXPECT_EQ(record->mShadowTarget, page->mTarget);
        // A 512 map is a quarter of its 1024 page.
        EXPECT_FLOAT_EQ(record->mMapScale[0], float(kShadowMapSizeLow) / float(page->mWidth));
        EXPECT_FLOAT_EQ(record->mMapScale[1], float(kShadowMapSizeLow) / float(page->mHeight));
    }
    jobs.Destroy();
}

// One frame executed as it is ended, read from the device's call log: the
// deferred lights come from the frame's shadow records.
TEST_F(DemoLampShadow, TheFrameAppliesTheBeamsShadowedLight) {
    d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
    ASSERT_NE(device, nullptr);
    RunOneLoggedFrame();
    std::string lighthouse;
    for (const std::string& line : DeviceTrace::ReadViews(*device))
        if (line.rfind("lighthouse.scene|", 0) == 0)
            lighthouse = line;
    const std::string apply = "Apply Deferred Light ";
    EXPECT_NE(lighthouse.find(apply + Symbol("lamp_beam").AsCrcText()), std::string::npos) << lighthouse;
    EXPECT_EQ(lighthouse.find(apply + Symbol("lamp").AsCrcText()), std::string::npos) << lighthouse;
}

} // namespace
