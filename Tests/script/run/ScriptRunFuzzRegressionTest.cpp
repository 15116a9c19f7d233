// Replays the seeds and saved inputs of the script-running fuzzer through
// its own code (../../fuzz/ScriptRunFuzzInputs.h): each runs on a fresh
// script state of a whole engine without breaking it. The reproduction of
// the bytecode crash runs no binary chunk.

#include "../../fuzz/SavedFuzzInputs.h"
#include "../../fuzz/ScriptRunFuzzInputs.h"
#include "../../support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

class ScriptRunFuzzInputs : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mScratch.Create("script_run").empty());
        ASSERT_TRUE(ScriptRunFuzz::StartEngine(mScratch.Path()));
    }
    void TearDown() override { ScriptRunFuzz::StopEngine(); }

    // The global `name` of the state the last input left.
    static std::string GlobalType(const char* name) {
        lua_State* const L = ScriptManager::GetLuaState();
        if (!L)
            return "no state";
        lua_getglobal(L, name);
        const std::string type = luaL_typename(L, -1);
        lua_pop(L, 1);
        return type;
    }

    TempFolder mScratch;
};

TEST_F(ScriptRunFuzzInputs, SeedsAndSavedInputsRunWithoutBreakingTheEngine) {
    for (const ScriptRunFuzz::Bytes& seed : ScriptRunFuzz::MakeSeeds())
        EXPECT_TRUE(ScriptRunFuzz::RunInput(seed.data(), seed.size()))
            << std::string(seed.begin(), seed.end());
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "script_run");
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(ScriptRunFuzz::RunInput(input.bytes.data(), input.bytes.size())) << input.name;
}

// The reproduction: debug.getupvalue(load, 1) gave Lua's own load, which ran
// a dump patched to name constants far past its own (a crash of the release
// engine). Now nothing gives a loader of binary chunks, and no chunk runs.
TEST_F(ScriptRunFuzzInputs, TheBytecodeReproductionRunsNoBinaryChunk) {
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "script_run");
    bool found = false;
    for (const FuzzInputs::SavedInput& input : inputs) {
        if (input.name != "getupvalue-load-patched-dump.lua")
            continue;
        found = true;
        const uint32_t reports = ScriptManager::GetReportCount("ScriptError");
        EXPECT_TRUE(ScriptRunFuzz::RunInput(input.bytes.data(), input.bytes.size()));
        EXPECT_EQ(GlobalType("ran_binary"), "nil") << "a binary chunk ran";
        EXPECT_EQ(GlobalType("reached_end"), "boolean") << "the script went on after the refusals";
        EXPECT_GE(ScriptManager::GetReportCount("ScriptError"), reports + 2) << "getupvalue and dump report";
    }
    EXPECT_TRUE(found);
}

// The budget ends runaway code, and the functions that would end the process
// or reach outside the scratch folder do nothing.
TEST_F(ScriptRunFuzzInputs, BudgetsAndReplacedFunctionsHoldTheRun) {
    const std::string cases[] = {
        "while true do end",
        "local t = {} while true do t[#t + 1] = string.rep('x', 4096) end",
        "ThreadStart(function() while true do WaitForNextFrame() end end)",
        "os.exit(3) EngineQuit() ResetEngine() reached_end = true",
        "reached_end = io.open('x', 'w') == nil and io.read() == nil and os.remove('x') == nil",
    };
    for (const std::string& text : cases) {
        EXPECT_TRUE(ScriptRunFuzz::RunInput(reinterpret_cast<const uint8_t*>(text.data()), text.size())) << text;
        EXPECT_FALSE(EngineProcess::IsRestarting()) << text;
    }
    EXPECT_EQ(GlobalType("reached_end"), "boolean");
    EXPECT_FALSE(std::filesystem::exists(mScratch.Path() + "x"));
}

} // namespace
