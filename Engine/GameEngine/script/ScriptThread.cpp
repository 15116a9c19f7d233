// Script threads: records, their registry entries, resuming, waits and the
// per-frame pass.

#include "GameEngine/script/ScriptThread.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptCall.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptServices.h"

#include <lua.hpp>

#include <algorithm>
#include <vector>

namespace {

// State shared by every function here that creates, resumes, defers or disposes of something.
// ResumeThread maintains the first two run fields as a stack discipline: whatever it sets before a
// resume it takes back afterwards.
struct ThreadGlobals {
    LinkedList<ScriptThread> mThreads;
    // The coroutine being resumed now, and every thread in the resume chain.
    lua_State* mpResuming = nullptr;
    // A record in this list still has a ResumeThread call on the C++ stack that will use it, so
    // UpdateThreads neither updates nor deletes it.
    std::vector<ScriptThread*> mRunning;
    // Handlers whose thread died before they were done; polled until done.
    std::vector<ScriptSleepHandler*> mAbandoned;
    // Held DeferredResumes scopes.
    int32_t mDeferDepth = 0;
};

ThreadGlobals& Globals() {
    static ThreadGlobals globals;
    return globals;
}

// True for the whole resume chain: when thread A starts thread B, both are found until B's resume
// returns.
bool IsRunning(const ScriptThread* thread) {
    const std::vector<ScriptThread*>& running = Globals().mRunning;
    return std::find(running.begin(), running.end(), thread) != running.end();
}

// A handler that is done is deleted; one still working is cancelled and kept
// until it is done.
void DisposeHandler(ScriptSleepHandler* handler) {
    if (!handler)
        return;
    // The done flag is read twice because Cancel may itself finish the handler. Only one that is
    // still unfinished after that goes to the abandoned list, where UpdateThreads polls and later
    // deletes it.
    if (handler->IsDone()) {
        delete handler;
        return;
    }
    handler->Cancel();
    if (handler->IsDone())
        delete handler;
    else
        Globals().mAbandoned.push_back(handler);
}

// The runs of one dialog system, through the service its layer installed.
ScriptDialogEndCallbacks* DialogRuns(ScriptThread::DialogSystem system) {
    // May give null when no such service is installed, so callers test the result.
    if (system == ScriptThread::DialogSystem::kLegacy)
        return Service<ScriptLegacyDialogWaitService>::Get();
    return Service<ScriptDlgWaitService>::Get();
}

// The state a completion resumes from: the running coroutine, else the
// engine's state.
lua_State* CallerState() {
    lua_State* const resuming = Globals().mpResuming;
    return resuming ? resuming : ScriptManager::GetLuaState();
}

}  // namespace

// The parts of a thread record that only this file touches.
class ScriptThreadAccess {
public:
    // The record's constructor is private, so creation goes through this friend class. The record
    // is not yet on the thread list; Create adds it once everything else has succeeded.
    static ScriptThread* NewRecord(lua_State* coroutine) {
        ScriptThread* const thread = new ScriptThread();
        thread->mpCoroutine = coroutine;
        return thread;
    }

    // Drops the controller and the handler, and every wait with its figures.
    static void ReleaseWaits(ScriptThread* thread) {
        // The pointer is cleared first, so a completion arriving meanwhile no longer matches in
        // OnPlaybackFinished. The reference is given back last because that may end the
        // controller's life.
        if (PlaybackController* const controller = thread->mpController) {
            thread->mpController = nullptr;
            controller->RemoveCompletion(thread);
            PtrModifyRefCount(controller, -1);
        }
        // Detached before disposal, because Cancel runs the handler's own code and must not find
        // itself still attached to the thread.
        ScriptSleepHandler* const handler = thread->mpSleepHandler;
        thread->mpSleepHandler = nullptr;
        DisposeHandler(handler);
        DropDialogWait(thread);
        thread->mSecondsLeft = 0.0f;
        thread->mFrameMarker = 0;
        thread->mCallbackMarker = 0;
        // The mask 0x7F0 covers the wait bits 0x10 to 0x400. Paused (0x2), ended (0x4) and
        // no-yield (0x1000) keep their values.
        thread->mFlags &= ~uint32_t(ScriptThread::kWaitMask);
    }

    // Stores the pointer only; WaitOnController adds the reference that belongs to it.
    static void SetController(ScriptThread* thread, PlaybackController* controller) {
        thread->mpController = controller;
    }

    // Unhooks the thread from the execution it waits on, if it still runs.
    static void DropDialogWait(ScriptThread* thread) {
        // Leaves eFlag_WaitDialog alone, so callers clear or set it themselves. An id of -1 means
        // there is no dialog wait, which makes a repeated call harmless.
        const int32_t id = thread->mDialogWaitID;
        if (id == -1)
            return;
        thread->mDialogWaitID = -1;
        if (ScriptDialogEndCallbacks* const dialogs = DialogRuns(thread->mDialogWaitSystem))
            dialogs->RemoveEndCallbacks(id, thread);
    }
};

namespace {

// Removes registry[pointer], registry[coroutine] and the object's [2]. Only
// keys that are present are cleared, so nothing is allocated.
void RemoveRegistryEntries(lua_State* L, ScriptThread* thread) {
    // Three slots are the deepest this goes: the thread object, the coroutine and one value or nil
    // above them.
    if (!L || !lua_checkstack(L, 3))
        return;
    lua_pushlightuserdata(L, thread);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, 1);
        lua_pushvalue(L, -1);
        lua_rawget(L, LUA_REGISTRYINDEX);
        // The coroutine's entry is removed only if it leads back to this record. Creation writes
        // registry[pointer] before registry[coroutine], so after a failure between the two this
        // entry does not exist.
        const bool mapped = lua_touserdata(L, -1) == thread;
        lua_pop(L, 1);
        if (mapped) {
            lua_pushnil(L);
            lua_rawset(L, LUA_REGISTRYINDEX);
        } else {
            lua_pop(L, 1);
        }
        lua_rawgeti(L, -1, 2);
        const bool named = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (named) {
            lua_pushnil(L);
            lua_rawseti(L, -2, 2);
        }
        lua_pushlightuserdata(L, thread);
        lua_pushnil(L);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pop(L, 1);
}

// The record's address is the registry key, so the entries go before the delete. Removing them
// also drops the registry's hold on the thread object and, through it, on the coroutine. The
// destructor then releases any remaining waits.
void DestroyThread(lua_State* L, ScriptThread* thread) {
    Globals().mThreads.Remove(thread);
    RemoveRegistryEntries(L, thread);
    delete thread;
}

// Carries the record out of the protected call. A Lua error skips CreateProtected's return, and
// without this Create could not find the record to delete it.
struct CreateRequest {
    ScriptThread* mpThread = nullptr;
};

// Runs protected: coroutine, thread object, record, registry entries.
int CreateProtected(lua_State* L) {
    // Stack slots are fixed from here on: 1 is the request, 2 the coroutine, 3 the thread object.
    // The object's [1] holds the coroutine and its [2] the record pointer.
    CreateRequest* const request = static_cast<CreateRequest*>(lua_touserdata(L, 1));
    lua_State* const coroutine = lua_newthread(L);   // 2
    lua_createtable(L, 2, 0);                        // 3
    lua_pushvalue(L, 2);
    lua_rawseti(L, 3, 1);
    ScriptManager::PushThreadTable(L);
    if (lua_istable(L, -1))
        lua_setmetatable(L, 3);
    else
        lua_pop(L, 1);
    ScriptThread* const thread = ScriptThreadAccess::NewRecord(coroutine);
    // Stored before the next Lua calls, since the registry writes below can allocate and raise an
    // error.
    request->mpThread = thread;
    lua_pushlightuserdata(L, thread);
    lua_rawseti(L, 3, 2);
    lua_pushlightuserdata(L, thread);
    lua_pushvalue(L, 3);
    // This entry keeps the thread object alive, and the object's [1] keeps the coroutine alive,
    // for as long as the record exists.
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, 2);
    lua_pushlightuserdata(L, thread);
    // The reverse entry, from coroutine to record, is what FromLuaState looks up.
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

// Resumes a thread that has yielded and waits for nothing, from the
// caller's state.
void ResumeIfFree(ScriptThread* thread) {
    const uint32_t flags = thread->GetFlags();
    // While a DeferredResumes scope is held, the thread simply stays yielded with no wait set. The
    // next UpdateThreads finds it in that state and resumes it.
    if ((flags & ScriptThread::kSuspendMask) || Globals().mDeferDepth > 0)
        return;
    lua_State* const L = CallerState();
    // A thread whose wait ended before it reached its yield is not resumable yet; the per-frame
    // pass picks it up after it has yielded.
    if (!L || lua_status(thread->GetCoroutine()) != LUA_YIELD)
        return;
    ScriptManager::CollectGarbage(ScriptManager::eCollect_Step);
    ScriptManager::ResumeThread(L, thread, 0, 0, false);
}

// A resume past the nesting bound. A new thread's function is not run: the
// thread ends, as one whose function fails at once. A thread whose wait is
// over waits for the next pass over the threads instead, with the values it
// was given.
int RefuseResume(lua_State* L, ScriptThread* thread, int argumentCount, int resultCount, bool bWithFunction) {
    // The function lies below its arguments, so with two arguments it is at index -3. Function and
    // arguments are popped together, as a successful start would have consumed them.
    if (bWithFunction) {
        ScriptInternal::ReportRefusedCall(L, -(argumentCount + 1));
        lua_pop(L, argumentCount + 1);
        thread->Kill(L);
        return LUA_ERRRUN;
    }
    // An ArgHolder is done from the start, so setting it as the sleep handler makes the next
    // Update push the values and resume. With no arguments nothing is set, and the yielded thread
    // is resumed by the pass as it is.
    if (argumentCount > 0) {
        ArgHolder* const holder = new ArgHolder();
        holder->Take(L, argumentCount);
        thread->SetSleepHandler(holder);
    }
    // The caller still finds the number of results it asked for, all nil. A negative count,
    // meaning all results, adds nothing.
    if (resultCount > 0 && lua_checkstack(L, resultCount))
        for (int i = 0; i < resultCount; ++i)
            lua_pushnil(L);
    return LUA_YIELD;
}

}  // namespace

// ---- ScriptSleepHandler ----------------------------------------------------------

void ScriptSleepHandler::PushResults(lua_State* L) {
    const ScriptCall call(L);
    PushResultValues(call);
}

// ---- ScriptSleepHandlerThreaded ----------------------------------------------------

ScriptSleepHandlerThreaded::ScriptSleepHandlerThreaded() : mFinished(false) {}

ScriptSleepHandlerThreaded::~ScriptSleepHandlerThreaded() {
    // Only RunWork sets the event, so waiting on a handler that was never started would not
    // return.
    if (mbStarted)
        mFinished.Wait();
}

bool ScriptSleepHandlerThreaded::Start() {
    if (mbStarted)
        return false;
    // Set before the work is handed over, so that a second Start is refused and Poll and the
    // destructor take the event into account.
    mbStarted = true;
    ThreadPool* const pool = ThreadPool::GetPool(ThreadPool::kHttpPool);
    // When there is no pool or it refuses the job, the work runs on the calling thread, and Start
    // returns only after it has finished.
    if (!pool || !pool->Submit(&RunWork, this))
        RunWork(this);
    return true;
}

// The worker signals only the event. The plain done flag is set here, on the polling thread, so a
// finished handler counts as done from its next poll on.
void ScriptSleepHandlerThreaded::Poll() {
    if (mbStarted && mFinished.IsSignalled())
        SetDone();
}

void ScriptSleepHandlerThreaded::RunWork(void* handler) {
    ScriptSleepHandlerThreaded* const self = static_cast<ScriptSleepHandlerThreaded*>(handler);
    self->DoWork();
    // Signalled after DoWork has returned, because the destructor takes this event as the end of
    // the work.
    self->mFinished.Set();
}

// ---- ArgHolder -----------------------------------------------------------------

void ArgHolder::Take(lua_State* L, int count) {
    // With 7 values on the stack and a count of 3, first is 5, and slots 5, 6 and 7 are stored in
    // that order. They are popped only after each has its registry reference.
    const int first = lua_gettop(L) - count + 1;
    mValues.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        mValues[size_t(i)].Set(L, first + i);
    lua_pop(L, count);
}

void ArgHolder::PushResults(lua_State* L) {
    // Without room nothing is pushed. Update counts what actually arrived on the stack, so the
    // thread then resumes with no values.
    if (!lua_checkstack(L, int(mValues.size())))
        return;
    for (const LuaRegistryRef& value : mValues)
        value.Push(L);
}

// ---- ScriptThread -------------------------------------------------------------

ScriptThread* ScriptThread::Create(lua_State* L) {
    // Two slots for the function and its one argument. The creation itself runs in
    // CreateProtected's own stack frame.
    if (!L || !lua_checkstack(L, 2))
        return nullptr;
    CreateRequest request;
    lua_pushcfunction(L, &CreateProtected);
    lua_pushlightuserdata(L, &request);
    // Creating the coroutine and tables can raise a Lua error, which the protected call turns into
    // a status and one message on the stack. If the record already existed, its partial registry
    // entries are removed too; it is not on the thread list yet.
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        lua_pop(L, 1);
        if (request.mpThread) {
            RemoveRegistryEntries(L, request.mpThread);
            delete request.mpThread;
        }
        return nullptr;
    }
    // Added last, so the list holds only threads that were completely created.
    Globals().mThreads.PushBack(request.mpThread);
    return request.mpThread;
}

ScriptThread* ScriptThread::FromLuaState(lua_State* L) {
    if (!L || !lua_checkstack(L, 1))
        return nullptr;
    if (lua_pushthread(L)) {   // the main state is never a script thread
        lua_pop(L, 1);
        return nullptr;
    }
    // Replaces the pushed coroutine with its registry entry. A coroutine that Create did not make
    // has no such entry, and the result is null.
    lua_rawget(L, LUA_REGISTRYINDEX);
    ScriptThread* const thread =
        lua_islightuserdata(L, -1) ? static_cast<ScriptThread*>(lua_touserdata(L, -1)) : nullptr;
    lua_pop(L, 1);
    return thread;
}

// ReleaseWaits may already have run in Kill; a second run finds the pointers null and the dialog
// id at -1.
ScriptThread::~ScriptThread() {
    ClearWeakPointers();
    ScriptThreadAccess::ReleaseWaits(this);
}

// Only marks the thread and releases its waits. The record stays listed and valid until
// UpdateThreads or KillAllThreads destroys it, so callers further up a resume chain can still read
// it.
void ScriptThread::Kill(lua_State*) {
    mFlags |= eFlag_Ended;
    ScriptThreadAccess::ReleaseWaits(this);
}

// Pauses nest. After two Pause calls the first Unpause lowers the count to 1 and changes nothing
// else; the second clears the flag and may resume the thread.
void ScriptThread::Pause() {
    ++mPauseCount;
    mFlags |= eFlag_Paused;
}

void ScriptThread::Unpause() {
    // An Unpause without a matching Pause is ignored, so the count never falls below zero here.
    if (mPauseCount <= 0)
        return;
    if (--mPauseCount > 0)
        return;
    mFlags &= ~uint32_t(eFlag_Paused);
    ResumeIfFree(this);
}

// Takes the top valueCount values off L on every path: they are popped, passed to the coroutine or
// moved into a holder. The caller must not pop them again.
void ScriptThread::Wake(lua_State* L, int valueCount) {
    if (!(mFlags & eFlag_WaitWake) || HasEnded()) {
        lua_pop(L, valueCount);
        return;
    }
    mFlags &= ~uint32_t(eFlag_WaitWake);
    if (mFlags & kWaitMask) {   // another wait still holds it
        lua_pop(L, valueCount);
        return;
    }
    if (!(mFlags & eFlag_Paused) && lua_status(mpCoroutine) == LUA_YIELD) {
        ScriptManager::CollectGarbage(ScriptManager::eCollect_Step);
        ScriptManager::ResumeThread(L, this, valueCount, 0, false);
        return;
    }
    // Paused, or woken before it yielded: the values wait in a holder.
    if (valueCount > 0) {
        // The holder sets eFlag_WaitHandler, so Unpause does not resume the thread directly. The
        // values are delivered by the first Update after the pause has ended.
        ArgHolder* const holder = new ArgHolder();
        holder->Take(L, valueCount);
        SetSleepHandler(holder);
    }
}

// Pushes exactly one value, the table made in CreateProtected; the caller must have a free stack
// slot.
void ScriptThread::PushObject(lua_State* L) {
    lua_pushlightuserdata(L, this);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// The chain looks at one kind of wait per pass, in the order handler, time, frame, callbacks.
// Waits for a wake, a controller or a dialog are not examined; their own callbacks clear them, and
// until then kSuspendMask holds the thread.
void ScriptThread::Update(lua_State* L) {
    int pushed = 0;
    if (mFlags & eFlag_WaitHandler) {
        if (mpSleepHandler && !mpSleepHandler->IsDone())
            mpSleepHandler->Poll();
        // A paused thread's handler is still polled, but its results are collected only once the
        // pause is over. A missing handler counts as a finished wait.
        if ((!mpSleepHandler || mpSleepHandler->IsDone()) && !(mFlags & eFlag_Paused)) {
            if (mpSleepHandler) {
                const int top = lua_gettop(L);
                mpSleepHandler->PushResults(L);
                // Handlers do not report how many values they push, so the count comes from the
                // stack height before and after.
                pushed = lua_gettop(L) - top;
                delete mpSleepHandler;
                mpSleepHandler = nullptr;
            }
            mFlags &= ~uint32_t(eFlag_WaitHandler);
        }
    } else if (mFlags & eFlag_WaitTime) {
        // Time also runs down while the thread is paused. With 0.05 seconds left and frames of
        // 0.02, the wait ends on the third pass.
        mSecondsLeft -= FrameTimer::GetFrameTime();
        if (mSecondsLeft <= 0.0f) {
            mSecondsLeft = 0.0f;
            mFlags &= ~uint32_t(eFlag_WaitTime);
        }
    } else if (mFlags & eFlag_WaitFrame) {
        // Any change of the counter ends the wait, so the thread goes on in a later frame than the
        // one marked.
        if (FrameTimer::GetFrameCounter() != mFrameMarker)
            mFlags &= ~uint32_t(eFlag_WaitFrame);
    } else if (mFlags & eFlag_WaitCallbacks) {
        if (PropertySet::GetFlushCount() != mCallbackMarker)
            mFlags &= ~uint32_t(eFlag_WaitCallbacks);
    }
    // Another wait or a pause may still hold the thread. The finished handler is already deleted
    // by then, so its values are dropped to keep L balanced.
    if ((mFlags & kSuspendMask) || lua_status(mpCoroutine) != LUA_YIELD) {
        lua_pop(L, pushed);
        return;
    }
    ScriptManager::CollectGarbage(ScriptManager::eCollect_Step);
    ScriptManager::ResumeThread(L, this, pushed, 0, false);
}

// The thread takes ownership of the handler. Passing the current one again must return early, or
// it would be disposed of while still in use.
void ScriptThread::SetSleepHandler(ScriptSleepHandler* handler) {
    if (handler == mpSleepHandler)
        return;
    DisposeHandler(mpSleepHandler);
    mpSleepHandler = handler;
    if (handler)
        mFlags |= eFlag_WaitHandler;
    else
        mFlags &= ~uint32_t(eFlag_WaitHandler);
}

void ScriptThread::OnControllerFinished() {
    if (!(mFlags & eFlag_WaitController) || !mpController)
        return;
    // A local copy keeps the controller reachable after the wait is cleared. Giving back the
    // reference comes last, when nothing here needs the controller any more.
    PlaybackController* const controller = mpController;
    mpController = nullptr;
    mFlags &= ~uint32_t(eFlag_WaitController);
    controller->RemoveCompletion(this);
    PtrModifyRefCount(controller, -1);
    // The controller is still ending (and a killer's statement is still
    // running): the thread goes on at the next pass over the threads, when
    // the controller no longer plays.
}

void ScriptThread::OnPlaybackFinished(PlaybackController* controller) {
    // Ignores a controller the thread no longer waits on, such as one replaced by a later wait.
    if (controller == mpController)
        OnControllerFinished();
}

bool ScriptThread::WaitOnDialog(int32_t runID, DialogSystem system) {
    ScriptDialogEndCallbacks* const dialogs = DialogRuns(system);
    if (runID == -1 || !dialogs || HasEnded())
        return false;
    // Already waiting on this very run: adding a second end callback would be pointless.
    if (runID == mDialogWaitID && system == mDialogWaitSystem && (mFlags & eFlag_WaitDialog))
        return true;
    FunctionBase* const callback = CreateMethodCallback(this, this, &ScriptThread::OnDialogEnded);
    if (!callback)
        return false;
    // A refused callback still belongs to this function, so it is deleted here. Nothing in the
    // thread has changed at this point, and an earlier dialog wait goes on.
    if (!dialogs->AddEndCallback(runID, callback)) {
        delete callback;
        return false;
    }
    // Done only after the new callback is in place. A thread moving from run 5 to run 9 is hooked
    // to 9 first, then unhooked from 5, and only then stores 9.
    ScriptThreadAccess::DropDialogWait(this);   // a wait on another run before
    mDialogWaitID = runID;
    mDialogWaitSystem = system;
    mFlags |= eFlag_WaitDialog;
    return true;
}

void ScriptThread::OnDialogEnded(int32_t runID) {
    // A run that ended after the thread went on to wait on another is no
    // business of its own any more.
    if (!(mFlags & eFlag_WaitDialog) || runID != mDialogWaitID)
        return;
    // The old wait is gone entirely before the resume, because the script may start waiting on
    // another dialog as soon as it runs.
    ScriptThreadAccess::DropDialogWait(this);
    mFlags &= ~uint32_t(eFlag_WaitDialog);
    ResumeIfFree(this);
}

ScriptThread* ScriptThread::GetFirst() { return Globals().mThreads.GetHead(); }
uint32_t ScriptThread::GetCount() { return Globals().mThreads.GetCount(); }
uint32_t ScriptThread::GetAbandonedHandlerCount() { return uint32_t(Globals().mAbandoned.size()); }

// ---- ScriptManager --------------------------------------------------------------

namespace ScriptManager {

// Moves the arguments, and the function below them for a first run, from L to the coroutine, runs
// it to its next yield or end, and brings the results back. The moved values leave L even when the
// resume is refused. After an error no results are pushed, so the status must be read before using
// any.
int ResumeThread(lua_State* L, ScriptThread* thread, int argumentCount, int resultCount, bool bWithFunction) {
    // Two arguments with a function move three values; without one, two.
    const int moved = argumentCount + (bWithFunction ? 1 : 0);
    lua_State* const coroutine = thread->GetCoroutine();
    const int status = lua_status(coroutine);
    // A finished coroutine also has status LUA_OK and an empty stack, just like a new one, so the
    // ended flag is needed to tell them apart.
    const bool resumable = !thread->HasEnded() &&
                           (bWithFunction ? status == LUA_OK && lua_gettop(coroutine) == 0 : status == LUA_YIELD);
    if (!resumable) {
        lua_pop(L, moved);
        return LUA_ERRRUN;
    }
    if (ScriptInternal::IsCallNestingFull())
        return RefuseResume(L, thread, argumentCount, resultCount, bWithFunction);
    if (!lua_checkstack(coroutine, moved)) {
        lua_pop(L, moved);
        ReportScriptError(L, "no room for %d values on a script thread's stack", moved);
        thread->Kill(L);
        return LUA_ERRMEM;
    }
    lua_xmove(L, coroutine, moved);

    ThreadGlobals& globals = Globals();
    // Resumes nest, so the outer coroutine is remembered and put back afterwards.
    lua_State* const previous = globals.mpResuming;
    globals.mpResuming = coroutine;
    globals.mRunning.push_back(thread);
    int result = LUA_OK;
    {
        // Scoped to the resume alone, so the nesting level drops again before results and errors
        // are handled.
        const ScriptInternal::CallNesting nesting;
        result = lua_resume(coroutine, L, argumentCount);
    }
    globals.mRunning.pop_back();

    if (result == LUA_OK || result == LUA_YIELD) {
        const int available = lua_gettop(coroutine);
        // A negative resultCount takes whatever is there. Asking for 3 when 1 is available gives
        // taken 1 and wanted 3, so two nils fill the rest.
        const int taken = resultCount < 0 ? available : std::min(resultCount, available);
        const int wanted = std::max(resultCount, taken);
        if (lua_checkstack(L, wanted)) {
            lua_xmove(coroutine, L, taken);
            for (int i = taken; i < wanted; ++i)
                lua_pushnil(L);
        } else {
            ReportScriptError(L, "no room for %d results of a script thread", wanted);
        }
        // Clears leftover values, so the next resume finds only its own arguments. After an error
        // this is skipped, because the message on top is still to be read.
        lua_settop(coroutine, 0);
    }
    // Restored before the report and Kill, so that code they run sees the caller's coroutine as
    // the current one.
    globals.mpResuming = previous;
    // The error ends the thread and the game goes on; the message names the
    // file and line where the error was raised.
    if (result != LUA_OK && result != LUA_YIELD)
        Report(nullptr, 0, "ScriptError", "%s", GetErrorText(coroutine, -1).c_str());
    // Ends the thread both after a normal return and after an error; only a yield leaves it alive.
    if (result != LUA_YIELD)
        thread->Kill(L);
    return result;
}

ScriptThread* StartThread(lua_State* L, int functionIndex, int resultCount) {
    // Made absolute because a relative index would shift as soon as something is pushed. With the
    // function at 4 and the top at 6 there are two arguments.
    functionIndex = lua_absindex(L, functionIndex);
    const int argumentCount = lua_gettop(L) - functionIndex;
    ScriptThread* const thread = ScriptThread::Create(L);
    if (!thread) {
        // Drops the function and its arguments, which a successful start would also have taken off
        // L.
        lua_settop(L, functionIndex - 1);
        return nullptr;
    }
    // The status is not passed on; a caller that needs to know asks the returned thread whether it
    // has ended.
    ResumeThread(L, thread, argumentCount, resultCount, true);
    return thread;
}

ScriptThread* CallFunctionAt(lua_State* L, int functionIndex) { return StartThread(L, functionIndex, 0); }

// Takes ownership of the handler in either case; outside a script thread it is disposed of at
// once. This only marks the wait, and the calling script function must still yield.
void SleepOnHandler(lua_State* L, ScriptSleepHandler* handler) {
    ScriptThread* const thread = ScriptThread::FromLuaState(L);
    if (!thread) {
        DisposeHandler(handler);
        return;
    }
    thread->SetSleepHandler(handler);
}

void WaitOnController(lua_State* L, PlaybackController* controller) {
    ScriptThread* const thread = ScriptThread::FromLuaState(L);
    if (!thread || !controller)
        return;
    if (PlaybackController* const previous = thread->GetController()) {   // a wait replaces the one before
        previous->RemoveCompletion(thread);
        PtrModifyRefCount(previous, -1);
    }
    PtrModifyRefCount(controller, 1);
    ScriptThreadAccess::SetController(thread, controller);
    // Pointer and flag are both set before the completion is added, since OnControllerFinished
    // ignores a call that finds either missing.
    thread->SetFlags(ScriptThread::eFlag_WaitController);
    controller->AddCompletion(thread);
}

bool WaitOnDlg(lua_State* L, int32_t instanceId) {
    ScriptThread* const thread = ScriptThread::FromLuaState(L);
    // Uses the default system, kTrees, whereas WaitOnDialog below names kLegacy; an id has meaning
    // only within its own system.
    return thread && thread->WaitOnDialog(instanceId);
}

bool WaitOnDialog(lua_State* L, int32_t dialogId) {
    ScriptThread* const thread = ScriptThread::FromLuaState(L);
    return thread && thread->WaitOnDialog(dialogId, ScriptThread::DialogSystem::kLegacy);
}

// Scopes may nest; resumes stay deferred until the depth is back to 0. This affects Unpause and
// OnDialogEnded, which go through ResumeIfFree, but not Wake or Update.
DeferredResumes::DeferredResumes() { ++Globals().mDeferDepth; }
// Resumes nothing itself; threads freed meanwhile go on at the next UpdateThreads.
DeferredResumes::~DeferredResumes() { --Globals().mDeferDepth; }

void UpdateThreads(lua_State* L) {
    if (!L)
        return;
    ThreadGlobals& globals = Globals();
    for (ScriptThread* thread = globals.mThreads.GetHead(); thread;) {
        // Read before the update, because the record may be deleted below. A thread started while
        // the last one is updated therefore gets its first look in the next pass.
        ScriptThread* const next = thread->GetNext();
        if (!IsRunning(thread)) {
            thread->Update(L);
            // Checked again after the update, so an ended thread is destroyed only when no
            // ResumeThread call is still using it.
            if (thread->HasEnded() && !IsRunning(thread))
                DestroyThread(L, thread);
        }
        thread = next;
    }
    std::vector<ScriptSleepHandler*>& abandoned = globals.mAbandoned;
    for (size_t i = 0; i < abandoned.size();) {
        ScriptSleepHandler* const handler = abandoned[i];
        if (!handler->IsDone())
            handler->Poll();
        if (handler->IsDone()) {
            // The next handler moves into slot i, so the index advances only when nothing was
            // erased.
            abandoned.erase(abandoned.begin() + std::ptrdiff_t(i));
            delete handler;
        } else {
            ++i;
        }
    }
}

void KillAllThreads(lua_State* L) {
    ThreadGlobals& globals = Globals();
    // The head is read anew each time, as DestroyThread takes it off the list. Unfinished handlers
    // move to the abandoned list and are left for later UpdateThreads calls.
    while (ScriptThread* const thread = globals.mThreads.GetHead()) {
        thread->Kill(L);
        DestroyThread(L, thread);
    }
    globals.mpResuming = nullptr;
}

int32_t CountLiveThreads() {
    int32_t count = 0;
    // Ended threads remain listed until a pass destroys them, so this can be lower than GetCount.
    for (const ScriptThread* thread : Globals().mThreads)
        count += thread->HasEnded() ? 0 : 1;
    return count;
}

// Null whenever no script thread is being resumed.
lua_State* GetResumingState() { return Globals().mpResuming; }

}  // namespace ScriptManager
