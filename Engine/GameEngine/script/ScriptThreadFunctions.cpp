// The thread functions (globals) and the table additions (table.find,
// table.contains, table.getn).

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptThread.h"

#include <lua.hpp>

#include <cmath>

namespace {

bool IsThreadObject(lua_State* L, int index) {
    if (!lua_istable(L, index) || !lua_checkstack(L, 1) || !lua_getmetatable(L, index))
        return false;
    const bool isThreadObject = lua_topointer(L, -1) == ScriptManager::GetThreadTableIdentity();
    lua_pop(L, 1);
    return isThreadObject;
}

// The thread a thread object names: a table with the script-thread
// metatable whose [2] is a record the registry still maps to this very
// table. Anything else names no thread.
ScriptThread* ToThread(lua_State* L, int index) {
    index = lua_absindex(L, index);
    if (!IsThreadObject(L, index) || !lua_checkstack(L, 1))
        return nullptr;
    lua_rawgeti(L, index, 2);
    void* const record = lua_islightuserdata(L, -1) ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    if (!record)
        return nullptr;
    lua_pushlightuserdata(L, record);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool live = lua_rawequal(L, -1, index) != 0;
    lua_pop(L, 1);
    return live ? static_cast<ScriptThread*>(record) : nullptr;
}

// The thread argument at `index`: nil and thread objects of destroyed
// threads are quietly no thread; any other value is reported.
ScriptThread* GetThreadArgument(lua_State* L, int index) {
    ScriptThread* const thread = ToThread(L, index);
    if (!thread && !lua_isnoneornil(L, index) && !IsThreadObject(L, index))
        ScriptManager::ReportScriptError(L, "argument %d is not a thread", index);
    return thread;
}

int YieldRunning(lua_State* L) { return lua_yieldk(L, 0, 0, nullptr); }

// The running thread, reported when there is none.
ScriptThread* RequireRunningThread(lua_State* L) {
    ScriptThread* const thread = ScriptThread::FromLuaState(L);
    if (!thread)
        ScriptManager::ReportScriptError(L, "not called from a script thread");
    return thread;
}

}  // namespace

LEGACY_SCRIPT_COLLECTION(Thread)

LEGACY_SCRIPT_FUNCTION(Thread, ThreadStart) {
    if (!lua_isfunction(L, 1)) {
        ScriptManager::ReportScriptError(L, "argument 1 is not a function");
        lua_settop(L, 0);
        return 0;
    }
    ScriptThread* const thread = ScriptManager::StartThread(L, 1, 0);
    lua_settop(L, 0);
    if (thread)
        thread->PushObject(L);
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

LEGACY_SCRIPT_FUNCTION(Thread, GetCurrentThread) {
    if (!lua_checkstack(L, 2))
        return lua_gettop(L);
    ScriptThread* const thread = ScriptThread::FromLuaState(L);
    if (thread)
        thread->PushObject(L);
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

LEGACY_SCRIPT_FUNCTION(Thread, GetNumExecutingThreads) {
    lua_settop(L, 0);
    lua_pushinteger(L, ScriptManager::CountLiveThreads());
    return 1;
}

LEGACY_SCRIPT_FUNCTION(Thread, Yield) {
    ScriptThread* const thread = ScriptThread::FromLuaState(L);
    if (!thread)
        return lua_gettop(L);
    if (thread->GetFlags() & ScriptThread::eFlag_NoYield)
        ScriptManager::ReportScriptError(L, "this thread may not yield");
    lua_settop(L, 0);
    return YieldRunning(L);
}

LEGACY_SCRIPT_FUNCTION(Thread, Sleep) {
    float seconds = lua_type(L, 1) == LUA_TNUMBER ? float(lua_tonumberx(L, 1, nullptr)) : 0.0f;
    if (std::isnan(seconds))
        seconds = 0.0f;
    lua_settop(L, 0);
    ScriptThread* const thread = ScriptThread::FromLuaState(L);
    if (!thread)
        return 0;
    thread->SetSecondsLeft(seconds);
    thread->SetFlags(ScriptThread::eFlag_WaitTime);
    return YieldRunning(L);
}

LEGACY_SCRIPT_FUNCTION(Thread, WaitForNextFrame) {
    lua_settop(L, 0);
    ScriptThread* const thread = RequireRunningThread(L);
    if (!thread)
        return 0;
    thread->SetFrameMarker(FrameTimer::GetFrameCounter());
    thread->SetFlags(ScriptThread::eFlag_WaitFrame);
    return YieldRunning(L);
}

LEGACY_SCRIPT_FUNCTION(Thread, WaitForCallbacks) {
    lua_settop(L, 0);
    ScriptThread* const thread = RequireRunningThread(L);
    if (!thread)
        return 0;
    thread->SetCallbackMarker(PropertySet::GetFlushCount());
    thread->SetFlags(ScriptThread::eFlag_WaitCallbacks);
    return YieldRunning(L);
}

LEGACY_SCRIPT_FUNCTION(Thread, ThreadSleep) {
    ScriptThread* const thread = GetThreadArgument(L, 1);
    lua_settop(L, 0);
    if (thread)
        thread->Pause();
    return 0;
}

LEGACY_SCRIPT_FUNCTION(Thread, ThreadWake) {
    ScriptThread* const thread = GetThreadArgument(L, 1);
    lua_settop(L, 0);
    if (thread)
        thread->Unpause();
    return 0;
}

LEGACY_SCRIPT_FUNCTION(Thread, ThreadKill) {
    ScriptThread* const thread = GetThreadArgument(L, 1);
    lua_settop(L, 0);
    if (thread)
        thread->Kill(L);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(Thread, ThreadIsRunning) {
    bool running = false;
    if (!lua_isnil(L, 1)) {
        const int count = lua_gettop(L);
        for (int i = 1; i <= count && !running; ++i) {
            const ScriptThread* const thread = ToThread(L, i);
            running = thread && !thread->HasEnded();
        }
    }
    lua_settop(L, 0);
    lua_pushboolean(L, running);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(Thread, ThreadIsSleeping) {
    const ScriptThread* const thread = GetThreadArgument(L, 1);
    const bool sleeping =
        thread && (thread->GetFlags() & (ScriptThread::kWaitMask | ScriptThread::eFlag_Paused)) != 0;
    lua_settop(L, 0);
    lua_pushboolean(L, sleeping);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(Thread, ThreadAllowSleep) {
    ScriptThread* const thread = GetThreadArgument(L, 1);
    const bool allow = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (!thread)
        return 0;
    if (allow)
        thread->ClearFlags(ScriptThread::eFlag_NoYield);
    else
        thread->SetFlags(ScriptThread::eFlag_NoYield);
    return 0;
}

// Kept for scripts of other builds: no effect, the arguments come back.
LEGACY_SCRIPT_FUNCTION(Thread, ThreadSleepAll) { return lua_gettop(L); }
LEGACY_SCRIPT_FUNCTION(Thread, ThreadWakeAll) { return lua_gettop(L); }

// ---- table additions ---------------------------------------------------------

namespace {

// Leaves the key of the first entry equal to argument 2 on top and answers
// true, or answers false with the stack as it was.
bool FindValue(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        if (lua_compare(L, -1, 2, LUA_OPEQ)) {
            lua_pop(L, 1);
            return true;
        }
        lua_pop(L, 1);
    }
    return false;
}

}  // namespace

LEGACY_SCRIPT_LIBRARY_COLLECTION(Table, "table")

LEGACY_SCRIPT_FUNCTION(Table, find) {
    if (!FindValue(L)) {
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    lua_replace(L, 1);
    lua_settop(L, 1);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(Table, contains) {
    const bool found = FindValue(L);
    lua_settop(L, 0);
    lua_pushboolean(L, found);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(Table, getn) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const size_t length = lua_rawlen(L, 1);
    lua_settop(L, 0);
    lua_pushinteger(L, lua_Integer(length));
    return 1;
}
