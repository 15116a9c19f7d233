/*
 * Groups pairs of source and destination locations into named sets and mounts them into or removes
 * them from the location tree. Every set joins a process-wide list when constructed, and a second
 * list holds those whose Enable found a location missing; nothing here retries them, so another
 * caller has to call Enable again. Enable resolves all pairs before it mounts, while Disable
 * unloads the set's objects before it removes the mounts. Both then record the change in the
 * preferences and let handle records and sound react to the new tree. Lookups go straight to the
 * sources, whether or not the set is enabled.
 */
#include "GameEngine/content/ResourcePatchSet.h"

#include "GameEngine/content/ContentServices.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/DiskCache.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <cstddef>

namespace {

using ActiveSetMap = Map<Symbol, int32_t>;
using StickySetNames = Set<Symbol>;

// Holds an ActiveSetMap, from set name to the priority the set was enabled with; the sticky key
// below holds names only.
const Symbol kActiveSetsKey("Resource Active Sets");
const Symbol kStickySetsKey("Resource Sticky Sets");

// The lists link through different ListNode bases, 0 and 1, so one set can be on both at the same
// time. They hold plain pointers and do not keep a set alive.
struct PatchSetState {
    LinkedList<ResourcePatchSet, 0> mAll;
    LinkedList<ResourcePatchSet, 1> mPending;
};

// Built on first use, so a set constructed during static initialization already finds its lists.
PatchSetState& State() {
    static PatchSetState state;
    return state;
}

PropertySet* Preferences() {
    PatchSetPreferencesService* const preferences = Service<PatchSetPreferencesService>::Get();
    return preferences ? preferences->GetPreferences() : nullptr;
}

// Reads a preference key through the parents, lets `change` edit the value
// and writes it back into the preference set itself.
template <class T, class Change>
void EditPreference(Symbol key, Change change) {
    // Without a preference set the edit is skipped silently, and sets can still be enabled and
    // disabled.
    PropertySet* const preferences = Preferences();
    if (!preferences)
        return;
    T value;
    preferences->GetKeyValue(key, value, 1);
    change(value);
    // The whole value is written back, so entries that were read from a parent end up in the
    // preference set as well.
    preferences->SetKeyValue(key, value, true);
}

// After the tree changed: records that failed may load now, and records
// without a location look it up again.
void NoteTreeChanged() {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return;
    registry->ForEach(
        [](HandleObjectInfo* info, void*) -> int32_t {
            // The two tests are independent: a record that failed to load and has no location gets
            // both its load state reset and a new lookup.
            if (info->HasFlags(eHandleFlag_LoadFailed))
                info->ResetLoadState();
            if (!info->GetLocation())
                info->ResolveLocation();
            return HandleObjectInfoRegistry::eVisit_Continue;
        },
        nullptr);
}

// Both ends of a pair, null when missing.
struct PairEnds {
    Ptr<ResourceLogicalLocation> mpSource;
    Ptr<ResourceLogicalLocation> mpDestination;
    bool IsComplete() const { return mpSource && mpDestination; }
};

// Looks the names up afresh on each call, so Disable works on the locations that exist at that
// moment, not on those Enable found.
PairEnds FindEnds(const ResourcePatchSet::SetData& pair) {
    return PairEnds{FindLogicalLocation(pair.mSrcLocation), FindLogicalLocation(pair.mDstLocation)};
}

bool IsMaster(const Ptr<ResourceLogicalLocation>& location) {
    // The null test keeps a missing location from counting as the master if there is no master
    // either.
    return location && location.Get() == GetMasterLocation().Get();
}

} // namespace

void ResourcePatchSet::SetData::BuildMetaClassDescription(MetaClassDescription& description) {
    // The member entries are static so that the addresses given to AddMember stay valid after the
    // return. Their names and offsets must follow the fields of SetData.
    static MetaMemberDescription source = {"mSrcLocation", uint32_t(offsetof(SetData, mSrcLocation)), 0,
                                           nullptr, nullptr, nullptr, nullptr};
    static MetaMemberDescription destination = {"mDstLocation", uint32_t(offsetof(SetData, mDstLocation)), 0,
                                                nullptr, nullptr, nullptr, nullptr};
    source.mpMemberDesc = GetMetaClassDescription<Symbol>();
    destination.mpMemberDesc = GetMetaClassDescription<Symbol>();
    description.AddMember(&source);
    description.AddMember(&destination);
}

// Appending keeps the list in order of creation, which Find and GetAll depend on.
ResourcePatchSet::ResourcePatchSet() { State().mAll.PushBack(this); }

ResourcePatchSet::~ResourcePatchSet() {
    // Called whether or not the set is pending, as in Enable, so Remove has to accept a set that
    // is not on the list.
    State().mPending.Remove(this);
    State().mAll.Remove(this);
}

void ResourcePatchSet::Print() const {
    ConsoleSetStatus(0, nullptr);
    if (ConsoleBase* const console = ConsoleBase::GetConsole()) {
        *console << mName;
        for (const SetData& pair : mPairs)
            *console << pair.mSrcLocation << pair.mDstLocation;
    }
}

// A pair added to an enabled set is not mounted by another Enable, which returns at once; the set
// has to be disabled and enabled again.
void ResourcePatchSet::AddPair(Symbol source, Symbol destination) { mPairs.PushBack(SetData{source, destination}); }

bool ResourcePatchSet::Enable(bool bUnloadFirst, bool bOverride) {
    if (IsEnabled())
        return true;

    // Every pair is resolved before the first mount, so one missing location leaves the tree as it
    // was instead of half mounted. A set without pairs passes and is enabled with nothing mounted.
    std::vector<PairEnds> ends;
    ends.reserve(mPairs.GetSize());
    for (const SetData& pair : mPairs) {
        ends.push_back(FindEnds(pair));
        if (!ends.back().IsComplete()) {
            // A set may fail here repeatedly; linking it a second time would damage the pending
            // list.
            if (!IsPending(this))
                State().mPending.PushBack(this);
            return false;
        }
    }
    State().mPending.Remove(this);

    // When objects stay loaded and bOverride is false, nothing has been mounted yet, but the set
    // has already left the pending list. With bOverride the mount goes ahead despite them.
    if (bUnloadFirst && !UnloadResources(nullptr) && !bOverride)
        return false;

    for (const PairEnds& pair : ends) {
        // Only a source that goes directly into the master location is activated here, and that
        // happens before it becomes a child.
        if (IsMaster(pair.mpDestination))
            pair.mpSource->Activate();
        pair.mpDestination->AddChild(mName, mPriority, pair.mpSource.Get());
    }
    mFlags |= eFlag_Enabled;

    EditPreference<ActiveSetMap>(kActiveSetsKey, [&](ActiveSetMap& sets) { sets[mName] = mPriority; });
    if (IsSticky())
        EditPreference<StickySetNames>(kStickySetsKey, [&](StickySetNames& sets) { sets.insert(mName); });

    // Runs after all mounts are in place, since records look up their locations in the new tree.
    NoteTreeChanged();
    if (ContentSoundService* const sound = Service<ContentSoundService>::Get())
        sound->NoteResourceChange();
    if (DiskCache::Exists())
        DiskCache::Get()->Update();
    return true;
}

bool ResourcePatchSet::Disable(bool bOverride, DCArray<Symbol>* stillLoaded) {
    // The unload is tried even for a set that is not enabled. With bOverride the set is removed
    // anyway, and stillLoaded then names the objects left loaded.
    if (!UnloadResources(stillLoaded) && !bOverride)
        return false;

    // Taken before the flag is cleared, because the loop below needs the earlier state.
    const bool wasEnabled = IsEnabled();
    for (const SetData& pair : mPairs) {
        const PairEnds ends = FindEnds(pair);
        // A location that no longer exists has no mount to remove, so its pair is skipped and the
        // others are still handled.
        if (!ends.IsComplete())
            continue;
        ends.mpDestination->RemoveChild(mName, ends.mpSource);
        // A set that was never mounted leaves another set's activation alone.
        if (wasEnabled && IsMaster(ends.mpDestination))
            ends.mpSource->Deactivate();
    }
    // Clears this bit alone: flags of 0x1E become 0x1C, so the dynamic, bootable and sticky bits
    // survive for the next Enable.
    mFlags &= ~uint32_t(eFlag_Enabled);

    EditPreference<ActiveSetMap>(kActiveSetsKey, [&](ActiveSetMap& sets) { sets.erase(mName); });
    if (IsSticky())
        EditPreference<StickySetNames>(kStickySetsKey, [&](StickySetNames& sets) { sets.erase(mName); });

    NoteTreeChanged();
    if (ContentSoundService* const sound = Service<ContentSoundService>::Get()) {
        sound->NoteResourceChange();
        sound->NoteResourceRemoval();
    }
    return true;
}

bool ResourcePatchSet::UnloadResources(DCArray<Symbol>* stillLoaded) {
    // Keyed by name, so a resource found in several sources is handled once.
    ResourceAddressMap names;
    for (const SetData& pair : mPairs) {
        if (const Ptr<ResourceLogicalLocation> source = FindLogicalLocation(pair.mSrcLocation))
            source->GetResourceAddresses(names, nullptr);
    }

    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    // Without a registry no object can be looked up, and the unload counts as successful.
    if (!registry)
        return true;

    // Unloading one object can release another: repeat while a pass unloaded.
    uint32_t unloaded = 0;
    // Suppose B is visited first but is held by A. Pass one keeps B and unloads A, so unloaded is
    // 1 and the loop repeats; pass two unloads B and the map is empty. A pass that unloads nothing
    // ends the loop with the stubborn names left over, and each repeat starts with fewer names, so
    // it terminates.
    do {
        unloaded = 0;
        for (auto it = names.begin(); it != names.end();) {
            HandleBase handle;
            registry->Find(handle, ResourceAddress::ConstructFromSymbol(it->first));
            HandleObjectInfo* const info = handle.GetHandleObjectInfo();
            // Names without a real record, not loaded or lacking the locator flag need no
            // unloading and leave the map, so that only true obstacles remain at the end.
            const bool held = info && info != HandleObjectInfoRegistry::GetNullRecord() && info->IsLoaded() &&
                              info->HasFlags(eHandleFlag_Locator);
            if (!held) {
                it = names.erase(it);
            } else if (handle.IsUnloadable()) {
                info->Unload();
                ++unloaded;
                it = names.erase(it);
            } else {
                ++it;
            }
        }
    } while (unloaded > 0 && !names.empty());

    if (names.empty())
        return true;
    ConsoleSetStatus(1, "Resource");
    if (ConsoleBase* const console = ConsoleBase::GetConsole())
        *console << mName;
    // Names are appended to stillLoaded without clearing it, so a caller can collect from several
    // sets.
    for (const auto& [name, address] : names) {
        if (ConsoleBase* const console = ConsoleBase::GetConsole())
            *console << name;
        if (stillLoaded)
            stillLoaded->PushBack(name);
    }
    return false;
}

void ResourcePatchSet::LocateResource(Ptr<ResourceConcreteLocation>& out, Symbol name) {
    // Reset first, so that a null `out` means not found. The first source holding the name wins,
    // which makes the order of AddPair calls the search order.
    out = nullptr;
    for (const SetData& pair : mPairs) {
        const Ptr<ResourceLogicalLocation> source = FindLogicalLocation(pair.mSrcLocation);
        if (!source)
            continue;
        source->LocateResource(out, name);
        if (out)
            return;
    }
}

void ResourcePatchSet::GetResourceAddress(ResourceAddress& out, Symbol name) {
    Ptr<ResourceConcreteLocation> location;
    LocateResource(location, name);
    // The address is built below the concrete location that holds the resource; if none does, the
    // caller gets a default ResourceAddress.
    out = location ? location->GetAddress().CreateChild(name) : ResourceAddress();
}

bool ResourcePatchSet::GetResourceAddresses(ResourceAddressMap& out, const String* mask) {
    bool result = true;
    for (const SetData& pair : mPairs) {
        if (const Ptr<ResourceLogicalLocation> source = FindLogicalLocation(pair.mSrcLocation))
            result = source->GetResourceAddresses(out, mask) && result;
    }
    return result;
}

Ptr<ResourcePatchSet> ResourcePatchSet::Find(Symbol name) {
    // Names need not be unique: this returns the oldest set of that name, whereas GetAll keeps the
    // newest.
    for (ResourcePatchSet* set : State().mAll) {
        if (set->mName == name)
            return Ptr<ResourcePatchSet>(set);
    }
    return nullptr;
}

void ResourcePatchSet::GetAllNames(std::set<Symbol>& out) {
    for (ResourcePatchSet* set : State().mAll)
        out.insert(set->mName);
}

void ResourcePatchSet::GetAll(std::map<Symbol, Ptr<ResourcePatchSet>>& out) {
    // Oldest first, so a newer set of the same name replaces an older one.
    for (ResourcePatchSet* set : State().mAll)
        out[set->mName] = Ptr<ResourcePatchSet>(set);
}

void ResourcePatchSet::GetPending(std::vector<Ptr<ResourcePatchSet>>& out) {
    for (ResourcePatchSet* set : State().mPending)
        out.emplace_back(set);
}

bool ResourcePatchSet::IsPending(const ResourcePatchSet* set) {
    const LinkedList<ResourcePatchSet, 1>& pending = State().mPending;
    ResourcePatchSet* const node = const_cast<ResourcePatchSet*>(set);
    const ListNode<ResourcePatchSet, 1>& links = *node;
    // The links alone cannot show a lone member, whose neighbours are both null, so the head is
    // compared as well. With two members the second is recognised by mpPrev. This relies on Remove
    // clearing both links.
    return pending.GetHead() == node || links.mpPrev != nullptr || links.mpNext != nullptr;
}

// Sets are deleted whatever their reference count, so no Ptr to one may be used afterwards. The
// second loop ends only because the destructor takes the head off mAll.
void ResourcePatchSet::DestroyAll() {
    PatchSetState& state = State();
    while (ResourcePatchSet* const set = state.mPending.GetHead())
        state.mPending.Remove(set);
    while (ResourcePatchSet* const set = state.mAll.GetHead())
        delete set;   // the destructor unlinks it
}


