/*
 * Shuts the script system down and starts it again, checking the order of the teardown steps and
 * that nothing stays allocated or registered afterwards. Service doubles and a Lua-callable
 * function all write through one recorder into a shared list, so a test can compare the whole
 * sequence at once. Each entry also notes the manager's condition at that moment. After a restart
 * the fixture's state pointer has to be fetched anew and the test functions installed again, which
 * the Restart helper does.
 */
#include "ScriptTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/script/LuaRegistryRef.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/script/ScriptThread.h"

#include <lua.hpp>

#include <set>
#include <string>
#include <vector>

namespace {

using ScriptTest::CountReports;
using ScriptTest::RunLua;

// What the teardown called, in order, each with whether the state was still
// open and the shutting-down flag set.
std::vector<std::string>& Calls() {
    // A static list, because a plain C function called from Lua has no fixture to reach. It
    // outlives each test, so SetUp clears it.
    static std::vector<std::string> calls;
    return calls;
}

// A step called "cursors" during a proper teardown gives "cursors (open)". The third part appears
// only when the shutting-down flag is unset, so an expected entry without it also proves that the
// flag was set.
void Record(const char* what) {
    std::string entry = what;
    entry += ScriptManager::GetLuaState() ? " (open)" : " (closed)";
    if (!ScriptManager::IsShuttingDown())
        entry += " (not shutting down)";
    Calls().push_back(entry);
}

int RecordFromScript(lua_State* L) {
    // The text is copied into the list before the stack is cleared, since Lua guarantees the
    // pointer only while the string is still on the stack.
    Record(lua_tostring(L, 1));
    lua_settop(L, 0);
    return 0;
}

class ScriptShutdownTest : public ScriptTest::ScriptFixture {
protected:
    // The base set-up comes first because registering the function needs its L.
    void SetUp() override {
        ScriptTest::ScriptFixture::SetUp();
        Calls().clear();
        lua_register(L, "RecordTeardown", &RecordFromScript);
    }

    // The cursors' teardown step, recorded.
    class RecordingCursors final : public ScriptCursorService {
    public:
        void ClearRolloverCallbacks() override {
            Record("cursors");
            ScriptManager::Shutdown();   // a nested call does nothing
        }
    };

    // The input mappers' release of their handlers, recorded.
    class RecordingInput final : public ScriptInputService {
    public:
        void ReleaseInputHandlers() override { Record("input handlers"); }
    };

    // The sorted names of every global of the state.
    std::set<std::string> GlobalNames() {
        // The value is popped at once so that the key stays on top for the next lua_next. The
        // key's type is tested before lua_tostring, which would turn a number key into a string in
        // place and break the traversal.
        std::set<std::string> names;
        lua_pushglobaltable(L);
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TSTRING)
                names.insert(lua_tostring(L, -1));
        }
        lua_pop(L, 1);
        return names;
    }

    // Walks the registry through its pseudo-index, so only the key and value are on the stack. The
    // last lua_next pops the key and pushes nothing, which leaves the stack as it was.
    int RegistryEntryCount() {
        int count = 0;
        lua_pushnil(L);
        while (lua_next(L, LUA_REGISTRYINDEX)) {
            lua_pop(L, 1);
            ++count;
        }
        return count;
    }

    // Works with or without an open state. L must be read again, because the old pointer belongs
    // to the state that was replaced, and functions registered there are gone with it.
    void Restart() {
        ASSERT_TRUE(ScriptManager::Initialize(false, false));
        L = ScriptManager::GetLuaState();
        ScriptTest::InstallTestFunctions(L);
        lua_register(L, "RecordTeardown", &RecordFromScript);
    }
};

TEST_F(ScriptShutdownTest, StepsRunInOrderAroundClosingTheState) {
    RecordingCursors cursors;
    const ScopedService<ScriptCursorService> installed(cursors);
    RecordingInput input;
    const ScopedService<ScriptInputService> installedInput(input);
    ASSERT_TRUE(RunLua("function InputMapperDeactivateAll() RecordTeardown('input script') end", "input.lua"));
    // Only the waiting thread holds the controller: killing it lets teardown destroy it.
    PlaybackController* const controller = PlaybackController::Create().Get();
    ASSERT_NE(controller, nullptr);
    // Counted while the controller still exists, so its destruction must show as exactly one
    // fewer.
    const uint32_t controllers = PlaybackController::GetCount();
    // Without captures the lambda converts to a lua_CFunction, which is why the controller reaches
    // it through a Lua global.
    lua_register(L, "wait_on_controller", [](lua_State* state) {
        lua_getglobal(state, "controller");
        PlaybackController* const waited = static_cast<PlaybackController*>(lua_touserdata(state, -1));
        lua_settop(state, 0);
        ScriptManager::WaitOnController(state, waited);
        // Yields no values and passes no continuation, so a resume would return straight to the
        // Lua caller.
        return lua_yieldk(state, 0, 0, nullptr);
    });
    // Light userdata is a bare pointer and holds no reference, so this global does not keep the
    // controller alive.
    lua_pushlightuserdata(L, controller);
    lua_setglobal(L, "controller");
    ASSERT_TRUE(RunLua("ThreadStart(function() wait_on_controller() end)", "wait.lua"));
    ScriptManager::Shutdown();
    // "cursors" appears once even though its handler calls Shutdown again, so the nested call did
    // not repeat any step.
    const std::vector<std::string> expected = {"input script (open)", "input handlers (open)", "cursors (open)"};
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(PlaybackController::GetCount(), controllers - 1) << "the controller nothing holds is gone";
    EXPECT_FALSE(ScriptManager::IsShuttingDown());
    EXPECT_FALSE(ScriptManager::IsInitialized());
    EXPECT_EQ(ScriptThread::GetCount(), 0u) << "the input script's thread is gone";
}

// A state without the input functions skips their step, and nothing is
// reported; without hooks every step is skipped.
TEST_F(ScriptShutdownTest, MissingInputMapperFunctionIsNotCalled) {
    // Removes the global if the set-up made one, so the teardown finds nil under that name.
    ASSERT_TRUE(RunLua("InputMapperDeactivateAll = nil"));
    ScriptManager::Shutdown();
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 0);
    EXPECT_FALSE(ScriptManager::IsInitialized());
}

TEST_F(ScriptShutdownTest, RepeatedSetUpAndTeardownAreHarmless) {
    // Both snapshots are taken before the script adds its global, so they describe a freshly
    // set-up state.
    const std::set<std::string> globals = GlobalNames();
    const int registryEntries = RegistryEntryCount();
    ASSERT_TRUE(RunLua("scriptGlobal = {1, 2, 3}", "global.lua"));
    // Two restarts in a row without a Shutdown between them: Initialize has to replace an open
    // state without piling up registry entries.
    Restart();
    Restart();
    EXPECT_EQ(GlobalNames(), globals) << "nothing a script stored survives; everything the engine made is back";
    EXPECT_EQ(RegistryEntryCount(), registryEntries);
    EXPECT_EQ(lua_gettop(L), 0);
    ScriptManager::Shutdown();
    ScriptManager::Shutdown();
    EXPECT_FALSE(ScriptManager::IsInitialized());
    EXPECT_EQ(ScriptManager::GetLuaState(), nullptr);
}

// A restart after scripts made threads, references and values leaves no
// registry slot, thread, script object or arena block behind.
TEST_F(ScriptShutdownTest, RestartReturnsEverythingItTook) {
    // The baseline is measured with the state closed, the same condition in which every round is
    // compared. Three rounds would expose a leak that grows with each restart.
    ScriptManager::Shutdown();
    const ScriptManager::MemoryStats empty = ScriptManager::GetMemoryStats();
    const uint32_t slots = LuaRegistryRef::GetUsedSlotCount();
    DCArray<int32_t> numbers;
    numbers.PushBack(4);
    for (int round = 0; round < 3; ++round) {
        Restart();
        // A bound script object and one the collector owns.
        ScriptManager::PushValue(L, &numbers, GetMetaClassDescription<DCArray<int32_t>>());
        lua_setglobal(L, "numbers");
        ScriptManager::PushValue(L, &numbers, GetMetaClassDescription<DCArray<int32_t>>());
        lua_pop(L, 1);
        ASSERT_GT(ScriptObject::GetBoundCount(), 0u);
        // The loop makes many small blocks, the long string is one of 100000 bytes, and the thread
        // is still waiting when the state closes.
        ASSERT_TRUE(RunLua(R"(
            local t = {}
            for i = 1, 2000 do t[i] = {name = "value " .. i, v = Vector(i, i, i)} end
            big = string.rep("x", 100000)
            ThreadStart(function() WaitForNextFrame() end)
        )", "work.lua"));
        lua_getglobal(L, "big");
        // This reference deliberately outlives the state: it is released only after Shutdown, and
        // its slot must still return to the count taken before the first round.
        LuaRegistryRef held;
        held.Set(L, -1);
        lua_settop(L, 0);
        ScriptManager::Shutdown();
        held.Release();
        EXPECT_EQ(LuaRegistryRef::GetUsedSlotCount(), slots) << round;
        EXPECT_EQ(ScriptThread::GetCount(), 0u) << round;
        EXPECT_EQ(ScriptObject::GetBoundCount(), 0u) << round;
        EXPECT_EQ(ScriptObject::GetReleasedCount(), 0u) << round;
        const ScriptManager::MemoryStats after = ScriptManager::GetMemoryStats();
        EXPECT_EQ(after.mArenaBytesInUse, empty.mArenaBytesInUse) << round;
        EXPECT_EQ(after.mHeapBytes, empty.mHeapBytes) << round;
        EXPECT_EQ(after.mHeapBlocks, empty.mHeapBlocks) << round;
    }
}

}  // namespace
