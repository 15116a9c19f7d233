#pragma once

// Fixture of the script tests: a fresh handle registry, the engine's Lua
// state built for the test (no engine or system script), and a Lua runner.
//
// RunLua runs a chunk on the engine's state. Inside it, `assert(v, message)`
// that fails becomes a test failure at the chunk's file and line (the chunk
// name is the file), and the chunk goes on; `expect_eq(a, b, message)` does
// the same for a == b and shows both values. A Lua error that ends the chunk
// is a failure too. RunLuaThread runs the chunk as a script thread (so it may
// yield); StepFrames runs the per-frame update.

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/script/ScriptManager.h"

#include "../support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ScriptTest {

// Installs the test functions (assert, expect_eq) into the engine's state.
// Call again after every set-up that a test makes itself.
void InstallTestFunctions(lua_State* L);

// Runs `code` under the chunk name "@<chunkName>" as a plain protected call.
// True when it ran to its end without a failed assert.
bool RunLua(const std::string& code, const std::string& chunkName = "test.lua");
// Runs a Lua file of the tests' lua/ folder (path relative to it).
bool RunLuaFile(const std::string& relativePath);
// Runs `code` as a new script thread; answers whether it has ended.
bool RunLuaThread(const std::string& code, const std::string& chunkName = "test.lua");
// Runs ScriptManager::Update `frames` times, advancing the frame counter.
void StepFrames(int frames, float secondsPerFrame = 1.0f / 30.0f);
// The number of lines the console got under `label` since the capture began.
int CountReports(const ConsoleCapture& capture, const char* label);

class ScriptFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    lua_State* L = nullptr;
    std::unique_ptr<ConsoleCapture> mpConsole;
};

}  // namespace ScriptTest
