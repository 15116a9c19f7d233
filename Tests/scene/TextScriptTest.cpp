// The Text script functions as a game calls them, on an agent whose set
// inherits "module_text2.prop" (the text key handler gives it its newer
// text object) and on one that carries only an older text object: the
// scripts write and read their keys, pages, lines and extents.
//
// The font is the font fixture "title.font": height 10, 'A' and 'B' advance
// 6, the space (stored without area, so drawn as code 0) 5.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "WindowedEngineFixture.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/objects/RenderObject_Text.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentRenderObjects.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

#include <filesystem>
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
        std::filesystem::copy_file(std::filesystem::path(ENGINE_TEXTURE_FIXTURES) / "dxt1_4x4_3mips.d3dtx",
                                   std::filesystem::path(folder) / "sign.d3dtx");
        ASSERT_TRUE(SceneTest::WritePropFile(folder, RenderObject_Text2::kModuleSetName));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Selectable::kModuleSetName, [](PropertySet& set) {
            set.SetKeyValue(Symbol("Extents Min"), Vector3(-1, 0, -1));
            set.SetKeyValue(Symbol("Extents Max"), Vector3(1, 2, 1));
        }));
        // The camera gives the texts a view to draw in.
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Camera::kModuleSetName, [](PropertySet& set) {
            Camera::BuildModuleProperties(set);
            set.SetKeyValue(Symbol("Camera Push"), true);
        }));
        SceneLayout pier;
        pier.mName = "pier.scene";
        pier.mAgents = {
            {"harbour_master", {RenderObject_Text2::kModuleSetName}, {}, {}, [](PropertySet& p) {
                 p.SetKeyValue(Symbol("Text Font"), Handle<Font>(Symbol("title.font")));
                 p.SetKeyValue(Symbol("Text String"), String("AB BA\nAAA\nB"));
                 p.SetKeyValue(Symbol("Text Max Lines To Display"), int32_t(1));
             }},
            {"eye", {Camera::kModuleSetName}, {}, {}, {}},
            {"crate", {}, {}, {}, {}},
            // Given its older text object by hand below; word wrap on, so
            // its line ends end its pages.
            {"lamp", {}, {}, {}, [](PropertySet& p) {
                 p.SetKeyValue(Symbol("Text Width"), 10.0f);
                 p.SetKeyValue(Symbol("Text Font"), Handle<Font>(Symbol("title.font")));
                 p.SetKeyValue(Symbol("Text String"), String("AB BA\nAAA\nB"));
                 p.SetKeyValue(Symbol("Text Max Lines To Display"), int32_t(1));
             }},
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
        lua_State* const L = ScriptManager::GetLuaState();
        ScriptTest::InstallTestFunctions(L);
        ScriptTest::RegisterSymbolMaker(L, "Symbol");
        lua_register(L, "controller_name", &ControllerName);
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('pier', nil)"));
        RunFrames(2);
        ASSERT_TRUE(Agent::FindAgent(Symbol("harbour_master")));
        ASSERT_NO_FATAL_FAILURE(AttachOlderText("lamp"));
    }

    // What the text module does for an agent inheriting "module_text.prop".
    static void AttachOlderText(const char* name) {
        const Ptr<Agent> agent = Agent::FindAgent(Symbol(name));
        ASSERT_TRUE(agent);
        Node* const node = agent->GetNode();
        ASSERT_NE(node, nullptr);
        RenderObject_Text* const text = new RenderObject_Text(agent->GetScene());
        ASSERT_NE(text, nullptr);
        node->AddObjData(text, Symbol(), GetMetaClassDescription<RenderObject_Text>());
        RenderObject_Text::AgentBinding binding;
        binding.mpAgent = agent.Get();
        binding.mName = agent->GetNameSymbol();
        binding.mpProperties = agent->GetAgentProperties();
        binding.mpNode = node;
        text->SetAgent(binding);
    }

    // controller_name(controller) -> the Symbol of its name
    static int ControllerName(lua_State* L) {
        const Ptr<ScriptObject> object = ScriptManager::GetScriptObject(L, 1, false);
        PlaybackController* const controller = object ? object->GetPlaybackController() : nullptr;
        lua_settop(L, 0);
        ScriptManager::PushSymbol(L, controller ? controller->GetName() : Symbol());
        return 1;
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

// The pages start at glyphs 0, 5 ("AB BA") and 8 of 9. A controller of
// 10.75 s reveals over 10 s; the advance moves its root by where the next
// page starts.
TEST_F(TextScriptTest, ScriptsAdvanceTheRevealThroughItsController) {
    const Ptr<PlaybackController> root = PlaybackController::Create();
    const Ptr<PlaybackController> reveal = PlaybackController::Create();
    ASSERT_TRUE(root && reveal);
    reveal->SetParent(root.Get());
    root->SetLength(20.0f);
    reveal->SetLength(10.75f);
    lua_State* const L = ScriptManager::GetLuaState();
    ScriptManager::PushValue(L, reveal.Get(), GetMetaClassDescription<PlaybackController>());
    lua_setglobal(L, "reveal");
    EXPECT_TRUE(ScriptTest::RunLua(R"lua(
        TextSetPlaybackController("harbour_master", reveal)
        expect_eq(TextAdvancePage("harbour_master"), true, "advanced")
    )lua"));
    EXPECT_NEAR(root->GetTime(), 10.75f * 5.0f / 9.0f, 1e-4f);
    EXPECT_NE(root->GetFlags() & PlaybackController::kFlagResumeMark, 0u);
    // 6 s of 10: past 5/9 of the text, on the second page once rebuilt.
    reveal->SetTime(6.0f);
    EXPECT_TRUE(ScriptTest::RunLua(R"lua(
        TextGetExtents("harbour_master")
        expect_eq(TextGetCurPage("harbour_master"), 1, "the page of the reveal")
        TextSetPlaybackController("harbour_master", nil)
        reveal = nil
    )lua"));
    ScriptObject::Unbind(reveal.Get());
}

TEST_F(TextScriptTest, ScriptsReadPagesLinesAndExtents) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("text_functions.lua"));
}

TEST_F(TextScriptTest, ScriptsPageAndRevealEitherTextObject) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("text_objects.lua"));
}

// Each class keeps its own stamp; a text built before it builds once more
// at its next draw, and not again after.
TEST_F(TextScriptTest, RefreshRebuildsEveryTextOnce) {
    RenderObject_Text2* const newer = FindTextRenderObject(*Agent::FindAgent(Symbol("harbour_master")));
    RenderObject_Text* const older = FindOlderTextRenderObject(*Agent::FindAgent(Symbol("lamp")));
    ASSERT_NE(newer, nullptr);
    ASSERT_NE(older, nullptr);
    RunFrames(1);
    const int32_t built[] = {newer->GetLastBuildFrame(), older->GetLastBuildFrame()};
    ASSERT_TRUE(ScriptTest::RunLua("TextRefreshRenderedText()"));
    const int32_t stamp = GetCurrentRenderFrameNumber();
    EXPECT_EQ(RenderObject_Text2::GetTextRefreshFrame(), stamp);
    EXPECT_EQ(RenderObject_Text::GetTextRefreshFrame(), stamp);
    RunFrames(1);
    const int32_t rebuilt[] = {newer->GetLastBuildFrame(), older->GetLastBuildFrame()};
    RunFrames(2);
    const int32_t after[] = {newer->GetLastBuildFrame(), older->GetLastBuildFrame()};
    const char* const names[] = {"newer", "older"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(rebuilt[i], built[i]) << names[i] << ", stamp " << stamp;
        EXPECT_EQ(after[i], rebuilt[i]) << names[i];
    }
}

TEST_F(TextScriptTest, ScriptsWriteAndReadTheTextKeys) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("text_keys.lua"));
}

// The alignments are written as their enumerations; they have no script
// reader of their own.
TEST_F(TextScriptTest, AlignmentsOutsideOneToThreeAreWrittenAsNone) {
    const struct {
        const char* call;
        const char* key;
        int32_t value;
    } rows[] = {
        {"TextSetHorizAlign(a, 1)", "Text Alignment Horizontal", 1},
        {"TextSetHorizAlign(a, 3.9)", "Text Alignment Horizontal", 3},
        {"TextSetHorizAlign(a, 5)", "Text Alignment Horizontal", 0},
        {"TextSetHorizAlign(a, -2)", "Text Alignment Horizontal", 0},
        {"TextSetVertAlign(a, 2)", "Text Alignment Vertical", 2},
        {"TextSetVertAlign(a, 4)", "Text Alignment Vertical", 0},
        {"TextSetVertAlign(a)", "Text Alignment Vertical", 0},
    };
    for (const char* const name : {"harbour_master", "lamp"}) {
        PropertySet& properties = *Agent::FindAgent(Symbol(name))->GetAgentProperties();
        for (const auto& row : rows) {
            const std::string code = std::string("local a = '") + name + "'\n" + row.call;
            ASSERT_TRUE(ScriptTest::RunLua(code)) << row.call;
            int32_t value = -1;
            if (const auto* h = properties.FindKeyValueAs<EnumHTextAlignmentType>(Symbol(row.key)))
                value = h->mVal;
            if (const auto* v = properties.FindKeyValueAs<EnumVTextAlignmentType>(Symbol(row.key)))
                value = v->mVal;
            EXPECT_EQ(value, row.value) << name << ": " << row.call;
        }
    }
}

TEST_F(TextScriptTest, RenderEmptyCharsSetsTheOlderTextsFlag) {
    const struct {
        const char* call;
        bool bShow;
    } rows[] = {
        {"TextRenderEmptyChars(true)", true},
        {"TextRenderEmptyChars(false)", false},
        {"TextRenderEmptyChars(0)", true},
        {"TextRenderEmptyChars()", false},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(ScriptTest::RunLua(row.call));
        EXPECT_EQ(RenderObject_Text::GetShowEmptyGlyphs(), row.bShow) << row.call;
    }
}

} // namespace
