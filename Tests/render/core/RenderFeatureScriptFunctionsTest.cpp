// The render quality level, render features and render scale from Lua
// (lua/render_features.lua), over the render feature settings.

#include "../../script/ScriptTestSupport.h"

#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/RenderCoreScriptLibrary.h"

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
}

// Nothing classifies the adapter: scripts get the unknown class's quality,
// and forcing another changes nothing.
TEST_F(RenderFeatureScriptFunctions, GPUQualityIsTheUnknownClasssAndCannotBeForced) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("gpu_quality.lua"));
}

}  // namespace
