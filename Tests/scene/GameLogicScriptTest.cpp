// The GameLogic and Rules script functions as a game calls them, on a whole
// engine: the game-logic set's parent, clearing, agents, and rule
// collections loaded from a "rules" file.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/QBPlatform.h"
#include "GameEngine/chores/Rules.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/scene/GameLogic.h"
#include "GameEngine/scene/Rule.h"

#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Calls the script functions for game logic and rules from Lua and checks which property set they
// read and change. Property sets and rule collections are written to the game folder, scripts name
// them, and the rules then work on the keys of the current game-logic set or of a live agent. The
// plain fixture supplies two chapters and a rule collection, a derived one adds a scene with an
// agent, and a separate one restarts the engine for each preferences case. Most scripts build on
// the keys left by the lines before them, so their statements cannot be reordered.
class GameLogicScripts : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The engine has to run before the files below are made, because the handles in property
        // sets need its registry.
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "chapter_one.prop", [](PropertySet& set) {
            set.SetKeyValue<int32_t>(Symbol("chapter"), 1);
            set.SetKeyBool(Symbol("door open"), false);
            set.SetKeyValue<int32_t>(Symbol("gold"), 0);
            set.SetKeyBool(Symbol("met"), false);
        }));
        // Differs from chapter one in the chapter number and the open door, and it has no "met"
        // key. Tests tell by these values which parent is in place.
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "chapter_two.prop", [](PropertySet& set) {
            set.SetKeyValue<int32_t>(Symbol("chapter"), 2);
            set.SetKeyBool(Symbol("door open"), true);
            set.SetKeyValue<int32_t>(Symbol("gold"), 0);
        }));
        // Has no keys, because it only serves as a parent's parent.
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "chapter_base.prop"));
        WriteRules(folder);
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        // Capturing starts last, so Errors() does not count anything printed while the engine
        // started or the files were written.
        mpConsole = std::make_unique<ConsoleCapture>();
    }

    void TearDown() override {
        // The capture ends before the engine shuts down, so shutdown output does not go into it.
        mpConsole.reset();
        EngineFixture::TearDown();
    }

    // "quest.rules": "open door" adds 10 gold when the door is open, else
    // takes 1; "once" is a one-shot that sets "met" to true.
    static void WriteRules(const std::string& folder) {
        Rules* const rules = new Rules();
        Rule* const door = rules->AddRule(String("open door"));
        door->mRuntimePropName = String("open door.prop");
        // An item with an empty name works on the game-logic set. The items of the agent tests
        // carry names instead, and a live agent's name redirects them to that agent.
        door->mConditions.FindOrAddItem(String(), true)->SetKeyBool(Symbol("door open"), true);
        LogicGroup::LogicItem* const reward = door->mActions.FindOrAddItem(String(), true);
        reward->SetKeyValue<int32_t>(Symbol("gold"), 10);
        // With this entry the stored 10 is an amount to add and not the new value: gold 0 becomes
        // 10. The "met" item further down has no entry, and its value is simply set.
        reward->mKeyActionList[Symbol("gold")] = LogicGroup::eAction_Add;
        LogicGroup::LogicItem* const fine = door->mElse.FindOrAddItem(String(), true);
        fine->SetKeyValue<int32_t>(Symbol("gold"), 1);
        // The amount is stored as a positive 1 and the action makes it a loss: gold 0 becomes -1.
        fine->mKeyActionList[Symbol("gold")] = LogicGroup::eAction_Subtract;
        Rule* const once = rules->AddRule(String("once"));
        once->mRuntimePropName = String("once.prop");
        once->ToggleOneShot();
        once->mActions.FindOrAddItem(String(), true)->SetKeyBool(Symbol("met"), true);
        // Writing the collection as a file makes scripts load it by name, as they would a game's
        // own.
        ASSERT_TRUE(SceneTest::WriteFileBytes(folder + "quest.rules", SceneTest::WriteObjectBytes(*rules)));
        // The file holds a copy by now; the tests work on the object loaded from it, not on this
        // one.
        delete rules;
    }

    bool Run(const std::string& code) { return ScriptTest::RunLua(code, "game_logic_test.lua"); }
    // Complements the result of Run: it counts the script errors printed to the console, which
    // need not make the Lua chunk itself fail.
    int Errors() const { return ScriptTest::CountReports(*mpConsole, "ScriptError"); }

    std::unique_ptr<ConsoleCapture> mpConsole;
};

TEST_F(GameLogicScripts, SetKeepsWrittenKeysForTheSameParentAndClearsThemForAnother) {
    // Names with and without the extension mean the same parent, so the second GameLogicSet leaves
    // the written gold of 3 alone. Changing to chapter_two drops it, and reading gold then gives
    // that parent's 0.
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
    // Makes the chain game logic, chapter_one, chapter_base. Asking for chapter_base afterwards
    // finds it already among the parents; had it replaced chapter_one, the gold of 4 would be gone
    // and "chapter" would read nil.
    one->AddParent(Handle<PropertySet>(Symbol("chapter_base.prop")), PropertySet::eAddParent_CheckDuplicateChild);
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
    // The error count is left unchecked here, since reports are what wrong arguments are meant to
    // cause.
    EXPECT_TRUE(ScriptTest::RunLuaFile("game_logic_arguments.lua"));
}

TEST_F(GameLogicScripts, RuleCollectionsRunFromScripts) {
    // The door is closed at first, so gold goes from 0 to -1 and the one-shot sets "met". With the
    // door open the second run adds 10, giving 9. "met" is reset by hand in between and stays
    // false, because the loaded collection remembers that its one-shot has run, whichever form of
    // the name is used.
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
    // Asks only whether the collection is loaded and does not load it, so this passes because the
    // script calls did.
    ASSERT_TRUE(quest.IsLoaded());
    // Executing a collection does not make it active; only the explicit calls below change that.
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
    // Hands Lua the rule inside the loaded collection and not a copy, so the Deactivate call made
    // from C++ further down is seen by the scripts.
    ScriptManager::PushValue(L, door, GetMetaClassDescription<Rule>());
    lua_setglobal(L, "door");
    // Chapter two has the door open, so the actions take gold from 0 to 10. After the script
    // closes the door, RuleExecute takes the else branch and subtracts 1, which leaves 9.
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
    // The door is opened again first, so the condition would hold for an active rule. Gold staying
    // at 9, and not 19 or 8, shows that neither branch ran.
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

TEST_F(GameLogicScripts, ClearRemovesTheKeyCallbacksScriptsRegistered) {
    // Registers both forms a callback can take, a function value and the name of a global
    // function, because the clear has to remove both.
    ASSERT_TRUE(Run(R"(
        by_function, by_name = 0, 0
        function OnGoldByName() by_name = by_name + 1 end
        local logic = GameLogicGet()
        GameLogicSet("chapter_one")
        PropertyAddKeyCallback(logic, "gold", function() by_function = by_function + 1 end)
        PropertyAddKeyCallback(logic, "met", "OnGoldByName")
        logic["gold"] = 1
        logic["met"] = true
    )"));
    // The callbacks are called when a frame flushes the changes and not at the assignments, so the
    // counts are read after it.
    RunFrames(1);
    EXPECT_TRUE(Run("expect_eq(by_function, 1, 'called at the flush') expect_eq(by_name, 1)"));
    // The clear also took the parent away. It is added again so that gold and "met" exist before
    // they are written, and the writes can then show whether a callback survived.
    ASSERT_TRUE(Run(R"(
        local logic = GameLogicGet()
        GameLogicClear()
        expect_eq(PropertyHasKeyCallback(logic, "gold"), false)
        expect_eq(PropertyHasKeyCallback(logic, "met"), false)
        PropertyAddGlobal(logic, "chapter_one")
        logic["gold"] = 2
        logic["met"] = false
    )"));
    // Without a frame the counts would stay at 1 even if the callbacks were still registered.
    RunFrames(1);
    EXPECT_TRUE(Run("expect_eq(by_function, 1, 'nothing is called after the clear') expect_eq(by_name, 1)"));
    EXPECT_EQ(Errors(), 0);
}

// A tavern whose innkeeper holds "gold" = 7 in its scene record and
// inherits "tips" = 2 from "innkeeper.prop"; the game-logic set's parent is
// "chapter_one.prop" (chapter 1, gold 0).
class GameLogicAgents : public GameLogicScripts {
protected:
    void SetUp() override {
        GameLogicScripts::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before the engine is used.
        if (HasFatalFailure())
            return;
        const std::string& folder = GameFolder();
        // The tips live in a parent file and not in the scene record, so tests can tell an
        // inherited key from the agent's own gold.
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "innkeeper.prop", [](PropertySet& set) {
            set.SetKeyValue<int32_t>(Symbol("tips"), 2);
        }));
        SceneTest::SceneLayout tavern;
        tavern.mName = "tavern.scene";
        tavern.mAgents = {{"innkeeper", {"innkeeper.prop"}, {}, {}, [](PropertySet& props) {
                               props.SetKeyValue<int32_t>(Symbol("gold"), 7);
                           }}};
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, tavern));
        ASSERT_TRUE(Run("SceneOpen('tavern', nil)"));
        // The scene needs these frames before its agent can be expected, and the script below
        // asserts that it is there.
        RunFrames(2);
        ASSERT_TRUE(Run("assert(AgentExists('innkeeper'), 'the innkeeper lives') GameLogicSet('chapter_one')"));
    }

    // The rule of that name in "tavern.rules" as the Lua global "rule".
    static void PushRule(const std::string& name) {
        const Handle<Rules> rules(Symbol("tavern.rules"));
        // The arrow below reaches into the collection, so it must be loaded first.
        ASSERT_TRUE(rules.EnsureLoaded());
        Rule* const rule = rules->FindRule(String(name.c_str()));
        ASSERT_NE(rule, nullptr) << name;
        lua_State* const L = ScriptManager::GetLuaState();
        ScriptManager::PushValue(L, rule, GetMetaClassDescription<Rule>());
        // Replaces the rule of the call before, so a test can use only the one it pushed last.
        lua_setglobal(L, "rule");
    }
};

// One action of a rule and the state it must leave. The two results are pasted into Lua source as
// they stand, so "nil" means that the set has no such key, neither its own nor an inherited one.
struct AgentItemCase {
    const char* why;
    const char* item;   // the item's name: whose set it reads or writes
    const char* key;
    int32_t value;
    int32_t action;
    // After the actions (Lua values): the innkeeper's key and the game-logic set's.
    const char* agentAfter;
    const char* logicAfter;
};

TEST_F(GameLogicAgents, ItemsNamedAfterALiveAgentUseItsPropertySet) {
    // The innkeeper has gold 7 and the game-logic set has 0, so testing for each value shows which
    // set was read. The "chapter" row shows that a key missing from the agent is not looked up in
    // the game-logic set instead.
    const struct {
        const char* why;
        const char* item;
        const char* key;
        int32_t value;
        bool expected;
    } conditions[] = {
        {"the agent's own key", "innkeeper", "gold", 7, true},
        {"not the game-logic value", "innkeeper", "gold", 0, false},
        {"a key the agent inherits", "innkeeper", "tips", 2, true},
        {"a key only the game-logic set holds", "innkeeper", "chapter", 1, false},
        {"the game-logic item", "Game Logic", "gold", 0, true},
        {"no live agent of that name: the game-logic set", "ghost", "gold", 0, true},
    };
    // Run in order: each row starts from the state the one before left.
    const AgentItemCase actions[] = {
        {"adds to the agent's key", "innkeeper", "gold", 5, LogicGroup::eAction_Add, "12", "0"},
        {"an inherited key is written into the agent's own set", "innkeeper", "tips", 3, LogicGroup::eAction_Set,
         "3", "nil"},
        {"a key the agent lacks is not made", "innkeeper", "chapter", 9, LogicGroup::eAction_Set, "nil", "1"},
        {"the game-logic item leaves the agent alone", "Game Logic", "gold", 4, LogicGroup::eAction_Set, "12", "4"},
        {"no live agent of that name: the game-logic set", "ghost", "gold", 2, LogicGroup::eAction_Subtract, "12",
         "2"},
    };
    // Each row becomes a rule of its own, "test 0" or "act 0" and so on, and PushRule finds it
    // again by that name.
    Rules* const rules = new Rules();
    for (size_t i = 0; i < std::size(conditions); ++i) {
        Rule* const rule = rules->AddRule(String(("test " + std::to_string(i)).c_str()));
        // These rules are given no name for a runtime set, unlike the ones in WriteRules, and
        // carry this flag instead.
        rule->mFlags.mFlags |= Rule::eFlag_NoRuntimeProperties;
        rule->mConditions.FindOrAddItem(String(conditions[i].item), true)
            ->SetKeyValue<int32_t>(Symbol(conditions[i].key), conditions[i].value);
    }
    for (size_t i = 0; i < std::size(actions); ++i) {
        Rule* const rule = rules->AddRule(String(("act " + std::to_string(i)).c_str()));
        rule->mFlags.mFlags |= Rule::eFlag_NoRuntimeProperties;
        LogicGroup::LogicItem* const item = rule->mActions.FindOrAddItem(String(actions[i].item), true);
        item->SetKeyValue<int32_t>(Symbol(actions[i].key), actions[i].value);
        item->mKeyActionList[Symbol(actions[i].key)] = actions[i].action;
    }
    // The rows of both tables go into one file, which has to be written before the first PushRule
    // loads it.
    ASSERT_TRUE(SceneTest::WriteFileBytes(GameFolder() + "tavern.rules", SceneTest::WriteObjectBytes(*rules)));
    delete rules;

    // The conditions come before the actions because they rely on the starting values; the first
    // action already changes the innkeeper's gold.
    for (size_t i = 0; i < std::size(conditions); ++i) {
        PushRule("test " + std::to_string(i));
        EXPECT_TRUE(Run(std::string("expect_eq(RuleTestCondition(rule), ") +
                        (conditions[i].expected ? "true" : "false") + ")"))
            << conditions[i].why;
    }
    // The agent's gold goes from 7 to 12 and then stays there, while the game-logic gold goes from
    // 0 to 4 and then to 2. A row inserted or moved would change what the later ones find.
    for (size_t i = 0; i < std::size(actions); ++i) {
        const AgentItemCase& c = actions[i];
        PushRule("act " + std::to_string(i));
        const std::string key = std::string("'") + c.key + "'";
        // Looks at the same key in both sets after each action, so a value written into the wrong
        // one is noticed.
        EXPECT_TRUE(Run("RulePerformActions(rule) "
                        "expect_eq(AgentGetProperties('innkeeper')[" + key + "], " + c.agentAfter + ", 'agent') "
                        "expect_eq(GameLogicGet()[" + key + "], " + c.logicAfter + ", 'game logic')"))
            << c.why;
    }
    const Handle<PropertySet> inherited(Symbol("innkeeper.prop"));
    int32_t tips = 0;
    ASSERT_TRUE(inherited.EnsureLoaded());
    // The second action set the innkeeper's tips to 3. The file it inherits from must still say 2,
    // or other agents with the same parent would change too.
    EXPECT_TRUE(inherited->GetKeyValue<int32_t>(Symbol("tips"), tips, 0));
    EXPECT_EQ(tips, 2) << "the agent's parent file keeps its value";
    // Drops the last reference the global "rule" holds.
    EXPECT_TRUE(Run("rule = nil"));
    EXPECT_EQ(Errors(), 0);
}

TEST_F(GameLogicAgents, SetAgentMakesTheAgentsSetTheGameLogicSet) {
    // The agent can be given by name or as an object, and both forms must behave alike. The text
    // is pasted into the script as the argument.
    for (const char* agent : {"'innkeeper'", "AgentFind('innkeeper')"}) {
        // On the second pass the game-logic set is still the innkeeper's from the first. Starting
        // afresh gives a separate set again, so chapter_one is not made a parent of the agent's.
        GameLogic::Initialize();
        GameLogic::SetParent(Handle<PropertySet>(Symbol("chapter_one.prop")));
        // The old set is kept in "runtime" before the switch, so the script can show that writing
        // tips changes the agent and not the old set. The last line puts tips back to 2, which the
        // second pass expects at its start.
        EXPECT_TRUE(Run(std::string("local runtime = GameLogicGet() GameLogicSetAgent(") + agent + ")" + R"(
            local logic = GameLogicGet()
            expect_eq(logic["gold"], 7, "the agent's own key")
            expect_eq(logic["tips"], 2, "the agent's inherited key")
            logic["tips"] = 3
            expect_eq(AgentGetProperties("innkeeper")["tips"], 3, "one set")
            expect_eq(runtime["tips"], nil)
            expect_eq(runtime["chapter"], 1, "the old set is left as it was")
            GameLogicSetAgent("ghost")
            expect_eq(GameLogicGet()["tips"], 3, "an unknown agent changes nothing")
            GameLogicSetAgent(nil)
            expect_eq(GameLogicGet()["tips"], 3, "nor does no agent")
            logic["tips"] = 2
        )")) << agent;
    }
    // The agent's set is still the game-logic set after the loop, so clearing game logic empties
    // the agent's own properties along with their parents.
    EXPECT_TRUE(Run(R"(
        GameLogicClear()
        local agent = AgentGetProperties("innkeeper")
        expect_eq(agent["gold"], nil, "the agent's keys go")
        expect_eq(agent["tips"], nil, "and its parents")
    )"));
    RunFrames(2);
    EXPECT_TRUE(Run("assert(AgentExists('innkeeper'), 'the agent lives on')"));
}

// The game folder is also the project ("<Project>"): its "project_*.prop"
// files are parents of "project.prop", which start-up makes a parent of the
// preferences. A test writes the user's "prefs.prop" before each start.
class GameLogicStartUp : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Has to come before the engine start, which this fixture leaves to the test because the
        // test needs several.
        UseGameFolderAsProject();
    }
};

TEST_F(GameLogicStartUp, DefaultLogicKeyIsAddedToThePreferencesOnlyWhenNoSetHoldsIt) {
    const Symbol key = SettingKeys::kDefaultGameLogicProperties;
    // For both text fields null means that the preferences have no key of their own, while the
    // empty text is a key that is present and empty. The first two rows differ in just that.
    struct Case {
        const char* why;
        const char* own;        // the user's own value, or none
        bool bInherited;        // "project_logic.prop" names "chapter_one.prop"
        const char* ownAfter;   // the preferences' own value after start-up, or none
        int32_t chapter;        // the game-logic set's "chapter" (0: none)
    };
    const Case cases[] = {
        {"held nowhere: added with the empty text", nullptr, false, "", 0},
        {"held by a parent: nothing added", nullptr, true, nullptr, 1},
        {"held by the preferences: kept", "chapter_two.prop", false, "chapter_two.prop", 2},
        {"own and inherited: the own value wins", "chapter_two.prop", true, "chapter_two.prop", 2},
    };
    // Files are made while an engine runs (handles need its registry).
    ASSERT_TRUE(StartEngine());
    // The user folder can only be asked for while the platform object exists, so the path is kept
    // for the cases below.
    String userFolder;
    ASSERT_NE(QBPlatform::Get(), nullptr);
    QBPlatform::Get()->GetUserDataPath(userFolder, String());
    ASSERT_FALSE(userFolder.empty());
    // A copy rather than a reference, since it is used across several stops and starts of the
    // engine.
    const std::string folder = GameFolder();
    ASSERT_TRUE(SceneTest::WritePropFile(folder, "chapter_one.prop", [](PropertySet& set) {
        set.SetKeyValue<int32_t>(Symbol("chapter"), 1);
    }));
    ASSERT_TRUE(SceneTest::WritePropFile(folder, "chapter_two.prop", [](PropertySet& set) {
        set.SetKeyValue<int32_t>(Symbol("chapter"), 2);
    }));
    ASSERT_TRUE(SceneTest::WritePropFile(folder, "project.prop"));
    PropertySet* const inherited = new PropertySet();
    inherited->SetKeyValue<String>(key, String("chapter_one.prop"));
    // Kept as bytes because the file may be there for only some of the cases, and it is put in
    // place while no engine runs.
    const SceneTest::Bytes inheritedBytes = SceneTest::WriteObjectBytes(*inherited);
    delete inherited;
    std::vector<SceneTest::Bytes> preferences;
    for (const Case& c : cases) {
        PropertySet* const set = new PropertySet();
        if (c.own)
            set->SetKeyValue<String>(key, String(c.own));
        // One preferences file per case, in the order of the table, so the same index serves both
        // below.
        preferences.push_back(SceneTest::WriteObjectBytes(*set));
        delete set;
    }
    // The preferences are read at start-up, so each case has to change the files with the engine
    // stopped.
    StopEngine();

    const std::string prefsPath = std::string(userFolder.c_str()) + "/prefs.prop";
    const std::string inheritedPath = folder + "project_logic.prop";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(SceneTest::WriteFileBytes(prefsPath, preferences[i]));
        // Takes away the file an earlier case may have left. Removing a file that is not there is
        // no error.
        std::filesystem::remove(inheritedPath);
        if (c.bInherited) {
            ASSERT_TRUE(SceneTest::WriteFileBytes(inheritedPath, inheritedBytes));
        }
        ASSERT_TRUE(StartEngine());
        PropertySet* const prefs = GetPreferences();
        ASSERT_NE(prefs, nullptr);
        String own("<none>");
        // The lookup with 0 must see only the set's own keys: in the second row the parent holds
        // the key, and this still has to answer false.
        EXPECT_EQ(prefs->GetKeyValue<String>(key, own, 0), c.ownAfter != nullptr);
        if (c.ownAfter) {
            EXPECT_EQ(own, String(c.ownAfter));
        }
        // Each start brings a new Lua state, so expect_eq has to be installed again.
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        EXPECT_TRUE(ScriptTest::RunLua("expect_eq(GameLogicGet()['chapter'], " +
                                       (c.chapter ? std::to_string(c.chapter) : std::string("nil")) + ")"));

        // Saving the preferences writes what start-up added.
        ASSERT_TRUE(SavePreferences());
        // The save may still be under way when SavePreferences returns, and the file is read right
        // after this.
        WaitForPendingPreferenceSaves();
        std::ifstream in(prefsPath, std::ios::binary);
        const SceneTest::Bytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        PropertySet* const stored = new PropertySet();
        ASSERT_NE(SceneTest::ReadObjectBytes(saved, *stored), 0);
        String written("<none>");
        // The saved file must agree with the set in memory. In the second row this means that the
        // value held by the parent is not copied into the user's file.
        EXPECT_EQ(stored->GetKeyValue<String>(key, written, 0), c.ownAfter != nullptr);
        if (c.ownAfter) {
            EXPECT_EQ(written, String(c.ownAfter));
        }
        delete stored;
        // Stops only after the stored set is deleted, and leaves the next case free to exchange
        // the files.
        StopEngine();
    }
}

} // namespace
