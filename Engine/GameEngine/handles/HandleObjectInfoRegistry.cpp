/*
 * Keeps the handle records in a fixed set of buckets chosen by name, each bucket a red-black tree
 * ordered by name with its own lock and an index of the first record per name. Look-ups go from an
 * address to its bucket, walk the records that share the name and pick one by flag or location,
 * falling back to one shared null record. The tree owns one reference on each linked record, and
 * handles are given theirs before the bucket lock is left. One look-up path takes no lock and
 * relies on a per-bucket removal mark to notice a record that is being freed. Removals unlink
 * under the lock but unload and destroy after it, because unloading can release further records.
 * Initialize must have run before buckets are used, and Shutdown cuts the links but leaves the
 * records allocated.
 */
#include "GameEngine/handles/HandleObjectInfoRegistry.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleNameIndex.h"
#include "GameEngine/handles/HandlesInternal.h"
#include "GameEngine/handles/ObjectCacheServices.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/handles/ResourceNameType.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "Platform/win32/Win32.h"

#include <boost/intrusive/rbtree_algorithms.hpp>

#include <atomic>
#include <new>
#include <vector>

using namespace HandlesInternal;

// The tree links of a record: the parent with the colour in its lowest bit.
struct HandleTreeNodeTraits {
    using node = HandleTreeNode;
    using node_ptr = HandleTreeNode*;
    using const_node_ptr = const HandleTreeNode*;
    using color = uintptr_t;

    // The colour bit has to be masked off before the value is a pointer: a black node whose parent
    // is at 0x1000 stores 0x1001. This works because a node's pointer members align it to more
    // than one byte, leaving the lowest address bit free.
    static node_ptr get_parent(const_node_ptr n) { return reinterpret_cast<node_ptr>(n->mParentAndColor & ~uintptr_t(1)); }
    // Keeps the node's own colour: the tree algorithms change parents and colours separately, and
    // a plain store would turn every moved node red.
    static void set_parent(node_ptr n, node_ptr p) {
        n->mParentAndColor = reinterpret_cast<uintptr_t>(p) | (n->mParentAndColor & 1);
    }
    static node_ptr get_left(const_node_ptr n) { return n->mpLeft; }
    static void set_left(node_ptr n, node_ptr l) { n->mpLeft = l; }
    static node_ptr get_right(const_node_ptr n) { return n->mpRight; }
    static void set_right(node_ptr n, node_ptr r) { n->mpRight = r; }
    static color get_color(const_node_ptr n) { return n->mParentAndColor & 1; }
    static void set_color(node_ptr n, color c) { n->mParentAndColor = (n->mParentAndColor & ~uintptr_t(1)) | c; }
    static color black() { return 1; }
    static color red() { return 0; }
};

using HandleTree = boost::intrusive::rbtree_algorithms<HandleTreeNodeTraits>;

// Beside the tree, the first record of each name in tree order, so a look-up
// by name starts there instead of descending the tree; the unlocked reader
// finds records there too. Kept in step by Insert and Erase, the tree's only
// writers, under the bucket lock. mFreeing is odd while a removal decided by
// a record's count runs, so an unlocked reader that took a reference then
// gives it back and asks under the lock.
struct HandleRegistryBucket {
    // The tree's sentinel, not a record: its parent link is the root, its left link the first node
    // and its right link the last. Walks end when they reach it, and it must not be passed to
    // RecordOf.
    HandleTreeNode mHeader;
    // Has to allow re-entry by the thread that holds it: ReleaseAndFreeIfUnused calls Unlink,
    // which enters the same bucket's lock again.
    Win32::CriticalSection mLock{4000};
    HandleNameIndex mFirstByName;
    // Both steps of a mark are made under mLock, so marks never overlap and the parity holds. The
    // counter covers the bucket, not one name, so freeing any record here also sends readers of
    // its neighbours to the lock.
    std::atomic<uint32_t> mFreeing{0};
};

namespace {

// Null before Initialize and after Shutdown; code that can run in those times has to test Get()
// first.
std::atomic<HandleObjectInfoRegistry*> gRegistry{nullptr};
// Belongs to no bucket. Look-ups return it for "nothing found", but it is itself null until
// CreateNullRecord succeeds, which is why callers test for both null and this record.
std::atomic<HandleObjectInfo*> gNullRecord{nullptr};

HandleObjectInfo* RecordOf(HandleTreeNode* node) { return reinterpret_cast<HandleObjectInfo*>(node); }
HandleTreeNode* NodeOf(HandleObjectInfo* info) { return &info->mTreeNode; }

// Orders nodes by name, and nodes against a name.
struct NameCompare {
    bool operator()(const HandleTreeNode* a, const HandleTreeNode* b) const {
        return reinterpret_cast<const HandleObjectInfo*>(a)->mObjectName <
               reinterpret_cast<const HandleObjectInfo*>(b)->mObjectName;
    }
    bool operator()(const HandleTreeNode* a, Symbol name) const {
        return reinterpret_cast<const HandleObjectInfo*>(a)->mObjectName < name;
    }
    // The form that upper_bound needs when WalkBucket resumes behind a name; Insert uses the form
    // that compares two nodes.
    bool operator()(Symbol name, const HandleTreeNode* b) const {
        return name < reinterpret_cast<const HandleObjectInfo*>(b)->mObjectName;
    }
};

// A handle whose record is loading or has an asynchronous load pending.
bool IsHandleLoading(const HandleBase& handle) {
    const HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    return info && (info->HasPendingAsyncLoad() || info->HasFlags(eHandleFlag_Loading));
}

// The records of one name, each with a reference, taken under the bucket lock.
std::vector<HandleBase> CollectNamed(HandleObjectInfoRegistry& registry, Symbol name);

// The records are collected first and unloaded afterwards with no bucket lock held by this
// function. The collected handles keep each record alive until the loop is over.
void UnloadNamed(Symbol name) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry || name.IsEmpty())
        return;
    for (const HandleBase& handle : CollectNamed(*registry, name))
        handle.GetHandleObjectInfo()->Unload();
}

void ResolveNamed(const ResourceAddress& address) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry || address.GetResourceName().IsEmpty())
        return;
    for (const HandleBase& handle : CollectNamed(*registry, address.GetResourceName())) {
        HandleObjectInfo* const info = handle.GetHandleObjectInfo();
        // A location that is already known is kept; only records still without one are resolved
        // against the newly created resource.
        if (!info->GetLocation())
            info->ResolveLocation();
    }
}

// What the layers below ask of the handles; each answers nothing while
// the registry does not exist.
class HandleLayerServices final : public ResourceHandleService, public HandleLoadService {
public:
    void UnloadResource(Symbol name) override { UnloadNamed(name); }
    void OnResourceCreated(const ResourceAddress& address) override { ResolveNamed(address); }
    bool IsLoadInProgress(const HandleBase& handle) override { return IsHandleLoading(handle); }
};

HandleLayerServices gHandleLayerServices;
EngineFrameObjectCacheMeters gEngineMeters;

} // namespace

// One object answers two of the services, so it is installed once for each interface and has to be
// removed once for each as well.
void InstallHandleServices() {
    Service<ResourceHandleService>::Install(gHandleLayerServices);
    Service<HandleLoadService>::Install(gHandleLayerServices);
    Service<ObjectCacheMeters>::Install(gEngineMeters);
}

void RemoveHandleServices() {
    Service<ObjectCacheMeters>::Remove(gEngineMeters);
    Service<ResourceHandleService>::Remove(gHandleLayerServices);
    Service<HandleLoadService>::Remove(gHandleLayerServices);
}

// ---- Lifetime ---------------------------------------------------------------------

void* HandleObjectInfoRegistry::operator new(size_t size) noexcept { return EngineHeap::Alloc(uint32_t(size)); }
void HandleObjectInfoRegistry::operator delete(void* block) noexcept { EngineHeap::Free(block); }

HandleObjectInfoRegistry::HandleObjectInfoRegistry() {
    // Raw memory, so the buckets are constructed in place here and destroyed by hand in the
    // destructor. A failed allocation is not reported from here: Initialize tests mpBuckets and
    // gives the registry up.
    void* const block = EngineHeap::Alloc(uint32_t(sizeof(HandleRegistryBucket) * kBucketCount));
    if (!block)
        return;
    mpBuckets = static_cast<HandleRegistryBucket*>(block);
    for (uint32_t i = 0; i < kBucketCount; ++i) {
        new (&mpBuckets[i]) HandleRegistryBucket();
        // Makes the header its own first and last node, so a walk of an empty bucket ends at once.
        HandleTree::init_header(&mpBuckets[i].mHeader);
    }
}

// Destroys the buckets only. Records are not owned through the tree memory, and Shutdown has cut
// their links before this runs.
HandleObjectInfoRegistry::~HandleObjectInfoRegistry() {
    if (!mpBuckets)
        return;
    for (uint32_t i = 0; i < kBucketCount; ++i)
        mpBuckets[i].~HandleRegistryBucket();
    EngineHeap::Free(mpBuckets);
}

bool HandleObjectInfoRegistry::Initialize() {
    if (gRegistry.load(std::memory_order_acquire))
        return true;
    // The class's operator new is noexcept, so a failed allocation gives null and skips the
    // constructor. The bucket block can fail separately, hence the two tests below; deleting null
    // does nothing.
    HandleObjectInfoRegistry* const registry = new HandleObjectInfoRegistry();
    if (!registry || !registry->mpBuckets) {
        delete registry;
        return false;
    }
    // Published only once the buckets are built; the release store pairs with the acquire load in
    // Get, so a thread that sees the pointer also sees the finished buckets.
    gRegistry.store(registry, std::memory_order_release);
    InstallHandleMetaOperationDefaults();
    return true;
}

void HandleObjectInfoRegistry::Shutdown() {
    // Taken out of the global before anything is torn down, so that from here on Get returns null,
    // the handle services answer nothing, and ReleaseAndFreeIfUnused only counts.
    HandleObjectInfoRegistry* const registry = gRegistry.exchange(nullptr, std::memory_order_acq_rel);
    if (!registry)
        return;
    // Records stay allocated; only the colour bit of their parent link is kept.
    for (uint32_t i = 0; i < kBucketCount; ++i) {
        HandleTreeNode* const header = &registry->mpBuckets[i].mHeader;
        // The nodes are gathered before any link is cleared, because next_node finds its way
        // through the very links that the second loop wipes.
        std::vector<HandleTreeNode*> nodes;
        for (HandleTreeNode* n = HandleTree::begin_node(header); n != header; n = HandleTree::next_node(n))
            nodes.push_back(n);
        for (HandleTreeNode* n : nodes) {
            // With the parent gone IsLinked is false, so a later release or unlink will not try to
            // take the record out of a tree that no longer exists.
            n->mParentAndColor &= 1;
            n->mpLeft = nullptr;
            n->mpRight = nullptr;
        }
    }
    delete registry;
    HandleUnlockedReader::Reset();
}

HandleObjectInfoRegistry* HandleObjectInfoRegistry::Get() { return gRegistry.load(std::memory_order_acquire); }

void HandleObjectInfoRegistry::CreateNullRecord() {
    if (gNullRecord.load(std::memory_order_acquire))
        return;
    HandleObjectInfo* const info = NewHandleObjectInfo(ResourceAddress(), nullptr, nullptr);
    if (!info)
        return;
    // Dirty keeps the record from being unloaded and the sticky failure marks it as having nothing
    // to load.
    info->SetFlags(eHandleFlag_Dirty | eHandleFlag_LoadFailed);
    // The reference held by gNullRecord itself; DestroyNullRecord gives it back.
    info->ModifyRefCount(1);
    gNullRecord.store(info, std::memory_order_release);
}

void HandleObjectInfoRegistry::DestroyNullRecord() {
    HandleObjectInfo* const info = gNullRecord.exchange(nullptr, std::memory_order_acq_rel);
    if (!info)
        return;
    // The pin is lifted before the reference goes. If handles still hold the record, it lives on
    // until the last of them releases it.
    info->SetDirty(false);
    info->ModifyRefCount(-1);
}

HandleObjectInfo* HandleObjectInfoRegistry::GetNullRecord() { return gNullRecord.load(std::memory_order_acquire); }

// ---- Buckets -------------------------------------------------------------------------

HandleRegistryBucket& HandleObjectInfoRegistry::BucketOf(Symbol name) { return mpBuckets[GetBucketIndex(name)]; }

// The name only selects the bucket, so different names can share a lock. Unlocking must use the
// name given here, even if the record has been renamed in between.
void HandleObjectInfoRegistry::LockBucket(Symbol name) { BucketOf(name).mLock.Enter(); }
void HandleObjectInfoRegistry::UnlockBucket(Symbol name) { BucketOf(name).mLock.Leave(); }

// The caller holds the bucket's lock, and the registry's reference is counted by the caller, not
// here. The upper bound keeps records of one name in order of insertion: with A1 present, A2 goes
// behind it and the index still gives A1.
void HandleObjectInfoRegistry::Insert(HandleRegistryBucket& bucket, HandleObjectInfo* info) {
    HandleTree::insert_equal_upper_bound(&bucket.mHeader, NodeOf(info), NameCompare());
    // A record goes after those of the same name, so an existing first stays.
    const uint64_t name = info->mObjectName.GetCRC();
    if (!bucket.mFirstByName.Find(name))
        bucket.mFirstByName.Set(name, info);
}

// The caller holds the lock and still has to deal with the registry's reference. The index is
// moved on first, while the links can still be followed: with A1, A2, B in the tree, erasing A1
// makes A2 the first of its name, and erasing A2 then clears the entry because B has another name.
void HandleObjectInfoRegistry::Erase(HandleRegistryBucket& bucket, HandleObjectInfo* info) {
    const uint64_t name = info->mObjectName.GetCRC();
    if (bucket.mFirstByName.Find(name) == info) {
        HandleTreeNode* const next = HandleTree::next_node(NodeOf(info));
        const bool nextShares = next != &bucket.mHeader && RecordOf(next)->mObjectName == info->mObjectName;
        bucket.mFirstByName.Set(name, nextShares ? RecordOf(next) : nullptr);
    }
    HandleTree::erase(&bucket.mHeader, NodeOf(info));
    // Zeroed links make IsLinked false, which turns a second removal of the same record into a
    // no-op.
    info->mTreeNode = HandleTreeNode();
}

namespace {

class ScopedBucketLock {
public:
    ScopedBucketLock(HandleObjectInfoRegistry& registry, Symbol name) : mRegistry(registry), mName(name) {
        mRegistry.LockBucket(mName);
    }
    ~ScopedBucketLock() { mRegistry.UnlockBucket(mName); }
    ScopedBucketLock(const ScopedBucketLock&) = delete;
    ScopedBucketLock& operator=(const ScopedBucketLock&) = delete;

private:
    HandleObjectInfoRegistry& mRegistry;
    // A copy, not a reference to the record's name: RenameRecord changes that name while the lock
    // is held, and the destructor must leave the bucket that was entered.
    const Symbol mName;
};

// Passes null through, since the null record may not exist. Callers use it inside the bucket lock,
// so the record cannot be freed between being found and being counted.
HandleObjectInfo* AddReference(HandleObjectInfo* info) {
    if (info)
        info->ModifyRefCount(1);
    return info;
}

std::vector<HandleBase> CollectNamed(HandleObjectInfoRegistry& registry, Symbol name) {
    struct Argument {
        Symbol name;
        std::vector<HandleBase> records;
    } argument{name, {}};
    // Visits all buckets and filters by name, locking one bucket at a time; the handle made in the
    // callback takes its reference while that lock is held.
    registry.ForEach(
        [](HandleObjectInfo* info, void* context) -> int32_t {
            Argument& a = *static_cast<Argument*>(context);
            if (info->mObjectName == a.name)
                a.records.push_back(HandleBase::ConstructFromInfo(info));
            return HandleObjectInfoRegistry::eVisit_Continue;
        },
        &argument);
    // A member of a local is not moved implicitly on return; without the move the handles would be
    // copied and their references counted twice for a moment.
    return std::move(argument.records);
}

} // namespace

// ---- Lookups -----------------------------------------------------------------------------

HandleObjectInfo* HandleObjectInfoRegistry::FindInBucket(const ResourceAddress& address) {
    // The caller holds the bucket lock, and the result carries no reference of its own. Records
    // may share a name, so the address type decides: a cache or locator address takes the first
    // record with the matching flag, any other type the first whose location has the address's
    // root.
    const Symbol name = address.GetResourceName();
    HandleRegistryBucket& bucket = BucketOf(name);
    HandleTreeNode* const header = &bucket.mHeader;
    HandleObjectInfo* const first = bucket.mFirstByName.Find(name.GetCRC());
    // An unknown name starts at the header, so the loop does not run and the null record is
    // returned.
    HandleTreeNode* node = first ? NodeOf(first) : header;
    const int32_t type = address.GetType();
    // Only full addresses compare locations; they resolve once, here.
    const bool byLocation = type != eResourceAddress_QbCache && type != eResourceAddress_Locator;
    const ResourceAddress& root = byLocation ? address.GetRootParent() : ResourceAddress::Empty();
    for (; node != header && RecordOf(node)->mObjectName == name; node = HandleTree::next_node(node)) {
        HandleObjectInfo* const info = RecordOf(node);
        if (type == eResourceAddress_QbCache) {
            if (info->HasFlags(eHandleFlag_CacheAddress))
                return info;
        } else if (type == eResourceAddress_Locator) {
            if (info->HasFlags(eHandleFlag_Locator))
                return info;
        } else {
            // A record may not have looked for its location yet, so it is resolved before the
            // comparison. A root of type none matches nothing, even a record whose location is
            // known.
            info->ResolveLocation();
            const Ptr<ResourceConcreteLocation> location = info->GetLocation();
            if (location && root.GetType() != eResourceAddress_None && location->GetAddress() == root)
                return info;
        }
    }
    return GetNullRecord();
}

HandleObjectInfo* HandleObjectInfoRegistry::FindOrCreateInBucket(const ResourceAddress& address, void* object,
                                                                 MetaClassDescription* description,
                                                                 uint32_t extraFlags) {
    // The caller holds the bucket lock and adds its own reference to the result. A miss creates
    // the record, links it and gives it the registry's reference; an empty name, an exhausted pool
    // or a record left without a name gives the null record.
    const Symbol name = address.GetResourceName();
    if (name.IsEmpty())
        return GetNullRecord();
    HandleObjectInfo* info = FindInBucket(address);
    const bool created = !info || info == GetNullRecord();
    if (!created) {
        // A found record only takes a new object; it never loses its own here.
        if (object)
            info->SetHandleObjectPointer(object);
    } else {
        info = NewHandleObjectInfo(address, description, object);
        if (!info)
            return GetNullRecord();
        if (info->mObjectName.IsEmpty()) {
            // Deleted directly, as it is not linked yet and nobody has counted a reference on it.
            delete info;
            return GetNullRecord();
        }
        info->SetFlags(eHandleFlag_CreatedByRegistry);
        Insert(BucketOf(name), info);
        // The registry's own reference, which stands for being in the tree.
        info->ModifyRefCount(1);
    }
    // Applied to a found record too, so adding a cached object under an existing name also gives
    // that record the new flags.
    info->SetFlags(extraFlags);
    if (info->GetObject()) {
        info->SetFlags(eHandleFlag_Loaded);
        // Construction ran no attach; a found record was attached above.
        if (created)
            RunAttach(info, info->GetObject());
    } else {
        info->SetFlags(eHandleFlag_NotLoaded);
    }
    return info;
}

HandleObjectInfo* HandleObjectInfoRegistry::FindOrCreate(const ResourceAddress& address,
                                                         MetaClassDescription* description) {
    HandleObjectInfo* const info = FindInBucket(address);
    if (!info || info == GetNullRecord())
        return FindOrCreateInBucket(address, nullptr, description, 0);
    // A null description accepts whatever type the record has; otherwise the descriptions must be
    // the same object.
    if (description && info->mpObjectDescription != description)
        return GetNullRecord();   // the name is taken by another type
    return info;
}

void HandleObjectInfoRegistry::RemoveAndRelease(HandleObjectInfo* info) {
    // The link test keeps a repeated call from dropping a reference that belongs to somebody else.
    if (!info || !info->IsLinked())
        return;
    // Runs under the bucket lock held by the caller. The record leaves the tree before the
    // reference goes, because that release may destroy it and the tree would be left pointing at
    // freed memory.
    Erase(BucketOf(info->mObjectName), info);
    info->ModifyRefCount(-1);
}

void HandleObjectInfoRegistry::Find(HandleBase& out, const ResourceAddress& address) {
    const Symbol name = address.GetResourceName();
    if (name.IsEmpty() || address.GetType() == eResourceAddress_None) {
        out.SetHandleObjectInfo(GetNullRecord());
        return;
    }
    HandleObjectInfo* info;
    {
        ScopedBucketLock lock(*this, name);
        info = AddReference(FindInBucket(address));
    }
    // The old record is let go only after the lock is left, since its release can lock another
    // bucket. If the handle already held the same record, the new reference was counted first, so
    // the count does not touch zero in between. The other functions that fill a handle keep this
    // order.
    out.Clear();
    out.AdoptHandleObjectInfo(info);
}

bool HandleObjectInfoRegistry::Contains(const ResourceAddress& address) {
    const Symbol name = address.GetResourceName();
    if (name.IsEmpty())
        return false;
    // The answer holds only while the lock does; a caller that goes on to create the record must
    // look again under the lock, as FindOrCreateCounted does.
    ScopedBucketLock lock(*this, name);
    HandleObjectInfo* const info = FindInBucket(address);
    return info && info != GetNullRecord();
}

// Null means "not decided here", not "absent": the caller then repeats the look-up under the lock.
// A record that is returned already carries the caller's reference.
HandleObjectInfo* HandleObjectInfoRegistry::FindUnlocked(const ResourceAddress& address,
                                                         MetaClassDescription* description) {
    const int32_t type = address.GetType();
    // Full addresses give 0 and are turned away, because matching them needs the location
    // comparison that is made under the lock.
    const uint32_t wanted = type == eResourceAddress_QbCache  ? uint32_t(eHandleFlag_CacheAddress)
                            : type == eResourceAddress_Locator ? uint32_t(eHandleFlag_Locator)
                                                               : 0;
    if (!wanted || !HandleUnlockedReader::BeginLookUp())
        return nullptr;
    const Symbol name = address.GetResourceName();
    HandleRegistryBucket& bucket = BucketOf(name);
    // Read before the record is looked up and again after the reference is taken. Say it is 6: a
    // removal makes it 7 and reads a count of 1 while this reader raises the count to 2; the
    // reader then sees 7 and gives its reference back. Had the count been raised first, the
    // removal would read 2 and stop. Sequential consistency ensures that at least one side sees
    // the other.
    const uint32_t freeing = bucket.mFreeing.load(std::memory_order_seq_cst);
    if (freeing & 1)
        return nullptr;
    // The first record of the name answers when it has the address's kind
    // and the type asked for; anything else is decided under the lock.
    HandleObjectInfo* const info = bucket.mFirstByName.Find(name.GetCRC());
    if (!info || !info->HasFlags(wanted) || (description && info->mpObjectDescription != description))
        return nullptr;
    // A count of 0 is a record being destroyed.
    int32_t count = info->mRefCount.load(std::memory_order_relaxed);
    // A plain increment could bring back a record whose destruction has begun, so the count is
    // raised only from a positive value. A failed exchange reloads count, and the test is made
    // again.
    do {
        if (count <= 0)
            return nullptr;
    } while (!info->mRefCount.compare_exchange_weak(count, count + 1, std::memory_order_seq_cst,
                                                    std::memory_order_relaxed));
    // A removal that counted the references before this one was taken.
    if (bucket.mFreeing.load(std::memory_order_seq_cst) != freeing) {
        // This can be the last reference if the removal has already given up its own; the release
        // then destroys the record.
        info->ModifyRefCount(-1);
        return nullptr;
    }
    return info;
}

namespace {

// A locator address names its resource by Symbol alone, so the file the
// locations hold under it names the type: a file of another type is refused
// as a name text would be (ResourceNameType.h). Fills the file's name and
// the rule's answer; false when nothing holds the name.
bool NamesFileOfAnotherType(const ResourceAddress& address, MetaClassDescription* description, String& fileName,
                            NamedType& named) {
    // Types that are never located by name have no file to compare with, so the locations are not
    // searched for them.
    if (IsNeverLocated(description))
        return false;
    Ptr<ResourceConcreteLocation> location;
    FindResourceLocation(location, address.GetResourceName());
    if (!location)
        return false;
    location->GetResourceName(fileName, address.GetResourceName());
    if (fileName.empty())
        return false;
    named = TypeForName(fileName, description);
    return named.mbRefused;
}

} // namespace

// Goes from cheap to costly: the unlocked look-up, then the file type check for a new typed
// locator name, then find or create under the lock. The result carries a reference for the caller
// on every path.
HandleObjectInfo* HandleObjectInfoRegistry::FindOrCreateCounted(const ResourceAddress& address,
                                                                MetaClassDescription* description) {
    const Symbol name = address.GetResourceName();
    if (name.IsEmpty())
        return AddReference(GetNullRecord());
    if (HandleObjectInfo* const found = FindUnlocked(address, description))
        return found;
    // Before a typed record of a Symbol is made; the locations are asked
    // without a bucket lock.
    String fileName;
    NamedType named;
    // The file is looked up only if no record exists yet. Contains leaves the lock again, so
    // another thread may add the record meanwhile; FindOrCreate searches once more under the lock
    // and therefore makes no duplicate.
    if (description && address.GetType() == eResourceAddress_Locator && !Contains(address) &&
        NamesFileOfAnotherType(address, description, fileName, named)) {
        ReportRefusedName(fileName, named, description);
        return AddReference(GetNullRecord());
    }
    ScopedBucketLock lock(*this, name);
    return AddReference(FindOrCreate(address, description));
}

void HandleObjectInfoRegistry::GetHandle(HandleBase& out, const ResourceAddress& address,
                                         MetaClassDescription* description) {
    HandleObjectInfo* const info = FindOrCreateCounted(address, description);
    out.Clear();
    out.AdoptHandleObjectInfo(info);
}

// Replaces the object of a record that already exists, unlike FindOrCreateWithObject. A null
// object leaves an existing record's object in place and makes an empty record otherwise.
void HandleObjectInfoRegistry::SetObject(HandleBase& out, const ResourceAddress& address, void* object,
                                         MetaClassDescription* description) {
    const Symbol name = address.GetResourceName();
    HandleObjectInfo* info;
    if (name.IsEmpty()) {
        info = AddReference(GetNullRecord());
    } else {
        ScopedBucketLock lock(*this, name);
        info = AddReference(FindOrCreateInBucket(address, object, description, 0));
    }
    out.Clear();
    out.AdoptHandleObjectInfo(info);
}

// The object is used only if a record has to be created; a record that is found keeps its own
// object and the one passed in is ignored.
void HandleObjectInfoRegistry::FindOrCreateWithObject(HandleBase& out, const ResourceAddress& address, void* object,
                                                      MetaClassDescription* description) {
    const Symbol name = address.GetResourceName();
    HandleObjectInfo* info;
    if (name.IsEmpty() || address.GetType() == eResourceAddress_None) {
        info = AddReference(GetNullRecord());
    } else {
        ScopedBucketLock lock(*this, name);
        info = FindInBucket(address);
        if (!info || info == GetNullRecord())
            info = FindOrCreateInBucket(address, object, description, 0);
        AddReference(info);
    }
    out.Clear();
    out.AdoptHandleObjectInfo(info);
}

void HandleObjectInfoRegistry::AddCachedObject(HandleBase& out, Symbol name, void* object,
                                               MetaClassDescription* description, bool callerKeepsObject) {
    uint32_t flags = 0;
    if (name.IsEmpty()) {
        // The name is built from the object's address, so two live objects at different addresses
        // get different names: one at address 4096 of type T is named "4096.T".
        name = CreateObjectNameSymbol(object, description);
        flags |= eHandleFlag_GeneratedName;
    }
    // With this flag the record goes as soon as the last handle is released and only the
    // registry's reference is left.
    if (!callerKeepsObject)
        flags |= eHandleFlag_FreeWhenUnreferenced;
    HandleObjectInfo* info;
    {
        ScopedBucketLock lock(*this, name);
        info = AddReference(
            FindOrCreateInBucket(ResourceAddress(eResourceAddress_QbCache, name), object, description, flags));
    }
    out.Clear();
    out.AdoptHandleObjectInfo(info);
}

// ---- Removal -----------------------------------------------------------------------------

namespace {

// The record has just left its tree, whose reference the caller now holds:
// nobody can find it any more. Unloads it (a refused unload still detaches
// the object) and destroys it. An unlocked reader may still hold a reference
// it is about to give back; its release then destroys the record.
void FinishFree(HandleObjectInfo* info) {
    info->Unload();
    // An object still here means that Unload refused, so the detach it would have run is run now.
    if (void* const object = info->GetObject())
        RunDetach(info, object);
    // Counted directly: for a free-when-unreferenced record ModifyRefCount takes a remaining 1 for
    // the registry's reference and starts a removal, but that reference is the one being given up
    // here.
    if (info->mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete info;
}

// Marks a removal decided by the record's count, from before the count is
// read until the record has left the tree.
class ScopedFreeing {
public:
    // Must be declared after the bucket lock in the same scope, so that the mark begins and ends
    // while the lock is held.
    ScopedFreeing(HandleObjectInfoRegistry& registry, Symbol name) : mRegistry(registry), mName(name) {
        mRegistry.BeginCountedRemoval(mName);
    }
    ~ScopedFreeing() { mRegistry.EndCountedRemoval(mName); }
    ScopedFreeing(const ScopedFreeing&) = delete;
    ScopedFreeing& operator=(const ScopedFreeing&) = delete;

private:
    HandleObjectInfoRegistry& mRegistry;
    const Symbol mName;
};

} // namespace

bool HandleObjectInfoRegistry::FreeIfUnused(HandleObjectInfo* info) {
    // A cheap test without the lock that turns away records in use; a count of 1 is the registry's
    // own reference.
    if (!info || info == GetNullRecord() || info->GetRefCount() != 1)
        return false;
    const Symbol name = info->mObjectName;
    {
        ScopedBucketLock lock(*this, name);
        // Checked again under the lock, where only an unlocked reader can take
        // a new reference, and it gives that back when it sees the mark.
        const ScopedFreeing freeing(*this, name);
        // Ordered after the mark, as the reader orders its check after its reference.
        if (info->mRefCount.load(std::memory_order_seq_cst) != 1 || !info->IsLinked())
            return false;
        Erase(BucketOf(name), info);
    }
    // Called with the lock left, as unloading the object can release other records and lock their
    // buckets. The registry's reference passes to FinishFree.
    FinishFree(info);
    return true;
}

// Drops one reference and returns the new count, or 0 once the record is freed. With the registry
// and one handle the count goes from 2 to 1, the record is unlinked and FinishFree drops the last
// reference; with a second handle it goes from 3 to 2 and stays.
int32_t HandlesInternal::ReleaseAndFreeIfUnused(HandleObjectInfo* info) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    // Without a registry, or for the null record, there is no tree to leave, so reaching zero is
    // the only reason to delete.
    if (!registry || info == HandleObjectInfoRegistry::GetNullRecord()) {
        const int32_t count = info->mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0)
            delete info;
        return count;
    }
    const Symbol name = info->mObjectName;
    int32_t count;
    bool unlinked;
    {
        // The release and the decision are made under one lock, so no locked look-up can take a
        // new reference between the count reaching 1 and the record leaving the tree.
        ScopedBucketLock lock(*registry, name);
        const ScopedFreeing freeing(*registry, name);
        count = info->mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        // Both tests are needed: a count of 1 on a record that is already unlinked is somebody's
        // remaining reference, not the registry's, and must not be consumed.
        unlinked = count == 1 && info->IsLinked();
        if (unlinked)
            registry->Unlink(info);
    }
    if (!unlinked) {
        if (count == 0)
            delete info;
        return count;
    }
    FinishFree(info);
    return 0;
}

// Turns the counter odd. Sequentially consistent, so that the mark is ordered before the removal's
// use of the count, which the unlocked reader depends on.
void HandleObjectInfoRegistry::BeginCountedRemoval(Symbol name) {
    BucketOf(name).mFreeing.fetch_add(1, std::memory_order_seq_cst);
}

// Turns the counter even again. Release order is enough: a reader that loads the new value also
// sees the record gone from the index.
void HandleObjectInfoRegistry::EndCountedRemoval(Symbol name) {
    BucketOf(name).mFreeing.fetch_add(1, std::memory_order_release);
}

bool HandleObjectInfoRegistry::ReleaseHandleAndFreeIfUnused(HandleBase& handle) {
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    if (!info)
        return false;
    // Our own reference keeps the record alive across the handle's release.
    info->mRefCount.fetch_add(1, std::memory_order_acq_rel);
    handle.Clear();
    return ReleaseAndFreeIfUnused(info) == 0;
}

// Leaves the registry's reference counted: whoever unlinks the record takes that reference over,
// as ReleaseAndFreeIfUnused does for FinishFree.
void HandleObjectInfoRegistry::Unlink(HandleObjectInfo* info) {
    if (!info)
        return;
    const Symbol name = info->mObjectName;
    ScopedBucketLock lock(*this, name);
    if (info->IsLinked())
        Erase(BucketOf(name), info);
}

void HandleObjectInfoRegistry::RenameRecord(HandleObjectInfo* info, Symbol newName) {
    if (!info || info == GetNullRecord())
        return;
    const Symbol oldName = info->mObjectName;
    bool wasLinked;
    {
        ScopedBucketLock lock(*this, oldName);
        wasLinked = info->IsLinked();
        // Taken out under the old name first; changing the name of a linked record would break the
        // tree's order and leave the index pointing to it under the old name.
        if (wasLinked)
            Erase(BucketOf(oldName), info);
        // Within one bucket the whole change happens under a single lock, so other threads see the
        // record under either the old or the new name.
        if (GetBucketIndex(oldName) == GetBucketIndex(newName)) {
            info->SetName(newName);
            info->ClearFlags(eHandleFlag_GeneratedName);
            if (wasLinked)
                Insert(BucketOf(newName), info);
            return;
        }
    }
    // The old bucket's lock has been left by now, so this function does not hold two bucket locks
    // and two opposite renames cannot block each other. Until the insert below the record is in
    // neither tree and look-ups miss it.
    ScopedBucketLock lock(*this, newName);
    info->SetName(newName);
    info->ClearFlags(eHandleFlag_GeneratedName);
    if (wasLinked)
        Insert(BucketOf(newName), info);
}

void HandleObjectInfoRegistry::Rename(const ResourceAddress& address, Symbol newName) {
    const Symbol name = address.GetResourceName();
    if (name.IsEmpty() || address.GetType() == eResourceAddress_None)
        return;
    HandleBase held;
    {
        ScopedBucketLock lock(*this, name);
        HandleObjectInfo* const info = FindInBucket(address);
        if (!info || info == GetNullRecord())
            return;
        // The reference outlasts the lock, which RenameRecord takes for itself, so the record
        // cannot be freed in the gap between the two.
        held.SetHandleObjectInfo(info);
    }
    RenameRecord(held.GetHandleObjectInfo(), newName);
}

// ---- Walks ------------------------------------------------------------------------------

bool HandleObjectInfoRegistry::WalkBucket(uint32_t index, Symbol after, bool useAfter, Cursor* cursor,
                                          VisitFunction function, void* argument) {
    HandleRegistryBucket& bucket = mpBuckets[index];
    Win32::ScopedLock lock(bucket.mLock);
    HandleTreeNode* const header = &bucket.mHeader;
    // The upper bound starts behind every record named like the cursor: with A, B, B, C and a stop
    // at the first B, the next walk starts at C.
    HandleTreeNode* node =
        useAfter ? HandleTree::upper_bound(header, after, NameCompare()) : HandleTree::begin_node(header);
    while (node != header) {
        HandleObjectInfo* const info = RecordOf(node);
        // Stored before the callback, because the record may be gone after it; a walk that stops
        // here resumes behind this name.
        if (cursor)
            cursor->mLastName = info->mObjectName;
        // Runs with the bucket locked. The callback must not remove the visited record itself,
        // since the walk steps on from its node; it asks for the removal through its result
        // instead.
        const int32_t result = function(info, argument);
        // The next node is taken only now: the callback may have unloaded
        // objects whose release removed other records of this bucket.
        HandleTreeNode* const next = HandleTree::next_node(node);
        if (result == eVisit_Remove || result == eVisit_RemoveAndStop) {
            Erase(bucket, info);
            info->ModifyRefCount(-1);
        }
        // False tells the callers that the callback ended the walk; reaching the end of the bucket
        // gives true, and they go on to the next one.
        if (result == eVisit_Stop || result == eVisit_RemoveAndStop)
            return false;
        node = next;
    }
    return true;
}

// Goes through the buckets in turn and by name within each, holding one lock at a time. It is no
// snapshot: records added to a bucket already visited are missed.
void HandleObjectInfoRegistry::ForEach(VisitFunction function, void* argument) {
    for (uint32_t i = 0; i < kBucketCount; ++i) {
        if (!WalkBucket(i, Symbol(), false, nullptr, function, argument))
            return;
    }
}

void HandleObjectInfoRegistry::ForEach(Visitor& visitor) {
    ForEach([](HandleObjectInfo* info, void* argument) { return static_cast<Visitor*>(argument)->Visit(info); },
            &visitor);
}

// A walk that can be spread over several calls. When the callback stops it, the result is false
// and the cursor keeps the bucket and last name to go on from; true means that all buckets are
// done.
bool HandleObjectInfoRegistry::ForEachFrom(Cursor& cursor, VisitFunction function, void* argument) {
    while (cursor.mBucket < kBucketCount) {
        if (!WalkBucket(cursor.mBucket, cursor.mLastName, true, &cursor, function, argument))
            return false;
        ++cursor.mBucket;
        // The last name belongs to the finished bucket; kept, it would skip the smaller names of
        // the next one.
        cursor.mLastName = Symbol();
    }
    return true;
}

uint32_t HandleObjectInfoRegistry::Count() {
    uint32_t count = 0;
    for (uint32_t i = 0; i < kBucketCount; ++i) {
        Win32::ScopedLock lock(mpBuckets[i].mLock);
        // Counts by walking the whole tree, so the cost grows with the number of records. Buckets
        // are locked one after another, and the sum can be out of date if others add or remove
        // meanwhile.
        count += uint32_t(HandleTree::size(&mpBuckets[i].mHeader));
    }
    return count;
}

void HandleObjectInfoRegistry::FindByObject(HandleBase& out, const void* object) {
    HandleObjectInfo* found = nullptr;
    // Records are not indexed by object, so this searches all buckets until a match. A null object
    // is refused up front, as it would match the first record that has nothing loaded.
    for (uint32_t i = 0; i < kBucketCount && !found && object; ++i) {
        Win32::ScopedLock lock(mpBuckets[i].mLock);
        HandleTreeNode* const header = &mpBuckets[i].mHeader;
        for (HandleTreeNode* n = HandleTree::begin_node(header); n != header; n = HandleTree::next_node(n)) {
            if (RecordOf(n)->GetObject() == object) {
                // Counted while the bucket is locked, so the record cannot be freed before the
                // handle adopts it.
                found = AddReference(RecordOf(n));
                break;
            }
        }
    }
    out.Clear();
    out.AdoptHandleObjectInfo(found ? found : AddReference(GetNullRecord()));
}
