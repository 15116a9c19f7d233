/*
 * Keeps a process-wide manager over the records in the handle registry: it looks records up,
 * attaches objects to them, copies or deletes the resources behind them, and unloads what is no
 * longer needed. Lookups are forwarded to the registry and come back as handles, while bulk work
 * runs as registry walks whose callbacks decide per record whether to continue or remove it. A
 * walk passes over records that are dirty, locked or stamped with the current render use, so
 * shutdown must advance that counter and clear the dirty marks before it unloads. The closing
 * functions derive memory figures from the heap and graphics counters.
 */
#include "GameEngine/handles/ObjectCacheManager.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/ConsoleMessages.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheServices.h"
#include "GameEngine/handles/ResourceNameType.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

namespace {

ObjectCacheManager* gObjectCache = nullptr;

constexpr uint32_t kLeftAloneFlags = eHandleFlag_Dirty | eHandleFlag_Loading | eHandleFlag_FreeWhenUnreferenced;

// A handle can yield either a null pointer or the shared null record when there is nothing behind
// it, so both are rejected before a record is changed.
bool IsRealRecord(const HandleObjectInfo* info) {
    return info && info != HandleObjectInfoRegistry::GetNullRecord();
}

void ReportRecordStatus(int32_t level, Symbol name) {
    ConsoleSetStatus(level, nullptr);
    if (ConsoleBase* const console = ConsoleBase::GetConsole())
        *console << name;
}

// The object is untyped here, so its description has to do the deletion. A null object is
// accepted, which lets failure paths call this without checking whether anything was created.
void DeleteObject(void* object, MetaClassDescription* description) {
    if (object && description)
        description->Delete(object);
}

// ---- Walk callbacks -------------------------------------------------------------------

struct UnloadWalkState {
    // A null predicate accepts each record visited, which is how UnloadAll uses it.
    bool (*mpMatches)(const HandleObjectInfo& info, const void* argument);
    const void* mpArgument;
    // Render-use counter read once before the walk, so that all records are compared with the same
    // value.
    uint32_t mRenderUse;
    uint32_t mUnloaded;
};

// Unloads one record if nothing holds it back, then decides separately whether the record itself
// can leave the registry. With the counter at 7, a record stamped 7 keeps its object, while one
// stamped 6 can be unloaded if it is neither locked nor flagged.
int32_t VisitUnload(HandleObjectInfo* info, void* argument) {
    UnloadWalkState& state = *static_cast<UnloadWalkState*>(argument);
    if (state.mpMatches && !state.mpMatches(*info, state.mpArgument))
        return HandleObjectInfoRegistry::eVisit_Continue;

    const bool leftAlone = info->HasFlags(kLeftAloneFlags) || info->GetLockCount() > 0;
    if (!leftAlone && info->mpObject && info->GetRenderStamp() != state.mRenderUse && info->Unload())
        ++state.mUnloaded;

    // Checked after the unload attempt, so a record emptied just now can go in the same visit. A
    // count of 1 permits removal; at 2 someone else still refers to the record, and it stays even
    // though it is empty.
    if (info->mpObject || info->GetRefCount() != 1)
        return HandleObjectInfoRegistry::eVisit_Continue;
    return HandleObjectInfoRegistry::eVisit_Remove;
}

int32_t VisitRemoveEmpty(HandleObjectInfo* info, void* removed) {
    if (!CacheRecord::IsEmptyAndUnreferenced(*info))
        return HandleObjectInfoRegistry::eVisit_Continue;
    // The counter is optional: a null argument removes records without counting them.
    if (removed)
        ++*static_cast<uint32_t*>(removed);
    return HandleObjectInfoRegistry::eVisit_Remove;
}

// A null description matches any record, so the type filter then lets the whole registry through.
bool MatchesType(const HandleObjectInfo& info, const void* description) {
    return !description || info.mpObjectDescription == description;
}

// Records without a location never match. The address is borrowed from the caller and only has to
// outlive the walk.
bool MatchesLocation(const HandleObjectInfo& info, const void* address) {
    const Ptr<ResourceConcreteLocation> location = info.GetLocation();
    return location && location->GetAddress().Equals(*static_cast<const ResourceAddress*>(address));
}

} // namespace

// ---- Lifecycle ------------------------------------------------------------------------

ObjectCacheManager::ObjectCacheManager() : mMainRing(CacheUnloadRing::eMode_All, kInitialFraction) {
    // The newest manager becomes the one Get returns. The null record is created here because
    // handle checks compare against it.
    gObjectCache = this;
    HandleObjectInfoRegistry::CreateNullRecord();
}

ObjectCacheManager::~ObjectCacheManager() {
    // Shutdown clears the global pointer, so an explicit call beforehand is not repeated here. The
    // ring pointer is also null by then, which makes the delete below do nothing.
    if (gObjectCache == this)
        Shutdown();
    delete mpGraphicsRing;
}

// Being noexcept, this may report failure by returning null; the new expression then skips the
// constructor and yields null, so whoever creates the manager has to check the result.
void* ObjectCacheManager::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), 16);
}

void ObjectCacheManager::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

ObjectCacheManager* ObjectCacheManager::Get() {
    return gObjectCache;
}

void ObjectCacheManager::Shutdown() {
    AdvanceRenderUseCounter();
    HandleObjectInfoRegistry::DestroyNullRecord();
    // Must come before UnloadAll: the walk leaves dirty records alone, so unsaved changes would
    // otherwise keep their objects in memory. Those changes are dropped, not written.
    ClearAllDirty();
    UnloadAll();
    delete mpGraphicsRing;
    mpGraphicsRing = nullptr;
    if (gObjectCache == this)
        gObjectCache = nullptr;
    mPreloadTimer.ReleaseWeakReferences();
}

// ---- Forwarded to the registry ----------------------------------------------------------

bool ObjectCacheManager::HasCachedObject(const ResourceAddress& address) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    return registry && registry->Contains(address);
}

// Like the other lookups here, this returns a default-constructed handle when there is no
// registry, so callers must test the handle before using its record.
HandleBase ObjectCacheManager::GetHandle(const ResourceAddress& address, MetaClassDescription* description) {
    HandleBase out;
    if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
        registry->GetHandle(out, address, description);
    return out;
}

HandleBase ObjectCacheManager::AddCachedObject(const ResourceAddress& address, void* object,
                                               MetaClassDescription* description) {
    HandleBase out;
    if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
        registry->SetObject(out, address, object, description);
    return out;
}

void ObjectCacheManager::Rename(const ResourceAddress& address, Symbol newName) {
    if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
        registry->Rename(address, newName);
}

HandleBase ObjectCacheManager::FindHandle(const ResourceAddress& address) {
    HandleBase out;
    if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
        registry->Find(out, address);
    return out;
}

HandleBase ObjectCacheManager::FindHandleForObject(const void* object) {
    HandleBase out;
    if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
        registry->FindByObject(out, object);
    return out;
}

HandleBase ObjectCacheManager::GetHandleFromAddress(const String& addressText) {
    const ResourceAddressString parsed = ResourceAddressString::ConstructFromText(addressText);
    // The type is derived from the resource name alone. When no type fits, the result refers to
    // the null record and the registry is not asked for a handle.
    MetaClassDescription* const description = FindDescriptionForName(parsed.GetResourceName());
    if (!description)
        return HandleBase::ConstructFromInfo(HandleObjectInfoRegistry::GetNullRecord());
    return GetHandle(ResourceAddress::ConstructFromParsed(parsed), description);
}

// ---- Objects made at run time -------------------------------------------------------------

HandleBase ObjectCacheManager::RegisterRuntimeObject(Symbol name, void* object, MetaClassDescription* description) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return HandleBase();

    HandleBase handle;
    registry->Find(handle, ResourceAddress::ConstructFromSymbol(name));
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (!IsRealRecord(info)) {
        registry->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, name), object, description);
        info = handle.GetHandleObjectInfo();
        if (!IsRealRecord(info))
            return handle;
        info->SetFlags(eHandleFlag_Loaded);
    } else if (info->GetDescription() && info->GetDescription() != description) {
        // A record of another type keeps the name: an object attached to it
        // would be taken for one of that type.
        return HandleBase();
    } else if (!info->IsLoaded()) {
        // The earlier load state is reset before the flags are set, so the record counts as loaded
        // once the object is attached.
        info->ResetLoadState();
        info->ClearFlags(eHandleFlag_NotLoaded);
        info->SetFlags(eHandleFlag_Loaded | eHandleFlag_CacheAddress);
        info->SetHandleObjectPointer(object);
    }
    info->SetDirty(true);
    // Each successful registration adds one lock, which ReleaseRuntimeObject takes back. Two
    // registrations of one name therefore need two releases before the lock count returns to its
    // earlier value.
    info->ModifyLockCount(1);
    return handle;
}

// Undoes a registration: drops the dirty mark and one lock, turns the flags back to not loaded,
// and detaches the object. The record itself stays in the registry.
void ObjectCacheManager::ReleaseRuntimeObject(HandleObjectInfo* info) {
    if (!IsRealRecord(info))
        return;
    info->SetDirty(false);
    // A release without a registration must not leave the record unlockable.
    if (info->GetLockCount() > 0)
        info->ModifyLockCount(-1);
    info->ClearFlags(eHandleFlag_Loaded);
    info->SetFlags(eHandleFlag_NotLoaded | eHandleFlag_Unloaded);
    info->SetHandleObjectPointer(nullptr);
}

void ObjectCacheManager::UnregisterRuntimeObject(Symbol name) {
    HandleBase handle = FindHandle(ResourceAddress(eResourceAddress_QbCache, name));
    ReleaseRuntimeObject(handle.GetHandleObjectInfo());
}

// ---- Unloading and freeing -------------------------------------------------------------------

bool ObjectCacheManager::UnloadHandle(const HandleBase& handle) {
    return UnloadRecord(handle.GetHandleObjectInfo());
}

// Makes no check of its own for dirty marks, locks or render stamps, unlike the walks; a caller
// that cares about these must test them first.
bool ObjectCacheManager::UnloadRecord(HandleObjectInfo* info) {
    return IsRealRecord(info) && info->Unload();
}

bool ObjectCacheManager::ReleaseAndFree(HandleBase& handle) {
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!IsRealRecord(info) || !registry) {
        handle.Clear();
        return false;
    }
    // The name is reported before the release, since the record may no longer exist afterwards.
    ReportRecordStatus(2, info->mObjectName);
    return registry->ReleaseHandleAndFreeIfUnused(handle);
}

bool ObjectCacheManager::FreeRecordIfUnused(HandleObjectInfo* info) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!IsRealRecord(info) || !registry)
        return false;
    ReportRecordStatus(2, info->mObjectName);
    return registry->FreeIfUnused(info);
}

// Removes the stored resource first and the in-memory state only if that succeeded, so a failed
// deletion leaves the object and its dirty mark as they were. The record may be freed before this
// returns true, so the caller must not use the pointer again without holding a reference.
bool ObjectCacheManager::DeleteResource(HandleObjectInfo* info) {
    if (!IsRealRecord(info))
        return false;

    // Stays true for a record without a location: there is nothing to remove from storage, and
    // only the memory side is cleaned up.
    bool deleted = true;
    if (Ptr<ResourceConcreteLocation> location = info->GetLocation()) {
        ResourceSaveRequest request;
        request.mpInfo = info;
        request.mName = info->mObjectName;
        request.mpLocation = std::move(location);
        deleted = PerformMetaOperationDefault(info->mpObject, info->mpObjectDescription, nullptr,
                                              eMetaOpDeleteFromLocation, &request) == eMetaOp_Succeed;
    }
    if (!deleted)
        return false;

    // Scripts are unbound while the object pointer is still valid; after Unload it could no longer
    // be passed on.
    if (info->mpObject)
        CacheUnbindScriptObject(info->mpObject, info->mpObjectDescription);
    info->SetDirty(false);
    info->Unload();
    if (IsUnreferencedEmpty(info))
        FreeRecordIfUnused(info);
    return true;
}

// Consumes the caller's handle whatever the outcome. Its reference is given up first so that it
// does not keep the record from being freed; the raw pointer is used afterwards only if references
// remain.
bool ObjectCacheManager::DeleteResource(HandleBase& handle) {
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    if (!IsRealRecord(info)) {
        handle.Clear();
        return false;
    }
    // A record freed with the caller's reference held nothing in storage.
    if (handle.Clear() <= 0)
        return true;
    return DeleteResource(info);
}

bool ObjectCacheManager::DeleteResource(const ResourceAddress& address) {
    HandleBase handle = FindHandle(address);
    return DeleteResource(handle);
}

// Hands a new object to the destination record, or creates a record when there is none.
void ObjectCacheManager::GiveObjectToRecord(HandleObjectInfo* existing, const ResourceAddress& address, void* object,
                                            MetaClassDescription* description, bool markDirty) {
    // Declared outside the branch so that a newly created record stays referenced until it has
    // been marked dirty.
    HandleBase created;
    HandleObjectInfo* target = existing;
    if (IsRealRecord(existing)) {
        existing->SetHandleObjectPointer(object);
    } else {
        created = AddCachedObject(address, object, description);
        target = created.GetHandleObjectInfo();
    }
    if (markDirty && IsRealRecord(target))
        target->SetDirty(true);
}

// Copies a resource to another location or into the cache. The source must have a location and a
// type. A cache destination makes a new in-memory object; otherwise the type's copy operation does
// the work. Returns false when an argument is unusable, the name is refused or the copy fails.
bool ObjectCacheManager::CopyResource(HandleObjectInfo* info, const ResourceAddressString& destination) {
    if (!IsRealRecord(info) || !info->mpObjectDescription)
        return false;
    const Ptr<ResourceConcreteLocation> source = info->GetLocation();
    Ptr<ResourceConcreteLocation> target;
    if (destination.mpParent)
        target = ResourceConcreteLocation::FindByAddress(*destination.mpParent);
    // A cache destination needs no concrete location, so a missing target is accepted for it and
    // refused for the rest.
    const bool toCache = destination.mType == eResourceAddress_QbCache;
    if (!source || (!target && !toCache))
        return false;

    const String& destName = destination.GetResourceName();
    const Symbol destSymbol(destName);
    // Copying onto itself counts as success and must stop here, because the steps below unload the
    // destination record, which would be the source.
    if (source == target.Get() && destSymbol == info->mObjectName)
        return true;
    // A copy never takes a name its extension gives to another type.
    const NamedType named = TypeForName(destName, info->mpObjectDescription);
    if (named.mbRefused) {
        ReportRefusedName(destName, named, info->mpObjectDescription);
        return false;
    }

    const ResourceAddress destAddress = ResourceAddress::ConstructFromParsed(destination);
    // This handle keeps the destination record referenced until the function returns, so destInfo
    // remains usable after its old object is unloaded.
    HandleBase existing = FindHandle(destAddress);
    HandleObjectInfo* const destInfo = existing.GetHandleObjectInfo();
    if (IsRealRecord(destInfo))
        destInfo->Unload();

    MetaClassDescription* const description = info->mpObjectDescription;
    if (toCache) {
        void* object = nullptr;
        // The copy is read from the source location under the source's name; the object already
        // held by the source record is not shared. A failed read may still leave an object behind,
        // which is deleted.
        if (!ReadResourceObject(source, info->mObjectName, description, object)) {
            DeleteObject(object, description);
            return false;
        }
        String nameText = destName;
        PerformMetaOperationDefault(object, description, nullptr, eMetaOpSetObjectName, &nameText);
        // Marked dirty because the copy has only been placed in memory, so an unload walk will not
        // discard it.
        GiveObjectToRecord(destInfo, destAddress, object, description, true);
        return true;
    }

    ResourceCopyRequest request;
    request.mpSourceInfo = info;
    request.mSourceName = info->mObjectName;
    request.mpDestName = &destName;
    request.mpSourceLocation = source;
    request.mpDestLocation = target;
    const int32_t result =
        PerformMetaOperationDefault(info->mpObject, description, nullptr, eMetaOpCopyResource, &request);
    if (result != eMetaOp_Succeed) {
        DeleteObject(request.mpNewObject, description);
        return false;
    }
    // The copy operation may succeed without producing an object, and then no record is filled. An
    // object it does return is handed over without a dirty mark, since the operation has already
    // dealt with the destination.
    if (request.mpNewObject)
        GiveObjectToRecord(destInfo, destAddress, request.mpNewObject, description, false);
    return true;
}

bool ObjectCacheManager::CopyResource(const HandleBase& handle, const ResourceAddressString& destination) {
    return CopyResource(handle.GetHandleObjectInfo(), destination);
}

// Runs one pass and returns the number of objects unloaded. Records that were already empty can be
// removed in the same pass without being counted.
uint32_t ObjectCacheManager::UnloadWalk(bool (*matches)(const HandleObjectInfo& info, const void* argument),
                                        const void* argument) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return 0;
    // Frames in flight may still bind what is about to go (a mesh's textures):
    // the render thread finishes them first.
    CacheFlushDeferredRenderReleases();
    UnloadWalkState state{matches, argument, GetRenderUseCounter(), 0};
    registry->ForEach(&VisitUnload, &state);
    return state.mUnloaded;
}

void ObjectCacheManager::RemoveEmptyUnreferenced(uint32_t* removed) {
    if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
        registry->ForEach(&VisitRemoveEmpty, removed);
}

// Returns how many empty records the final pass dropped, not how many objects were unloaded. If
// the walks unload and remove five records and the final pass finds two more empty ones, the
// result is 2.
uint32_t ObjectCacheManager::UnloadAll() {
    mMainRing.Flush();
    if (mpGraphicsRing)
        mpGraphicsRing->Flush();
    // Repeats until a pass unloads nothing, because unloading one object can release its hold on
    // others that an earlier visit had to skip.
    while (UnloadWalk(nullptr, nullptr) > 0) {
    }
    uint32_t dropped = 0;
    RemoveEmptyUnreferenced(&dropped);
    CacheFlushDeferredRenderReleases();
    return dropped;
}

uint32_t ObjectCacheManager::UnloadAllOfType(MetaClassDescription* description) {
    return UnloadWalk(&MatchesType, description);
}

uint32_t ObjectCacheManager::UnloadAtLocation(const ResourceAddress& locationAddress) {
    return UnloadWalk(&MatchesLocation, &locationAddress);
}

void ObjectCacheManager::ResolveAllLocations() {
    if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get()) {
        // The lambda captures nothing, so it converts to the plain function pointer the walk
        // takes; the cast gives it the matching int32_t return type.
        registry->ForEach(
            [](HandleObjectInfo* info, void*) {
                info->ResolveLocation();
                return int32_t(HandleObjectInfoRegistry::eVisit_Continue);
            },
            nullptr);
    }
}

void ObjectCacheManager::ResetFailedLoads() {
    if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get()) {
        registry->ForEach(
            [](HandleObjectInfo* info, void*) {
                // Only failed records with a known type are reset; the others keep their state.
                if (info->HasFlags(eHandleFlag_LoadFailed) && info->mpObjectDescription)
                    info->ResetLoadState();
                return int32_t(HandleObjectInfoRegistry::eVisit_Continue);
            },
            nullptr);
    }
}

void ObjectCacheManager::ClearAllDirty() {
    // Moves the counter past the stamps already given out, so records used under the previous
    // value no longer look in use to the next unload walk.
    AdvanceRenderUseCounter();
    if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get()) {
        registry->ForEach(
            [](HandleObjectInfo* info, void*) {
                info->SetDirty(false);
                return int32_t(HandleObjectInfoRegistry::eVisit_Continue);
            },
            nullptr);
    }
}

bool ObjectCacheManager::IsUnreferencedEmpty(const HandleObjectInfo* info) {
    return info && CacheRecord::IsEmptyAndUnreferenced(*info);
}

bool ObjectCacheManager::IsUnreferencedEmpty(const HandleBase& handle) {
    return IsUnreferencedEmpty(handle.GetHandleObjectInfo());
}

// ---- Memory statistics ----------------------------------------------------------------------

uint64_t ObjectCacheManager::GetHeapBudget() {
    return CacheGetHeapBudget();
}

namespace {

// The heap's bytes in use, with the graphics memory counted in them when
// the device keeps no total of its own.
uint64_t WithGraphics(uint64_t heap) {
    const GraphicsMemoryInfo graphics = CacheGetGraphicsMemoryInfo();
    return graphics.mTotal == 0 ? heap + graphics.mInUse : heap;
}

// Clamps at zero because the subtraction is unsigned: with a budget of 512 and 600 in use, it
// would otherwise wrap to a huge number.
uint64_t FreeOf(uint64_t budget, uint64_t inUse) { return budget > inUse ? budget - inUse : 0; }

} // namespace

uint64_t ObjectCacheManager::GetHeapBytesInUse() { return WithGraphics(CacheGetHeapBytesInUse()); }

uint64_t ObjectCacheManager::GetHeapFree() { return FreeOf(GetHeapBudget(), GetHeapBytesInUse()); }

uint64_t ObjectCacheManager::GetFrameHeapFree() {
    return FreeOf(GetHeapBudget(), WithGraphics(CacheGetFrameHeapBytesInUse()));
}

uint64_t ObjectCacheManager::GetGraphicsTotal() {
    return CacheGetGraphicsMemoryInfo().mTotal;
}

// Reports zero when the device gives no total, because WithGraphics has then already added those
// bytes to the heap figure. With 300 in the heap and 100 in graphics, the heap reads 400 and this
// reads 0, so adding the two does not count the 100 twice.
uint64_t ObjectCacheManager::GetGraphicsBytesInUse() {
    const GraphicsMemoryInfo graphics = CacheGetGraphicsMemoryInfo();
    return graphics.mTotal == 0 ? 0 : graphics.mInUse;
}

// Also zero when the device reports no total, so zero alone does not mean that graphics memory is
// full; HasDedicatedGraphicsMemory tells the two cases apart.
uint64_t ObjectCacheManager::GetGraphicsFree() {
    const GraphicsMemoryInfo graphics = CacheGetGraphicsMemoryInfo();
    return graphics.mTotal > graphics.mInUse ? graphics.mTotal - graphics.mInUse : 0;
}

bool ObjectCacheManager::HasDedicatedGraphicsMemory() {
    return GetGraphicsTotal() > 0;
}
