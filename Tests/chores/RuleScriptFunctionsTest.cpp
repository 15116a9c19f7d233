// The Rules script functions from Lua (lua/rule_arguments.lua): rules and
// rule collections as scripts pass them, and the reports for anything else.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/chores/ChoresScriptLibrary.h"
#include "GameEngine/chores/Rules.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Rule.h"

#include <lua.hpp>

namespace {

// Runs a Lua script against a rules collection, a property set and a single rule, which the
// fixture publishes as the globals quest, story and rule. The test expects the script run to
// succeed and then looks at the active state it left on the collection.
class RuleScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterChoresScriptFunctions();
        ScriptFixture::SetUp();
        ScriptManager::PushHandle(L, mHeld.Hold("quest.rules", &mQuest));
        lua_setglobal(L, "quest");
        ScriptManager::PushHandle(L, mHeld.Hold("story.prop", &mStory));
        lua_setglobal(L, "story");
        ScriptManager::PushValue(L, &mRule, GetMetaClassDescription<Rule>());
        lua_setglobal(L, "rule");
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        mHeld.Release();
        ScriptFixture::TearDown();
    }

    Rules mQuest;
    PropertySet mStory;
    Rule mRule;
    ScriptTest::HeldObjects mHeld;
};

TEST_F(RuleScriptFunctions, ReadRulesAndCollectionsAndReportAnythingElse) {
    // A new collection is inactive, so the check after the script can pass only if the script
    // switched it on.
    ASSERT_FALSE(mQuest.IsActive());
    EXPECT_TRUE(ScriptTest::RunLuaFile("rule_arguments.lua"));
    EXPECT_TRUE(mQuest.IsActive()) << "RulesSetActive(quest, true)";
}

}  // namespace
