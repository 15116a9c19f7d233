// The render functions that steer drawing, the display and the device, from
// Lua as a game calls them (lua/render_*.lua), on a game window with a
// device on the d3d9 stand-in. The rendering step that `Render` runs is the
// application's; here a stand-in step applies what a frame's step applies
// first, the pending device reset, and counts its runs.

#include "../../script/ScriptTestSupport.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/RenderCoreScriptLibrary.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrameStepService.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/GameWindow.h"
#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/Direct3D.h"

#include <memory>
#include <string>

namespace RenderScriptFunctionsTest {

class ResettingFrameStep final : public RenderFrameStepService {
public:
    bool RunRenderingStep() override {
        ++mRuns;
        RenderDevice::ResetIfPending();
        return false;
    }
    int mRuns = 0;
};

class RenderScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterRenderCoreScriptFunctions();
        ScriptFixture::SetUp();
        d3d9::StandIn::Reset();
        mpCache = std::make_unique<ObjectCacheManager>();
        CreatePreferences();
        SetPreferencesLoaded(true);
    }
    void TearDown() override {
        Renderer::SetRenderEnabled(true);
        Renderer::ClearRenderDelay();
        RenderThread::SetMultithreaded(true);
        SetForceAspect(false);
        SetForcedAspectRatio(kDefaultAspectRatio);
        RenderDevice::SetGamma(kStartGamma);
        RenderDevice::Shutdown();
        GameWindow::Destroy();
        ReleasePreferences();
        mpCache->Shutdown();
        mpCache.reset();
        d3d9::StandIn::Reset();
        ScriptFixture::TearDown();
    }

    // The game window (1024 x 576) with a device of the adapter profile,
    // its back buffer at the start "Window Size" of 800 x 450.
    void OpenWindowWithDevice(const d3d9::AdapterProfile& profile) {
        d3d9::StandIn::SetAdapterProfile(profile);
        GameWindow* const window = GameWindow::Create();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(RenderDevice::Initialize(window->GetHandle()));
    }

    static Vector2 Preference(const char* key) {
        Vector2 value(-1.0f, -1.0f);
        GetPreferences()->GetKeyValue<Vector2>(Symbol(key), value);
        return value;
    }

    static constexpr float kStartGamma = 0.5f;
    std::unique_ptr<ObjectCacheManager> mpCache;
    ResettingFrameStep mFrameStep;
};

// Scripts set the gate; each rendering step takes its turn through it (the
// game frame's own drawing is shown in Tests/app).
TEST_F(RenderScriptFunctions, DelayAndSwitchGateTheDrawing) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("render_gate.lua"));
    EXPECT_EQ(Renderer::GetRenderDelay(), 3);
    // Switched off, no turn is given and none of the delay is used up.
    ASSERT_TRUE(ScriptTest::RunLua("RenderEnable(false)"));
    EXPECT_FALSE(Renderer::TakeDrawingTurn());
    EXPECT_EQ(Renderer::GetRenderDelay(), 3);
    ASSERT_TRUE(ScriptTest::RunLua("RenderEnable(true)"));
    for (int skipped = 0; skipped < 3; ++skipped) {
        ASSERT_TRUE(ScriptTest::RunLua("expect_eq(RenderIsRendering(), false)"));
        EXPECT_FALSE(Renderer::TakeDrawingTurn()) << skipped;
    }
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(RenderIsRendering(), true)"));
    EXPECT_TRUE(Renderer::TakeDrawingTurn());
}

// `Render` runs the frame's rendering step once per call and hands back its
// arguments; without an application it runs nothing and still answers.
TEST_F(RenderScriptFunctions, RenderRunsTheRenderingStepAndAnswersItsArguments) {
    {
        ScopedService<RenderFrameStepService> step(mFrameStep);
        ASSERT_TRUE(ScriptTest::RunLua("expect_answers({{'Render', {1, 'two', true}, {1, 'two', true}},\n"
                                       "                {'Render', {}, {}}})",
                                       "render_step.lua"));
        EXPECT_EQ(mFrameStep.mRuns, 2);
    }
    ASSERT_TRUE(ScriptTest::RunLua("expect_answers({{'Render', {7}, {7}}})", "render_step.lua"));
    EXPECT_EQ(mFrameStep.mRuns, 2);
}

// The device is asked once per call; the arguments come back.
TEST_F(RenderScriptFunctions, ResetEvictsTheManagedResourcesOnce) {
    OpenWindowWithDevice(d3d9::AdapterProfile::ShaderModel3());
    d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
    ASSERT_NE(device, nullptr);
    device->ClearCalls();
    ASSERT_TRUE(ScriptTest::RunLua("expect_answers({{'RenderReset', {'a', 2}, {'a', 2}}})", "render_reset.lua"));
    EXPECT_EQ(device->CountCalls(d3d9::DeviceCallKind::EvictManagedResources), 1u);
}

// Frames go to the render thread while the hand-off is on.
TEST_F(RenderScriptFunctions, MultithreadingIsSwitchedByTruth) {
    const struct {
        const char* mpCall;
        bool mbMultithreaded;
    } cases[] = {
        {"RenderSetMultithreadEnable(false)", false},
        {"RenderSetMultithreadEnable(1)", true},
        {"RenderSetMultithreadEnable(nil)", false},
        {"RenderSetMultithreadEnable(nil)", false},
        {"RenderSetMultithreadEnable(true)", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ScriptTest::RunLua(c.mpCall, "render_multithread.lua"));
        EXPECT_EQ(RenderThread::IsMultithreaded(), c.mbMultithreaded) << c.mpCall;
    }
}

// Quality values run to 9 with shader model 3 and four targets, else to 6.
TEST_F(RenderScriptFunctions, QualityLevelsFollowTheAdapter) {
    const struct {
        const char* mpProfile;
        d3d9::AdapterProfile mProfile;
        int mLevels;
    } cases[] = {
        {"shader model 3", d3d9::AdapterProfile::ShaderModel3(), 9},
        {"shader model 2", d3d9::AdapterProfile::ShaderModel2(), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpProfile);
        OpenWindowWithDevice(c.mProfile);
        ASSERT_TRUE(ScriptTest::RunLua("qualityLevels = " + std::to_string(c.mLevels)));
        EXPECT_TRUE(ScriptTest::RunLuaFile("render_quality_levels.lua"));
        RenderDevice::Shutdown();
        GameWindow::Destroy();
    }
}

TEST_F(RenderScriptFunctions, DisplaySizesAspectAndGamma) {
    OpenWindowWithDevice(d3d9::AdapterProfile::ShaderModel3());
    ScopedService<RenderFrameStepService> step(mFrameStep);
    EXPECT_TRUE(ScriptTest::RunLuaFile("render_display.lua"));
    // Whole pixels reach both preferences.
    EXPECT_EQ(Preference("Window Size"), Vector2(1280.0f, 720.0f));
    EXPECT_EQ(Preference("Fullscreen Size"), Vector2(1280.0f, 720.0f));
}

TEST_F(RenderScriptFunctions, WithoutAGameWindowTheSizesAreLeftAlone) {
    const Vector2 windowSize = Preference("Window Size");
    const Vector2 fullscreenSize = Preference("Fullscreen Size");
    EXPECT_TRUE(ScriptTest::RunLuaFile("render_no_window.lua"));
    EXPECT_EQ(Preference("Window Size"), windowSize);
    EXPECT_EQ(Preference("Fullscreen Size"), fullscreenSize);
    EXPECT_FALSE(RenderDevice::IsResetPending());
}

TEST_F(RenderScriptFunctions, TheInertFunctionsGiveFixedAnswers) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("render_inert.lua"));
}

} // namespace RenderScriptFunctionsTest
