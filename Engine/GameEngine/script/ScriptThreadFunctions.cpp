// The thread functions (globals) and the table additions (table.find,
// table.contains, table.getn).

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptThread.h"

#include <cmath>

namespace {

// The running thread, reported when there is none.
ScriptThread* RequireRunningThread(const ScriptCall& call) {
    ScriptThread* const thread = call.GetRunningThread();
    if (!thread)
        call.Error("not called from a script thread");
    return thread;
}

}  // namespace

SCRIPT_FUNCTION(ThreadStart) {
    if (!call.IsFunction(1)) {
        call.ArgError(1, "function expected, got %s", call.KindName(1));
        return call.Return();
    }
    ScriptThread* const thread = call.StartThread(1);
    call.BeginResults();
    call.PushThread(thread);
    return call.Results();
}

// The arguments come back ahead of the thread.
SCRIPT_FUNCTION(GetCurrentThread) {
    call.PushThread(call.GetRunningThread());
    return call.ReturnArguments();
}

SCRIPT_FUNCTION(GetNumExecutingThreads) { return call.ReturnInteger(ScriptManager::CountLiveThreads()); }

// Outside a thread the arguments come back; a thread that may not yield is
// reported and yields all the same.
SCRIPT_FUNCTION(Yield) {
    ScriptThread* const thread = call.GetRunningThread();
    if (!thread)
        return call.ReturnArguments();
    if (thread->GetFlags() & ScriptThread::eFlag_NoYield)
        call.Error("this thread may not yield");
    return call.Yield();
}

// Only a number value sets the time; outside a thread nothing waits.
SCRIPT_FUNCTION(Sleep) {
    const float seconds = call.IsNumberValue(1) ? NaNToZero(call.ToNumber(1)) : 0.0f;
    ScriptThread* const thread = call.GetRunningThread();
    if (!thread)
        return call.Return();
    thread->SetSecondsLeft(seconds);
    thread->SetFlags(ScriptThread::eFlag_WaitTime);
    return call.Yield();
}

SCRIPT_FUNCTION(WaitForNextFrame) {
    ScriptThread* const thread = RequireRunningThread(call);
    if (!thread)
        return call.Return();
    thread->SetFrameMarker(FrameTimer::GetFrameCounter());
    thread->SetFlags(ScriptThread::eFlag_WaitFrame);
    return call.Yield();
}

SCRIPT_FUNCTION(WaitForCallbacks) {
    ScriptThread* const thread = RequireRunningThread(call);
    if (!thread)
        return call.Return();
    thread->SetCallbackMarker(PropertySet::GetFlushCount());
    thread->SetFlags(ScriptThread::eFlag_WaitCallbacks);
    return call.Yield();
}

SCRIPT_FUNCTION(ThreadSleep) {
    if (ScriptThread* const thread = call.GetThread(1))
        thread->Pause();
    return call.Return();
}

SCRIPT_FUNCTION(ThreadWake) {
    if (ScriptThread* const thread = call.GetThread(1))
        thread->Unpause();
    return call.Return();
}

SCRIPT_FUNCTION(ThreadKill) {
    if (ScriptThread* const thread = call.GetThread(1))
        call.KillThread(thread);
    return call.Return();
}

// True when any argument is a live thread; nil first is false whatever
// follows.
SCRIPT_FUNCTION(ThreadIsRunning) {
    bool running = false;
    if (!call.IsNil(1)) {
        for (int arg = 1; arg <= call.Count() && !running; ++arg) {
            const ScriptThread* const thread = call.ToThread(arg);
            running = thread && !thread->HasEnded();
        }
    }
    return call.ReturnBool(running);
}

SCRIPT_FUNCTION(ThreadIsSleeping) {
    const ScriptThread* const thread = call.GetThread(1);
    return call.ReturnBool(thread &&
                           (thread->GetFlags() & (ScriptThread::kWaitMask | ScriptThread::eFlag_Paused)) != 0);
}

SCRIPT_FUNCTION(ThreadAllowSleep) {
    ScriptThread* const thread = call.GetThread(1);
    if (!thread)
        return call.Return();
    if (call.ToBool(2))
        thread->ClearFlags(ScriptThread::eFlag_NoYield);
    else
        thread->SetFlags(ScriptThread::eFlag_NoYield);
    return call.Return();
}

// Kept for scripts of other builds: no effect, the arguments come back.
SCRIPT_FUNCTION(ThreadSleepAll) { return call.ReturnArguments(); }
SCRIPT_FUNCTION(ThreadWakeAll) { return call.ReturnArguments(); }

SCRIPT_COLLECTION(Thread,
    SCRIPT_ENTRY(ThreadStart),
    SCRIPT_ENTRY(GetCurrentThread),
    SCRIPT_ENTRY(GetNumExecutingThreads),
    SCRIPT_ENTRY(Yield),
    SCRIPT_ENTRY(Sleep),
    SCRIPT_ENTRY(WaitForNextFrame),
    SCRIPT_ENTRY(WaitForCallbacks),
    SCRIPT_ENTRY(ThreadSleep),
    SCRIPT_ENTRY(ThreadWake),
    SCRIPT_ENTRY(ThreadKill),
    SCRIPT_ENTRY(ThreadIsRunning),
    SCRIPT_ENTRY(ThreadIsSleeping),
    SCRIPT_ENTRY(ThreadAllowSleep),
    SCRIPT_ENTRY(ThreadSleepAll),
    SCRIPT_ENTRY(ThreadWakeAll))

// ---- table additions ---------------------------------------------------------
// They fail as Lua's own table functions do: a first argument that is no
// table raises Lua's argument error.

namespace {

// The key slot of the first entry equal (Lua's ==) to argument 2, or 0.
int FindValue(const ScriptCall& call) {
    call.CheckTable(1);
    if (call.IsNone(2))
        return 0;
    return call.FindPair(1, [&call](int, int value) { return call.AreEqual(value, 2); });
}

}  // namespace

SCRIPT_FUNCTION(find) {
    const int key = FindValue(call);
    return key ? call.ReturnCopy(key) : call.ReturnNil();
}

SCRIPT_FUNCTION(contains) { return call.ReturnBool(FindValue(call) != 0); }

// The raw length: no __len.
SCRIPT_FUNCTION(getn) {
    call.CheckTable(1);
    return call.ReturnInteger(call.GetArrayLength(1));
}

SCRIPT_LIBRARY_COLLECTION(Table, "table",
    SCRIPT_ENTRY(find),
    SCRIPT_ENTRY(contains),
    SCRIPT_ENTRY(getn))
