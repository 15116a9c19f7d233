#pragma once

// The record behind every resource handle: the resource's name, where it
// lives, the loaded object and its type, a word of state flags, the
// bookkeeping of the object cache and the asynchronous loader, and two
// atomic counters (references and locks).
//
// Records are made only by the handle-object registry (HandleObjectInfoRegistry.h),
// which owns one reference on each; handles hold the others. Loads, unloads,
// attaches and the flag word belong to the main thread; the counters may be
// changed from any thread.

#include "GameEngine/core/Service.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <atomic>
#include <cstdint>

class DataStream;
class HandleBase;
class HandleObjectInfo;
class LoadStreamParams;
class MetaClassDescription;
class MetaStream;
class ResourceConcreteLocation;
class String;

// Links of a record in its registry bucket's tree. The node colour is kept in
// the lowest bit of the parent link. All zero while unlinked.
struct HandleTreeNode {
    uintptr_t mParentAndColor = 0;
    HandleTreeNode* mpLeft = nullptr;
    HandleTreeNode* mpRight = nullptr;
};

// Flag bits of HandleObjectInfo::mFlags.
enum HandleObjectInfoFlag : uint32_t {
    eHandleFlag_Dirty = 0x1,                  // changed in memory or pinned: never unloaded
    eHandleFlag_CreatedByRegistry = 0x2,
    eHandleFlag_FreeWhenUnreferenced = 0x4,   // the object belongs to someone else
    eHandleFlag_NotLoaded = 0x1000,
    eHandleFlag_LoadFailed = 0x2000,          // sticky until ResetLoadState
    eHandleFlag_Loaded = 0x4000,
    eHandleFlag_Unloaded = 0x8000,            // unloaded by the cache, reloadable
    eHandleFlag_Loading = 0x10000,
    eHandleFlag_Locator = 0x200000,           // found by bare name through the master location
    eHandleFlag_CacheAddress = 0x400000,      // an in-memory object under "qbcache"
    eHandleFlag_KeepResident = 0x800000,      // evicted last
    eHandleFlag_Detached = 0x1000000,         // the old object was already told it left
    eHandleFlag_GeneratedName = 0x2000000,    // name made from the object's address
    eHandleFlag_QueuedForUnload = 0x4000000,  // in one of the object cache's unload rings
};

// Description flags that the records test (type descriptions).
inline constexpr uint32_t kMetaFlagNeverLocated = 0x1000000;    // never located by name
inline constexpr uint32_t kMetaFlagNeverPreloaded = 0x2000000;  // never preloaded

// The request of LoadObject (meta operation 25).
struct ResourceLoadRequest {
    enum Mode : int32_t {
        eMode_FindLocation = 0,
        eMode_Locate = 1,
        eMode_Load = 2,
    };

    ResourceLoadRequest();
    ~ResourceLoadRequest();
    ResourceLoadRequest(const ResourceLoadRequest&) = delete;
    ResourceLoadRequest& operator=(const ResourceLoadRequest&) = delete;

    int32_t mMode = eMode_Load;
    Symbol mName;
    Ptr<ResourceConcreteLocation> mpLocation;   // in: known location or null; out: the one used
    Ptr<DataStream> mpStream;                   // the opened stream while loading
    Ptr<LoadStreamParams> mpStreamParams;       // passed through to the meta stream
    void* mpObject = nullptr;                   // out: the new object
    uint64_t mSize = 0;                         // out: stream bytes consumed
    bool mbFound = false;                       // out (locate): the resource exists
};

// The request of SaveObject (68) and DeleteFromLocation (71).
struct ResourceSaveRequest {
    ResourceSaveRequest();
    ~ResourceSaveRequest();
    ResourceSaveRequest(const ResourceSaveRequest&) = delete;
    ResourceSaveRequest& operator=(const ResourceSaveRequest&) = delete;

    HandleObjectInfo* mpInfo = nullptr;         // null for a save that has no record
    Symbol mName;
    Ptr<ResourceConcreteLocation> mpLocation;
};

// The request of CopyResource (70).
struct ResourceCopyRequest {
    ResourceCopyRequest();
    ~ResourceCopyRequest();
    ResourceCopyRequest(const ResourceCopyRequest&) = delete;
    ResourceCopyRequest& operator=(const ResourceCopyRequest&) = delete;

    HandleObjectInfo* mpSourceInfo = nullptr;
    void* mpNewObject = nullptr;                // out: owned by the caller afterwards
    Symbol mSourceName;
    const String* mpDestName = nullptr;         // text of the destination name
    Ptr<ResourceConcreteLocation> mpSourceLocation;
    Ptr<ResourceConcreteLocation> mpDestLocation;
};

// The engine-wide counters that records are stamped with.
// Render-use counter: advanced by the renderer and at scene opens; a record
// stamped with its current value is in use by the frame being drawn.
uint32_t GetRenderUseCounter();
uint32_t AdvanceRenderUseCounter();
// While on, every object reached through a handle is stamped with the
// render-use counter: the renderer turns it on while it builds a frame.
void SetRenderUseStamping(bool stamping);
// Preload batch number: advanced after scene opens.
int32_t GetPreloadBatchNumber();
int32_t AdvancePreloadBatchNumber(int32_t step = 1);

class HandleObjectInfo {
public:
    // Source position of the load and unload events.
    static constexpr const char* kSourceFile = "HandleObjectInfo";
    static constexpr int kLoadEventLine = 836;
    static constexpr int kUnloadEventLine = 1092;
    static constexpr uint32_t kMaxObjectSizeKB = 65535;

    // The name from the address, object and description as given (no attach
    // runs), the location and locator flag from the address's scheme.
    HandleObjectInfo(const ResourceAddress& address, MetaClassDescription* description, void* object);
    ~HandleObjectInfo();
    HandleObjectInfo(const HandleObjectInfo&) = delete;
    HandleObjectInfo& operator=(const HandleObjectInfo&) = delete;

    // Blocks of the "HandleObjectInfo" pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Attach (non-null) or detach (null) the object.
    void SetHandleObjectPointer(void* object);
    // The synchronous load; true when the object is present afterwards. The
    // stream parameters, when given, are a counted object made with new.
    bool Load(LoadStreamParams* streamParams = nullptr);
    // Loads when not loaded or unloaded: on the main thread directly, from
    // any other thread through the main thread's wait queue (blocking). Off
    // the main thread the result says nothing about the load.
    bool EnsureIsLoaded();
    // Stamps the last-use frame, loads on demand, returns the object or null.
    void* GetHandleObjectPointer();
    // Stamps mFrameLastUsed with the current frame number (any thread).
    void StampFrameUsed();
    int32_t GetFrameLastUsed() const { return __atomic_load_n(&mFrameLastUsed, __ATOMIC_RELAXED); }
    // Stamps mRenderStampLastUsed with the render-use counter (any thread).
    void StampRenderUse();
    uint32_t GetRenderStamp() const { return __atomic_load_n(&mRenderStampLastUsed, __ATOMIC_ACQUIRE); }
    // Main thread: loads now. Elsewhere: hands the record to the asynchronous
    // loader when one is installed, else loads through the main thread.
    void RequestLoad(MetaStream* requester);
    bool RequestPreload(float seconds);
    void UpdateLoadRequest(int32_t batchesAhead, float dueTime, float keepUntil, const WeakPtr<WeakPointerID>& requester);
    bool CompleteAsyncLoad(void* object, uint64_t sizeBytes);
    bool Locate();
    // The object is here, or has not failed to load and a location holds it.
    bool IsPresentOrLocatable();
    bool Save();
    bool Revert();
    // Objects a frame was built with are destroyed only after the frames
    // in flight have retired.
    bool Unload();

    // New count. A release that leaves a free-when-unreferenced record with
    // only the registry's reference frees it (result 0); 0 destroys it.
    int32_t ModifyRefCount(int32_t delta);
    int32_t ModifyLockCount(int32_t delta) { return mLockCount.fetch_add(delta, std::memory_order_acq_rel) + delta; }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }
    int32_t GetLockCount() const { return mLockCount.load(std::memory_order_acquire); }

    ResourceAddress GetResourceAddress() const;
    ResourceAddress GetLocationAddress() const;
    // The record's file name for messages: as its location spells it, else
    // the text its name was made from, else the name's number.
    String GetNameText() const;
    void ResolveLocation();
    void ForgetLocatedLocation();

    void SetDirty(bool dirty);
    void SetKeepResident(bool keep);
    void SetCreatedByRegistry(bool created);
    void SetLoadFailed() { SetFlags(eHandleFlag_LoadFailed); }
    void ResetLoadState();
    bool HasGeneratedName() const { return HasFlags(eHandleFlag_GeneratedName); }
    bool IsLoaded() const { return HasFlags(eHandleFlag_Loaded); }
    bool HasPendingAsyncLoad() const { return __atomic_load_n(&mpAsyncLoadInfo, __ATOMIC_ACQUIRE) != nullptr; }

    // The flag word is written on the main thread and read on any; these
    // access it atomically.
    uint32_t GetFlags() const { return __atomic_load_n(&mFlags, __ATOMIC_ACQUIRE); }
    bool HasFlags(uint32_t flags) const { return (GetFlags() & flags) != 0; }
    void SetFlags(uint32_t flags) { __atomic_fetch_or(&mFlags, flags, __ATOMIC_ACQ_REL); }
    void ClearFlags(uint32_t flags) { __atomic_fetch_and(&mFlags, ~flags, __ATOMIC_ACQ_REL); }
    void SetName(Symbol name) { mObjectName = name; }
    void SetObjectSize(uint64_t bytes);
    // Waits for the render thread when a frame was built with the object.
    void WaitForFramesUsingObject() const;

    Symbol GetName() const { return mObjectName; }
    void* GetObject() const { return __atomic_load_n(&mpObject, __ATOMIC_ACQUIRE); }
    MetaClassDescription* GetDescription() const { return mpObjectDescription; }
    // The location is found and forgotten during look-ups on any thread;
    // these two take the record's location lock.
    Ptr<ResourceConcreteLocation> GetLocation() const;
    void SetLocation(ResourceConcreteLocation* location);
    // A linked node always has a parent (the root's is the bucket header).
    bool IsLinked() const { return (mTreeNode.mParentAndColor & ~uintptr_t(1)) != 0; }

    HandleTreeNode mTreeNode;   // first: a node pointer is the record's address
    Symbol mObjectName;
    Ptr<ResourceConcreteLocation> mpGuardedLocation;   // only through GetLocation and SetLocation
    void* mpObject = nullptr;
    MetaClassDescription* mpObjectDescription = nullptr;
    uint32_t mFlags = 0;
    int32_t mFrameLastUsed = -1;
    uint32_t mRenderStampLastUsed = 0;
    int32_t mPreloadBatchKeep = 0;
    float mPreloadDueTime = 0.0f;
    float mPreloadKeepUntil = 0.0f;
    WeakPtr<WeakPointerID> mpPreloadRequester;
    std::atomic<int32_t> mRefCount{0};
    std::atomic<int32_t> mLockCount{0};
    uint32_t mObjectSizeKB = 0;
    int32_t mScriptRefCount = 0;
    void* mpAsyncLoadInfo = nullptr;   // the asynchronous loader's record while a load is pending
};

ENGINE_CLASS_TYPE_NAME(HandleObjectInfo);

// Members mObjectName and mFlags; script references (18, 19), ToString (23)
// and GetObjectName (24).
template <>
struct MetaClassBuilder<HandleObjectInfo> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};

// A record from the "HandleObjectInfo" pool; null when the pool is exhausted.
HandleObjectInfo* NewHandleObjectInfo(const ResourceAddress& address, MetaClassDescription* description, void* object);

// The name of an unnamed in-memory object: its address in decimal, "." and
// the type name.
Symbol CreateObjectNameSymbol(const void* object, const MetaClassDescription* description);

// The asynchronous loader, installed by the content layer that owns it.
// While it is not installed or no loader runs, loads off the main thread go
// through the main thread's wait queue and preloads are ignored.
class HandleAsyncLoadService {
public:
    static constexpr const char* kServiceName = "HandleAsyncLoadService";

    // Raises the record's pending request to the front and waits until it is gone.
    virtual void FinishNow(HandleObjectInfo* info) = 0;
    // Queues the record for loading with infinite due and keep-until times;
    // false when no loader runs.
    virtual bool QueueLoad(MetaStream* requester, HandleObjectInfo* info) = 0;
    // Queues a preload due in `seconds` of game time.
    virtual void Preload(HandleObjectInfo* info, float seconds) = 0;

protected:
    ~HandleAsyncLoadService() = default;
};

// Off the main thread: posts the action that runs the record's Load (or
// Revert) on the main thread and blocks until it has run. On the main thread
// the operation runs directly.
void EnsureHandleObjectInfoLoadedOnMain(HandleObjectInfo* info);
void EnsureHandleObjectInfoRevertedOnMain(HandleObjectInfo* info);
