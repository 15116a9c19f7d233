// The Text script functions as a game calls them, on an agent whose set
// inherits "module_text2.prop": the text key handler gives it its text
// object, and the scripts read its pages, lines and extents.
//
// The font is the font fixture "title.font": height 10, 'A' and 'B' advance
// 6, the space (stored without area, so drawn as code 0) 5.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "WindowedEngineFixture.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentRenderObjects.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using SceneTest::SceneLayout;

class TextScriptTest : public SceneTest::WindowedEngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartEngineInWindow());
        const std::string& folder = GameFolder();
        std::filesystem::copy_file(std::filesystem::path(ENGINE_FONT_FIXTURES) / "title.font",
                                   std::filesystem::path(folder) / "title.font");
        ASSERT_TRUE(SceneTest::WritePropFile(folder, RenderObject_Text2::kModuleSetName));
        SceneLayout pier;
        pier.mName = "pier.scene";
        pier.mAgents = {
            {"harbour_master", {RenderObject_Text2::kModuleSetName}, {}, {}, [](PropertySet& p) {
                 p.SetKeyValue(Symbol("Text Font"), Handle<Font>(Symbol("title.font")));
                 p.SetKeyValue(Symbol("Text String"), String("AB BA\nAAA\nB"));
                 p.SetKeyValue(Symbol("Text Max Lines To Display"), int32_t(1));
             }},
            {"crate", {}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, pier));
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('pier', nil)"));
        RunFrames(2);
        ASSERT_TRUE(Agent::FindAgent(Symbol("harbour_master")));
    }
};

TEST_F(TextScriptTest, TheTextKeyHandlerGivesTheAgentItsTextObject) {
    const Ptr<Agent> master = Agent::FindAgent(Symbol("harbour_master"));
    RenderObject_Text2* const text = FindTextRenderObject(*master);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetAgent(), master.Get());
    EXPECT_EQ(text->GetName(), master->GetNameSymbol());
    EXPECT_EQ(FindTextRenderObject(*Agent::FindAgent(Symbol("crate"))), nullptr);
    // "Text Leading Fix" lays every text out again.
    EXPECT_FALSE(text->IsGeometryDirty());
    InvalidateAllTextLayouts();
    EXPECT_TRUE(text->IsGeometryDirty());
}

TEST_F(TextScriptTest, ScriptsReadPagesLinesAndExtents) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("text_functions.lua"));
}

} // namespace
