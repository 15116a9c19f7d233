/*
 * Keeps one cached object per record: where its resource is found, whether it is loaded, who still
 * uses it and when it may go. Handles ask for the pointer, which stamps the use and loads on
 * demand; a load from another thread is posted to the main thread and waited for. Load,
 * CompleteAsyncLoad and Unload replace or drop the object, and share the state flags that decide
 * whether a later request loads, fails at once or returns the pointer. Locations are read and
 * swapped under a small set of shared locks, and the reference count ends the record's life.
 */
#include "GameEngine/handles/HandleObjectInfo.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/HandleNameIndex.h"
#include "GameEngine/handles/HandlesInternal.h"
#include "GameEngine/handles/LoadStreamParams.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ObjectCacheServices.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include "Platform/win32/Win32.h"

#include <cstddef>
#include <utility>

static_assert(sizeof(HandleObjectInfo) <= kHandleObjectInfoBlockSize,
              "the \"HandleObjectInfo\" pool's blocks must hold a record");
static_assert(offsetof(HandleObjectInfo, mTreeNode) == 0);

namespace {

// The flags that describe the outcome of the last load or unload. Load and CompleteAsyncLoad clear
// them together before setting a new outcome, so that no stale one survives beside it.
constexpr uint32_t kLoadStateFlags = eHandleFlag_NotLoaded | eHandleFlag_LoadFailed | eHandleFlag_Loaded |
                                     eHandleFlag_Unloaded | eHandleFlag_Detached;
constexpr int kEventSeverity = 10;

// Starts at 1 so that a new record (stamp 0) is never taken for one in use
// by the frame being drawn before the renderer first advances it.
std::atomic<uint32_t> gRenderUseCounter{1};
// Set while the renderer builds a frame: every object reached through a
// handle then is one the frame may use.
std::atomic<bool> gbRenderUseStamping{false};
std::atomic<int32_t> gPreloadBatchNumber{0};

// Records share a few locks for their location: look-ups on any thread find
// and forget it while handles read it. Never destroyed, so records that
// outlive static destruction still find them.
constexpr uint32_t kLocationLockCount = 16;

Win32::CriticalSection& LocationLockOf(const HandleObjectInfo* info) {
    static Win32::CriticalSection* const locks = new Win32::CriticalSection[kLocationLockCount];
    // The division drops the low address bits that alignment keeps at zero, which would otherwise
    // leave some locks unused. With an alignment of 8, address 4176 gives 522, and 522 % 16 picks
    // lock 10. Unrelated records can share a lock, so hold it only for the pointer copy or swap.
    return locks[(reinterpret_cast<uintptr_t>(info) / alignof(HandleObjectInfo)) % kLocationLockCount];
}

BlockPool* GetRecordPool() {
    // The first look-up's result is kept, a null one included, so the pool has to exist before the
    // first record is requested.
    static BlockPool* const pool = BlockPool::FindByName("HandleObjectInfo");
    return pool;
}

const Symbol& LoadingEventKey() {
    static const Symbol key("Loading Handle");
    return key;
}

const Symbol& UnloadingEventKey() {
    static const Symbol key("Unloading Handle");
    return key;
}

bool IsEventStorage(const MetaClassDescription* description) {
    static const Symbol kEventStorage("EventStorage");
    return description && description->mHash == kEventStorage;
}

// Loads (or reverts) a record for a thread that is not the main thread.
class EnsureIsLoadedAction : public MTQueuedAction {
public:
    EnsureIsLoadedAction(HandleObjectInfo* info, bool revert) : mpInfo(info), mbRevert(revert) {
        // The action holds its own reference, so the record outlives the wait in the queue even if
        // every handle lets go of it.
        mpInfo->ModifyRefCount(1);
    }
    ~EnsureIsLoadedAction() override { Release(); }

    // The record is let go once the action ran: the queue's history keeps
    // executed actions for a while.
    void Execute() override {
        if (mbRevert)
            mpInfo->Revert();
        else
            mpInfo->Load(nullptr);
        Release();
    }

private:
    void Release() {
        // Execute and the destructor both come here; the exchange leaves null behind, so the
        // reference is given back once whichever runs first, and also when the action is dropped
        // without running.
        if (HandleObjectInfo* const info = std::exchange(mpInfo, nullptr))
            info->ModifyRefCount(-1);
    }

    HandleObjectInfo* mpInfo;
    const bool mbRevert;
};

void RunOnMain(HandleObjectInfo* info, bool revert) {
    // On the main thread the work is done directly, since posting to itself and waiting would
    // block the very thread that has to run the action. Elsewhere the caller is held until the
    // main thread has finished.
    if (Thread::IsMainThread()) {
        if (revert)
            info->Revert();
        else
            info->Load(nullptr);
        return;
    }
    const Ptr<MTQueuedAction> action(new EnsureIsLoadedAction(info, revert));
    if (action)
        MTQueuedAction::PostAndWaitOnMain(action);
}

} // namespace

// ---- Shared counters ------------------------------------------------------------

uint32_t GetRenderUseCounter() { return gRenderUseCounter.load(std::memory_order_acquire); }
// The atomic addition returns the value before it, so one is added again to answer the new
// counter.
uint32_t AdvanceRenderUseCounter() { return gRenderUseCounter.fetch_add(1, std::memory_order_acq_rel) + 1; }
void SetRenderUseStamping(bool stamping) { gbRenderUseStamping.store(stamping, std::memory_order_release); }
int32_t GetPreloadBatchNumber() { return gPreloadBatchNumber.load(std::memory_order_acquire); }
// The number wraps, as the atomic addition does.
int32_t AdvancePreloadBatchNumber(int32_t step) {
    const int32_t before = gPreloadBatchNumber.fetch_add(step, std::memory_order_acq_rel);
    // Added again because the atomic returned the old number, and in unsigned arithmetic because
    // signed overflow is undefined in plain code: 2147483647 plus 1 gives -2147483648 here.
    return int32_t(uint32_t(before) + uint32_t(step));
}

// ---- Request records ------------------------------------------------------------

ResourceLoadRequest::ResourceLoadRequest() = default;
ResourceLoadRequest::~ResourceLoadRequest() = default;
ResourceSaveRequest::ResourceSaveRequest() = default;
ResourceSaveRequest::~ResourceSaveRequest() = default;
ResourceCopyRequest::ResourceCopyRequest() = default;
ResourceCopyRequest::~ResourceCopyRequest() = default;

// ---- Internal helpers ---------------------------------------------------------

namespace HandlesInternal {

bool IsNeverLocated(const MetaClassDescription* description) {
    static const Symbol kLanguageRes("LanguageRes");
    static const Symbol kLanguageResource("LanguageResource");
    // Without a description nothing marks the type as exempt, so its records are searched for like
    // others.
    if (!description)
        return false;
    return description->HasFlags(kMetaFlagNeverLocated) || description->mHash == kLanguageRes ||
           description->mHash == kLanguageResource;
}

int32_t RunAttach(HandleObjectInfo* info, void* object) {
    // The record travels as the operation's argument, so a type's own attach handler, or the
    // default one, learns which record the object now belongs to.
    return PerformMetaOperation(object, info->mpObjectDescription, nullptr, eMetaOpAttachToHandle,
                                RegisterEmbeddedResources, info);
}

int32_t RunDetach(HandleObjectInfo* info, void* object) {
    return PerformMetaOperation(object, info->mpObjectDescription, nullptr, eMetaOpDetachFromHandle,
                                UnregisterEmbeddedResources, info);
}

void RunDestroy(HandleObjectInfo* info, void* object) {
    PerformMetaOperation(object, info->mpObjectDescription, nullptr, eMetaOpDestroy, MetaOperation_DestroyDefault,
                         nullptr);
}

} // namespace HandlesInternal

using namespace HandlesInternal;

// ---- Construction ---------------------------------------------------------------

void* HandleObjectInfo::operator new(size_t size) noexcept {
    BlockPool* const pool = GetRecordPool();
    // Because this operator is noexcept, a null result makes the new expression yield null without
    // running the constructor, instead of throwing.
    return pool ? pool->Alloc(uint32_t(size), "HandleObjectInfo") : nullptr;
}

// An unlocked registry look-up may still be reading a record that another
// thread destroys, so the block goes back to the pool once it cannot be.
void HandleObjectInfo::operator delete(void* block) noexcept {
    // The release function may run later and on another thread, so it captures nothing and looks
    // the pool up itself. The block came from that pool, which is why the pool is not checked for
    // null.
    if (block)
        HandleUnlockedReader::Release(block, [](void* record) { GetRecordPool()->Free(record); });
}

HandleObjectInfo* NewHandleObjectInfo(const ResourceAddress& address, MetaClassDescription* description,
                                      void* object) {
    // Null when the pool is absent or has no block to give, so callers have to check the result.
    return new HandleObjectInfo(address, description, object);
}

// Works out from the kind of address where the resource lives. The location is written without its
// lock because no other thread can know the record yet. An object passed in is stored as it is,
// without running the attach operation.
HandleObjectInfo::HandleObjectInfo(const ResourceAddress& address, MetaClassDescription* description, void* object)
    : mObjectName(address.GetResourceName()), mpObject(object), mpObjectDescription(description) {
    switch (address.GetType()) {
    case eResourceAddress_QbCache:
        mFlags = eHandleFlag_Locator | eHandleFlag_CacheAddress;
        return;
    case eResourceAddress_Locator:
        mFlags = eHandleFlag_Locator;
        // A search that finds nothing leaves the location empty; ResolveLocation can repeat it
        // later because the locator flag is set.
        if (!IsNeverLocated(description))
            FindResourceLocation(mpGuardedLocation, mObjectName);
        return;
    case eResourceAddress_None:
        return;
    default:
        break;
    }
    // Archives, locator and logical parents: the container that holds the
    // resource, as the address layer resolves it.
    const ResourceAddress& root = address.GetRootParent();
    if (root.GetType() == eResourceAddress_None)
        return;
    // From here on the record is bound to one container. If that container is unknown, the
    // location stays null and the flags are left alone.
    mpGuardedLocation = ResourceConcreteLocation::FindByAddress(root);
    if (!mpGuardedLocation)
        return;
    // A resource that the master location finds in this very location is
    // also reachable by its bare name.
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    // The bare name already belongs to a cache record, so this one does not claim it and keeps its
    // flags unchanged.
    if (registry && registry->Contains(ResourceAddress(eResourceAddress_QbCache, mObjectName)))
        return;
    Ptr<ResourceConcreteLocation> found;
    FindResourceLocation(found, mObjectName);
    // Addresses are compared, not pointers, so two location objects for the same place count as
    // equal. If the master search finds the name elsewhere, for instance in an overriding
    // container, the bare name would lead to a different resource and the flag is cleared.
    if (found && found->GetAddress() == mpGuardedLocation->GetAddress())
        mFlags |= eHandleFlag_Locator;
    else
        mFlags &= ~uint32_t(eHandleFlag_Locator);
}

HandleObjectInfo::~HandleObjectInfo() {
    // Runs while the block is still intact; operator delete gives it back afterwards.
    mpPreloadRequester = nullptr;
    SetLocation(nullptr);
    // A record that was never put in the registry, or that outlives it, has nothing to unlink
    // from.
    if (IsLinked()) {
        if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
            registry->Unlink(this);
    }
}

Symbol CreateObjectNameSymbol(const void* object, const MetaClassDescription* description) {
    // The address tells live objects apart, and the type name separates an object from a first
    // member of another type at the same address. The name is only unique while the object lives,
    // since a later object may reuse the address. Without a description the text ends with the
    // dot.
    String text = String::FromUInt64(uint64_t(reinterpret_cast<uintptr_t>(object)));
    text += ".";
    if (description) {
        String typeName;
        description->GetTypeName(typeName);
        text += typeName;
    }
    return Symbol(text);
}

// ---- Attach and detach ------------------------------------------------------

void HandleObjectInfo::SetHandleObjectPointer(void* object) {
    void* const current = mpObject;
    // Setting the same pointer again changes nothing, neither the flags nor the attachment.
    if (object == current)
        return;
    // A previous object is neither detached nor destroyed on this path; Load and CompleteAsyncLoad
    // dispose of it and null the pointer before they come here.
    if (object) {
        ClearFlags(eHandleFlag_NotLoaded | eHandleFlag_LoadFailed | eHandleFlag_Unloaded | eHandleFlag_Detached);
        SetFlags(eHandleFlag_Loaded);
        RunAttach(this, object);
        // Published after the attach operation, with release order, so a thread that reads the
        // pointer with acquire order also sees the attached object.
        __atomic_store_n(&mpObject, object, __ATOMIC_RELEASE);
        return;
    }
    // The detached flag says that the caller has already run the detach operation, as Unload does
    // before destroying the object; running it again would touch a destroyed object.
    if (current && !HasFlags(eHandleFlag_Detached))
        RunDetach(this, current);
    __atomic_store_n(&mpObject, nullptr, __ATOMIC_RELEASE);
}

Ptr<ResourceConcreteLocation> HandleObjectInfo::GetLocation() const {
    // The copy takes its reference under the lock. Otherwise another thread could swap the
    // location out and drop its last reference between reading the pointer and counting it.
    Win32::ScopedLock lock(LocationLockOf(this));
    return mpGuardedLocation;
}

void HandleObjectInfo::SetLocation(ResourceConcreteLocation* location) {
    Ptr<ResourceConcreteLocation> replaced(location);
    {
        Win32::ScopedLock lock(LocationLockOf(this));
        std::swap(replaced, mpGuardedLocation);
    }
    // The old one is let go outside the lock: it may be the last reference.
}

// ---- Loading ------------------------------------------------------------------

void HandleObjectInfo::StampFrameUsed() {
    __atomic_store_n(&mFrameLastUsed, FrameTimer::GetFrameCounter(), __ATOMIC_RELAXED);
}

// Loads on the calling thread and answers whether the record ended up loaded. A record that failed
// before is refused at once rather than tried again; Revert is what clears that mark. The stream
// parameters are only handed on to the load operation.
bool HandleObjectInfo::Load(LoadStreamParams* streamParams) {
    if (HasFlags(eHandleFlag_Loading))
        return false;   // a nested load of the same record
    // A pending background load is finished first, since it may deliver the object; the flag tests
    // below then see its outcome instead of loading a second time.
    if (HandleAsyncLoadService* const loader = Service<HandleAsyncLoadService>::Get(); loader && HasPendingAsyncLoad())
        loader->FinishNow(this);
    // Room is made only when a load is really ahead, before the new object takes its memory.
    if (!HasFlags(eHandleFlag_LoadFailed | eHandleFlag_Loaded))
        if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
            cache->UpdateMemoryPressure(0);
    if (HasFlags(eHandleFlag_LoadFailed))
        return false;
    StampFrameUsed();
    // The request is being met now: the requester and the keep-until time are cleared, while a
    // batch of -1 cannot raise the keep number above the current one and a due time of 0 leaves
    // the stored one alone.
    UpdateLoadRequest(-1, 0.0f, 0.0f, WeakPtr<WeakPointerID>());
    if (HasFlags(eHandleFlag_Loaded))
        return true;

    EventLogger::BeginEvent(kSourceFile, kLoadEventLine);
    EventLogger::AddStringValue(LoadingEventKey(), mObjectName, kEventSeverity, 0);

    // Set before any operation runs, because loading can reach this same record again through its
    // own handles; the nested call then returns false at the top instead of recursing.
    SetFlags(eHandleFlag_Loading);
    ClearFlags(kLoadStateFlags);
    if (void* const old = mpObject) {
        // Frames already built may still refer to the old object, so they are flushed before it is
        // detached and destroyed. This case arises after Revert, which resets the flags but keeps
        // the pointer.
        WaitForFramesUsingObject();
        RunDetach(this, old);
        RunDestroy(this, old);
        SetFlags(eHandleFlag_Detached);
        __atomic_store_n(&mpObject, nullptr, __ATOMIC_RELEASE);
    }

    bool loaded = false;
    Ptr<ResourceConcreteLocation> location = GetLocation();
    // With neither a location nor the locator flag there is nowhere to read from, so the operation
    // is skipped and the record is marked as failed below.
    if (location || HasFlags(eHandleFlag_Locator)) {
        ResourceLoadRequest request;
        request.mMode = ResourceLoadRequest::eMode_Load;
        request.mName = mObjectName;
        request.mpLocation = std::move(location);
        request.mpStreamParams = streamParams;
        const int32_t result = PerformMetaOperation(nullptr, mpObjectDescription, nullptr, eMetaOpLoadObject,
                                                    LoadObjectDefault, &request);
        // Success without an object would leave "loaded" set over nothing.
        if (result == eMetaOp_Succeed && request.mpObject) {
            SetFlags(eHandleFlag_Loaded);
            // The operation may have settled on a different location than the one it was given, so
            // the request's location is stored back.
            SetLocation(request.mpLocation);
            SetObjectSize(request.mSize);
            // The old pointer is already null here, so this attaches the new object and publishes
            // it.
            SetHandleObjectPointer(request.mpObject);
            loaded = true;
        } else if (request.mpObject && mpObjectDescription) {
            // An object produced by an operation that did not succeed has not been taken over by
            // the record, so it is deleted here.
            mpObjectDescription->Delete(request.mpObject);
        }
    }
    if (!loaded)
        SetFlags(eHandleFlag_LoadFailed);

    ConsoleSetStatus(loaded ? 2 : 1, "Cache");
    ClearFlags(eHandleFlag_Loading);
    EventLogger::EndEvent();
    return !HasFlags(eHandleFlag_LoadFailed);
}

bool HandleObjectInfo::EnsureIsLoaded() {
    // Only a record that was not loaded yet or was unloaded starts a load. A failed one answers
    // false from its null pointer, and so does one in the middle of loading, because Load has
    // cleared these flags by then.
    if (!HasFlags(eHandleFlag_NotLoaded | eHandleFlag_Unloaded))
        return GetObject() != nullptr;
    if (Thread::IsMainThread())
        return Load(nullptr);
    RunOnMain(this, false);
    // The posted action hands back no result, so success is read from the pointer after the wait.
    return GetObject() != nullptr;
}

void EnsureHandleObjectInfoLoadedOnMain(HandleObjectInfo* info) {
    if (info)
        RunOnMain(info, false);
}

void EnsureHandleObjectInfoRevertedOnMain(HandleObjectInfo* info) {
    if (info)
        RunOnMain(info, true);
}

void HandleObjectInfo::StampRenderUse() {
    // Unload compares this stamp with the counter and refuses while they are equal, which protects
    // an object that the current frame has reached.
    __atomic_store_n(&mRenderStampLastUsed, GetRenderUseCounter(), __ATOMIC_RELEASE);
}

// A stamp of 0 means that no frame has reached the object, so there is nothing to flush.
void HandleObjectInfo::WaitForFramesUsingObject() const {
    // Only the main thread builds frames and waits for them.
    if (GetRenderStamp() != 0 && Thread::IsMainThread())
        CacheFlushDeferredRenderReleases();
}

void* HandleObjectInfo::GetHandleObjectPointer() {
    // Stamped before the object is looked at, so the use counts even when the load below fails.
    StampFrameUsed();
    if (gbRenderUseStamping.load(std::memory_order_acquire))
        StampRenderUse();
    void* object = GetObject();
    // A record without a name cannot be loaded, so its null pointer is returned as it is. The
    // pointer can also remain null after a failed load, and callers have to expect that.
    if (!object && !mObjectName.IsEmpty()) {
        EnsureIsLoaded();
        object = GetObject();
    }
    return object;
}

void HandleObjectInfo::RequestLoad(MetaStream* requester) {
    if (Thread::IsMainThread()) {
        Load(nullptr);
        return;
    }
    HandleAsyncLoadService* const loader = Service<HandleAsyncLoadService>::Get();
    // Without a service, or when it declines the request, the load falls back to the main thread
    // and this call blocks until it is done.
    if (!loader || !loader->QueueLoad(requester, this))
        RunOnMain(this, false);
}

bool HandleObjectInfo::RequestPreload(float seconds) {
    if (HandleAsyncLoadService* const loader = Service<HandleAsyncLoadService>::Get())
        loader->Preload(this, seconds);
    // True even when no service exists, so the answer does not show that a preload was queued.
    return true;
}

void HandleObjectInfo::UpdateLoadRequest(int32_t batchesAhead, float dueTime, float keepUntil,
                                         const WeakPtr<WeakPointerID>& requester) {
    // The keep number only rises. At batch 7, a request 2 batches ahead stores 9; a later one with
    // -1 computes 6 and leaves the 9.
    const int32_t keep = GetPreloadBatchNumber() + batchesAhead;
    if (keep > mPreloadBatchKeep)
        mPreloadBatchKeep = keep;
    // Zero means no due time, and otherwise the earliest wins: 5.0 followed by 3.0 stores 3.0, and
    // a later 8.0 or 0.0 changes nothing. Only Unload sets it back to zero.
    if (dueTime != 0.0f && (mPreloadDueTime == 0.0f || dueTime < mPreloadDueTime))
        mPreloadDueTime = dueTime;
    // Unlike the two values above, these are not merged: the latest request replaces them.
    mPreloadKeepUntil = keepUntil;
    mpPreloadRequester = requester;
}

bool HandleObjectInfo::CompleteAsyncLoad(void* object, uint64_t sizeBytes) {
    StampFrameUsed();
    if (HasFlags(eHandleFlag_Loaded))
        return true;
    ClearFlags(kLoadStateFlags);
    // An object left from before, for example after a revert, is detached before it is deleted,
    // and the pointer is nulled so that SetHandleObjectPointer does not take it for the current
    // one.
    if (void* const old = mpObject) {
        RunDetach(this, old);
        if (mpObjectDescription)
            mpObjectDescription->Delete(old);
        SetFlags(eHandleFlag_Detached);
        __atomic_store_n(&mpObject, nullptr, __ATOMIC_RELEASE);
    }
    SetFlags(eHandleFlag_Loaded);
    SetObjectSize(sizeBytes);
    SetHandleObjectPointer(object);
    return true;
}

bool HandleObjectInfo::Locate() {
    if (mObjectName.IsEmpty())
        return false;
    ResourceLoadRequest request;
    // The load operation is reused in a mode that only searches. Nothing from the request is
    // copied back, so the record keeps its location, flags and object.
    request.mMode = ResourceLoadRequest::eMode_Locate;
    request.mName = mObjectName;
    request.mpLocation = GetLocation();
    const int32_t result = PerformMetaOperation(nullptr, mpObjectDescription, nullptr, eMetaOpLoadObject,
                                                LoadObjectDefault, &request);
    // Success alone is not enough: the operation can succeed without having found the resource.
    return result == eMetaOp_Succeed && request.mbFound;
}

bool HandleObjectInfo::IsPresentOrLocatable() {
    // Ordered from cheap to costly: the search runs only when there is no object, the record is
    // not loaded and no load has failed.
    return GetObject() || IsLoaded() || (!HasFlags(eHandleFlag_LoadFailed) && Locate());
}

bool HandleObjectInfo::Save() {
    StampFrameUsed();
    // A record that was not loaded yet is loaded first, because there would be no object to write.
    // After a failed load there is still none, and the save answers false.
    if (!GetObject() && !mObjectName.IsEmpty() && HasFlags(eHandleFlag_NotLoaded | eHandleFlag_Unloaded))
        EnsureIsLoaded();
    void* const object = GetObject();
    if (!object)
        return false;
    ResourceSaveRequest request;
    request.mpInfo = this;
    request.mName = mObjectName;
    request.mpLocation = GetLocation();
    return PerformMetaOperation(object, mpObjectDescription, nullptr, eMetaOpSaveObject, SaveObjectDefault,
                                &request) == eMetaOp_Succeed;
}

bool HandleObjectInfo::Revert() {
    // Clearing the loaded and failed flags is what gets Load past its early returns. The object
    // pointer stays, so Load itself disposes of the old object. The result is true even if the new
    // load fails; the flags tell the outcome.
    ResetLoadState();
    Load(nullptr);
    return true;
}

bool HandleObjectInfo::Unload() {
    // Logged before the checks below, so an event also appears for an unload that is then refused.
    if (!IsEventStorage(mpObjectDescription)) {
        EventLogger::BeginEvent(kSourceFile, kUnloadEventLine);
        EventLogger::AddStringValue(UnloadingEventKey(), mObjectName, kEventSeverity, 0);
        EventLogger::EndEvent();
    }
    void* const object = GetObject();
    // Refused while the object is locked, was reached by the current frame or has unsaved changes,
    // and when there is nothing loaded to drop. Nothing has been changed by then.
    if (!object || GetLockCount() > 0 || GetRenderStamp() == GetRenderUseCounter() ||
        HasFlags(eHandleFlag_Dirty | eHandleFlag_LoadFailed | eHandleFlag_NotLoaded))
        return false;
    // Objects of records that are freed when unreferenced are detached but not destroyed here: the
    // detached flag stays clear, so SetHandleObjectPointer runs the detach operation below.
    const bool bDestroys = !HasFlags(eHandleFlag_FreeWhenUnreferenced);
    // Before the flags change: the frames still see the object loaded.
    if (bDestroys)
        WaitForFramesUsingObject();
    ConsoleSetStatus(2, "Cache");
    ClearFlags(eHandleFlag_Loaded);
    SetFlags(eHandleFlag_NotLoaded | eHandleFlag_Unloaded);
    if (bDestroys) {
        RunDetach(this, object);
        RunDestroy(this, object);
        SetFlags(eHandleFlag_Detached);
    }
    // For a destroyed object the detached flag set above keeps this call from running the detach
    // operation on freed memory; it only nulls the pointer.
    SetHandleObjectPointer(nullptr);
    mPreloadDueTime = 0.0f;
    mPreloadKeepUntil = 0.0f;
    mpPreloadRequester = nullptr;
    return true;
}

// ---- Counts ---------------------------------------------------------------------

int32_t HandleObjectInfo::ModifyRefCount(int32_t delta) {
    // Only a release of exactly one reference takes the registry's path; other changes go straight
    // to the counter.
    if (delta == -1 && HasFlags(eHandleFlag_FreeWhenUnreferenced))
        return ReleaseAndFreeIfUnused(this);   // the registry frees it when only its reference is left
    // The atomic returns the count before the change, so delta is added to get the new one:
    // releasing the last reference reads 1 and gives 0. Exactly one thread sees that 0, and the
    // acquire-release order lets it see the others' writes before it deletes.
    const int32_t count = mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
    if (count == 0)
        delete this;
    // The local copy is returned because the record may be gone. After a result of 0 the caller
    // must not touch it.
    return count;
}

// ---- Locations and flags -----------------------------------------------------

ResourceAddress HandleObjectInfo::GetResourceAddress() const {
    // Cache records are addressed by name alone, whatever their location. Others are a child of
    // their location's address, and the result is empty while no location is known.
    if (HasFlags(eHandleFlag_CacheAddress))
        return ResourceAddress(eResourceAddress_QbCache, mObjectName);
    if (const Ptr<ResourceConcreteLocation> location = GetLocation())
        return location->GetAddress().CreateChild(mObjectName);
    return {};
}

String HandleObjectInfo::GetNameText() const {
    const ResourceAddress address = GetResourceAddress();
    // Without a usable address the name symbol itself is described, so there is still a text to
    // show.
    return address.GetResourceName().IsEmpty() ? SymbolTexts::Describe(mObjectName) : GetResourceNameText(address);
}

ResourceAddress HandleObjectInfo::GetLocationAddress() const {
    const Ptr<ResourceConcreteLocation> location = GetLocation();
    return location ? location->GetAddress() : ResourceAddress();
}

void HandleObjectInfo::ResolveLocation() {
    if (!HasFlags(eHandleFlag_Locator) || HasFlags(eHandleFlag_CacheAddress) || IsNeverLocated(mpObjectDescription) ||
        GetLocation())
        return;
    Ptr<ResourceConcreteLocation> found;
    // The search runs without the lock, so other records sharing it are not held up. The result is
    // declared before the lock and therefore destroyed after it, so a result that came too late is
    // also let go outside.
    FindResourceLocation(found, mObjectName);
    if (!found)
        return;
    Win32::ScopedLock lock(LocationLockOf(this));
    if (!mpGuardedLocation)   // another thread may have found it meanwhile
        mpGuardedLocation = std::move(found);
}

void HandleObjectInfo::ForgetLocatedLocation() {
    // Only a location that can be found again by name is dropped; a record bound to a container
    // alone would have no way back to it.
    if (HasFlags(eHandleFlag_Locator) && !HasFlags(eHandleFlag_CacheAddress))
        SetLocation(nullptr);
}

void HandleObjectInfo::SetDirty(bool dirty) {
    dirty ? SetFlags(eHandleFlag_Dirty) : ClearFlags(eHandleFlag_Dirty);
}

void HandleObjectInfo::SetKeepResident(bool keep) {
    keep ? SetFlags(eHandleFlag_KeepResident) : ClearFlags(eHandleFlag_KeepResident);
}

void HandleObjectInfo::SetCreatedByRegistry(bool created) {
    created ? SetFlags(eHandleFlag_CreatedByRegistry) : ClearFlags(eHandleFlag_CreatedByRegistry);
}

void HandleObjectInfo::ResetLoadState() {
    // Changes flags only. The object pointer is left in place for the next Load to dispose of.
    ClearFlags(eHandleFlag_LoadFailed | eHandleFlag_Loaded | eHandleFlag_Unloaded | eHandleFlag_Detached);
    SetFlags(eHandleFlag_NotLoaded);
}

void HandleObjectInfo::SetObjectSize(uint64_t bytes) {
    // Rounds up, so a small object does not count as nothing: 1 and 1024 bytes give 1, 1025 bytes
    // give 2, and 0 stays 0. Larger results are capped at the maximum on the next line.
    const uint64_t kb = (bytes + 1023) / 1024;
    mObjectSizeKB = uint32_t(kb > kMaxObjectSizeKB ? kMaxObjectSizeKB : kb);
}

// ---- Type description -----------------------------------------------------------

namespace {

int32_t AddScriptReference(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    HandleObjectInfo* const info = static_cast<HandleObjectInfo*>(object);
    // A script reference is counted twice, on its own and in the general count, so it keeps the
    // record alive like a handle does.
    ++info->mScriptRefCount;
    info->ModifyRefCount(1);
    return eMetaOp_Succeed;
}

int32_t RemoveScriptReference(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    HandleObjectInfo* const info = static_cast<HandleObjectInfo*>(object);
    // The script count goes down first, because the release after it may delete the record.
    --info->mScriptRefCount;
    info->ModifyRefCount(-1);
    return eMetaOp_Succeed;
}

int32_t InfoToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    *static_cast<String*>(out) = static_cast<HandleObjectInfo*>(object)->mObjectName.AsCrcText();
    return eMetaOp_Succeed;
}

int32_t InfoGetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    String& text = *static_cast<String*>(out);
    text = "Cached Object: ";
    text += static_cast<HandleObjectInfo*>(object)->mObjectName.AsCrcText();
    return eMetaOp_Succeed;
}

// Records come only from the registry: no object operations.
constexpr MetaObjectOperations kNoObjectOperations = {};

} // namespace

const MetaObjectOperations* MetaClassBuilder<HandleObjectInfo>::GetObjectOperations() {
    return &kNoObjectOperations;
}

void MetaClassBuilder<HandleObjectInfo>::Build(MetaClassDescription& description) {
    // Static because the description is given the addresses of these entries and uses them after
    // this function returns; the operations below are static for the same reason.
    static MetaMemberDescription name = {"mObjectName", uint32_t(offsetof(HandleObjectInfo, mObjectName)), 0,
                                         nullptr, nullptr, nullptr, nullptr};
    static MetaMemberDescription flags = {"mFlags", uint32_t(offsetof(HandleObjectInfo, mFlags)), 0, nullptr,
                                          nullptr, nullptr, nullptr};
    // Filled in here rather than in the initializer, since the member's type description is
    // obtained by a call at run time.
    name.mpMemberDesc = GetMetaClassDescription<Symbol>();
    // The record's word is a plain uint32_t with the layout of Flags.
    static_assert(sizeof(Flags) == sizeof(uint32_t));
    flags.mpMemberDesc = GetMetaClassDescription<Flags>();
    description.AddMember(&name);
    description.AddMember(&flags);

    static MetaOperationDescription operations[] = {
        {eMetaOpAddScriptReference, AddScriptReference, nullptr},
        {eMetaOpRemoveScriptReference, RemoveScriptReference, nullptr},
        {eMetaOpToString, InfoToString, nullptr},
        {eMetaOpGetObjectName, InfoGetObjectName, nullptr},
    };
    for (MetaOperationDescription& operation : operations)
        description.InstallOperation(&operation);
}
