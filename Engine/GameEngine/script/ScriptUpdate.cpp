// The per-frame script update, collector control, queued calls and the
// engine's calls into script functions.

#include "GameEngine/script/ScriptManager.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptObject.h"
#include "Platform/win32/Win32.h"

#include <lua.hpp>

#include <limits>
#include <vector>

namespace ScriptManager {

// A call held by name and looked up only when it runs, so a function replaced in the meantime is
// the one called. The argument copies are freed by FreeQueuedCall; deleting the struct alone would
// leave them behind.
struct QueuedCall {
    struct Argument {
        void* mpValue = nullptr;   // engine-heap copy, null when none could be made
        MetaClassDescription* mpType = nullptr;
    };
    String mName;
    std::vector<Argument> mArguments;
};

}  // namespace ScriptManager

namespace {

using ScriptManager::QueuedCall;

// The pause runs from the end of one step to the start of the next. The budget is tested between
// collector steps, so a single long step can overrun it.
constexpr double kCollectInterval = 1.0 / 3.0;
constexpr double kCollectBudget = 1.0 / 30.0;
// Any time minus this is infinite and so beyond kCollectInterval, which lets the next pressure
// step pass the interval test at once.
constexpr double kNoCollectYet = -std::numeric_limits<double>::infinity();

// Kept outside the Lua state, so a stop asked for by a script still holds after the state is
// replaced.
struct CollectorState {
    bool mbStopped = false;
    bool mbClockStarted = false;
    double mLastStep = 0.0;
};

// A local static is built on first use, so callers do not depend on the order in which globals are
// initialised.
CollectorState& Collector() {
    static CollectorState collector;
    return collector;
}

double NowSeconds() {
    int64_t counter = 0;
    Win32::QueryPerformanceCounter(&counter);
    return double(counter) * GetSecondsPerCounterTick();
}

// The last-step time starts with the first use, as at start-up.
CollectorState& StartedCollector() {
    CollectorState& collector = Collector();
    // Without this the first interval would be measured from counter value zero and not from first
    // use.
    if (!collector.mbClockStarted) {
        collector.mbClockStarted = true;
        collector.mLastStep = NowSeconds();
    }
    return collector;
}

// Steps the collector for at most 1/30 s, at most every 1/3 s, and only
// while script memory is tight.
void PressureStep(lua_State* L) {
    // Fetched ahead of the pressure test so that the clock starts even while memory is plentiful.
    CollectorState& collector = StartedCollector();
    if (!ScriptManager::IsUnderMemoryPressure())
        return;
    const double start = NowSeconds();
    // With the last step ended at 10.0 s, a call at 10.2 returns here and one at 10.4 goes on,
    // since 0.4 is more than 1/3.
    if (start - collector.mLastStep <= kCollectInterval)
        return;
    const ScriptManager::MemoryStats stats = ScriptManager::GetMemoryStats();
    // A capacity of 0 counts as fill 0 and avoids the division; 30 bytes of 40 give 0.75, reported
    // as 75.0%.
    const double fill = stats.mArenaCapacity ? double(stats.mArenaBytesInUse) / stats.mArenaCapacity : 0.0;
    ScriptManager::Report(L, 1, nullptr, "script arena: %u of %u bytes", stats.mArenaBytesInUse,
                          stats.mArenaCapacity);
    ScriptManager::Report(L, 1, nullptr, "script heap: %llu bytes in %llu blocks",
                          (unsigned long long)stats.mHeapBytes, (unsigned long long)stats.mHeapBlocks);
    ScriptManager::Report(L, 1, nullptr, "script arena fill: %.1f%%", fill * 100.0);
    ScriptManager::Report(L, 1, nullptr, "script objects: %u", ScriptObject::GetBoundCount());
    while (NowSeconds() - start < kCollectBudget) {
        // lua_gc answers nonzero when the step finished a collection cycle. Going on would start
        // another cycle, so the loop ends there, or as soon as the pressure is gone.
        if (lua_gc(L, LUA_GCSTEP, 1) || !ScriptManager::IsUnderMemoryPressure())
            break;
    }
    // Read again after the work, so that the time spent collecting does not count towards the
    // pause.
    collector.mLastStep = NowSeconds();
}

// ---- Queued calls ------------------------------------------------------------------

struct CallQueue {
    // Guards the list only. A QueuedCall belongs to whoever builds it, then to the queue, then to
    // the pass that took it out.
    Win32::CriticalSection mLock;
    std::vector<QueuedCall*> mCalls;
};

CallQueue& Queue() {
    static CallQueue queue;
    return queue;
}

// Takes every queued call out under the lock; the caller runs or frees them
// without it.
std::vector<QueuedCall*> TakeQueuedCalls() {
    std::vector<QueuedCall*> calls;
    CallQueue& queue = Queue();
    Win32::ScopedLock lock(queue.mLock);
    // The swap empties the queue in one short step, so threads that queue calls are not held up
    // while scripts run.
    calls.swap(queue.mCalls);
    return calls;
}

// A copy with a value also has a type, as QueueCallArgument sets the two together. The value is
// destroyed before its memory goes back to the heap.
void FreeQueuedCall(QueuedCall* call) {
    for (const QueuedCall::Argument& argument : call->mArguments) {
        if (!argument.mpValue)
            continue;
        argument.mpType->Destroy(argument.mpValue);
        EngineHeap::Free(argument.mpValue);
    }
    delete call;
}

void RunQueuedCall(lua_State* L, const QueuedCall& call) {
    // A call without a name is dropped silently; its arguments are still freed by RunQueuedCalls.
    if (call.mName.empty())
        return;
    const int base = lua_gettop(L);
    int function = 0;
    // The function goes on the stack first and its index is kept; everything pushed above it
    // becomes an argument, in the order queued.
    if (ScriptManager::PushGlobalFunction(L, call.mName, &function) &&
        lua_checkstack(L, int(call.mArguments.size()))) {
        // Remembers which copies PushValue answered true for, as these have to be unbound before
        // FreeQueuedCall destroys them.
        std::vector<const void*> bound;
        for (const QueuedCall::Argument& argument : call.mArguments) {
            if (ScriptManager::PushValue(L, argument.mpValue, argument.mpType))
                bound.push_back(argument.mpValue);
        }
        ScriptManager::CallFunctionAt(L, function);
        // The copies die with the call: tables the script kept must not
        // reach them.
        for (const void* copy : bound)
            ScriptObject::Unbind(copy);
    }
    // Restores the stack on every path, including the one where the function was found but there
    // was no room for its arguments.
    lua_settop(L, base);
}

// ---- Calls into scripts ------------------------------------------------------------

// Pushes globals[name] without metamethods.
void PushRawGlobal(lua_State* L, const String& name) {
    // Needs two free slots, for the globals table and the key. The value replaces the key and the
    // table is then removed, so one value remains. As the lookup is raw, no script __index can
    // run, or raise an error, outside a protected call.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushlstring(L, name.c_str(), name.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

// Pushes the function a registry reference holds; pushes nothing and
// answers false when it holds none.
bool PushFunctionOfReference(lua_State* L, int reference) {
    // These two are luaL_ref's own marks for no value. A reference of 0, which ReferenceFunction
    // gives on failure, goes on to the lookup and has to be refused by the function test.
    if (reference == LUA_NOREF || reference == LUA_REFNIL)
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    if (lua_isfunction(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

// As PushFunctionOfReference, reporting a reference that holds no function.
bool PushReferencedFunction(lua_State* L, int reference) {
    if (PushFunctionOfReference(L, reference))
        return true;
    ScriptManager::ReportScriptError(L, "reference %d holds no function", reference);
    return false;
}

// Runs `function` (already pushed with its arguments) as a new script thread
// and drops whatever is left above `base`.
void CallInThread(lua_State* L, int base) {
    // The function must lie directly above `base`, so callers read the stack top before they push
    // it.
    ScriptManager::CallFunctionAt(L, base + 1);
    lua_settop(L, base);
}

// A protected call of a global function (reported when it is none) with
// text arguments.
void CallGlobalWithStrings(const String& name, const String* arguments, int count) {
    // Asks for one slot for the function and one for each argument. Without a state, or without
    // that room, the call is dropped with no report.
    lua_State* const L = ScriptManager::GetLuaState();
    if (!L || !lua_checkstack(L, count + 1))
        return;
    const int base = lua_gettop(L);
    int function = 0;
    if (ScriptManager::PushGlobalFunction(L, name, &function)) {
        for (int i = 0; i < count; ++i)
            lua_pushlstring(L, arguments[i].c_str(), arguments[i].size());
        ScriptManager::PCall(L, function);
    }
    lua_settop(L, base);
}

// A new script thread, or a plain protected call whose error is dropped.
void CallRefWithStrings(int reference, const String* arguments, int count, bool bInThread) {
    lua_State* const L = ScriptManager::GetLuaState();
    if (!L || !lua_checkstack(L, count + 1))
        return;
    const int base = lua_gettop(L);
    // Nothing was pushed when this fails, so the stack needs no restoring.
    if (!PushReferencedFunction(L, reference))
        return;
    for (int i = 0; i < count; ++i)
        lua_pushlstring(L, arguments[i].c_str(), arguments[i].size());
    if (bInThread)
        CallInThread(L, base);
    else
        ScriptManager::PCall(L, base + 1);
    // Drops what the protected call left, be it results or an error; after CallInThread the stack
    // is already at `base`.
    lua_settop(L, base);
}

// Expects the table on top of the stack. With the key and value pushed the table sits at -3, and
// the raw set takes both off again.
void SetNumberField(lua_State* L, ScriptManager::FieldName field, lua_Number value) {
    ScriptManager::PushFieldName(L, field);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

// {code, type, x, y, controller, agent, agentName}; without an agent "agent"
// is nil and "agentName" the empty text.
void PushInputEvent(lua_State* L, int32_t code, int32_t type, float x, float y, int32_t controller, Agent* agent) {
    using namespace ScriptManager;
    // Room for the seven fields is reserved at once, so that filling them does not make the table
    // grow. The table stays on top as the function's one result.
    lua_createtable(L, 0, 7);
    SetNumberField(L, eField_Code, lua_Number(code));
    SetNumberField(L, eField_Type, lua_Number(type));
    SetNumberField(L, eField_X, x);
    SetNumberField(L, eField_Y, y);
    SetNumberField(L, eField_Controller, lua_Number(controller));
    ScriptAgentService* const agents = Service<ScriptAgentService>::Get();
    MetaClassDescription* const agentType = agents ? agents->GetAgentDescription() : nullptr;
    // The field is left out, and so reads as nil, when there is no agent, no agent service, no
    // description or no object for the agent.
    if (agent && agentType) {
        if (Ptr<ScriptObject> object = ScriptObject::FindOrCreate(agent, agentType)) {
            PushFieldName(L, eField_Agent);
            object->Push(L, false);
            lua_rawset(L, -3);
        }
    }
    // Depends on the service alone, so an agent without a script object can still have its name in
    // the event.
    const String name = agent && agents ? agents->GetAgentName(agent) : String();
    PushFieldName(L, eField_AgentName);
    lua_pushlstring(L, name.c_str(), name.size());
    lua_rawset(L, -3);
}

// Run through ProtectedCall with the table at 1 and the key on top. An error raised by __index, or
// by indexing a value that cannot be indexed, then comes back as a status and does not escape into
// the engine.
int GetTableProtected(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

}  // namespace

namespace ScriptManager {

// One frame of scripting, in a fixed order: collector step and queued calls on the present state,
// then a waiting script load, then the threads, and last the release of collected objects. Calls
// queued before a reload therefore run before the state is set up again.
void Update() {
    if (lua_State* const L = GetLuaState()) {
        if (!Collector().mbStopped)
            PressureStep(L);
        // Called only with a state, so calls queued before there is one stay in the queue;
        // RunQueuedCalls itself would discard them.
        RunQueuedCalls();
    }
    String name;
    if (TakeNextScript(name)) {
        // The service is told before Initialize, while the state from before the reload is still
        // there.
        if (ScriptReloadService* const reload = Service<ScriptReloadService>::Get())
            reload->BeforeScriptReload();
        Initialize(true, true);
        if (!RunScriptFile(name)) {
            if (ScriptApplicationService* const application = Service<ScriptApplicationService>::Get())
                application->OnMainScriptFailed(name);
        }
    } else if (!GetLuaState()) {
        // With no script waiting and no state yet, one is still set up so that later calls have
        // something to run in.
        Initialize(true, true);
    }
    // Asked for again, because Initialize may have put a different state in place of the one used
    // above.
    lua_State* const L = GetLuaState();
    if (L && Collector().mbStopped)   // the stopped flag outlives the old state
        lua_gc(L, LUA_GCSTOP, 0);
    UpdateThreads(L);
    // Controllers whose tables the scripts dropped this frame, let go of
    // here, outside every callback.
    ScriptObject::ReleaseCollected();
}

// Stop and restart act at once. Full collects everything; the other modes make a pressure step,
// which does nothing while memory is not tight or the interval has not passed.
void CollectGarbage(int32_t mode) {
    CollectorState& collector = StartedCollector();
    lua_State* const L = GetLuaState();
    if (mode == eCollect_Stop) {
        // Recorded even without a state; Update applies it once there is one.
        collector.mbStopped = true;
        if (L)
            lua_gc(L, LUA_GCSTOP, 0);
        return;
    }
    if (mode == eCollect_Restart) {
        collector.mbStopped = false;
        if (L)
            lua_gc(L, LUA_GCRESTART, 0);
        return;
    }
    // While stopped, even a full collection is ignored; only eCollect_StepWhileStopped gets
    // through.
    if ((collector.mbStopped && mode != eCollect_StepWhileStopped) || !L)
        return;
    if (mode == eCollect_Full) {
        // A status without a line: the player's console is no place for it.
        if (ConsoleBase* const console = ConsoleBase::GetConsole())
            console->SetStatus(2, nullptr);
        lua_gc(L, LUA_GCCOLLECT, 0);
        // A full collection counts as a step, so the next pressure step waits out the whole
        // interval.
        collector.mLastStep = NowSeconds();
    } else {
        PressureStep(L);
    }
    // After a step made while stopped, puts the stop in force again.
    if (collector.mbStopped)
        lua_gc(L, LUA_GCSTOP, 0);
}

bool IsCollectorStopped() { return Collector().mbStopped; }

// The caller adds arguments with QueueCallArgument and then hands the call over with QueueCall. No
// lock is taken until then, so one thread should build it.
QueuedCall* NewQueuedCall(const String& functionName) {
    QueuedCall* const call = new QueuedCall();
    call->mName = functionName;
    return call;
}

// Copies the value now, so the caller's own may go before the call runs. A null value or type, or
// a failed allocation, still adds an empty argument: if the second of three fails, the third stays
// third.
void QueueCallArgument(QueuedCall* call, const void* value, MetaClassDescription* type) {
    if (!call)
        return;
    QueuedCall::Argument argument;
    if (value && type) {
        // A class size of 0 asks for 1 byte, as a null pointer here means that there is no value.
        argument.mpValue = EngineHeap::Alloc(type->mClassSize ? type->mClassSize : 1);
        if (argument.mpValue) {
            type->CopyConstruct(argument.mpValue, value);
            argument.mpType = type;
        }
    }
    call->mArguments.push_back(argument);
}

// Passes ownership to the queue. Another thread may take, run and free the call as soon as the
// lock is released, so the caller must not touch it afterwards.
void QueueCall(QueuedCall* call) {
    if (!call)
        return;
    CallQueue& queue = Queue();
    Win32::ScopedLock lock(queue.mLock);
    queue.mCalls.push_back(call);
}

// Frees the calls without running them; the copies are destroyed after the lock is released.
void ClearQueuedCalls() {
    for (QueuedCall* call : TakeQueuedCalls())
        FreeQueuedCall(call);
}

// Runs outside the lock: a call queued meanwhile waits for the next pass.
void RunQueuedCalls() {
    const std::vector<QueuedCall*> calls = TakeQueuedCalls();
    for (QueuedCall* call : calls) {
        // The state is fetched anew for each call. If there is none the call is skipped, but its
        // copies are still freed.
        if (lua_State* const L = GetLuaState())
            RunQueuedCall(L, *call);
        FreeQueuedCall(call);
    }
}

// A silent test that leaves the stack as it was. A table made callable by __call does not count as
// a function.
bool HasGlobalFunction(const String& name) {
    lua_State* const L = GetLuaState();
    if (!L || !lua_checkstack(L, 2))
        return false;
    PushRawGlobal(L, name);
    const bool isFunction = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return isFunction;
}

// On success the function is left on top and `outIndex` gets its absolute index, which stays valid
// as arguments are pushed. On failure nothing is left on the stack; a missing state or a full
// stack fails without a report.
bool PushGlobalFunction(lua_State* L, const String& name, int* outIndex) {
    if (!L || !lua_checkstack(L, 2))
        return false;
    PushRawGlobal(L, name);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        ReportScriptError(L, "%s is not a function", name.c_str());
        return false;
    }
    if (outIndex)
        *outIndex = lua_gettop(L);
    return true;
}

// Answers 0 silently for a global that is nil. Any other value that is no function is reported but
// referenced all the same: a global holding 5 gives a reference that PushFunctionOfReference later
// refuses.
int ReferenceFunction(const String& name) {
    lua_State* const L = GetLuaState();
    if (!L || !lua_checkstack(L, 2))
        return 0;
    PushRawGlobal(L, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    if (!lua_isfunction(L, -1))
        ReportScriptOutput(L, "%s is not a function", name.c_str());
    // luaL_ref pops the value, which leaves the stack balanced.
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Stricter than ReferenceFunction: whatever is no function, nil included, is reported and gives 0,
// so a reference from here held a function when it was taken.
int ReferenceGlobalFunction(const String& name) {
    lua_State* const L = GetLuaState();
    if (!L || !lua_checkstack(L, 2))
        return 0;
    PushRawGlobal(L, name);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        ReportScriptOutput(L, "%s is not a function", name.c_str());
        return 0;
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void CallGlobalInThread(const String& name) {
    lua_State* const L = GetLuaState();
    if (!L)
        return;
    const int base = lua_gettop(L);
    if (PushGlobalFunction(L, name))
        CallInThread(L, base);
}

void CallGlobal(const String& name) { CallGlobalWithStrings(name, nullptr, 0); }

void CallRef(int reference, const String& argument) { CallRefWithStrings(reference, &argument, 1, false); }

void CallRefInThread(int reference, const String& argument) { CallRefWithStrings(reference, &argument, 1, true); }

void CallRefInThread2(int reference, const String& argument1, const String& argument2) {
    // Puts both texts side by side, as CallRefWithStrings reads its arguments from an array.
    const String arguments[2] = {argument1, argument2};
    CallRefWithStrings(reference, arguments, 2, true);
}

void CallGlobal(const String& name, const String& argument) { CallGlobalWithStrings(name, &argument, 1); }

// Answers whether the reference held a function that was called, not whether the script succeeded.
// A reference without one is not reported.
bool TryCallRefInThread(int reference) {
    lua_State* const L = GetLuaState();
    if (!L || !lua_checkstack(L, 1))
        return false;
    const int base = lua_gettop(L);
    if (!PushFunctionOfReference(L, reference))
        return false;
    CallInThread(L, base);
    return true;
}

void CallGlobalInThread(const String& name, const void* value, MetaClassDescription* type) {
    lua_State* const L = GetLuaState();
    if (!L || !lua_checkstack(L, 3))
        return;
    const int base = lua_gettop(L);
    if (!PushGlobalFunction(L, name))
        return;
    PushValue(L, value, type);
    CallInThread(L, base);
}

// For optional handlers: a missing function gives false without a report, where CallGlobalInThread
// reports it. True means only that the call was made.
bool TryCallGlobalInThread(const String& name, std::initializer_list<CallArgument> arguments) {
    lua_State* const L = GetLuaState();
    if (!L || !lua_checkstack(L, int(arguments.size()) + 2))
        return false;
    const int base = lua_gettop(L);
    PushRawGlobal(L, name);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, base);
        return false;
    }
    for (const CallArgument& argument : arguments)
        PushValue(L, argument.mpValue, argument.mpType);
    CallInThread(L, base);
    return true;
}

// False covers a missing state, a reference without a function and a failed call alike; only the
// status of PCallN gives true.
bool PCallRef(int reference, const void* value, MetaClassDescription* type) {
    lua_State* const L = GetLuaState();
    if (!L || !lua_checkstack(L, 3))
        return false;
    const int base = lua_gettop(L);
    if (!PushFunctionOfReference(L, reference))
        return false;
    PushValue(L, value, type);
    const bool bRan = PCallN(L, 1, 0);
    lua_settop(L, base);
    return bRan;
}

// Every failure gives the empty text, which cannot be told from a script that returned one.
// lua_isstring also accepts numbers, so a numeric result comes back as text.
String PCallRefForText(int reference, const String& argument) {
    lua_State* const L = GetLuaState();
    if (!L || !lua_checkstack(L, 3))
        return String();
    const int base = lua_gettop(L);
    if (!PushFunctionOfReference(L, reference))
        return String();
    lua_pushlstring(L, argument.c_str(), argument.size());
    String text;
    if (PCallN(L, 1, 1) && lua_isstring(L, -1))
        text = ToString(L, -1);
    lua_settop(L, base);
    return text;
}

void CallInputFunction(int reference, int32_t code, int32_t type, float x, float y, int32_t controller,
                       Agent* agent) {
    lua_State* const L = GetLuaState();
    // One slot for the function, one for the event table and two for the key and value of the
    // field being set.
    if (!L || !lua_checkstack(L, 4))
        return;
    const int base = lua_gettop(L);
    if (!PushReferencedFunction(L, reference))
        return;
    PushInputEvent(L, code, type, x, y, controller, agent);
    CallInThread(L, base);
}

// The method is looked up in the table of `objectReference` (of `reference`
// when no object is given), with metamethods, and called with the table and
// the event.
void CallInputMethod(int reference, int32_t code, int32_t type, float x, float y, int32_t controller,
                     Agent* agent, int objectReference, const String& methodName) {
    lua_State* const L = GetLuaState();
    if (!L || !lua_checkstack(L, 6))
        return;
    const int base = lua_gettop(L);
    // Laid out as ProtectedCall needs it: the function, then the table and the key as its two
    // arguments.
    lua_pushcfunction(L, &GetTableProtected);
    lua_rawgeti(L, LUA_REGISTRYINDEX, objectReference > 0 ? objectReference : reference);
    const int object = lua_gettop(L);
    lua_pushlstring(L, methodName.c_str(), methodName.size());
    // A nil handler is treated as a failed lookup without making the call. On success the method
    // replaces the function and both arguments, so it lies at base + 1, where CallInThread expects
    // it.
    const int found = lua_isnil(L, object) ? LUA_ERRRUN : ScriptInternal::ProtectedCall(L, 2, 1, methodName.c_str());
    if (found != LUA_OK || !lua_isfunction(L, -1)) {
        // A look-up refused at the nesting bound is reported already.
        if (found != ScriptInternal::kStatusRefused)
            ReportScriptError(L, "the input handler has no method %s", methodName.c_str());
        lua_settop(L, base);
        return;
    }
    // The lookup used up the first copy of the table, so it is pushed again as the method's self,
    // ahead of the event.
    lua_rawgeti(L, LUA_REGISTRYINDEX, objectReference > 0 ? objectReference : reference);
    PushInputEvent(L, code, type, x, y, controller, agent);
    CallInThread(L, base);
}

}  // namespace ScriptManager

namespace ScriptInternal {

// Counts what is waiting at this moment; calls already taken out by a running pass are not
// included.
uint32_t GetQueuedCallCount() {
    CallQueue& queue = Queue();
    Win32::ScopedLock lock(queue.mLock);
    return uint32_t(queue.mCalls.size());
}

void ResetCollectorClock() {
    CollectorState& collector = Collector();
    // Marked as started, or StartedCollector would overwrite the value below with the present
    // time.
    collector.mbClockStarted = true;
    collector.mLastStep = kNoCollectYet;
}

}  // namespace ScriptInternal
