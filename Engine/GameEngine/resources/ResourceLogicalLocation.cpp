/*
 * Builds a tree of named locations in which a parent mounts children by priority, and answers
 * resource queries by walking it. Queries for names, addresses and locations gather from all
 * children, while LocateResource stops at the first that finds the resource. These walks run on a
 * copy of the child set, so the lock is not held while children work; Activate and Deactivate do
 * hold it. A global list finds locations by name, and the resource functions at the end start from
 * the master location, finding nothing until CreateMasterLocation has made it.
 */
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "Platform/win32/Win32.h"

#include <algorithm>
#include <atomic>

namespace {

// The locks and the list are made on first use and never destroyed, so
// locations destroyed during static destruction still find them.
struct LogicalState {
    Win32::CriticalSection mListLock;     // the list of all logical locations
    Win32::CriticalSection mLogicalLock;  // every child set
    // CreateMasterLocation takes the list lock while holding this one, through the location's
    // constructor, so the two must not be taken in the opposite order.
    Win32::CriticalSection mRootsLock;    // creating and clearing the master
    LinkedList<ResourceLogicalLocation, 0> mList;
    // Read without the roots lock: look-ups never hold it while locations work.
    std::atomic<ResourceLogicalLocation*> mpMaster{nullptr};
};

LogicalState& State() {
    static LogicalState* const state = new LogicalState;
    return *state;
}

// The locks exist before any thread starts.
struct LogicalStateStaticInit {
    LogicalStateStaticInit() { State(); }
} gLogicalStateStaticInit;

// Whether `target` is `from` or lies below it.
bool Reaches(ResourceLogicalLocation* from, const ResourceLogicalLocation* target, int depth) {
    // AddChild passes the location to be mounted as `from` and the parent as `target`. If A
    // already holds B, mounting A under B finds B below A and is refused.
    if (from == target)
        return true;
    if (depth > 64)
        return true;  // deeper than any real tree: treat as a cycle
    for (const Ptr<ResourceLocationChild>& child : from->CopyChildren())
        if (Reaches(child->mpChild, target, depth + 1))
            return true;
    return false;
}

// Asks every child, even after one answered false; true when all did.
template <class Ask>
bool AskEveryChild(const ResourceLogicalLocation::ChildSet& children, Ask ask) {
    bool result = true;
    // The call has to stand left of &&: the other way round, one false answer would skip the
    // remaining children. No children gives true.
    for (const Ptr<ResourceLocationChild>& child : children)
        result = ask(*child->mpChild) && result;
    return result;
}

// Runs `ask` on the master, holding a reference, when there is one.
template <class Ask>
bool AskMaster(Ask ask) {
    // Without a master nothing runs and the caller's output stays as it was. The inner answer is
    // dropped, so the GetAll functions built on this return true either way.
    if (const Ptr<ResourceLogicalLocation> master = GetMasterLocation())
        ask(*master);
    return true;
}

} // namespace

ResourceLocationChild::ResourceLocationChild(Symbol mountName, int32_t priority, ResourceLogicalLocation* child)
    : mMountName(mountName), mPriority(priority), mpChild(child) {}

ResourceLocationChild::~ResourceLocationChild() = default;

ResourceLogicalLocation::ResourceLogicalLocation(Symbol name) : mName(name) {
    LogicalState& state = State();
    Win32::ScopedLock lock(state.mListLock);
    // Inserted at the front, so among locations with equal names FindLogicalLocation returns the
    // newest.
    state.mList.PushFront(this);
}

ResourceLogicalLocation::~ResourceLogicalLocation() {
    LogicalState& state = State();
    {
        Win32::ScopedLock lock(state.mListLock);
        state.mList.Remove(this);
    }
    // Declared outside the block so that the child references are released after the lock, as
    // releasing one may run further destructors.
    ChildSet children;
    {
        Win32::ScopedLock lock(state.mLogicalLock);
        children.swap(mChildren);
    }
}

void ResourceLogicalLocation::Activate() {
    // The lock is held across the whole walk, so nested logical locations enter it again on the
    // same thread, which a critical section permits.
    Win32::ScopedLock lock(State().mLogicalLock);
    for (const Ptr<ResourceLocationChild>& child : mChildren)
        child->mpChild->Activate();
}

void ResourceLogicalLocation::Deactivate() {
    Win32::ScopedLock lock(State().mLogicalLock);
    for (const Ptr<ResourceLocationChild>& child : mChildren)
        child->mpChild->Deactivate();
}

bool ResourceLogicalLocation::IsActive() { return false; }

bool ResourceLogicalLocation::GetResourceAddresses(ResourceAddressMap& out, const String* mask) {
    return AskEveryChild(CopyChildren(), [&](ResourceLogicalLocation& child) { return child.GetResourceAddresses(out, mask); });
}

bool ResourceLogicalLocation::GetResourceLocations(ResourceLocationMap& out, const String* mask) {
    return AskEveryChild(CopyChildren(), [&](ResourceLogicalLocation& child) { return child.GetResourceLocations(out, mask); });
}

bool ResourceLogicalLocation::GetResourceNames(ResourceSymbolSet& out, const String* mask) {
    return AskEveryChild(CopyChildren(), [&](ResourceLogicalLocation& child) { return child.GetResourceNames(out, mask); });
}

bool ResourceLogicalLocation::GetResourceNameStrings(ResourceNameSet& out, const String* mask) {
    return AskEveryChild(CopyChildren(), [&](ResourceLogicalLocation& child) { return child.GetResourceNameStrings(out, mask); });
}

void ResourceLogicalLocation::GetResourceAddress(ResourceAddress& out, Symbol name) {
    out.Clear();
    Ptr<ResourceConcreteLocation> location;
    LocateResource(location, name);
    if (location)
        out = location->GetAddress().CreateChild(name);
}

void ResourceLogicalLocation::LocateResource(Ptr<ResourceConcreteLocation>& out, Symbol name) {
    out = nullptr;
    // Children are ordered by falling priority, so a resource present at priorities 10 and 0 comes
    // from the one at 10. A nested logical location searches its own children before the next
    // sibling is asked.
    for (const Ptr<ResourceLocationChild>& child : CopyChildren()) {
        child->mpChild->LocateResource(out, name);
        if (out)
            return;
    }
}

bool ResourceLogicalLocation::AddChild(Symbol mountName, int32_t priority, ResourceLogicalLocation* child) {
    if (!child)
        return false;
    // A location mounted below itself would make every look-up recurse forever.
    if (Reaches(child, this, 0)) {
        ConsolePrintf("Resource location %s not mounted under %s: it would contain itself\n",
                      SymbolTexts::Describe(child->GetName()).c_str(), SymbolTexts::Describe(GetName()).c_str());
        return false;
    }
    Ptr<ResourceLocationChild> entry(new ResourceLocationChild(mountName, priority, child));
    Win32::ScopedLock lock(State().mLogicalLock);
    // The comparison is reversed to keep priorities falling. Adding 10 to 20, 10, 10, 0 stops at
    // the 0, the first that 10 exceeds, so the new child goes after its equals and earlier mounts
    // keep precedence.
    const auto after = std::upper_bound(mChildren.begin(), mChildren.end(), priority,
                                        [](int32_t p, const Ptr<ResourceLocationChild>& c) { return p > c->mPriority; });
    mChildren.insert(after, std::move(entry));
    return true;
}

void ResourceLogicalLocation::RemoveChild(Symbol mountName, const Ptr<ResourceLogicalLocation>& child) {
    Ptr<ResourceLocationChild> removed;  // released after the lock
    Win32::ScopedLock lock(State().mLogicalLock);
    for (auto it = mChildren.begin(); it != mChildren.end(); ++it) {
        // Mount name and child must both match, and one entry goes per call, so a child mounted
        // twice under one name needs two calls. The entry is moved out first, else erase would
        // release it under the lock.
        if ((*it)->mMountName == mountName && (*it)->mpChild.Get() == child.Get()) {
            removed = std::move(*it);
            mChildren.erase(it);
            return;
        }
    }
}

void ResourceLogicalLocation::ClearChildren() {
    ChildSet removed;
    Win32::ScopedLock lock(State().mLogicalLock);
    removed.swap(mChildren);
}

void ResourceLogicalLocation::GetChildren(DCArray<Symbol>& childNames, DCArray<Symbol>& mountNames,
                                          DCArray<int>& priorities) {
    // The arrays are appended to in step, not cleared, so equal offsets describe the same child
    // only if they started at equal lengths.
    for (const Ptr<ResourceLocationChild>& child : CopyChildren()) {
        childNames.PushBack(child->mpChild->GetName());
        mountNames.PushBack(child->mMountName);
        priorities.PushBack(child->mPriority);
    }
}

ResourceLogicalLocation::ChildSet ResourceLogicalLocation::CopyChildren() const {
    // The copy is made before the lock is released, and its references keep the entries alive
    // through the caller's walk even if another thread unmounts them.
    Win32::ScopedLock lock(State().mLogicalLock);
    return mChildren;
}

Ptr<ResourceLogicalLocation> FindLogicalLocation(Symbol name) {
    LogicalState& state = State();
    Win32::ScopedLock lock(state.mListLock);
    for (ResourceLogicalLocation* location : state.mList)
        if (location->GetName() == name)
            return location;
    return nullptr;
}

void GetAllLogicalLocationNames(ResourceSymbolSet& out) {
    LogicalState& state = State();
    Win32::ScopedLock lock(state.mListLock);
    for (ResourceLogicalLocation* location : state.mList)
        out.insert(location->GetName());
}

void DestroyAllLocations() {
    LogicalState& state = State();
    std::vector<ResourceLogicalLocation*> all;
    {
        Win32::ScopedLock lock(state.mListLock);
        for (ResourceLogicalLocation* location : state.mList)
            all.push_back(location);
    }
    // Mounts are dropped before the deletions below, so no child entry still refers to a location
    // when its turn comes.
    for (ResourceLogicalLocation* location : all)
        location->ClearChildren();
    {
        // The master goes with the others; nothing may reach it afterwards.
        Win32::ScopedLock lock(state.mRootsLock);
        state.mpMaster.store(nullptr);
    }
    for (;;) {
        ResourceLogicalLocation* head;
        {
            // The head is read afresh in each round, because a destructor alters the list. The
            // lock is released before the deletion, whose destructor takes it itself.
            Win32::ScopedLock lock(state.mListLock);
            head = state.mList.GetHead();
        }
        if (!head)
            break;
        delete head;  // the destructor unlinks it
    }
}

// ---- The master location ---------------------------------------------------

void CreateMasterLocation() {
    LogicalState& state = State();
    Win32::ScopedLock lock(state.mRootsLock);
    if (!state.mpMaster.load())
        state.mpMaster.store(new ResourceLogicalLocation(Symbol("<>")));
}

void ClearMasterLocation() {
    LogicalState& state = State();
    Win32::ScopedLock lock(state.mRootsLock);
    // Only the pointer is reset: this call neither deletes the location nor takes it off the list.
    state.mpMaster.store(nullptr);
}

Ptr<ResourceLogicalLocation> GetMasterLocation() { return State().mpMaster.load(); }

void FindResourceLocation(Ptr<ResourceConcreteLocation>& out, Symbol name) {
    // Cleared up front, because without a master the lambda below does not run.
    out = nullptr;
    AskMaster([&](ResourceLogicalLocation& master) { master.LocateResource(out, name); });
}

bool MasterHasResource(Symbol name) {
    Ptr<ResourceConcreteLocation> location;
    FindResourceLocation(location, name);
    return location;
}

bool GetAllResourceSymbols(ResourceSymbolSet& out, const String* mask) {
    return AskMaster([&](ResourceLogicalLocation& master) { master.GetResourceNames(out, mask); });
}

bool GetAllResourceNames(ResourceNameSet& out, const String* mask) {
    return AskMaster([&](ResourceLogicalLocation& master) { master.GetResourceNameStrings(out, mask); });
}

bool GetAllResourceLocations(ResourceLocationMap& out, const String* mask) {
    return AskMaster([&](ResourceLogicalLocation& master) { master.GetResourceLocations(out, mask); });
}

bool GetAllResourceAddresses(ResourceAddressMap& out, const String* mask) {
    return AskMaster([&](ResourceLogicalLocation& master) { master.GetResourceAddresses(out, mask); });
}

void GetMasterResourceAddress(ResourceAddress& out, Symbol name) {
    out.Clear();
    AskMaster([&](ResourceLogicalLocation& master) { master.GetResourceAddress(out, name); });
}
