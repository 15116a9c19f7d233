// A script that unloads, reclaims or reverts what the harbour's frames still
// draw, in a whole engine: nothing a frame in flight, the frame being built
// or the text on screen uses is freed under it (the test tree's sanitizer
// reports any use after free), and the harbour is still drawn, boat and all.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/core/String.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scene/Scene.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kFrames = 12;

class UnloadWhileDrawn : public EngineTest::EngineFixture, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        UseGameFolderAsProject();
        EngineTest::CopyDemoPlaces(GameFolder());
    }
};

TEST_P(UnloadWhileDrawn, FramesKeepWhatTheyDraw) {
    ASSERT_TRUE(StartEngine());
    ASSERT_NE(OpenScene("harbour", 4), nullptr);
    ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
    const std::string setup = "route = \"" + std::string(GetParam()) + "\" frames = " + std::to_string(kFrames);
    ScriptManager::ExecuteText(String(setup.c_str()));
    EXPECT_TRUE(ScriptTest::RunLuaFile("unload_while_drawn.lua"));
    RunFrames(kFrames + 4);
    EXPECT_NE(Scene::FindOpenScene(Symbol("harbour.scene")).Get(), nullptr);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(ResourceIsLoaded(\"boat.d3dtx\"), true, \"the boat is drawn\")"));
}

INSTANTIATE_TEST_SUITE_P(Routes, UnloadWhileDrawn,
                         testing::Values("unload_texture", "reclaim_heap_once", "reclaim_every_frame", "unload_every_kind",
                                         "revert_texture", "unload_font"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
