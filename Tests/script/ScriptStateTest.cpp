#include "ScriptTestSupport.h"

#include "GameEngine/script/ScriptFunctions.h"

#include <lua.hpp>

#include <gtest/gtest-spi.h>

#include <set>
#include <string>

namespace {

using ScriptTest::CountReports;
using ScriptTest::RunLua;

class ScriptStateTest : public ScriptTest::ScriptFixture {};

TEST_F(ScriptStateTest, SetUpLeavesReplacedLibraryFunctionsAndEmptyStack) {
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(RunLua(R"(
        -- compatibility names behave as the functions they stand for
        local words = {}
        for w in string.gfind("one two", "%a+") do words[#words + 1] = w end
        expect_eq(#words, 2, "gfind iterates like gmatch")
        expect_eq(math.mod(7, 3), 1, "math.mod")
        local a, b = unpack({4, 5})
        expect_eq(a + b, 9, "unpack")
        expect_eq(loadstring("return 6")(), 6, "loadstring compiles like load")
        expect_eq(math.log10(100), 2, "math.log10")

        -- print and debug.traceback say nothing
        expect_eq(select("#", print("x", 1)), 0, "print returns nothing")
        expect_eq(debug.traceback("message"), "", "traceback is empty")

        -- only the engine's searcher is left
        expect_eq(type(package.searchers[1]), "function")
        expect_eq(package.searchers[2], nil)

        -- flags of a plain set-up
        expect_eq(loaded, false)
        expect_eq(sceneOpenedFromTool, false)
        expect_eq(_qbbCollectGlobals, true)
        qbSetErrorOnGlobalCreation()
        expect_eq(_qbbCollectGlobals, false)
        expect_eq(type(qbDoSystemFile), "function")
        expect_eq(type(qbAgttemptToWriteReadOnlyTable), "function")
    )", "setup.lua"));
}

TEST_F(ScriptStateTest, ErrorReportsAndTheScriptGoesOn) {
    EXPECT_TRUE(RunLua(R"(
        local reached = false
        error("first", 12, "second")
        reached = true
        expect_eq(reached, true, "error does not raise")
    )", "error.lua"));
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 2);
    EXPECT_NE(mpConsole->Text().find("error: first"), std::string::npos) << mpConsole->Text();
}

TEST_F(ScriptStateTest, SceneFlagGoesToTheNextStateOnly) {
    ScriptManager::SetSceneOpenedFromTool(true);
    ASSERT_TRUE(ScriptManager::Initialize(false, false));
    L = ScriptManager::GetLuaState();
    ScriptTest::InstallTestFunctions(L);
    EXPECT_TRUE(RunLua("expect_eq(sceneOpenedFromTool, true)", "flag.lua"));
    ASSERT_TRUE(ScriptManager::Initialize(false, false));
    L = ScriptManager::GetLuaState();
    ScriptTest::InstallTestFunctions(L);
    EXPECT_TRUE(RunLua("expect_eq(sceneOpenedFromTool, false)", "flag.lua"));
}

// The runner turns a failed assert into a failure at the chunk's line, and
// the chunk goes on.
TEST_F(ScriptStateTest, RunnerReportsFailuresAtTheChunkLine) {
    bool result = true;
    EXPECT_NONFATAL_FAILURE(result = RunLua("local x = 1\nassert(x == 2, 'x is two')\n", "where.lua"),
                            "x is two");
    EXPECT_FALSE(result);
    EXPECT_NONFATAL_FAILURE(RunLua("expect_eq(1, 'one', 'mixed')", "eq.lua"), "1 (number) ~= \"one\" (string)");
    EXPECT_NONFATAL_FAILURE(RunLua("local t = nil; t.x = 1", "boom.lua"), "boom.lua:1");
    EXPECT_TRUE(RunLua("assert(true); expect_eq(nil, nil)", "ok.lua"));
}

TEST_F(ScriptStateTest, FailureLineIsTheCallingLine) {
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        RunLua("local a = 1\n\nassert(false, 'third line')\nassert(true)\n", "lines.lua");
    }
    ASSERT_EQ(results.size(), 1);
    EXPECT_STREQ(results.GetTestPartResult(0).file_name(), "lines.lua");
    EXPECT_EQ(results.GetTestPartResult(0).line_number(), 3);
}

}  // namespace
