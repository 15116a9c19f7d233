// The render quality level, render features and render scale from Lua
// (lua/render_features.lua), over the render feature settings.

#include "../../script/ScriptTestSupport.h"

#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/RenderCoreScriptLibrary.h"
#include "GameEngine/render/core/RenderPreferenceService.h"

#include <vector>

namespace {

class RenderFeatureScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterRenderCoreScriptFunctions();
        ScriptFixture::SetUp();
        DestroyRenderFeatures();
        InitRenderFeatures();
    }
    void TearDown() override {
        DestroyRenderFeatures();
        ScriptFixture::TearDown();
    }
};

TEST_F(RenderFeatureScriptFunctions, SetLevelsFeaturesAndScale) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("render_features.lua"));
    EXPECT_EQ(1, GetRenderQualityLevel());
    EXPECT_FALSE(IsRenderFeatureEnabled(eRenderFeature_Glow));
    EXPECT_TRUE(IsRenderFeatureEnabled(eRenderFeature_DOF));
    EXPECT_EQ(0.1f, GetRenderScale());
    ASSERT_TRUE(ScriptTest::RunLua("RenderSetScale(3)", "render_scale.lua"));
    EXPECT_EQ(1.0f, GetRenderScale());
    ASSERT_TRUE(ScriptTest::RunLua("RenderSetScale(0.5)", "render_scale.lua"));
    EXPECT_EQ(0.5f, GetRenderScale());
    // Target sizes are made from the scale: not a number keeps the last.
    ASSERT_TRUE(ScriptTest::RunLua("RenderSetScale(0 / 0)", "render_scale.lua"));
    EXPECT_EQ(0.5f, GetRenderScale());
    ASSERT_TRUE(ScriptTest::RunLua("RenderSetScale(2)", "render_scale.lua"));
    EXPECT_EQ(1.0f, GetRenderScale());
}

// What the scenes are asked when a feature changes.
class RecordingScenes final : public RenderPreferenceService {
public:
    void MarkRenderObjectsForUpdate(uint32_t flags) override { mMarked.push_back(flags); }
    void UpdateLights(uint32_t) override {}
    void RelayoutText() override {}
    void UnloadTexturesForQuality() override {}
    std::vector<uint32_t> mMarked;
};

// Only a change of a feature's switch sends every render object of every
// open scene back to be prepared again.
TEST_F(RenderFeatureScriptFunctions, SwitchingAFeatureOffTwiceInvalidatesOnce) {
    RecordingScenes scenes;
    ScopedService<RenderPreferenceService> installed(scenes);
    ASSERT_TRUE(ScriptTest::RunLua("RenderSetFeatureEnabled('glow', false)\n"
                                   "RenderSetFeatureEnabled('glow', false)\n"
                                   "RenderSetFeatureEnabled('GLOW', nil)",
                                   "feature_switch.lua"));
    EXPECT_EQ(scenes.mMarked, (std::vector<uint32_t>{0x3FF}));
    ASSERT_TRUE(ScriptTest::RunLua("RenderSetFeatureEnabled('glow', true)", "feature_switch.lua"));
    EXPECT_EQ(scenes.mMarked, (std::vector<uint32_t>{0x3FF, 0x3FF}));
    EXPECT_TRUE(IsRenderFeatureEnabled(eRenderFeature_Glow));
}

// Nothing classifies the adapter: scripts get the unknown class's quality,
// and forcing another changes nothing.
TEST_F(RenderFeatureScriptFunctions, GPUQualityIsTheUnknownClasssAndCannotBeForced) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("gpu_quality.lua"));
}

}  // namespace
