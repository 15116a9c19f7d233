// Time for scripts: the frame timer's values and scale, a high-resolution
// timer, and random numbers from the engine's generator (shared with
// math.random). None of these report errors: missing numbers count as 0.

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/win32/Win32.h"

#include <lua.hpp>

#include <cstdlib>

namespace {

int64_t ReadCounter() {
    int64_t counter = 0;
    Win32::QueryPerformanceCounter(&counter);
    return counter;
}

// Set when the program is loaded, then by the resets.
int64_t sPerfMark = ReadCounter();

double SecondsSince(int64_t mark, int64_t now) { return double(now - mark) * GetSecondsPerCounterTick(); }

}  // namespace

SCRIPT_COLLECTION(Time)

SCRIPT_FUNCTION(Time, SetTimeScale) {
    const float scale = ScriptManager::GetNumber(L, 1);
    lua_settop(L, 0);
    FrameTimer::SetTimeScale(scale);
    return 0;
}

SCRIPT_FUNCTION(Time, GetTimeScale) { return ScriptManager::ReturnNumber(L, FrameTimer::GetTimeScale()); }

SCRIPT_FUNCTION(Time, GetFrameNumber) { return ScriptManager::ReturnInteger(L, FrameTimer::GetFrameCounter()); }

SCRIPT_FUNCTION(Time, GetFrameTime) { return ScriptManager::ReturnNumber(L, FrameTimer::GetFrameTime()); }
SCRIPT_FUNCTION(Time, GetAverageFrameTime) { return ScriptManager::ReturnNumber(L, FrameTimer::GetAverageFrameTime()); }
SCRIPT_FUNCTION(Time, GetTotalTime) { return ScriptManager::ReturnNumber(L, FrameTimer::GetGameTime()); }

// Development-build switches: no effect here.
SCRIPT_FUNCTION(Time, DbgSetFixedTimeStep) { return ScriptManager::ReturnNothing(L); }
SCRIPT_FUNCTION(Time, DbgSetMinFrameTime) { return ScriptManager::ReturnNothing(L); }

// The arguments come back to the caller.
SCRIPT_FUNCTION(Time, PerfReset) {
    sPerfMark = ReadCounter();
    return lua_gettop(L);
}

// The arguments come back ahead of the seconds.
SCRIPT_FUNCTION(Time, PerfElapsed) {
    lua_pushnumber(L, float(SecondsSince(sPerfMark, ReadCounter())));
    return lua_gettop(L);
}

SCRIPT_FUNCTION(Time, PerfElapsedAndReset) {
    const int64_t now = ReadCounter();
    lua_pushnumber(L, float(SecondsSince(sPerfMark, now)));
    sPerfMark = now;
    return lua_gettop(L);
}

// A zero seed takes the calendar time; the C library's generator gets the
// same seed.
SCRIPT_FUNCTION(Time, RandomSeed) {
    uint32_t seed = uint32_t(uint64_t(ScriptManager::GetInt64(L, 1)));
    lua_settop(L, 0);
    if (seed == 0)
        seed = uint32_t(uint64_t(Win32::GetSecondsSince1970()));
    ScriptInternal::GetRandom().Seed(seed, 0, 0, 0);
    std::srand(seed);
    return 0;
}

// Both bounds included, in either order. Over the whole 32-bit range the
// span wraps to 0 and every draw is in range.
SCRIPT_FUNCTION(Time, RandomInt) {
    const int32_t a = ScriptManager::GetInt32(L, 1);
    const int32_t b = ScriptManager::GetInt32(L, 2);
    lua_settop(L, 0);
    const int32_t lo = a < b ? a : b;
    const int32_t hi = a < b ? b : a;
    const uint32_t span = uint32_t(hi) - uint32_t(lo) + 1u;
    const uint32_t n = ScriptInternal::GetRandom().NextUInt32();
    const uint32_t offset = span == 0 ? n : n % span;
    lua_pushinteger(L, lua_Integer(int64_t(lo) + int64_t(offset)));
    return 1;
}

SCRIPT_FUNCTION(Time, RandomFloat) {
    const float a = ScriptManager::GetNumber(L, 1);
    const float b = ScriptManager::GetNumber(L, 2);
    return ScriptManager::ReturnNumber(L, ScriptInternal::GetRandom().NextFloat(a, b));
}
