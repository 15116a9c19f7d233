// Time for scripts: the frame timer's values and scale, a high-resolution
// timer, and random numbers from the engine's generator (shared with
// math.random). None of these report errors: missing numbers count as 0.

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptInternal.h"
#include "Platform/win32/Win32.h"


#include <cstdlib>

namespace {

// Through the timers' counter source, which tests may set.
int64_t ReadCounter() { return int64_t(PerformanceTimer::ReadCounter()); }

// Set when the program is loaded, then by the resets.
int64_t sPerfMark = ReadCounter();

double SecondsSince(int64_t mark, int64_t now) { return double(now - mark) * GetSecondsPerCounterTick(); }

}  // namespace

SCRIPT_FUNCTION(SetTimeScale) {
    FrameTimer::SetTimeScale(call.ToNumber(1));
    return call.Return();
}

SCRIPT_FUNCTION(GetTimeScale) { return call.ReturnNumber(FrameTimer::GetTimeScale()); }

SCRIPT_FUNCTION(GetFrameNumber) { return call.ReturnInteger(FrameTimer::GetFrameCounter()); }

SCRIPT_FUNCTION(GetFrameTime) { return call.ReturnNumber(FrameTimer::GetFrameTime()); }
SCRIPT_FUNCTION(GetAverageFrameTime) { return call.ReturnNumber(FrameTimer::GetAverageFrameTime()); }
SCRIPT_FUNCTION(GetTotalTime) { return call.ReturnNumber(FrameTimer::GetGameTime()); }

// Development-build switches: no effect here.
SCRIPT_FUNCTION(DbgSetFixedTimeStep) { return call.Return(); }
SCRIPT_FUNCTION(DbgSetMinFrameTime) { return call.Return(); }

// The arguments come back to the caller.
SCRIPT_FUNCTION(PerfReset) {
    sPerfMark = ReadCounter();
    return call.ReturnArguments();
}

// The arguments come back ahead of the seconds.
SCRIPT_FUNCTION(PerfElapsed) {
    call.PushNumber(float(SecondsSince(sPerfMark, ReadCounter())));
    return call.ReturnArguments();
}

SCRIPT_FUNCTION(PerfElapsedAndReset) {
    const int64_t now = ReadCounter();
    call.PushNumber(float(SecondsSince(sPerfMark, now)));
    sPerfMark = now;
    return call.ReturnArguments();
}

// A zero seed takes the calendar time; the C library's generator gets the
// same seed.
SCRIPT_FUNCTION(RandomSeed) {
    uint32_t seed = uint32_t(uint64_t(call.ToInt64(1)));
    if (seed == 0)
        seed = uint32_t(uint64_t(Win32::GetSecondsSince1970()));
    ScriptInternal::GetRandom().Seed(seed, 0, 0, 0);
    std::srand(seed);
    return call.Return();
}

// Both bounds included, in either order. Over the whole 32-bit range the
// span wraps to 0 and every draw is in range.
SCRIPT_FUNCTION(RandomInt) {
    const int32_t a = call.ToInt32(1);
    const int32_t b = call.ToInt32(2);
    const int32_t lo = a < b ? a : b;
    const int32_t hi = a < b ? b : a;
    const uint32_t span = uint32_t(hi) - uint32_t(lo) + 1u;
    const uint32_t n = ScriptInternal::GetRandom().NextUInt32();
    const uint32_t offset = span == 0 ? n : n % span;
    return call.ReturnInteger(int64_t(lo) + int64_t(offset));
}

SCRIPT_FUNCTION(RandomFloat) {
    return call.ReturnNumber(ScriptInternal::GetRandom().NextFloat(call.ToNumber(1), call.ToNumber(2)));
}

SCRIPT_COLLECTION(Time,
    SCRIPT_ENTRY(SetTimeScale),
    SCRIPT_ENTRY(GetTimeScale),
    SCRIPT_ENTRY(GetFrameNumber),
    SCRIPT_ENTRY(GetFrameTime),
    SCRIPT_ENTRY(GetAverageFrameTime),
    SCRIPT_ENTRY(GetTotalTime),
    SCRIPT_ENTRY(DbgSetFixedTimeStep),
    SCRIPT_ENTRY(DbgSetMinFrameTime),
    SCRIPT_ENTRY(PerfReset),
    SCRIPT_ENTRY(PerfElapsed),
    SCRIPT_ENTRY(PerfElapsedAndReset),
    SCRIPT_ENTRY(RandomSeed),
    SCRIPT_ENTRY(RandomInt),
    SCRIPT_ENTRY(RandomFloat))
