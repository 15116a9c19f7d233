// The GameLogic and Rules script functions as a game calls them, on a whole
// engine: the game-logic set's parent, clearing, agents, and rule
// collections loaded from a "rules" file.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/chores/Rules.h"
#include "GameEngine/scene/GameLogic.h"
#include "GameEngine/scene/Rule.h"

#include <lua.hpp>

#include <string>

namespace {

class GameLogicScripts : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "chapter_one.prop", [](PropertySet& set) {
            set.SetKeyValue<int32_t>(Symbol("chapter"), 1);
            set.SetKeyBool(Symbol("door open"), false);
            set.SetKeyValue<int32_t>(Symbol("gold"), 0);
            set.SetKeyBool(Symbol("met"), false);
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "chapter_two.prop", [](PropertySet& set) {
            set.SetKeyValue<int32_t>(Symbol("chapter"), 2);
            set.SetKeyBool(Symbol("door open"), true);
            set.SetKeyValue<int32_t>(Symbol("gold"), 0);
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "chapter_base.prop"));
        WriteRules(folder);
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        mpConsole = std::make_unique<ConsoleCapture>();
    }

    void TearDown() override {
        mpConsole.reset();
        EngineFixture::TearDown();
    }

    // "quest.rules": "open door" adds 10 gold when the door is open, else
    // takes 1; "once" is a one-shot that sets "met" to true.
    static void WriteRules(const std::string& folder) {
        Rules* const rules = new Rules();
        Rule* const door = rules->CreateRule(String("open door"));
        door->mRuntimePropName = String("open door.prop");
        door->mConditions.FindOrAddItem(String(), true)->SetKeyBool(Symbol("door open"), true);
        LogicGroup::LogicItem* const reward = door->mActions.FindOrAddItem(String(), true);
        reward->SetKeyValue<int32_t>(Symbol("gold"), 10);
        reward->mKeyActionList[Symbol("gold")] = LogicGroup::eAction_Add;
        LogicGroup::LogicItem* const fine = door->mElse.FindOrAddItem(String(), true);
        fine->SetKeyValue<int32_t>(Symbol("gold"), 1);
        fine->mKeyActionList[Symbol("gold")] = LogicGroup::eAction_Subtract;
        Rule* const once = rules->CreateRule(String("once"));
        once->mRuntimePropName = String("once.prop");
        once->ToggleOneShot();
        once->mActions.FindOrAddItem(String(), true)->SetKeyBool(Symbol("met"), true);
        ASSERT_TRUE(SceneTest::WriteFileBytes(folder + "quest.rules", SceneTest::WriteObjectBytes(*rules)));
        delete rules;
    }

    bool Run(const std::string& code) { return ScriptTest::RunLua(code, "game_logic_test.lua"); }
    int Errors() const { return ScriptTest::CountReports(*mpConsole, "ScriptError"); }

    std::unique_ptr<ConsoleCapture> mpConsole;
};

TEST_F(GameLogicScripts, SetKeepsWrittenKeysForTheSameParentAndClearsThemForAnother) {
    EXPECT_TRUE(Run(R"(
        local logic = GameLogicGet()
        assert(logic ~= nil, "the game-logic set")
        GameLogicSet("chapter_one")
        expect_eq(logic["chapter"], 1, "inherited from the parent")
        logic["gold"] = 3
        GameLogicSet("chapter_one.prop")
        expect_eq(logic["gold"], 3, "same parent: written keys stay")
        GameLogicSet("chapter_two")
        expect_eq(logic["gold"], 0, "another parent: the written keys go")
        expect_eq(logic["chapter"], 2)
        GameLogicClear()
        expect_eq(logic["chapter"], nil, "cleared: no parent")
        expect_eq(logic["gold"], nil)
    )"));
    EXPECT_EQ(Errors(), 0);
}

TEST_F(GameLogicScripts, AGrandparentChangesNothing) {
    const Handle<PropertySet> one(Symbol("chapter_one.prop"));
    ASSERT_TRUE(one.EnsureLoaded());
    one->AddParent(Handle<PropertySet>(Symbol("chapter_base.prop")), false, true, false, false);
    EXPECT_TRUE(Run(R"(
        local logic = GameLogicGet()
        GameLogicSet("chapter_one")
        logic["gold"] = 4
        GameLogicSet("chapter_base")
        expect_eq(logic["gold"], 4, "a grandparent is already a parent")
        expect_eq(logic["chapter"], 1)
    )"));
}

TEST_F(GameLogicScripts, WrongArgumentsAreReportedAndChangeLittle) {
    struct Case {
        const char* code;
        bool bReported;
    };
    // GameLogicSet with a set that does not load clears the set.
    const Case cases[] = {
        {"GameLogicSet({})", true},
        {"GameLogicSet()", true},
        {"GameLogicSet('nowhere') expect_eq(GameLogicGet()['chapter'], nil)", false},
        {"GameLogicSetAgent('nobody') expect_eq(GameLogicGet()['chapter'], 1)", true},
        {"GameLogicSetChangedCallback('OnChange')", false},
        {"RulesExecute('missing')", true},
        {"RulesSetActive({}, true)", true},
        {"RuleExecute(3)", true},
        {"RulePerformActions({})", true},
        {"expect_eq(RuleTestCondition(GameLogicGet()), true)", true},
        {"RulesEdit('quest') RulesAddAgentSelectionFilter('a', 'b')", false},
    };
    for (const Case& c : cases) {
        const int before = Errors();
        EXPECT_TRUE(Run(std::string("GameLogicSet('chapter_one') ") + c.code)) << c.code;
        EXPECT_EQ(Errors() > before, c.bReported) << c.code;
    }
}

TEST_F(GameLogicScripts, RuleCollectionsRunFromScripts) {
    EXPECT_TRUE(Run(R"(
        local logic = GameLogicGet()
        GameLogicSet("chapter_one")
        logic["gold"] = 0
        logic["met"] = false
        RulesExecute("quest")
        expect_eq(logic["gold"], -1, "door closed: else-actions")
        expect_eq(logic["met"], true, "one-shot ran")
        logic["met"] = false
        logic["door open"] = true
        RulesExecute("quest.rules")
        expect_eq(logic["gold"], 9, "door open: actions")
        expect_eq(logic["met"], false, "the one-shot is spent")
    )"));
    const Handle<Rules> quest(Symbol("quest.rules"));
    ASSERT_TRUE(quest.IsLoaded());
    EXPECT_FALSE(quest->IsActive());
    EXPECT_TRUE(Run("RulesSetActive('quest', true)"));
    EXPECT_TRUE(quest->IsActive());
    EXPECT_TRUE(Run("RulesSetActive('quest', false)"));
    EXPECT_FALSE(quest->IsActive());
    EXPECT_EQ(Errors(), 0);
}

TEST_F(GameLogicScripts, SingleRulesTestAndPerformFromScripts) {
    const Handle<Rules> quest(Symbol("quest.rules"));
    ASSERT_TRUE(quest.EnsureLoaded());
    Rule* const door = quest->FindRule(String("open door"));
    ASSERT_NE(door, nullptr);
    lua_State* const L = ScriptManager::GetLuaState();
    ScriptManager::PushValue(L, door, GetMetaClassDescription<Rule>());
    lua_setglobal(L, "door");
    EXPECT_TRUE(Run(R"(
        local logic = GameLogicGet()
        GameLogicSet("chapter_two")
        logic["gold"] = 0
        expect_eq(RuleTestCondition(door), true, "door open")
        RulePerformActions(door)
        expect_eq(logic["gold"], 10)
        logic["door open"] = false
        expect_eq(RuleTestCondition(door), false)
        RuleExecute(door)
        expect_eq(logic["gold"], 9, "else-actions")
    )"));
    door->Deactivate();
    EXPECT_TRUE(Run(R"(
        local logic = GameLogicGet()
        logic["door open"] = true
        expect_eq(RuleTestCondition(door), false, "inactive")
        RulePerformActions(door)
        RuleExecute(door)
        expect_eq(logic["gold"], 9, "an inactive rule changes nothing")
    )"));
    EXPECT_EQ(Errors(), 0);
}

} // namespace
