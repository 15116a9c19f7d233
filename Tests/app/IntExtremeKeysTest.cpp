// Int keys at the ends of their range, in a whole engine with the demo's
// lighthouse and harbour open: each key of lua/int_extreme_keys.lua is set
// to INT32_MIN, INT32_MAX, -1, 0 and 1 as a game sets it, what reads it at
// once is asked, and frames run after it. The sanitized tree stops on any
// signed overflow, and the engine must go on with the agents in place.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class IntExtremeKeys : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(OpenScene("lighthouse", 4), nullptr);
        ScriptManager::ExecuteText(String("SceneAdd(\"harbour\")"));
        RunFrames(4);
        lua_State* const L = ScriptManager::GetLuaState();
        ScriptTest::InstallTestFunctions(L);
        ScriptTest::RegisterSymbolMaker(L, "Symbol");
    }

    static std::string Answer(const std::string& expression) {
        const std::vector<String> answers = ScriptManager::ExecuteText(String(("return " + expression).c_str()));
        return answers.size() == 1 ? std::string(answers.front().c_str()) : std::string();
    }
};

TEST_F(IntExtremeKeys, EveryKeyTakesTheEndsOfTheIntRange) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("int_extreme_keys.lua"));
    const int cases = std::stoi(Answer("int_extreme_cases()"));
    ASSERT_GT(cases, 0);
    for (int i = 1; i <= cases; ++i) {
        const std::string call = "int_extreme_label = int_extreme_case(" + std::to_string(i) + ")";
        EXPECT_TRUE(ScriptTest::RunLua(call, "int_extreme_keys.lua")) << "case " << i;
        SCOPED_TRACE(Answer("int_extreme_label"));
        RunFrames(3);
        EXPECT_EQ(Answer("tostring(AgentExists('lighthouse_sign') and AgentExists('lamp'))"), "true");
    }
}

}  // namespace
