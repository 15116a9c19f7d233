#pragma once

// Loads resources ahead of need without blocking the main thread. A request
// names a handle record, a priority and the game-clock time by which the
// resource is wanted; a job-scheduler job opens the resource, makes the
// object and reads it. Once per frame the main thread finishes completed
// loads and installs their objects. Resources that a loading object refers to
// become dependencies of it: a load is finished only after all of its
// dependencies were, and they are wanted a little earlier than it is.
//
// One manager, made at engine start-up after the job scheduler and the handle
// registry, destroyed before them. Requests come from any thread; Update,
// WaitFor, WaitForAll and Preload belong to the main thread.

#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <vector>

class HandleObjectInfo;
class MetaClassDescription;
class MetaStream;
class ResourceAddress;
struct AsyncLoadInfo;
struct AsyncLoadManagerState;

// A batch of preloads: the handles it asked for, the clock reading its times
// count from and the requester recorded in every record it asks for.
struct AsyncPreloadBatch {
    std::vector<HandleBase> mHandles;
    float mTimeBase = 0.0f;
    WeakPtr<WeakPointerID> mpRequester;
};


// A snapshot of a record's pending request (diagnostics and tests).
struct AsyncLoadRequestState {
    int32_t mPriority = 0;
    float mWantedTime = 0.0f;
    int32_t mPendingCount = 0;
    uint32_t mDependentCount = 0;
    // The ordering keys of the load's job.
    bool mbHasJob = false;
    int32_t mJobPriority = 0;
    float mJobDeadline = 0.0f;
};

class AsyncLoadManager {
public:
    // Results of a load job.
    enum LoadResult : int32_t {
        eLoadFailed = 0,
        eLoadRead = 1,
        eLoadOutOfMemory = 3,
    };

    static constexpr float kNoDueTime = -1.0f;
    // How much earlier a dependency is wanted than the load that needs it.
    static constexpr float kDependencyLead = 0.001f;
    static constexpr int32_t kPreloadPriority = -1;
    // The least priority of a load someone waits for.
    static constexpr int32_t kWaitPriority = 1;
    static constexpr int32_t kJobQueue = 1;
    // Back-off of the blocking waits: pause, then yield, then sleep 0 ms, then 1 ms.
    static constexpr uint32_t kPauseRounds = 1000;
    static constexpr uint32_t kYieldRounds = 10;
    static constexpr uint32_t kSleepZeroRounds = 10;
    static constexpr uint32_t kShutdownSleepMs = 50;

    // Makes the manager and installs it as the handles' asynchronous loader.
    // False without memory.
    static bool Initialize();
    // Waits for the loads in flight, discards them without installing their
    // objects, uninstalls the loader and destroys the manager.
    static void Shutdown();
    static AsyncLoadManager* Get();

    // The core request; true when it was taken (new or merged), false when
    // the record is not eligible (absent, the null record, loaded, failed or
    // an in-memory cache object). Any thread.
    bool Enqueue(AsyncLoadInfo* parent, HandleObjectInfo* info, int32_t priority, float wantedTime, float dueTime,
                 int32_t frameCount, const WeakPtr<WeakPointerID>& requester);
    // Times are delays from the game clock; dueDelay kNoDueTime for none.
    // Types loaded only synchronously are refused.
    bool RequestLoad(HandleObjectInfo* info, int32_t priority, float delay, float dueDelay, int32_t frameCount);
    // A reference met while `reader` reads: the reader's load waits for it.
    bool RequestDependency(MetaStream* reader, HandleObjectInfo* info);
    // Adds the resource's record to the batch and requests it, with times
    // counted from the batch's time base. Types loaded only synchronously are
    // passed over with skipSyncOnly; otherwise the two sound types go to the
    // sound system's preload queues (times from the object cache's preload
    // clock) and any other such type is ignored.
    void Preload(AsyncPreloadBatch& batch, const ResourceAddress& address, MetaClassDescription* type,
                 int32_t priority, float delay, float dueDelay, int32_t frameCount, bool skipSyncOnly);

    // Main thread: returns once the record has no load in flight; the load
    // is moved to the front first. Asked from a finishing step for a load
    // that waits for that step's own load, it finishes the load as soon as
    // it was read, without the dependency, rather than wait for ever.
    void WaitFor(HandleObjectInfo* info);
    // Main thread: returns once every listed load that was in flight finished.
    void WaitForAll(const std::vector<HandleObjectInfo*>& infos);
    // Main thread, once per frame: finishes every ready load.
    void Update();

    // Loads created and not yet ready.
    int32_t GetOutstandingCount() const;
    int32_t GetReadyCount() const;
    // False when the record has no load in flight.
    bool GetRequestState(const HandleObjectInfo* info, AsyncLoadRequestState& out) const;

private:
    AsyncLoadManager();
    ~AsyncLoadManager();
    AsyncLoadManager(const AsyncLoadManager&) = delete;
    AsyncLoadManager& operator=(const AsyncLoadManager&) = delete;

    void Finish(AsyncLoadInfo* item, bool early);

    AsyncLoadManagerState* mpState = nullptr;
};

// Start-up and shutdown: what the handles ask of the asynchronous loader.
void InstallContentServices();
void RemoveContentServices();
