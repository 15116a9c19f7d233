#pragma once

// Script threads: a Lua coroutine with an engine record of what it waits for.
// Script functions that must not block the frame mark the running thread as
// waiting and yield; the per-frame pass resumes each thread whose wait is
// over. Sleep handlers are the general wait: polled every frame, they say
// when they are done and push the values the thread resumes with.

#include "GameEngine/core/Event.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/script/LuaRegistryRef.h"

#include <cstdint>
#include <vector>

struct lua_State;
class ScriptCall;

class ScriptSleepHandler {
public:
    virtual ~ScriptSleepHandler() = default;
    // Called each frame while not done; may set the done flag.
    virtual void Poll() {}
    // The waiting thread died before the handler was done.
    virtual void Cancel() {}
    // Pushes the values the thread receives when it resumes; by default
    // through PushResultValues.
    virtual void PushResults(lua_State* L);
    // The same for handlers outside the script layer, through the pushers
    // of a call on the resuming thread.
    virtual void PushResultValues(const ScriptCall& results) { (void)results; }

    bool IsDone() const { return mbDone; }
    void SetDone(bool done = true) { mbDone = done; }

private:
    bool mbDone = false;
};

// A handler whose work runs on the "HTTP" thread pool (inline when there is
// no pool); done once the work has finished. It is never deleted while its
// work runs: the destructor waits for it.
class ScriptSleepHandlerThreaded : public ScriptSleepHandler {
public:
    ScriptSleepHandlerThreaded();
    ~ScriptSleepHandlerThreaded() override;
    // Hands DoWork to the pool; false when already started.
    bool Start();
    void Poll() override;

protected:
    // Runs once, on a pool thread.
    virtual void DoWork() = 0;

private:
    static void RunWork(void* handler);

    Event mFinished;
    bool mbStarted = false;
};

// Values handed to a paused thread by Wake, delivered when it is unpaused.
class ArgHolder : public ScriptSleepHandler {
public:
    ArgHolder() { SetDone(); }
    // Moves the top `count` values of L into the holder (popping them).
    void Take(lua_State* L, int count);
    void PushResults(lua_State* L) override;

private:
    std::vector<LuaRegistryRef> mValues;
};

// Listed in creation order on the global thread list.
class ScriptThread : public WeakPointerID, public ListNode<ScriptThread>, public PlaybackCompletion {
public:
    enum Flags : uint32_t {
        eFlag_Paused = 0x2,
        eFlag_Ended = 0x4,
        eFlag_WaitWake = 0x10,
        eFlag_WaitTime = 0x20,
        eFlag_WaitController = 0x40,
        eFlag_WaitDialog = 0x80,
        eFlag_WaitHandler = 0x100,
        eFlag_WaitFrame = 0x200,
        eFlag_WaitCallbacks = 0x400,
        eFlag_NoYield = 0x1000,
        kWaitMask = 0x7F0,
        kSuspendMask = 0x7F6,
    };

    // A coroutine, its thread object and registry entries, and the record;
    // null when any step fails.
    static ScriptThread* Create(lua_State* L);
    // The thread of a running coroutine, or null.
    static ScriptThread* FromLuaState(lua_State* L);
    ~ScriptThread() override;

    void Kill(lua_State* L);
    void Pause();
    void Unpause();
    void Wake(lua_State* L, int valueCount);
    void PushObject(lua_State* L);
    // One frame's look at the waits; resumes when none is left.
    void Update(lua_State* L);
    void SetSleepHandler(ScriptSleepHandler* handler);

    // Completions (main thread).
    void OnControllerFinished();
    void OnPlaybackFinished(PlaybackController* controller) override;

    // The two dialog systems a thread can wait on.
    enum class DialogSystem : uint8_t { kTrees, kLegacy };
    // Waits until the dialog run with the id ends: keeps the id and hooks
    // OnDialogEnded into the run's end callbacks (a wait on another run is
    // dropped). False, with nothing changed, for -1 or an id that names no
    // run of that system.
    bool WaitOnDialog(int32_t runID, DialogSystem system = DialogSystem::kTrees);
    // The run ended (or was stopped with its end callbacks): when it is the
    // run waited on, the wait is over, and the thread resumes unless it is
    // paused or waits on something else.
    void OnDialogEnded(int32_t runID);

    lua_State* GetCoroutine() const { return mpCoroutine; }
    uint32_t GetFlags() const { return mFlags; }
    void SetFlags(uint32_t flags) { mFlags |= flags; }
    void ClearFlags(uint32_t flags) { mFlags &= ~flags; }
    bool HasEnded() const { return (mFlags & eFlag_Ended) != 0; }
    int32_t GetPauseCount() const { return mPauseCount; }
    float GetSecondsLeft() const { return mSecondsLeft; }
    void SetSecondsLeft(float seconds) { mSecondsLeft = seconds; }
    void SetFrameMarker(int32_t frame) { mFrameMarker = frame; }
    void SetCallbackMarker(uint32_t flushCount) { mCallbackMarker = flushCount; }
    ScriptSleepHandler* GetSleepHandler() const { return mpSleepHandler; }
    PlaybackController* GetController() const { return mpController; }

    // The thread list, in creation order.
    static ScriptThread* GetFirst();
    ScriptThread* GetNext() const { return mpNext; }
    static uint32_t GetCount();
    // Handlers cancelled before they were done, still polled by each pass.
    static uint32_t GetAbandonedHandlerCount();

private:
    friend class ScriptThreadAccess;
    ScriptThread() = default;

    lua_State* mpCoroutine = nullptr;
    uint32_t mFlags = 0;
    int32_t mPauseCount = 0;
    PlaybackController* mpController = nullptr;   // one reference counted while waiting
    float mSecondsLeft = 0.0f;
    ScriptSleepHandler* mpSleepHandler = nullptr;
    int32_t mFrameMarker = 0;
    uint32_t mCallbackMarker = 0;
    int32_t mDialogWaitID = -1;
    DialogSystem mDialogWaitSystem = DialogSystem::kTrees;
};
