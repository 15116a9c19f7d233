/*
 * Maintains the inheritance links between property sets, the handle each set is known by, and the
 * registration of sets embedded in keys. A parent entry names its parent by handle and, once
 * linked, also holds the position of the child in the parent's child list, so both lists must
 * change together. Links that would close a cycle are refused or dropped, which keeps the ancestor
 * walks behind the key searches finite. A set's own handle carries one lock while the set has
 * children. Destruction undoes this in order: parents, children, keys, then the own handle.
 */
#include "GameEngine/properties/PropertySetInternal.h"
#include "GameEngine/properties/PropertyKeyIndex.h"
#include "GameEngine/properties/PropertySetAncestry.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

using ParentIterator = PropertySet::ParentList::iterator;

// Numbers the names given to anonymous handles that outlive their set.
std::atomic<uint32_t> gInvalidatedSerial{0};

// The set the handle's record holds now; nothing is loaded.
PropertySet* SetAttachedTo(const HandleBase& handle) {
    const HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    return info ? static_cast<PropertySet*>(info->GetObject()) : nullptr;
}

// Callers take null to mean that the key holds something other than a property set.
PropertySet* EmbeddedSetOf(const PropertySet::KeyInfo& key) {
    return key.mValue.GetValue<PropertySet>();
}

// Names of the own keys holding property sets. Collected first: linking,
// registering and notifying may change the key tree.
std::vector<Symbol> EmbeddedSetKeyNames(PropertySet& set) {
    std::vector<Symbol> names;
    for (const PropertySet::KeyInfo& key : set.GetKeyMap())
        if (EmbeddedSetOf(key))
            names.push_back(key.mKeyName);
    return names;
}

// Looks the key up afresh by name, because a name collected earlier may have lost its key or its
// set by the time it is used.
PropertySet* OwnEmbeddedSet(PropertySet& set, Symbol keyName) {
    const PropertySet::KeyInfo* const key = set.GetKeyMap().Find(keyName);
    return key ? EmbeddedSetOf(*key) : nullptr;
}

// The walk yields the starting set first, so a set counts as its own ancestor here. AddParent and
// LinkToParents rely on that to refuse a set as its own parent.
bool IsSelfOrAncestor(PropertySet* set, const PropertySet* target) {
    PropertySetAncestry walk(set);
    while (const PropertySet* const current = walk.Next())
        if (current == target)
            return true;
    return false;
}

// A stored parent leads back to the set: the cycle, from the set round to it.
void ReportStoredCycle(PropertySet* set, const PropertySet::ParentInfo& entry, PropertySet* parent) {
    const char* const outcome = "that parent is dropped";
    // A set that names itself is a cycle of one member and needs no walk.
    if (parent == set) {
        PropertySetAncestry::ReportCycle({{set, PropertySetAncestry::NameOf(set, &entry.mhParent)}}, outcome);
        return;
    }
    PropertySetAncestry walk(parent);
    walk.Next();
    while (PropertySet* const current = walk.Next()) {
        if (current != set)
            continue;
        // If A stores parent B, B inherits from C and C from A, the report runs A, B, C. The list
        // already opens with the set, so the last member of the walked path is left off.
        std::vector<PropertySetAncestry::CycleMember> members{
            {set, PropertySetAncestry::NameOf(set, walk.ReachedThrough())},
            {parent, PropertySetAncestry::NameOf(parent, &entry.mhParent)}};
        const std::vector<PropertySetAncestry::CycleMember> path = walk.PathMembers();
        members.insert(members.end(), path.begin(), path.end() - 1);
        PropertySetAncestry::ReportCycle(members, outcome);
        return;
    }
}

// Matches the handle itself, so an entry that reaches the same set through a different handle is
// not found; FindEntryBySet covers that case.
ParentIterator FindEntryByHandle(PropertySet::ParentList& parents, const HandleBase& handle) {
    return std::find_if(parents.begin(), parents.end(),
                        [&](const PropertySet::ParentInfo& entry) { return entry.mhParent.Equals(handle); });
}

// The parent must not be null, since entries whose handle has no set attached would then match.
ParentIterator FindEntryBySet(PropertySet::ParentList& parents, const PropertySet* parent) {
    return std::find_if(parents.begin(), parents.end(),
                        [&](const PropertySet::ParentInfo& entry) { return SetAttachedTo(entry.mhParent) == parent; });
}

// Enters the child in the parent's child list. The parent takes the record
// it was reached through as its own handle when it has none, and its own
// handle holds one lock while it has children.
PropertySet::ChildList::iterator LinkChild(PropertySet* parent, HandleObjectInfo* reachedThrough,
                                           PropertySet* child) {
    // The own handle is taken before the child is inserted. Take adds the lock when children
    // already exist, and the test below adds it when there are none, so exactly one of them
    // counts: the first child raises the lock by 1 and a second leaves it alone. Taking the handle
    // after the insertion would lock twice.
    PropertySetOwnHandle::Take(parent, reachedThrough);
    PropertySet::ChildList& children = PropertySetAccess::Children(*parent);
    if (children.empty())
        if (HandleObjectInfo* const own = parent->GetOwnHandleInfo())
            own->ModifyLockCount(1);
    // The caller keeps this iterator as the entry's mLink, which UnlinkChild later erases.
    return children.insert(children.end(), child);
}

void UnlinkChild(PropertySet* parent, PropertySet::ChildList::iterator link) {
    PropertySet::ChildList& children = PropertySetAccess::Children(*parent);
    // The erase comes before the test, so it is the departure of the last child that gives the
    // lock back.
    children.erase(link);
    if (children.empty())
        if (HandleObjectInfo* const own = parent->GetOwnHandleInfo())
            own->ModifyLockCount(-1);
}

// Takes the entry out of the set's parent list, and the set out of the
// parent's child list when it is linked there.
void DropParentEntry(PropertySet* set, ParentIterator entry, PropertySet* parent) {
    // The link is read out of the entry, so the child list is corrected before the entry is
    // erased. Without a parent only the entry goes.
    if (entry->mbLinked && parent)
        UnlinkChild(parent, entry->mLink);
    set->GetParentList().erase(entry);
}

using ChildLink = std::pair<PropertySet*, PropertySet* const*>;

// The parent's children with the address of their node in its child list.
std::vector<ChildLink> ChildLinks(PropertySet& parent, bool bEmbeddedOnly) {
    // A snapshot, because releasing a child erases its node from the list being walked. The node
    // address identifies one particular link, which the child pointer alone would not do if a
    // child were listed twice.
    std::vector<ChildLink> links;
    for (PropertySet*& child : PropertySetAccess::Children(parent))
        if (!bEmbeddedOnly || child->HasFlags(PropertySet::eFlag_Embedded))
            links.emplace_back(child, &child);
    return links;
}

// The child lets go of the parent. Its entry is found by its link into the
// parent's child list, so this works even when no handle resolves to the
// parent any more.
void ReleaseChild(PropertySet* parent, const ChildLink& link) {
    PropertySet* const child = link.first;
    PropertySet::ParentList& parents = child->GetParentList();
    const ParentIterator entry = std::find_if(parents.begin(), parents.end(), [&](const PropertySet::ParentInfo& info) {
        return info.mbLinked && &*info.mLink == link.second;
    });
    // The entry may already be gone, for instance through a callback run for an earlier child;
    // there is then nothing to undo and no notification.
    if (entry == parents.end())
        return;
    // The link is cut before the notification, so listeners see the child without this parent.
    DropParentEntry(child, entry, parent);
    child->NotifyKeyChanged(PropertySet::eNotify_ParentRemoved, child, nullptr);
}

// ---- Runtime registration of embedded sets -----------------------------------------------

void RegisterRuntime(Symbol ownerName, Symbol keyName, PropertySet* embedded) {
    // The flag is set even when there is no cache or registry, so the set counts as embedded
    // without being registered.
    embedded->SetFlags(PropertySet::eFlag_Embedded);
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!cache || !registry)
        return;
    const Symbol name = PropertySetEmbedded::MakeName(ownerName, keyName);
    cache->RegisterRuntimeObject(name, embedded, GetMetaClassDescription<PropertySet>());
    HandleBase registered;
    registry->Find(registered, ResourceAddress(eResourceAddress_QbCache, name));
    HandleObjectInfo* const info = registered.GetHandleObjectInfo();
    // The record found under the name is adopted only if it really holds this set. Take leaves an
    // own handle the set already has in place.
    if (info && info->GetObject() == embedded)
        PropertySetOwnHandle::Take(embedded, info);
}

// The embedded set forgets the registration's record when that is its own
// handle, and the record forgets the set.
void DropRuntime(PropertySet* embedded, Symbol name) {
    // RegistrationName answers an empty name when the owner has no named handle, and then there is
    // no registration to drop.
    if (name.IsEmpty())
        return;
    const HandleObjectInfo* const own = embedded->GetOwnHandleInfo();
    // Forget may change the lock count of the record, so it runs before the cache drops the
    // registration. An own handle under another name is kept.
    if (own && own->GetName() == name)
        PropertySetOwnHandle::Forget(embedded);
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
        cache->UnregisterRuntimeObject(name);
}

Symbol RegistrationName(const PropertySet* owner, Symbol keyName) {
    return owner->HasNamedOwnHandle()
               ? PropertySetEmbedded::MakeName(owner->GetOwnHandleInfo()->GetName(), keyName)
               : Symbol();
}

// Pointer and flags change together, so handles that still name the record do not find it marked
// loaded without an object.
void DetachAsNotLoaded(HandleObjectInfo* info) {
    info->SetHandleObjectPointer(nullptr);
    info->ClearFlags(eHandleFlag_Loaded);
    info->SetFlags(eHandleFlag_NotLoaded);
}

// An anonymous handle that other handles still name outlives the set under
// a name no other object can take: the old name with "_INVALID_", a serial
// number and ".prop" appended. The Symbol hash continues over the appended
// text, so the new name is the Symbol of the full text.
void InvalidateAnonymousHandle(HandleObjectInfo* info) {
    String suffix(PropertySet::kInvalidatedNameMarker);
    // The counter is raised before use, so the first suffix ends in 1. Being atomic, it gives two
    // threads different numbers.
    suffix += String::FromUInt64(++gInvalidatedSerial);
    suffix += ".prop";
    if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
        registry->RenameRecord(info, Symbol::Concat(info->GetName(), suffix.c_str()));
    DetachAsNotLoaded(info);
}

// A record that still holds a set being destroyed (an embedded set freed
// with its key) lets go of it: a registration is dropped, any other record
// is left not loaded.
void ReleaseRecordOf(PropertySet* set, HandleObjectInfo* info) {
    if (set->HasFlags(PropertySet::eFlag_Embedded))
        if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
            cache->UnregisterRuntimeObject(info->GetName());
    // Unregistering may already have emptied the record, and a record that now holds another
    // object must not be touched.
    if (info->GetObject() != set)
        return;
    DetachAsNotLoaded(info);
}

} // namespace

// ---- Own handle ------------------------------------------------------------------------------

void PropertySetOwnHandle::Take(PropertySet* set, HandleObjectInfo* info) {
    // The first handle wins: a later one is ignored, as are null and the registry's shared null
    // record.
    HandleObjectInfo*& own = PropertySetAccess::OwnHandle(*set);
    if (own || !info || info == HandleObjectInfoRegistry::GetNullRecord())
        return;
    own = info;
    // A set that gained children before it had a handle catches up on the lock here, by 1 however
    // many children there are.
    if (!PropertySetAccess::Children(*set).empty())
        own->ModifyLockCount(1);
}

void PropertySetOwnHandle::Forget(PropertySet* set) {
    HandleObjectInfo*& own = PropertySetAccess::OwnHandle(*set);
    // An anonymous handle stays, because the destructor needs both the pointer and the flag to
    // return the reference GetHandle added.
    if (!own || set->HasFlags(PropertySet::eFlag_AnonymousHandle))
        return;
    if (!PropertySetAccess::Children(*set).empty())
        own->ModifyLockCount(-1);
    own = nullptr;
}

// ---- Destruction -----------------------------------------------------------------------------

PropertySet::~PropertySet() {
    // A pending save has to finish before any part of the set is taken down.
    WaitForPendingSave();
    if (HasFlags(eFlag_ScriptKeyCallbacks))
        DetachScriptKeyCallbacks();
    // The lock is returned while the redirect handle still names the record; after Clear it could
    // no longer be reached.
    if (HandleObjectInfo* const target = mhRedirect.GetHandleObjectInfo()) {
        target->ModifyLockCount(-1);
        mhRedirect.Clear();
    }
    ClearParents(1);
    // Runs while mpOwnHandle is still set, because the departure of the last child returns the
    // lock held on that record.
    DetachChildren();
    // Tested again because ClearParents and DetachChildren send notifications, and code run by
    // them may have set the flag once more.
    if (HasFlags(eFlag_ScriptKeyCallbacks))
        DetachScriptKeyCallbacks();
    ClearKeys(true);
    delete mpKeyIndex;
    mpKeyIndex = nullptr;
    PropertySetCallbackState::OnDestroy(this);

    if (HasFlags(eFlag_AnonymousHandle) && mpOwnHandle) {
        // Pointer and flag are cleared first, so code called from here no longer finds the record
        // through the dying set, and the block at the end skips it.
        HandleObjectInfo* const info = mpOwnHandle;
        mpOwnHandle = nullptr;
        ClearFlags(eFlag_AnonymousHandle);
        if (PropertyScriptService* const script = Service<PropertyScriptService>::Get())
            script->ReleaseScriptObject(info);
        // The registry's reference and the one GetHandle added: more means
        // other handles still name the record.
        if (info->GetRefCount() > 2)
            InvalidateAnonymousHandle(info);
        // Returns the reference added by GetHandle, as the last use of the record. With one
        // outside handle the count goes from 3 to 2 and the renamed record lives on.
        info->ModifyRefCount(-1);
    }
    mpPendingSave = nullptr;
    if (HandleObjectInfo* const info = mpOwnHandle) {
        mpOwnHandle = nullptr;
        // The record may have been given another object by now, and then it is left as it is.
        if (info->GetObject() == this)
            ReleaseRecordOf(this, info);
    }
}

// ---- Parents -----------------------------------------------------------------------------------

bool PropertySet::AddParent(const Handle<PropertySet>& parent, uint32_t flags) {
    PropertySet* const added = parent.Get();
    // A handle that leads to no set adds nothing yet answers true; false is reserved for a refused
    // link.
    if (!added)
        return true;
    // Already an ancestor, or the new parent descends from this set.
    if (IsMyParent(parent, true) || IsSelfOrAncestor(added, this))
        return false;

    const ChildList& siblings = PropertySetAccess::Children(*added);
    // The ancestor test above compares handles, so this set can already be a child through a
    // different handle. The flag prevents a second link, but the steps below still run.
    const bool alreadyChild = (flags & eAddParent_CheckDuplicateChild) &&
                              std::find(siblings.begin(), siblings.end(), this) != siblings.end();
    if (!alreadyChild) {
        ParentInfo entry;
        entry.mhParent = parent;
        entry.mbLinked = true;
        entry.mLink = LinkChild(added, parent.GetHandleObjectInfo(), this);
        mParentList.insert((flags & eAddParent_Front) ? mParentList.begin() : mParentList.end(), std::move(entry));
    }

    if (flags & eAddParent_Embedded) {
        // Nested sets inherit from the new parent's sets under the same key.
        for (const Symbol name : EmbeddedSetKeyNames(*this)) {
            PropertySet* const embedded = OwnEmbeddedSet(*this, name);
            // The lookup includes the ancestors of the new parent. If this set and the parent both
            // hold a set under "a", the one here gets the other as its parent, and the flags
            // passed on repeat this for deeper levels.
            PropertySet* const inherited = added->GetKeyPropertySet(name, true);
            if (!embedded || !inherited || inherited == embedded)
                continue;
            ParentList& embeddedParents = embedded->GetParentList();
            if (FindEntryBySet(embeddedParents, inherited) == embeddedParents.end())
                embedded->AddParent(inherited->GetHandle(), flags | eAddParent_Embedded);
        }
    }

    // Sent after the nested sets are linked, so listeners see the finished inheritance.
    NotifyKeyChanged(eNotify_ParentAdded, this, nullptr);

    if (flags & eAddParent_NotifyKeys) {
        Set<Symbol, std::less<Symbol>> names;
        added->GetKeys(names, true);
        for (const Symbol name : names) {
            PropertySet* owner = nullptr;
            // The lookup starts from this set, so a key it overrides is announced with its own
            // value and not the parent's. Names that no longer resolve are skipped.
            if (KeyInfo* const key = GetKeyInfo(name, &owner, eLookup_WithParents))
                NotifyKeyChanged(eNotify_ValueSet, this, key);
        }
    }
    return true;
}

void PropertySet::RemoveParent(const Handle<PropertySet>& parent, int32_t mode, bool bEmbedded) {
    PropertySet* const removed = parent.Get();
    if (!removed)
        return;

    // Collected while the parent is still linked, since FindKeyOrigin must be able to reach it. In
    // modes 1 and 2 a key held here whose farthest holder is this parent is removed too; other
    // modes keep it.
    std::vector<Symbol> introduced;
    if (mode == 1 || mode == 2) {
        for (const KeyInfo& key : mKeyMap)
            if (ExistKeyInParents(key.mKeyName) && FindKeyOrigin(key.mKeyName).Equals(parent))
                introduced.push_back(key.mKeyName);
    }

    const ParentIterator entry = FindEntryByHandle(mParentList, parent);
    if (entry == mParentList.end())
        return;
    DropParentEntry(this, entry, removed);

    // Works from names because RemoveKey changes the key tree that the loop above walked.
    for (const Symbol name : introduced)
        RemoveKey(name);

    if (bEmbedded) {
        for (const Symbol name : EmbeddedSetKeyNames(*this)) {
            PropertySet* const embedded = OwnEmbeddedSet(*this, name);
            PropertySet* const inherited = removed->GetKeyPropertySet(name, true);
            if (!embedded || !inherited)
                continue;
            ParentList& embeddedParents = embedded->GetParentList();
            const ParentIterator inheritedEntry = FindEntryBySet(embeddedParents, inherited);
            if (inheritedEntry != embeddedParents.end()) {
                // A copy is needed: RemoveParent takes the handle by reference and erases the
                // entry that holds it. Mode 0 leaves the keys of the nested set alone.
                const Handle<PropertySet> inheritedHandle = inheritedEntry->mhParent;
                embedded->RemoveParent(inheritedHandle, 0, true);
            }
        }
    }

    NotifyKeyChanged(eNotify_ParentRemoved, this, nullptr);
}

void PropertySet::ClearParents(int32_t mode) {
    // Uses the attached set and not Get, so clearing never loads a parent just to leave it.
    for (ParentInfo& entry : mParentList)
        if (entry.mbLinked)
            if (PropertySet* const parent = SetAttachedTo(entry.mhParent))
                UnlinkChild(parent, entry.mLink);
    mParentList.clear();
    // Mode 1, used by the destructor, adds eNotify_NoImmediate to the notification.
    NotifyKeyChanged(mode == 1 ? (eNotify_ParentRemoved | eNotify_NoImmediate) : eNotify_ParentRemoved, this,
                     nullptr);
}

bool PropertySet::MoveParentToFront(const Handle<PropertySet>& parent) {
    if (!parent.Get())
        return false;
    const ParentIterator entry = FindEntryByHandle(mParentList, parent);
    if (entry == mParentList.end())
        return false;
    // Splicing moves the node itself, so the entry keeps its link into the parent's child list. No
    // notification is sent for the new order.
    mParentList.splice(mParentList.begin(), mParentList, entry);
    return true;
}

bool PropertySet::IsMyParent(const Handle<PropertySet>& handle, bool bRecursive) {
    // A handle to the set itself also answers true, which makes AddParent refuse it.
    if (handle.Get() == this)
        return true;
    const auto namesParent = [&handle](const PropertySet* set) {
        const ParentList& parents = set->GetParentList();
        return std::any_of(parents.begin(), parents.end(),
                           [&handle](const ParentInfo& entry) { return entry.mhParent.Equals(handle); });
    };
    if (!bRecursive)
        return namesParent(this);
    PropertySetAncestry walk(this);
    while (const PropertySet* const set = walk.Next())
        if (namesParent(set))
            return true;
    return false;
}

void PropertySet::GetParents(Set<Handle<PropertySet>, std::less<Handle<PropertySet>>>& out, bool bRecursive) {
    if (!bRecursive) {
        // Parents that do not resolve are left out. The output set is added to and not cleared
        // first.
        for (const ParentInfo& entry : mParentList)
            if (entry.mhParent.Get())
                out.insert(entry.mhParent);
        return;
    }
    PropertySetAncestry walk(this);
    // Steps over the set itself, which was not reached through any handle.
    walk.Next();
    while (walk.Next())
        out.insert(*walk.ReachedThrough());
}

// The first set after this one in walk order that holds the key itself;
// with `pHandle`, the handle it was reached through.
static PropertySet* FindHolderInParents(PropertySet* set, Symbol key, Handle<PropertySet>* pHandle,
                                        std::span<PropertySet* const> cameFrom = {}) {
    PropertySetAncestry walk(set, cameFrom);
    walk.Next();
    while (PropertySet* const ancestor = walk.Next()) {
        // Only keys stored in the ancestor itself count, as the walk visits its parents in turn.
        if (ancestor->ExistKey(key, false)) {
            if (pHandle)
                *pHandle = *walk.ReachedThrough();
            return ancestor;
        }
    }
    return nullptr;
}

bool PropertySet::ExistKeyInParents(Symbol key) { return FindHolderInParents(this, key, nullptr) != nullptr; }

Handle<PropertySet> PropertySet::FindKeyOwner(Symbol key, bool bIncludeSelf) {
    // Own keys come first when included; otherwise the nearest holder above answers. Returning a
    // handle can create an anonymous one for a set that has none.
    if (bIncludeSelf && ExistKey(key, false))
        return GetHandle();
    PropertySet* const owner = FindHolderInParents(this, key, nullptr);
    return owner ? owner->GetHandle() : Handle<PropertySet>();
}

// The origin lies past each holder for as long as a holder's own ancestors
// hold the key too; the sets passed on the way are not met again.
Handle<PropertySet> PropertySet::FindKeyOrigin(Symbol key) {
    // If A inherits from B and B from C, and each holds the key, the search from A finds B, the
    // one from B finds C, and the one from C finds nothing. The failed search leaves the origin
    // untouched, so it still names C. Passing the earlier sets along keeps the search from
    // returning to them.
    std::vector<PropertySet*> passed{this};
    Handle<PropertySet> origin;
    while (PropertySet* const holder = FindHolderInParents(passed.back(), key, &origin,
                                                           std::span<PropertySet* const>(passed).first(passed.size() - 1)))
        passed.push_back(holder);
    if (passed.size() > 1)
        return origin;
    // With no holder above, the set is the origin of its own key, and a key it lacks gives an
    // empty handle.
    return ExistKey(key, false) ? GetHandle() : Handle<PropertySet>();
}

void PropertySet::LinkToParents() {
    for (ParentIterator entry = mParentList.begin(); entry != mParentList.end();) {
        // Linked entries are skipped, so a repeated call changes nothing for them. Parents that do
        // not resolve stay in the list unlinked and can be linked by a later call.
        PropertySet* const parent = entry->mbLinked ? nullptr : entry->mhParent.Get();
        if (parent && IsSelfOrAncestor(parent, this)) {
            // A stored parent that descends from this set would close a cycle.
            ReportStoredCycle(this, *entry, parent);
            // The entry was never linked, so no child list needs correcting.
            entry = mParentList.erase(entry);
            continue;
        }
        if (parent) {
            entry->mLink = LinkChild(parent, entry->mhParent.GetHandleObjectInfo(), this);
            entry->mbLinked = true;
        }
        ++entry;
    }
}

void PropertySet::DetachChildren() {
    for (const ChildLink& link : ChildLinks(*this, false))
        ReleaseChild(this, link);
}

Handle<PropertySet> PropertySet::GetHandle() {
    if (mpOwnHandle)
        return HandleBase::ConstructFromInfo(mpOwnHandle);
    // A child reached this set through some handle, so that record is adopted. If no entry
    // resolves to this set, the answer is empty and no second record is made.
    if (!mChildList.empty()) {
        for (const ParentInfo& entry : mChildList.front()->GetParentList()) {
            if (entry.mhParent.Get() == this) {
                PropertySetOwnHandle::Take(this, entry.mhParent.GetHandleObjectInfo());
                return entry.mhParent;
            }
        }
        return {};
    }
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return {};
    Handle<PropertySet> handle;
    registry->AddCachedObject(handle, Symbol(), this, GetMetaClassDescription<PropertySet>(), false);
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    if (!info || info == HandleObjectInfoRegistry::GetNullRecord())
        return {};
    PropertySetOwnHandle::Take(this, info);
    // The flag and the extra reference belong only to a record that became the own handle.
    if (mpOwnHandle != info)
        return handle;
    SetFlags(eFlag_AnonymousHandle);
    // The set keeps a bare pointer, so this reference holds the record for it until the destructor
    // returns it.
    info->ModifyRefCount(1);
    return handle;
}

// ---- Embedded sets ---------------------------------------------------------------------------

void PropertySet::RegisterEmbeddedSets(HandleObjectInfo* owner) {
    // Embedded names are built from the owner's name, so an owner with a generated name registers
    // nothing.
    if (!owner || owner->HasGeneratedName())
        return;
    for (const Symbol name : EmbeddedSetKeyNames(*this))
        if (PropertySet* const embedded = OwnEmbeddedSet(*this, name))
            RegisterRuntime(owner->GetName(), name, embedded);
}

void PropertySet::DetachEmbeddedSets() {
    for (const Symbol name : EmbeddedSetKeyNames(*this)) {
        PropertySet* const embedded = OwnEmbeddedSet(*this, name);
        if (!embedded || !embedded->GetOwnHandleInfo())
            continue;
        // Deeper sets go first, because the names of their registrations may have to be built from
        // this set's own handle, which DropRuntime makes it forget.
        embedded->DetachEmbeddedSets();
        embedded->DetachChildren();
        // Read again, since the two calls above may have changed the own handle. A registered one
        // supplies the name directly; otherwise it is built from owner and key.
        const HandleObjectInfo* const own = embedded->GetOwnHandleInfo();
        const bool registeredAsOwn = own && !embedded->HasFlags(eFlag_AnonymousHandle);
        DropRuntime(embedded, registeredAsOwn ? own->GetName() : RegistrationName(this, name));
    }
}

Symbol PropertySetEmbedded::MakeName(Symbol ownerName, Symbol keyName) {
    // Name CRCs of 12 and 34 give "12-34" followed by the suffix, so owner and key alone are
    // enough to find the name again.
    String text = String::FromUInt64(ownerName.GetCRC());
    text += "-";
    text += String::FromUInt64(keyName.GetCRC());
    text += PropertySet::kEmbeddedNameSuffix;
    return Symbol(text);
}

void PropertySetEmbedded::Register(PropertySet* owner, PropertySet::KeyInfo* key) {
    PropertySet* const embedded = key ? EmbeddedSetOf(*key) : nullptr;
    if (embedded && owner->HasNamedOwnHandle())
        RegisterRuntime(owner->GetOwnHandleInfo()->GetName(), key->mKeyName, embedded);
}

// Must run while the key still has its name and value, as both are needed to find the
// registration.
void PropertySetEmbedded::Drop(PropertySet* owner, PropertySet::KeyInfo* key) {
    if (PropertySet* const embedded = key ? EmbeddedSetOf(*key) : nullptr)
        DropRuntime(embedded, RegistrationName(owner, key->mKeyName));
}

void PropertySetEmbedded::DetachForRemoval(PropertySet* owner, PropertySet::KeyInfo* key) {
    PropertySet* const removed = key ? EmbeddedSetOf(*key) : nullptr;
    if (!removed)
        return;

    // Children without the embedded flag are not moved here; they stay linked to the removed set.
    const std::vector<ChildLink> embeddedChildren = ChildLinks(*removed, true);

    const PropertySet::ParentList& removedParents = removed->GetParentList();
    const bool hasEmbeddedParent =
        std::any_of(removedParents.begin(), removedParents.end(), [](const PropertySet::ParentInfo& entry) {
            const PropertySet* const parent = entry.mhParent.Get();
            return parent && parent->HasFlags(PropertySet::eFlag_Embedded);
        });

    // The children move to the set the owner inherits under the same key.
    PropertySet* inherited = nullptr;
    if (!embeddedChildren.empty() && hasEmbeddedParent) {
        if (PropertySet* const holder = owner->FindKeyOwner(key->mKeyName, false).Get()) {
            PropertySet* const candidate = OwnEmbeddedSet(*holder, key->mKeyName);
            if (candidate && candidate != removed && IsSelfOrAncestor(removed, candidate))
                inherited = candidate;
        }
    }

    for (const ChildLink& link : embeddedChildren) {
        // Released before the new link is made, because AddParent refuses a parent that is already
        // an ancestor, as the inherited set is while the child still hangs below the removed one.
        ReleaseChild(removed, link);
        if (inherited)
            link.first->AddParent(inherited->GetHandle(), PropertySet::eAddParent_CheckDuplicateChild);
    }

    if (owner->HasNamedOwnHandle())
        Drop(owner, key);
}
