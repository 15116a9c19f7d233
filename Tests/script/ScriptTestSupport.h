#pragma once

// Fixture of the script tests: a fresh handle registry, the engine's Lua
// state built for the test (no engine or system script), and a Lua runner.
//
// RunLua runs a chunk on the engine's state. Inside it, `assert(v, message)`
// that fails becomes a test failure at the chunk's file and line (the chunk
// name is the file), and the chunk goes on; `expect_eq(a, b, message)` does
// the same for a == b and shows both values. The other checks every folder's
// Lua tests share: `expect_near(a, b, tolerance)`, `expect_error(function,
// text)` (a Lua error holding the text), `expect_report(label, text,
// function)` (a console line under the label holding the text, e.g. a
// "ScriptError" naming the function and argument) and
// `expect_no_report(label, function)`, and `expect_answers(cases)` for tables
// of {function name, {arguments}, {results}} rows (`{n = 1}` is one nil),
// each called without a "ScriptError" report. `DumpedChunk(text)` answers
// the binary chunk of a source text (scripts cannot dump functions), for the
// tests of the loaders that refuse them. A Lua error that ends the chunk
// is a failure too. RunLuaThread runs the chunk as a script thread (so it may
// yield); StepFrames runs the per-frame update.

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptServices.h"

#include "../support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ScriptTest {

// Installs the test functions (assert, expect_eq) into the engine's state.
// Call again after every set-up that a test makes itself.
void InstallTestFunctions(lua_State* L);
// Registers a global `name(text)` that answers the Symbol of its argument.
void RegisterSymbolMaker(lua_State* L, const char* name);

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

// An agent service that knows no agent and no scene; tests override what
// they need.
class NoAgents : public ScriptAgentService {
public:
    MetaClassDescription* GetAgentDescription() override { return nullptr; }
    Agent* FindAgent(Symbol) override { return nullptr; }
    HandleBase GetAgentProperties(Agent*) override { return HandleBase(); }
    String GetAgentName(Agent*) override { return String(); }
    MetaClassDescription* GetSceneDescription() override { return nullptr; }
    Scene* GetAgentScene(Agent*) override { return nullptr; }
};

// The application as the fields say.
class FakeApplication final : public ScriptApplicationService {
public:
    PropertySet* GetProjectProperties() override { return mpProject; }
    bool IsStartedWithCommandLine() override { return mbCommandLine; }
    void OnMainScriptFailed(const String& name) override { mFailedMainScripts.push_back(name); }

    PropertySet* mpProject = nullptr;
    bool mbCommandLine = false;
    std::vector<String> mFailedMainScripts;
};

// A folder mounted under the master location "<>" as a directory location,
// for tests that load script files. The master location is made on Mount and
// every location is destroyed on Unmount (and by the destructor).
class MountedScriptFolder {
public:
    MountedScriptFolder() = default;
    MountedScriptFolder(const MountedScriptFolder&) = delete;
    MountedScriptFolder& operator=(const MountedScriptFolder&) = delete;
    ~MountedScriptFolder() { Unmount(); }

    // Mounts `folder` (ending in "/") as `locationName` ("<Name>/") under
    // "<>" with the given child name and priority.
    bool Mount(const std::string& folder, const char* locationName, const char* childName, int32_t priority = 10);
    void Unmount();

    // Writes a file into the folder (a path ending in "/" may lead elsewhere:
    // WriteFileAt), and lets the locations see it.
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const;
    static void WriteFileAt(const std::string& path, const std::vector<uint8_t>& bytes);
    // The source enciphered as the engine loads scripts.
    void WriteScript(const std::string& name, const std::string& source) const;

    const std::string& GetFolder() const { return mFolder; }

private:
    std::string mFolder;
    bool mbMounted = false;
};

// Objects held in handle records under resource names, as if loaded, for
// tests that pass resources to script functions. Release lets the records go
// of the objects; call it in the fixture's TearDown, while the handle
// registry and the objects still live.
class HeldObjects {
public:
    HeldObjects() = default;
    HeldObjects(const HeldObjects&) = delete;
    HeldObjects& operator=(const HeldObjects&) = delete;

    template <class T>
    HandleBase Hold(const char* name, T* object) {
        return Hold(name, object, GetMetaClassDescription<T>());
    }
    HandleBase Hold(const char* name, void* object, MetaClassDescription* type);
    void Release();

private:
    std::vector<HandleBase> mRecords;
};

class ScriptFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    lua_State* L = nullptr;
    std::unique_ptr<ConsoleCapture> mpConsole;
};

}  // namespace ScriptTest
