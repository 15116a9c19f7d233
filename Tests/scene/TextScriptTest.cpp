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
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/scene/Selectable.h"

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
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Selectable::kModuleSetName, [](PropertySet& set) {
            set.SetKeyValue(Symbol("Extents Min"), Vector3(-1, 0, -1));
            set.SetKeyValue(Symbol("Extents Max"), Vector3(1, 2, 1));
        }));
        SceneLayout pier;
        pier.mName = "pier.scene";
        pier.mAgents = {
            {"harbour_master", {RenderObject_Text2::kModuleSetName}, {}, {}, [](PropertySet& p) {
                 p.SetKeyValue(Symbol("Text Font"), Handle<Font>(Symbol("title.font")));
                 p.SetKeyValue(Symbol("Text String"), String("AB BA\nAAA\nB"));
                 p.SetKeyValue(Symbol("Text Max Lines To Display"), int32_t(1));
             }},
            {"crate", {}, {}, {}, {}},
            // Standing at (3, 0, 0), turned half round about +Y; its box
            // spans 0 to 2 in y.
            {"lighthouse_keeper", {Selectable::kModuleSetName, RenderObject_Text2::kModuleSetName}, {}, {},
             [](PropertySet& p) {
                 Quaternion turned;
                 turned.SetEuler(0, 3.14159265f, 0);
                 p.SetKeyValue(SceneKeys::LocationInfo(),
                               LocationInfo(String(), Symbol(), Transform(turned, Vector3(3, 0, 0))));
                 p.SetKeyValue(Symbol("Text Offset"), Vector3(1, 0.5f, 0));
             }},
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

// The offset turns with the agent; a vertical alignment moves its y to
// the selectable's box.
TEST_F(TextScriptTest, PlacementTakesTheVerticalAlignmentFromTheSelectablesBox) {
    const Ptr<Agent> keeper = Agent::FindAgent(Symbol("lighthouse_keeper"));
    ASSERT_TRUE(keeper);
    RenderObject_Text2* const text = FindTextRenderObject(*keeper);
    ASSERT_NE(text, nullptr);
    PropertySet& props = *keeper->GetAgentProperties();
    const struct {
        const char* label;
        int32_t alignment;
        float y;
    } rows[] = {
        {"no vertical alignment: the offset alone", 0, 0.5f},
        {"top: above the box", 1, 2.5f},
        {"middle: the box's centre", 2, 1.5f},
        {"bottom: the box's foot", 3, 0.5f},
    };
    for (const auto& row : rows) {
        EnumVTextAlignmentType alignment;
        alignment.mVal = row.alignment;
        props.SetKeyValue(Symbol("Text Alignment Vertical"), alignment);
        PropertySet::ProcessPendingCallbacks();
        const Vector3 position = text->GetWorldPosition();
        EXPECT_NEAR(position.x, 2.0f, 1e-5f) << row.label;
        EXPECT_NEAR(position.y, row.y, 1e-5f) << row.label;
        EXPECT_NEAR(position.z, 0.0f, 1e-5f) << row.label;
    }
}

TEST_F(TextScriptTest, ScriptsReadPagesLinesAndExtents) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("text_functions.lua"));
}

} // namespace
