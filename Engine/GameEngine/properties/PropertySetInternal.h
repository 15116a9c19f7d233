#pragma once

// What the property-set files use of one another. Not for callers outside
// this folder.

#include "GameEngine/properties/PropertySet.h"

struct PropertySetAccess {
    static uint32_t& ChangeState(PropertySet& set) { return set.mChangeState; }
    static PropertySet::KeyCallbackIndex*& KeyCallbacks(PropertySet& set) { return set.mpKeyCallbacks; }
    static PropertySet::ChildList& Children(PropertySet& set) { return set.mChildList; }
    static HandleObjectInfo*& OwnHandle(PropertySet& set) { return set.mpOwnHandle; }
    static AsyncOperationPtr& PendingSave(PropertySet& set) { return set.mpPendingSave; }
    static Handle<PropertySet>& Redirect(PropertySet& set) { return set.mhRedirect; }
    static PropertySet::DeliveryGuard*& Delivery(PropertySet& set) { return set.mpDeliveryGuard; }
    static PropertySet::ChildList::iterator& QueuePosition(PropertySet& set) { return set.mQueuePosition; }
    // After keys were freed: an empty key tree starts a fresh name filter.
    static void ResetKeyFilterIfEmpty(PropertySet& set) { set.ResetKeyFilterIfEmpty(); }
    // Takes the record out of the key tree and the index beside it.
    static void UnlinkKey(PropertySet& set, PropertySet::KeyInfo* info) {
        set.OnKeyUnlinking(info);
        set.mKeyMap.erase(set.mKeyMap.iterator_to(*info));
    }
    // Where the key tree lies in a set, for the set's type description.
    static uint32_t KeyMapOffset();
};

namespace PropertySetEmbedded {
// The name an embedded set is registered under: the owner's handle name and
// the key name, both in decimal, joined by "-", then " Embedded Properties".
Symbol MakeName(Symbol ownerName, Symbol keyName);
// Registers the property set held by the key as a runtime object under its
// derived name and marks it embedded (owner with a named own handle).
void Register(PropertySet* owner, PropertySet::KeyInfo* key);
// Drops that registration again.
void Drop(PropertySet* owner, PropertySet::KeyInfo* key);
// A key holding an embedded set is being removed: its embedded children move
// to the inherited embedded set of the same key, and its registration goes.
void DetachForRemoval(PropertySet* owner, PropertySet::KeyInfo* key);
} // namespace PropertySetEmbedded

// A call in progress that touches a set. The set's guards form a stack
// (innermost first); destroying the set clears mpSet in each of them, so a
// caller can tell whether the set outlived what it called.
struct PropertySet::DeliveryGuard {
    PropertySet* mpSet = nullptr;
    DeliveryGuard* mpOuter = nullptr;
    bool mbCalling = false;   // the set's callbacks are being called

    void Push(PropertySet* set, bool calling);
    void Pop();
};

namespace PropertySetCallbackState {
// NotifyKeyChanged(eNotify_ValueSet, owner, key) for a key the owner holds
// itself: an immediate delivery of the key takes the record without a
// look-up.
void NotifyOwnKeySet(PropertySet* owner, PropertySet::KeyInfo* key);

// set.FindOwnKey(key), kept for the name of a lone callback record while
// the set's key stamp stands.
PropertySet::KeyInfo* FindOwnKey(PropertySet& set, Symbol key);

// The set is being destroyed: it leaves the pending queue, deliveries running
// on it stop touching it, and its callback records are freed.
void OnDestroy(PropertySet* set);
} // namespace PropertySetCallbackState

namespace PropertySetKeys {
// Removes one of the set's own keys as RemoveKey does after following the
// redirect: a key whose callbacks are running is only marked for removal.
bool RemoveOwnKey(PropertySet* owner, PropertySet::KeyInfo* key);
// Frees every key of the set, but while a delivery runs on the set, keys
// whose callbacks are running are only marked for removal.
void FreeKeys(PropertySet* set);
} // namespace PropertySetKeys

namespace PropertySetOwnHandle {
// Makes the record the set's own handle when it has none. A set with
// children locks its own handle record once, so taking it over while
// children exist takes that lock too.
void Take(PropertySet* set, HandleObjectInfo* info);
// Forgets the own handle, giving back the children's lock. An anonymous own
// handle (made by GetHandle) lives as long as the set and is kept.
void Forget(PropertySet* set);
} // namespace PropertySetOwnHandle
