// The Rules script functions from Lua (lua/rule_arguments.lua): rules and
// rule collections as scripts pass them, and the reports for anything else.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/chores/ChoresScriptLibrary.h"
#include "GameEngine/chores/Rules.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Rule.h"

#include <lua.hpp>

#include <vector>

namespace {

class RuleScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterChoresScriptFunctions();
        ScriptFixture::SetUp();
        ScriptManager::PushHandle(L, Hold("quest.rules", &mQuest));
        lua_setglobal(L, "quest");
        ScriptManager::PushHandle(L, Hold("story.prop", &mStory));
        lua_setglobal(L, "story");
        ScriptManager::PushValue(L, &mRule, GetMetaClassDescription<Rule>());
        lua_setglobal(L, "rule");
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        for (HandleBase& record : mRecords)
            record.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
        mRecords.clear();
        ScriptFixture::TearDown();
    }

    // The object held under `name`, as if loaded.
    template <class T>
    HandleBase Hold(const char* name, T* object) {
        HandleBase handle;
        HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress::ConstructFromString(String(name)), object,
                                                   GetMetaClassDescription<T>());
        mRecords.push_back(handle);
        return handle;
    }

    Rules mQuest;
    PropertySet mStory;
    Rule mRule;
    std::vector<HandleBase> mRecords;
};

TEST_F(RuleScriptFunctions, ReadRulesAndCollectionsAndReportAnythingElse) {
    ASSERT_FALSE(mQuest.IsActive());
    EXPECT_TRUE(ScriptTest::RunLuaFile("rule_arguments.lua"));
    EXPECT_TRUE(mQuest.IsActive()) << "RulesSetActive(quest, true)";
}

}  // namespace
