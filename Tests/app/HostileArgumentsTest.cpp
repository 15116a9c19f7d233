// Script functions called from Lua with hostile arguments, in a whole engine
// with the demo's lighthouse open: no argument, nil, a number for a text,
// a text for a number, a table, an agent that has been destroyed, huge
// numbers (3e38, math.huge, -math.huge, 0/0) and the empty text, in each
// position a function reads. The cases, the functions' argument kinds and
// what each kind accepts by design are in lua/hostile_arguments.lua; this
// file gives it the engine, the destroyed agent and two helpers, loads the
// families of lua/hostile/ after it, and runs frames after each family's
// calls so that what they stored is used. The harness calls through
// HostileCall and HostileCollections (HostileScriptCalls.h).

#include "DemoContent.h"
#include "EngineTestSupport.h"
#include "HostileScriptCalls.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class HostileArguments : public EngineTest::EngineFixture {
protected:
    // Calls run(name) for each name lister() answers, each in a chunk of
    // its own with frames after it.
    static void RunEach(const std::string& lister, const std::string& run) {
        const std::vector<String> names = ScriptManager::ExecuteText(
            String(("return table.concat(" + lister + "(), ' ')").c_str()));
        ASSERT_EQ(names.size(), 1u);
        std::string rest = names.front().c_str();
        while (!rest.empty()) {
            const size_t space = rest.find(' ');
            const std::string name = rest.substr(0, space);
            rest = space == std::string::npos ? std::string() : rest.substr(space + 1);
            EXPECT_TRUE(ScriptTest::RunLua(run + "('" + name + "')", "hostile_arguments.lua")) << name;
            RunFrames(2);
            const std::vector<String> still = ScriptManager::ExecuteText(String(("return tostring(" + run + " ~= nil)").c_str()));
            ASSERT_TRUE(still.size() == 1 && still.front() == String("true")) << "the frames after " << name
                                                                             << " took the harness away";
        }
    }
    // The table of what ran, for the reader of the test's output.
    static void PrintSummary() {
        const std::vector<String> summary = ScriptManager::ExecuteText("return hostile_summary()");
        ASSERT_EQ(summary.size(), 1u);
        std::printf("%s\n", summary.front().c_str());
    }

    // The harness, then the families of lua/hostile/, in name order.
    static bool LoadHarness() {
        if (!ScriptTest::RunLuaFile("hostile_arguments.lua"))
            return false;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(ENGINE_SCRIPT_TEST_LUA "/hostile"))
            if (entry.path().extension() == ".lua")
                files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        for (const std::string& file : files)
            if (!ScriptTest::RunLuaFile("hostile/" + file))
                return false;
        return true;
    }

    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(OpenScene("lighthouse", 4), nullptr);
        lua_State* const L = ScriptManager::GetLuaState();
        ScriptTest::InstallTestFunctions(L);
        ScriptTest::RegisterSymbolMaker(L, "Symbol");
        EngineTest::RegisterHostileCalls(L);
        // An agent made, kept by a script and destroyed by its scene.
        ASSERT_TRUE(ScriptTest::RunLua("hostile_ghost = AgentCreate('hostile_ghost', 'demo_agent.prop') "
                                       "assert(hostile_ghost, 'the ghost is made') "
                                       "AgentDestroy(hostile_ghost)"));
        RunFrames(2);
        ASSERT_TRUE(ScriptTest::RunLua("assert(not AgentExists('hostile_ghost'), 'the ghost is gone')"));
    }
};

// Each family's calls run in a chunk of their own, the frames after them.
TEST_F(HostileArguments, EveryFunctionReportsWhatItRefuses) {
    ASSERT_TRUE(LoadHarness());
    RunEach("hostile_families", "hostile_run_family");
    PrintSummary();
}

// Clearing an animation frees the values its players mix: what plays it is
// killed first, and the frames after go on without it.
TEST_F(HostileArguments, ClearingAPlayingAnimationKillsWhatPlaysIt) {
    ASSERT_TRUE(ScriptTest::RunLua("nodding = PlayAnimation('keeper', 'keeper_nod.anm') "
                                   "assert(nodding, 'the keeper nods') "
                                   "assert(AnimationClear('keeper_nod.anm'), 'the nod is cleared')"));
    RunFrames(3);
}

// Arguments of the wrong kind read as 0, the empty text or no object where
// the function reads them so, without a report (lua/quiet_arguments.lua).
TEST_F(HostileArguments, WrongKindsReadQuietlyWhereTheyMay) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("quiet_arguments.lua"));
    RunFrames(2);
}

// The registered functions outside the families, a collection at a time,
// with the frames drawn on the render thread: the cache flushes among them
// take the device back while the render thread wants it.
TEST_F(HostileArguments, EveryOtherFunctionSurvives) {
    ASSERT_TRUE(LoadHarness());
    ASSERT_TRUE(ScriptTest::RunLua("RenderSetMultithreadEnable(true)"));
    RunEach("hostile_sweep_collections", "hostile_sweep");
    PrintSummary();
}

}  // namespace
