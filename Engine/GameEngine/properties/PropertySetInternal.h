#pragma once

// What the property-set files use of one another. Not for callers outside
// this folder.

#include "GameEngine/properties/PropertySet.h"

#include "GameEngine/core/IndexedCallbackList.h"

// The callback record of one key name: a node of the set's record list (in
// registration order) and of its name-ordered index.
struct TagKeyCallbackRecord {};

struct PropertySet::KeyCallbackIndex {
    struct Record : IntrusiveSetHook<TagKeyCallbackRecord> {
        explicit Record(Symbol name) : mKeyName(name) {}

        Record* mpPrev = nullptr;
        Record* mpNext = nullptr;
        Symbol mKeyName;
        bool mbChanged = false;        // a change of the key waits to be delivered
        bool mbSavedChanged = false;   // mbChanged as a filtered delivery found it
        IndexedCallbackList mCallbacks;

        // Blocks of the "KeyCallbacks" pool.
        static void* operator new(size_t size) noexcept;
        static void operator delete(void* block) noexcept;
    };
    struct RecordName {
        using type = Symbol;
        const Symbol& operator()(const Record& record) const { return record.mKeyName; }
    };

    IntrusiveSet<Symbol, Record, TagKeyCallbackRecord, std::less<Symbol>, RecordName> mIndex;
    Record* mpFirst = nullptr;
    Record* mpLast = nullptr;
    int32_t mCount = 0;
    // Some record lost its last callback while calls were in progress.
    bool mbHoldsEmpty = false;
    // The set's own key named as the lone record (null: none), while the
    // set's key stamp is mLoneKeyStamp.
    PropertySet::KeyInfo* mpLoneKey = nullptr;
    uint32_t mLoneKeyStamp = 0;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
};

struct PropertySetAccess {
    static uint32_t& ChangeState(PropertySet& set) { return set.mChangeState; }
    static bool& UnchangedWritesNotify() { return PropertySet::sUnchangedWritesNotify; }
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

    void Push(PropertySet* set, bool calling) {
        mpSet = set;
        mbCalling = calling;
        if (!set)
            return;
        mpOuter = PropertySetAccess::Delivery(*set);
        // Guards live in their callers' frames and Pop unlinks them before
        // those end (or the set's destruction forgets them), which GCC cannot
        // see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        PropertySetAccess::Delivery(*set) = this;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
    void Pop();
};

namespace PropertySetKeys {
// Removes one of the set's own keys as RemoveKey does after following the
// redirect: a key whose callbacks are running is only marked for removal.
bool RemoveOwnKey(PropertySet* owner, PropertySet::KeyInfo* key);
// Frees every key of the set, but while a delivery runs on the set, keys
// whose callbacks are running are only marked for removal.
void FreeKeys(PropertySet* set);
} // namespace PropertySetKeys

namespace PropertySetCallbackState {
using KeyInfo = PropertySet::KeyInfo;
using Guard = PropertySet::DeliveryGuard;
using Record = PropertySet::KeyCallbackIndex::Record;

// A key's value while callbacks receive it. NotifyKeyChanged marks it
// replaced when the key is set, added or removed again in its set.
struct DeliveredValue {
    const Guard* mpOwner = nullptr;   // on the set that holds the key
    KeyInfo* mpKey = nullptr;
    Symbol mName;
    bool mbReplaced = false;
    DeliveredValue* mpOuter = nullptr;
};
// The values being delivered, innermost first.
extern DeliveredValue* gDeliveredValues;
void MarkDeliveredValuesReplaced(const PropertySet* origin, Symbol name);

// The set's only callback record when it is of the key name; null otherwise.
[[gnu::always_inline]] inline Record* LoneRecordOf(PropertySet& set, Symbol name) {
    PropertySet::KeyCallbackIndex* const index = PropertySetAccess::KeyCallbacks(set);
    return index && index->mCount == 1 && index->mpFirst->mKeyName == name ? index->mpFirst : nullptr;
}

// set.FindOwnKey(key) for the key of the set's lone callback record, kept
// while the set's key stamp stands.
[[gnu::always_inline]] inline KeyInfo* FindLoneKey(PropertySet& set, Symbol key) {
    PropertySet::KeyCallbackIndex* const index = PropertySetAccess::KeyCallbacks(set);
    const uint32_t stamp = set.GetKeyStamp();
    if (index->mLoneKeyStamp != stamp || stamp == 0) {
        index->mpLoneKey = set.FindOwnKey(key);
        index->mLoneKeyStamp = stamp;
    }
    return index->mpLoneKey;
}

// Frees the records emptied while calls were in progress.
void SweepEmptyRecords(PropertySet& set);
// The calls of a record of several callbacks with the set's own key (its
// record while the set's key stamp is `stamp`), under the caller's calling
// guard on the set.
uint32_t CallOwnKeyCallbacks(const Guard& guard, Record& record, KeyInfo* key, uint32_t stamp);
// The passes of CallModifiedKeyCallbacks(true) under `guard` (calling, on
// the set), the first one going on after `delivered`, which made `calls`;
// pops the guard.
int32_t RunModifiedAfter(PropertySet& set, Guard& guard, Record& delivered, int32_t calls);
// Notify of a value set in a key the owner holds itself, with the record.
void NotifyOwnKeyChanged(PropertySet* owner, KeyInfo* key);

// A flush's delivery of a record of the set's own key, with the key in hand,
// under the caller's calling guard on the set.
[[gnu::always_inline]] inline int32_t DeliverOwnKey(PropertySet& set, const Guard& guard, Record& record,
                                                    KeyInfo* key) {
    if (record.mCallbacks.IsEmpty() || key->mValue.IsEmpty())
        return 0;
    const Symbol name = record.mKeyName;
    const uint32_t stamp = set.GetKeyStamp();
    const bool wasRunning = key->mFlags.mFlags & KeyInfo::eKey_CallbacksRunning;
    key->mFlags.mFlags |= KeyInfo::eKey_CallbacksRunning;
    // A lone callback: no later one asks whether the value is intact, so the
    // value is not listed among those delivered.
    const uint32_t calls = record.mCallbacks.HoldsOne()
                               ? record.mCallbacks.CallOne(key->mValue.GetValueAddress(), key->mValue.GetType())
                               : CallOwnKeyCallbacks(guard, record, key, stamp);
    if (!guard.mpSet || wasRunning)
        return int32_t(calls);
    KeyInfo* const current = set.GetKeyStamp() == stamp ? key : set.GetKeyMap().Find(name);
    if (!current)
        return int32_t(calls);
    current->mFlags.mFlags &= ~uint32_t(KeyInfo::eKey_CallbacksRunning);
    if (current->mFlags.mFlags & KeyInfo::eKey_RemoveRequested)
        PropertySetKeys::RemoveOwnKey(guard.mpSet, current);
    return int32_t(calls);
}

constexpr uint32_t kWaiting = PropertySet::eChange_CallbacksPending | PropertySet::eChange_Queued;

// Whether a value set in the set's own key of its lone record `lone` is
// delivered to it at once, with nobody else to tell: the usual immediate
// write, where nothing else waits, no call is running on the set and it has
// no child. LoneDelivery: that record, or null for any other write.
[[gnu::always_inline]] inline bool DeliversAtOnce(PropertySet& set, const Record& lone) {
    return !lone.mCallbacks.IsEmpty() && !(PropertySetAccess::ChangeState(set) & kWaiting) &&
           set.HasFlags(PropertySet::eFlag_ImmediateCallbacks) && !PropertySetAccess::Delivery(set) &&
           PropertySetAccess::Children(set).empty();
}
[[gnu::always_inline]] inline Record* LoneDelivery(PropertySet& set, Symbol name) {
    Record* const lone = LoneRecordOf(set, name);
    return lone && DeliversAtOnce(set, *lone) ? lone : nullptr;
}

// Delivers such a write of `key`. Notify would mark the record, find nothing
// to tell and deliver at once; the first pass starts with the record.
[[gnu::always_inline]] inline void DeliverLone(PropertySet& set, Record& record, KeyInfo* key) {
    uint32_t& state = PropertySetAccess::ChangeState(set);
    record.mbChanged = false;
    if (set.HasFlags(PropertySet::eFlag_TrackModifications))
        state |= PropertySet::eChange_Modified;
    Guard guard;
    guard.Push(&set, true);
    const int32_t calls = DeliverOwnKey(set, guard, record, key);
    if (!guard.mpSet)
        return;
    // Still the lone record, nothing waiting and no child: the passes would
    // find nothing more, so only their closing state reset is left.
    if (!record.mpNext && !(state & kWaiting) && PropertySetAccess::Children(set).empty()) {
        state = (state & PropertySet::eChange_CycleReported) |
                (set.HasFlags(PropertySet::eFlag_TrackModifications) ? (state & PropertySet::eChange_Modified) : 0);
        // guard.Pop() of the outermost guard, with the index in hand.
        guard.mpSet = nullptr;
        PropertySetAccess::Delivery(set) = nullptr;
        if (PropertySet::KeyCallbackIndex* const now = PropertySetAccess::KeyCallbacks(set); now && now->mbHoldsEmpty)
            SweepEmptyRecords(set);
        return;
    }
    RunModifiedAfter(set, guard, record, calls);
}

// Whether a change of the key `name` that the set itself makes has nobody
// to tell: the set has no child and no callback record of the name. Notify
// would then only mark a tracking set modified (MarkModifiedOnly).
[[gnu::always_inline]] inline bool NotifiesNobody(PropertySet& set, Symbol name) {
    const PropertySet::KeyCallbackIndex* const index = PropertySetAccess::KeyCallbacks(set);
    return PropertySetAccess::Children(set).empty() &&
           (!index || index->mCount == 0 || (index->mCount == 1 && index->mpFirst->mKeyName != name));
}
[[gnu::always_inline]] inline void MarkModifiedOnly(PropertySet& set) {
    if (set.HasFlags(PropertySet::eFlag_TrackModifications))
        PropertySetAccess::ChangeState(set) |= PropertySet::eChange_Modified;
}

// NotifyKeyChanged(eNotify_ValueSet, owner, key) for a key the owner holds
// itself: an immediate delivery of the key takes the record without a
// look-up.
[[gnu::always_inline]] inline void NotifyOwnKeySet(PropertySet* owner, KeyInfo* key) {
    if (gDeliveredValues)
        MarkDeliveredValuesReplaced(owner, key->mKeyName);
    if (NotifiesNobody(*owner, key->mKeyName))
        MarkModifiedOnly(*owner);
    else if (Record* const record = LoneDelivery(*owner, key->mKeyName))
        DeliverLone(*owner, *record, key);
    else
        NotifyOwnKeyChanged(owner, key);
}

// The set is being destroyed: it leaves the pending queue, deliveries running
// on it stop touching it, and its callback records are freed.
void OnDestroy(PropertySet* set);
} // namespace PropertySetCallbackState

namespace PropertySetOwnHandle {
// Makes the record the set's own handle when it has none. A set with
// children locks its own handle record once, so taking it over while
// children exist takes that lock too.
void Take(PropertySet* set, HandleObjectInfo* info);
// Forgets the own handle, giving back the children's lock. An anonymous own
// handle (made by GetHandle) lives as long as the set and is kept.
void Forget(PropertySet* set);
} // namespace PropertySetOwnHandle
