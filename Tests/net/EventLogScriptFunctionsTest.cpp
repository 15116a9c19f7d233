// The event-log functions, run from Lua (lua/event_log.lua) on the engine's
// state over a temporary user folder.
//
// Lua helpers of these cases: `Symbol(text)`, `GameTime()` (the game clock),
// `SessionId()` (the run's session id as text), `UploadEnabled()` and
// `IsRegisteredForUpload(name)` (the uploader's switch and log names),
// `ResidentPageBytes(storage)` (the bytes of the storage's flushed pages in
// memory now) and `MemoryBudget()` (the storages' memory budget).

#include "EventLogTestFolders.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/core/EngineSession.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/net/EventLogScriptFunctions.h"
#include "GameEngine/net/EventStorage.h"
#include "GameEngine/net/SessionEventLog.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <lua.hpp>

#include <string>

namespace {

class EventLogScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        mFolders.Start();
        RegisterScriptCollection(GetScriptCollection_EventLog());
        ScriptTest::RegisterSymbolMaker(L, "Symbol");
        lua_register(L, "GameTime", &LuaGameTime);
        lua_register(L, "SessionId", &LuaSessionId);
        lua_register(L, "UploadEnabled", &LuaUploadEnabled);
        lua_register(L, "IsRegisteredForUpload", &LuaIsRegisteredForUpload);
        lua_register(L, "ResidentPageBytes", &LuaResidentPageBytes);
        lua_register(L, "MemoryBudget", &LuaMemoryBudget);
        // A game clock that is not 0.
        ScriptTest::StepFrames(5);
        ASSERT_TRUE(ScriptTest::RunLuaFile("event_log.lua"));
    }
    void TearDown() override {
        EventStorage::SetMemoryBudget(EventStorage::kDefaultMemoryBudgetBytes);
        mFolders.Stop();
        ScriptFixture::TearDown();
    }

    void RunCases(const char* function) {
        EXPECT_TRUE(ScriptTest::RunLua(std::string(function) + "()", std::string(function) + ".lua"));
    }

private:
    static int LuaGameTime(lua_State* state) {
        lua_pushnumber(state, lua_Number(FrameTimer::GetGameTime()));
        return 1;
    }
    static int LuaSessionId(lua_State* state) {
        const std::string id = std::to_string(EngineSessionID());
        lua_pushlstring(state, id.data(), id.size());
        return 1;
    }

    static int LuaUploadEnabled(lua_State* state) {
        lua_pushboolean(state, EventLogUploader::Get()->mbEnabled);
        return 1;
    }
    static int LuaIsRegisteredForUpload(lua_State* state) {
        const String name(luaL_checkstring(state, 1));
        lua_pushboolean(state, EventLogUploader::Get()->mRegisteredLogs.count(name) == 1);
        return 1;
    }

    static int LuaResidentPageBytes(lua_State* state) {
        Handle<EventStorage> handle{Symbol(luaL_checkstring(state, 1))};
        EventStorage* const storage = handle.Get();
        lua_Number bytes = 0;
        for (int32_t i = 0; storage && i < storage->mPages.GetSize(); ++i) {
            const HandleObjectInfo* const info = storage->mPages[i].mhPage.GetHandleObjectInfo();
            if (info && info->IsLoaded())
                bytes += lua_Number(static_cast<const EventStoragePage*>(info->GetObject())->GetMemoryBytes());
        }
        lua_pushnumber(state, bytes);
        return 1;
    }
    static int LuaMemoryBudget(lua_State* state) {
        lua_pushnumber(state, lua_Number(EventStorage::GetMemoryBudget()));
        return 1;
    }

    EventLogTestFolders mFolders;
};

TEST_F(EventLogScriptFunctions, LoggedValuesComeBackByType) { RunCases("logged_value_cases"); }

TEST_F(EventLogScriptFunctions, ATrueThirdArgumentAddsTheGameTime) { RunCases("time_cases"); }

TEST_F(EventLogScriptFunctions, QueryFilters) { RunCases("filter_cases"); }

TEST_F(EventLogScriptFunctions, DeletingFromAMatchingEvent) { RunCases("deletion_cases"); }

TEST_F(EventLogScriptFunctions, QueriesWithoutFiltersOrStorage) { RunCases("refused_query_cases"); }

// With a budget of about three pages, a log of many pages keeps only its
// newest in memory, says so once, and still finds every event on disk.
TEST_F(EventLogScriptFunctions, MemoryHeldWithinItsBudget) {
    EventStorage::SetMemoryBudget(300 * 1024);
    RunCases("memory_budget_cases");
}

TEST_F(EventLogScriptFunctions, StoresByName) { RunCases("store_cases"); }

TEST_F(EventLogScriptFunctions, StoresOverAGivenStorage) { RunCases("created_store_cases"); }

TEST_F(EventLogScriptFunctions, UploadSwitchesAndRegisteredLogs) { RunCases("upload_switch_cases"); }

TEST_F(EventLogScriptFunctions, ActiveSessionLogName) {
    RunCases("before_session_log");
    SessionEventLog::Initialize();
    RunCases("after_session_log");
}

// Every name's global is its own function.
TEST_F(EventLogScriptFunctions, EveryNameIsARealFunction) {
    const ScriptCollection& collection = GetScriptCollection_EventLog();
    EXPECT_EQ(18u, collection.mCount);
    for (size_t i = 0; i < collection.mCount; ++i) {
        lua_getglobal(L, collection.mpFunctions[i].mpName);
        EXPECT_EQ(lua_tocfunction(L, -1), collection.mpFunctions[i].mpHandler) << collection.mpFunctions[i].mpName;
        lua_pop(L, 1);
    }
}

}  // namespace
