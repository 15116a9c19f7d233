#pragma once

// The engine's resource object cache: the one place through which the rest
// of the engine registers in-memory objects as resources, asks for handles
// by address, deletes, copies and unloads resources, and relieves memory
// pressure. It keeps no table of its own: the records live in the
// handle-object registry, and the cache works on them through the
// registry's operations and walks.
//
// One instance, made during engine initialisation right after the registry
// and reachable through Get(). Main thread only; the preload clock's
// published copy is the only thing other threads read.

#include "GameEngine/meta/Symbol.h"
#include "GameEngine/handles/CacheUnloadRing.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/PreloadTimer.h"

#include <cstdint>

class HandleObjectInfo;
class MetaClassDescription;
class ResourceAddress;
class ResourceAddressString;
class String;

class ObjectCacheManager {
public:
    static constexpr float kInitialFraction = 0.15f;
    static constexpr float kSharedMemoryFraction = 0.16f;
    static constexpr float kBurstFraction = 0.5f;

    // Memory-pressure update.
    static constexpr double kPurgeIntervalSeconds = 5.0;
    static constexpr double kSoftTargetShare = 0.1;
    static constexpr double kHardTargetShare = 0.2;
    static constexpr double kGraphicsSoftTargetShare = 0.1;
    static constexpr double kGraphicsHardTargetShare = 0.3;
    static constexpr double kWarningRaiseShare = 0.1;
    static constexpr int32_t kMaxReclaimRounds = 30;
    static constexpr double kBurstSeconds = 0.05;
    static constexpr uint32_t kBurstMeasureInterval = 10;
    static constexpr uint32_t kRenderReleaseFrames = 8;
    static constexpr int32_t kCriticalWarnings = 1;    // more than this many this frame...
    static constexpr int32_t kCriticalPressure = 10;   // ...and more pressure than this
    // The heap keeps no per-category figures; every category reports the whole heap.
    static constexpr int32_t kAllCategories = -1;

    // Sets itself as the global cache (the records, the embedded resources
    // and the loads call on it through Get) and creates the shared null
    // record.
    ObjectCacheManager();
    ~ObjectCacheManager();
    ObjectCacheManager(const ObjectCacheManager&) = delete;
    ObjectCacheManager& operator=(const ObjectCacheManager&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Null before construction and after Shutdown.
    static ObjectCacheManager* Get();

    // Drops the null record, cleans every dirty flag, unloads everything it
    // can, frees the graphics ring and stops being the global cache.
    void Shutdown();

    // ---- Forwarded to the registry ----------------------------------------
    bool HasCachedObject(const ResourceAddress& address);
    HandleBase GetHandle(const ResourceAddress& address, MetaClassDescription* description);
    HandleBase AddCachedObject(const ResourceAddress& address, void* object, MetaClassDescription* description);
    void Rename(const ResourceAddress& address, Symbol newName);
    HandleBase FindHandle(const ResourceAddress& address);
    HandleBase FindHandleForObject(const void* object);

    // The type comes from the name's file extension; without one, a handle
    // to the shared null record.
    HandleBase GetHandleFromAddress(const String& addressText);

    // ---- Objects made at run time -------------------------------------------
    // The record of the name holds the object (unless a loaded one exists
    // already), dirty and locked once, so the cache never unloads it.
    HandleBase RegisterRuntimeObject(Symbol name, void* object, MetaClassDescription* description);
    // Undoes the registration: clean, unlocked, unloaded, the object
    // detached without being destroyed.
    void ReleaseRuntimeObject(HandleObjectInfo* info);
    void UnregisterRuntimeObject(Symbol name);

    // ---- Unloading and freeing ----------------------------------------------
    bool UnloadHandle(const HandleBase& handle);
    bool UnloadRecord(HandleObjectInfo* info);
    // Clears the caller's handle, then frees the record if nobody else refers to it.
    bool ReleaseAndFree(HandleBase& handle);
    bool FreeRecordIfUnused(HandleObjectInfo* info);

    // Deletes the stored resource (when it has a location) and unloads the
    // record; false when the location refused, leaving everything as it was.
    bool DeleteResource(HandleObjectInfo* info);
    bool DeleteResource(HandleBase& handle);
    bool DeleteResource(const ResourceAddress& address);

    // Copies a resource to the destination (a "qbcache" address makes an
    // in-memory copy). True when the destination holds the copy.
    bool CopyResource(HandleObjectInfo* info, const ResourceAddressString& destination);
    bool CopyResource(const HandleBase& handle, const ResourceAddressString& destination);

    // Empties the unload rings and unloads every record it may; answers the
    // records dropped by the final clean-up walk.
    uint32_t UnloadAll();
    // One unload walk over the records of a type (every record for null);
    // answers the objects unloaded.
    uint32_t UnloadAllOfType(MetaClassDescription* description);
    // One unload walk over the records at a location address.
    uint32_t UnloadAtLocation(const ResourceAddress& locationAddress);
    void ResolveAllLocations();
    // Records that failed to load and have a type may be tried again.
    void ResetFailedLoads();
    void ClearAllDirty();
    static bool IsUnreferencedEmpty(const HandleObjectInfo* info);
    static bool IsUnreferencedEmpty(const HandleBase& handle);
    void SetToolMode() {}

    // ---- Memory statistics ----------------------------------------------------
    static uint64_t GetHeapBudget();
    // Graphics use counts as heap use when the device has no memory of its own.
    static uint64_t GetHeapBytesInUse();
    static uint64_t GetHeapFree();
    // GetHeapFree from the frame's shared reading (the pressure checks that
    // open a frame's purge and unload step; loops that stop on freed memory
    // read afresh).
    static uint64_t GetFrameHeapFree();
    // Both 0 without dedicated graphics memory.
    static uint64_t GetGraphicsTotal();
    static uint64_t GetGraphicsBytesInUse();
    static uint64_t GetGraphicsFree();
    static bool HasDedicatedGraphicsMemory();

    // ---- Memory pressure and eviction (MemoryPressure.cpp) --------------------
    // Once per frame with 0 and before loads: purges toward the heap and
    // graphics targets when free memory is short.
    void UpdateMemoryPressure(int32_t extra);
    // Once per frame after the pressure update: advances the preload clock,
    // sets up the rings and steps them.
    void StepUnloadRings();
    // Time-boxed bursts of ring steps; false off the main thread.
    bool FreeMemoryIncremental(float fraction, uint64_t targetFree);
    bool FreeGraphicsMemoryIncremental(float fraction, uint64_t targetFree);
    // Full reclamations: unload candidates, the most recently used first,
    // until the bytes are freed; true when the goal was met.
    bool FreeMemory(uint64_t bytes, int32_t category, MetaClassDescription* unusedType, bool allowRecent);
    bool LimitMemory(uint64_t maxBytesInUse, int32_t category, MetaClassDescription* unusedType, bool allowRecent);
    bool FreeGraphicsMemory(uint64_t bytes, bool allowRecent);
    bool LimitGraphicsMemory(uint64_t maxBytesInUse, bool allowRecent);
    // A burst, then a full reclamation when the burst falls short; false off the main thread.
    bool FreeMemoryNow(uint64_t bytes);
    // Unloads what the scene change left unused for at least minAge frames.
    void SweepAfterSceneChange(int32_t minAge, bool respectPreloadBatches);

    // ---- State ------------------------------------------------------------------
    PreloadTimer& GetPreloadTimer() { return mPreloadTimer; }
    CacheUnloadRing& GetMainRing() { return mMainRing; }
    // Null until a frame found dedicated graphics memory.
    CacheUnloadRing* GetGraphicsRing() { return mpGraphicsRing; }
    int32_t GetLastWarningFrame() const { return mLastWarningFrame; }
    // Purge times of the pressure update (CacheGetSeconds clock).
    double GetLastHeapPurgeTime() const { return mLastHeapPurgeTime; }
    double GetLastGraphicsPurgeTime() const { return mLastGraphicsPurgeTime; }

private:
    struct PressureTargets;

    uint32_t UnloadWalk(bool (*matches)(const HandleObjectInfo& info, const void* argument), const void* argument);
    void RemoveEmptyUnreferenced(uint32_t* removed);
    void GiveObjectToRecord(HandleObjectInfo* existing, const ResourceAddress& address, void* object,
                            MetaClassDescription* description, bool markDirty);
    void SetUpRings();
    void PurgeHeap(const PressureTargets& targets, int32_t warnings, int32_t pressure, bool critical, bool due);
    void PurgeGraphics(const PressureTargets& targets, bool critical, bool due);
    bool RunBurst(CacheUnloadRing& ring, float fraction, uint64_t targetFree, uint64_t (*measureFree)());
    bool Reclaim(uint64_t bytes, bool allowRecent, bool graphics);

    int32_t mLastWarningFrame = -1;
    PreloadTimer mPreloadTimer;
    CacheUnloadRing mMainRing;
    CacheUnloadRing* mpGraphicsRing = nullptr;

    // Pressure update state.
    int32_t mPressureDepth = 0;
    bool mbPurgeTimesSet = false;
    double mLastHeapPurgeTime = 0.0;
    double mLastGraphicsPurgeTime = 0.0;
};
