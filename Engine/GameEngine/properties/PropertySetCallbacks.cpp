// Key callbacks, change notification, the pending queue and its flush.
//
// Removals during a delivery are safe: a record emptied while any call on its
// set is in progress stays in the record list until the set's outermost call
// returns, a destroyed set is forgotten by every call in progress on it, and
// the walk over a key's callbacks stops as soon as the value it hands out is
// replaced, removed or freed (the callbacks see the new value in the next
// pass instead).

#include "GameEngine/properties/PropertyKeyBinding.h"
#include "GameEngine/properties/PropertySetInternal.h"
#include "GameEngine/properties/SettingKeys.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/IndexedCallbackList.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <new>

using KeyCallbackRecord = PropertySet::KeyCallbackIndex::Record;

static_assert(sizeof(KeyCallbackRecord) <= kKeyCallbacksBlockSize,
              "the \"KeyCallbacks\" pool's blocks must hold a record");

PropertySetCallbackState::DeliveredValue* PropertySetCallbackState::gDeliveredValues = nullptr;

void PropertySetCallbackState::MarkDeliveredValuesReplaced(const PropertySet* origin, Symbol name) {
    for (DeliveredValue* value = gDeliveredValues; value; value = value->mpOuter) {
        if (value->mpOwner->mpSet == origin && value->mName == name)
            value->mbReplaced = true;
    }
}

namespace PropertyCallbackDetail {
namespace {

using Guard = PropertySet::DeliveryGuard;
using PropertySetCallbackState::DeliveredValue;
using PropertySetCallbackState::DeliverOwnKey;
using PropertySetCallbackState::gDeliveredValues;
using PropertySetCallbackState::MarkDeliveredValuesReplaced;

BlockPool* RecordPool() {
    static BlockPool* const pool = BlockPool::FindByName("KeyCallbacks");
    return pool;
}

BlockPool* IndexPool() {
    static BlockPool* const pool = BlockPool::FindForSize(uint32_t(sizeof(PropertySet::KeyCallbackIndex)));
    return pool;
}

PropertySet::ChildList& PendingQueue() {
    // Never destroyed: a set may leave the queue during static destruction.
    static PropertySet::ChildList* const queue = new PropertySet::ChildList();
    return *queue;
}

uint32_t gFlushCount = 0;

// ---- Guards ------------------------------------------------------------------------

bool IsCalling(PropertySet& set) {
    for (const Guard* guard = PropertySetAccess::Delivery(set); guard; guard = guard->mpOuter) {
        if (guard->mbCalling)
            return true;
    }
    return false;
}

// Guards on several sets at once, pushed in order and popped in reverse.
class GuardedSets {
public:
    explicit GuardedSets(const PropertySet::ChildList& sets) {
        const size_t count = sets.size();
        mpGuards = count <= kInline ? mInline : new (std::nothrow) Guard[count];
        if (!mpGuards)
            return;
        for (PropertySet* set : sets)
            mpGuards[mCount++].Push(set, false);
    }
    ~GuardedSets() {
        while (mCount > 0)
            mpGuards[--mCount].Pop();
        if (mpGuards != mInline)
            delete[] mpGuards;
    }
    GuardedSets(const GuardedSets&) = delete;
    GuardedSets& operator=(const GuardedSets&) = delete;

    size_t Count() const { return mCount; }
    // The set, or null once it has been destroyed.
    PropertySet* Get(size_t index) const { return mpGuards[index].mpSet; }

private:
    static constexpr size_t kInline = 8;
    Guard mInline[kInline];
    Guard* mpGuards = nullptr;
    size_t mCount = 0;
};

// ---- Records -----------------------------------------------------------------------

PropertySet::KeyCallbackIndex* GetIndex(PropertySet& set) {
    return PropertySetAccess::KeyCallbacks(set);
}

KeyCallbackRecord* FindRecord(PropertySet& set, Symbol name) {
    PropertySet::KeyCallbackIndex* const index = GetIndex(set);
    if (!index)
        return nullptr;
    // A set with one record holds it first.
    if (index->mCount == 1)
        return index->mpFirst->mKeyName == name ? index->mpFirst : nullptr;
    return index->mIndex.Find(name);
}

void FreeRecord(PropertySet::KeyCallbackIndex& index, KeyCallbackRecord* record) {
    index.mIndex.erase(index.mIndex.iterator_to(*record));
    (record->mpPrev ? record->mpPrev->mpNext : index.mpFirst) = record->mpNext;
    (record->mpNext ? record->mpNext->mpPrev : index.mpLast) = record->mpPrev;
    --index.mCount;
    delete record;
}

void FreeIndex(PropertySet& set) {
    PropertySet::KeyCallbackIndex*& index = PropertySetAccess::KeyCallbacks(set);
    if (!index)
        return;
    KeyCallbackRecord* record = index->mpFirst;
    index->mIndex.UnlinkAll();
    while (record) {
        KeyCallbackRecord* const next = record->mpNext;
        delete record;
        record = next;
    }
    delete index;
    index = nullptr;
}

// A record that lost its last callback goes now, or, while calls on the set
// are in progress, when the outermost of them returns.
void DropIfEmpty(PropertySet& set, KeyCallbackRecord* record) {
    if (!record->mCallbacks.IsEmpty())
        return;
    PropertySet::KeyCallbackIndex* const index = GetIndex(set);
    if (PropertySetAccess::Delivery(set)) {
        index->mbHoldsEmpty = true;
        return;
    }
    FreeRecord(*index, record);
    if (index->mCount == 0)
        FreeIndex(set);
}

void SweepEmptyRecords(PropertySet& set) {
    PropertySet::KeyCallbackIndex* const index = GetIndex(set);
    if (!index || !index->mbHoldsEmpty)
        return;
    index->mbHoldsEmpty = false;
    for (KeyCallbackRecord* record = index->mpFirst; record;) {
        KeyCallbackRecord* const next = record->mpNext;
        if (record->mCallbacks.IsEmpty())
            FreeRecord(*index, record);
        record = next;
    }
    if (index->mCount == 0)
        FreeIndex(set);
}

// ---- The pending queue -------------------------------------------------------------

void Enqueue(PropertySet& set) {
    PropertySet::ChildList& queue = PendingQueue();
    PropertySetAccess::QueuePosition(set) = queue.insert(queue.end(), &set);
    PropertySetAccess::ChangeState(set) |= PropertySet::eChange_Queued;
}

void Dequeue(PropertySet& set) {
    uint32_t& state = PropertySetAccess::ChangeState(set);
    if (!(state & PropertySet::eChange_Queued))
        return;
    PendingQueue().erase(PropertySetAccess::QueuePosition(set));
    PropertySetAccess::QueuePosition(set) = {};
    state &= ~uint32_t(PropertySet::eChange_Queued);
}

// ---- Values handed to callbacks ----------------------------------------------------

// One record's callbacks, called with the key's value as the set sees it.
struct RecordDelivery {
    using TargetFilter = CallbackList::TargetFilter;

    PropertySet* mpSet = nullptr;
    Symbol mName;
    TargetFilter mIsTarget = nullptr;   // null: every callback
    void* mpTargets = nullptr;
    // Flush delivery: a key without a value calls nothing, and the key is
    // marked as running its callbacks so that removing it waits.
    bool mbForFlush = false;
    bool mbSkippedTarget = false;
    bool mbArmed = false;
    bool mbWasRunning = false;
    // The owner's key stamp when armed: while it stands, the owner's record
    // of the name is still the one armed with.
    uint32_t mArmedStamp = 0;
    Guard mOwner;
    DeliveredValue mValue;

    // The owner's record of the name now (the owner must be alive).
    PropertySet::KeyInfo* CurrentKey() const {
        PropertySet* const owner = mOwner.mpSet;
        if (owner->GetKeyStamp() == mArmedStamp)
            return mValue.mpKey;
        return owner->GetKeyMap().Find(mName);
    }

    bool IsIntact() const {
        if (mValue.mbReplaced || !mOwner.mpSet)
            return false;
        return CurrentKey() == mValue.mpKey;
    }

    static bool Accept(void* context, void* target) {
        auto& delivery = *static_cast<RecordDelivery*>(context);
        if (delivery.mIsTarget && !delivery.mIsTarget(delivery.mpTargets, target)) {
            delivery.mbSkippedTarget = true;
            return false;
        }
        return !delivery.mbArmed || delivery.IsIntact();
    }

    // Looks the key up once, at the first callback that is called.
    static bool Fetch(void* context, void** value, MetaClassDescription** type) {
        auto& delivery = *static_cast<RecordDelivery*>(context);
        PropertySet* owner = nullptr;
        PropertySet::KeyInfo* const key =
            delivery.mpSet->GetKeyInfo(delivery.mName, &owner, PropertySet::eLookup_WithParents);
        if (!key)
            return false;
        if (delivery.mbForFlush ? key->mValue.IsEmpty() : owner->HasFlags(PropertySet::eFlag_NotPropagated))
            return false;
        delivery.Arm(owner, key);
        *value = key->mValue.GetValueAddress();
        *type = key->mValue.GetType();
        return true;
    }

    void Arm(PropertySet* owner, PropertySet::KeyInfo* key) {
        mOwner.Push(owner, false);
        mValue.mpOwner = &mOwner;
        mValue.mpKey = key;
        mArmedStamp = owner->GetKeyStamp();
        mValue.mName = mName;
        mValue.mpOuter = gDeliveredValues;
        gDeliveredValues = &mValue;
        mbArmed = true;
        if (mbForFlush) {
            mbWasRunning = key->mFlags.mFlags & PropertySet::KeyInfo::eKey_CallbacksRunning;
            key->mFlags.mFlags |= PropertySet::KeyInfo::eKey_CallbacksRunning;
        }
    }

    // After the walk: the key's running mark goes back to what it was, and a
    // removal asked for meanwhile happens now.
    void Disarm() {
        if (!mbArmed)
            return;
        PropertySet* const owner = mOwner.mpSet;
        PropertySet::KeyInfo* const key = owner ? CurrentKey() : nullptr;
        bool remove = false;
        if (mbForFlush && key && !mbWasRunning) {
            key->mFlags.mFlags &= ~uint32_t(PropertySet::KeyInfo::eKey_CallbacksRunning);
            remove = key->mFlags.mFlags & PropertySet::KeyInfo::eKey_RemoveRequested;
        }
        gDeliveredValues = mValue.mpOuter;
        mOwner.Pop();
        mbArmed = false;
        if (remove)
            PropertySetKeys::RemoveOwnKey(owner, key);
    }

    static bool AcceptIntact(void* context) {
        const auto& delivery = *static_cast<const RecordDelivery*>(context);
        return !delivery.mbArmed || delivery.IsIntact();
    }

    uint32_t Run(KeyCallbackRecord& record) {
        // Without a filter the targets are not asked for.
        const uint32_t calls = mIsTarget ? record.mCallbacks.CallForTargets(&Accept, this, &Fetch, this, nullptr)
                                         : record.mCallbacks.CallAccepted(&AcceptIntact, this, &Fetch, this);
        Disarm();
        return calls;
    }
};

// The caller holds a calling guard on the set.
int32_t DeliverForFlush(PropertySet& set, KeyCallbackRecord& record) {
    RecordDelivery delivery;
    delivery.mpSet = &set;
    delivery.mName = record.mKeyName;
    delivery.mbForFlush = true;
    return int32_t(delivery.Run(record));
}

// The record a write just stored in the set, while the set's key stamp is
// the one taken then: the set's own record of that name.
struct WrittenKeyHint {
    PropertySet::KeyInfo* mpKey = nullptr;
    uint32_t mStamp = 0;

    bool Holds(const PropertySet& set, const KeyCallbackRecord& record) const {
        return mpKey && set.GetKeyStamp() == mStamp && record.mKeyName == mpKey->mKeyName;
    }
};

// DeliverForFlush of a key the set holds itself, with its record in hand:
// the delivery's guard on the set is the caller's calling guard.
struct OwnKeyDelivery {
    const Guard* mpGuard = nullptr;
    uint32_t mStamp = 0;
    DeliveredValue mValue;

    // The set's record of the name now (the set must be alive).
    PropertySet::KeyInfo* CurrentKey() const {
        PropertySet* const set = mpGuard->mpSet;
        return set->GetKeyStamp() == mStamp ? mValue.mpKey : set->GetKeyMap().Find(mValue.mName);
    }

    static bool IsIntact(void* context) {
        const auto& delivery = *static_cast<const OwnKeyDelivery*>(context);
        if (delivery.mValue.mbReplaced || !delivery.mpGuard->mpSet)
            return false;
        return delivery.CurrentKey() == delivery.mValue.mpKey;
    }
};

// CallModifiedKeyCallbacks once `guard` (calling) is on the set; pops it.
// The first pass takes the written key from the hint while the hint holds;
// with `delivered`, the first pass was under way and has delivered that
// record, and goes on after it.
int32_t RunModified(PropertySet& set, Guard& guard, bool bChildren, const WrittenKeyHint& hint,
                    KeyCallbackRecord* delivered, int32_t calls) {
    uint32_t& state = PropertySetAccess::ChangeState(set);
    for (int32_t pass = 0; pass < PropertySet::kMaxDeliveryPasses; ++pass) {
        KeyCallbackRecord* first = nullptr;
        if (pass == 0 && delivered) {
            first = delivered->mpNext;
        } else {
            if (!(state & PropertySet::eChange_CallbacksPending))
                break;
            state &= ~uint32_t(PropertySet::eChange_CallbacksPending);
            first = GetIndex(set) ? GetIndex(set)->mpFirst : nullptr;
        }
        for (KeyCallbackRecord* record = first; record; record = record->mpNext) {
            if (!record->mbChanged)
                continue;
            record->mbChanged = false;
            calls += pass == 0 && hint.Holds(set, *record) ? DeliverOwnKey(set, guard, *record, hint.mpKey)
                                                           : DeliverForFlush(set, *record);
            if (!guard.mpSet)
                return calls;
        }
    }
    // Changes still coming after the last pass are dropped.
    if (state & PropertySet::eChange_CallbacksPending) {
        for (KeyCallbackRecord* record = GetIndex(set) ? GetIndex(set)->mpFirst : nullptr; record;
             record = record->mpNext)
            record->mbChanged = false;
        state &= ~uint32_t(PropertySet::eChange_CallbacksPending);
    }
    Dequeue(set);
    const uint32_t remembered = state;
    state = (state & PropertySet::eChange_CycleReported) |
            (set.HasFlags(PropertySet::eFlag_TrackModifications) ? (state & PropertySet::eChange_Modified) : 0);
    PropertySet::ChildList& children = PropertySetAccess::Children(set);
    if (bChildren && !children.empty()) {
        const GuardedSets guarded(children);
        for (size_t i = 0; i < guarded.Count(); ++i) {
            PropertySet* const child = guarded.Get(i);
            if (!child)
                continue;
            if (remembered & PropertySet::eChange_Modified)
                PropertySetAccess::ChangeState(*child) |= PropertySet::eChange_Modified;
            calls += child->CallModifiedKeyCallbacks(true);
        }
    }
    guard.Pop();
    return calls;
}

int32_t CallModified(PropertySet& set, bool bChildren, const WrittenKeyHint& hint) {
    Guard guard;
    guard.Push(&set, true);
    return RunModified(set, guard, bChildren, hint, nullptr, 0);
}

int32_t CallRecordForFlush(PropertySet& set, KeyCallbackRecord& record) {
    Guard guard;
    guard.Push(&set, true);
    const int32_t calls = DeliverForFlush(set, record);
    guard.Pop();
    return calls;
}

// The passes of CallAllCallbacks and CallCallbacksOfTargets.
void CallRecordsFiltered(PropertySet& set, CallbackList::TargetFilter isTarget, void* targets) {
    Guard guard;
    guard.Push(&set, true);
    bool anySkipped = false;
    bool calledInPass = true;
    for (int32_t pass = 0; pass < PropertySet::kMaxDeliveryPasses && calledInPass && guard.mpSet; ++pass) {
        calledInPass = false;
        for (KeyCallbackRecord* record = GetIndex(set) ? GetIndex(set)->mpFirst : nullptr; record;
             record = record->mpNext) {
            if (record->mCallbacks.IsEmpty())
                continue;
            if (pass == 0)
                record->mbSavedChanged = record->mbChanged;
            else if (!record->mbChanged)
                continue;
            RecordDelivery delivery;
            delivery.mpSet = &set;
            delivery.mName = record->mKeyName;
            delivery.mIsTarget = isTarget;
            delivery.mpTargets = targets;
            const uint32_t calls = delivery.Run(*record);
            if (!guard.mpSet)
                break;
            anySkipped = anySkipped || delivery.mbSkippedTarget;
            if (calls == 0)
                continue;
            calledInPass = true;
            record->mbChanged = false;
            if (!delivery.mbSkippedTarget)
                record->mbSavedChanged = false;
        }
    }
    // Changes pending before the call stay pending for the callbacks skipped.
    if (guard.mpSet && anySkipped && GetIndex(set)) {
        for (KeyCallbackRecord* record = GetIndex(set)->mpFirst; record; record = record->mpNext) {
            if (record->mbSavedChanged)
                record->mbChanged = true;
        }
    }
    guard.Pop();
}

bool IsInTargetSet(void* context, void* target) {
    const auto& targets = *static_cast<const Set<void*, std::less<void*>>*>(context);
    return targets.find(target) != targets.end();
}

// ---- Notification ------------------------------------------------------------------

// `ownKey`, when given, is the set's own record of the key name.
void Notify(PropertySet& set, int32_t reason, const PropertySet* origin, const Symbol* keyName,
            PropertySet::KeyInfo* ownKey = nullptr);

// Notifies the children; false when `set` was destroyed meanwhile.
bool NotifyChildren(PropertySet& set, int32_t reason, const PropertySet* origin, const Symbol* keyName) {
    const PropertySet::ChildList& children = PropertySetAccess::Children(set);
    if (children.empty())
        return true;
    Guard self;
    self.Push(&set, false);
    {
        const GuardedSets guarded(children);
        for (size_t i = 0; i < guarded.Count(); ++i) {
            if (PropertySet* const child = guarded.Get(i))
                Notify(*child, reason, origin, keyName);
        }
    }
    const bool alive = self.mpSet != nullptr;
    self.Pop();
    return alive;
}

void Notify(PropertySet& set, int32_t reason, const PropertySet* origin, const Symbol* keyName,
            PropertySet::KeyInfo* ownKey) {
    const WrittenKeyHint hint{ownKey, set.GetKeyStamp()};
    bool callbackDue = false;
    uint32_t& state = PropertySetAccess::ChangeState(set);
    if (keyName) {
        if (&set != origin) {
            // A descendant sees the change only when the origin is the
            // nearest set that supplies the key to it (not the descendant
            // itself, nor a set between them).
            PropertySet* supplier = nullptr;
            set.GetKeyInfo(*keyName, &supplier, PropertySet::eLookup_WithParents);
            if (supplier != origin)
                return;
        }
        KeyCallbackRecord* const record = FindRecord(set, *keyName);
        if (record && !record->mCallbacks.IsEmpty()) {
            record->mbChanged = true;
            state |= PropertySet::eChange_CallbacksPending;
            callbackDue = true;
        }
    }
    if (set.HasFlags(PropertySet::eFlag_TrackModifications))
        state |= PropertySet::eChange_Modified;
    if (!NotifyChildren(set, reason, origin, keyName))
        return;
    if (!callbackDue || !(state & PropertySet::eChange_CallbacksPending))
        return;
    // A set whose callbacks are running takes the change in its next pass
    // (or from the queue) rather than calling itself again from inside.
    if (set.HasFlags(PropertySet::eFlag_ImmediateCallbacks) && !(reason & PropertySet::eNotify_NoImmediate) &&
        !IsCalling(set)) {
        CallModified(set, true, hint);
        return;
    }
    if (!(state & PropertySet::eChange_Queued))
        Enqueue(set);
}

// ---- Callback objects --------------------------------------------------------------

// Writes each value it is called with into a key of a set (find or create).
class PropertyKeyFunction final : public FunctionBase {
public:
    PropertyKeyFunction(PropertySet* set, Symbol key) : mpSet(set), mKeyName(key) {}

    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const PropertyKeyFunction*>(other);
        return same && same->mpSet == mpSet && same->mKeyName == mKeyName;
    }
    // Bound to the set it writes into.
    void* GetTarget() const override { return mpSet; }

    using FunctionBase::Call;
    // A call without a value leaves the key without one.
    void Call(void* value, MetaClassDescription* type) override {
        PropertySet* owner = nullptr;
        PropertySet::KeyInfo* const key = mpSet->GetKeyInfo(mKeyName, &owner, PropertySet::eLookup_FindOrCreate);
        if (key)
            key->SetOwnValue(owner, value, type);
    }

private:
    PropertySet* mpSet;
    Symbol mKeyName;
};

const Symbol& UnchangedWritesKey() { return SettingKeys::kEnableCallbacksForUnchangedKeySets; }

// Copies the delivered bool into the unchanged-writes switch.
class UnchangedWritesSwitchFunction final : public FunctionBase {
public:
    bool Equals(const FunctionBase* other) const override {
        return dynamic_cast<const UnchangedWritesSwitchFunction*>(other) != nullptr;
    }
    void* GetTarget() const override { return &PropertySetAccess::UnchangedWritesNotify(); }
    MetaClassDescription* GetArgType1() const override { return GetMetaClassDescription<bool>(); }

    using FunctionBase::Call;
    void Call(void* value, MetaClassDescription* type) override {
        if (value && type == GetMetaClassDescription<bool>())
            PropertySetAccess::UnchangedWritesNotify() = *static_cast<const bool*>(value);
    }
};

} // namespace
} // namespace PropertyCallbackDetail

using namespace PropertyCallbackDetail;

void* PropertySet::KeyCallbackIndex::Record::operator new(size_t size) noexcept {
    return RecordPool()->Alloc(uint32_t(size), "KeyCallbacks");
}
void PropertySet::KeyCallbackIndex::Record::operator delete(void* block) noexcept {
    if (block)
        RecordPool()->Free(block);
}
void* PropertySet::KeyCallbackIndex::operator new(size_t size) noexcept {
    return IndexPool()->Alloc(uint32_t(size));
}
void PropertySet::KeyCallbackIndex::operator delete(void* block) noexcept {
    if (block)
        IndexPool()->Free(block);
}

void PropertySet::DeliveryGuard::Pop() {
    PropertySet* const set = mpSet;
    mpSet = nullptr;
    if (!set)
        return;
    PropertySetAccess::Delivery(*set) = mpOuter;
    const PropertySet::KeyCallbackIndex* const index = GetIndex(*set);
    if (!mpOuter && index && index->mbHoldsEmpty)
        SweepEmptyRecords(*set);
}

// ---- Registering -------------------------------------------------------------------

void PropertySet::AddKeyCallback(Symbol key, FunctionBase* callback) {
    if (!callback)
        return;
    KeyCallbackRecord* record = FindRecord(*this, key);
    if (!record) {
        if (!mpKeyCallbacks)
            mpKeyCallbacks = new KeyCallbackIndex();
        record = mpKeyCallbacks ? new KeyCallbackRecord(key) : nullptr;
        if (!record) {
            delete callback;
            return;
        }
        record->mpPrev = mpKeyCallbacks->mpLast;
        (mpKeyCallbacks->mpLast ? mpKeyCallbacks->mpLast->mpNext : mpKeyCallbacks->mpFirst) = record;
        mpKeyCallbacks->mpLast = record;
        ++mpKeyCallbacks->mCount;
        mpKeyCallbacks->mIndex.insert(*record);
    }
    if (record->mCallbacks.IsEmpty()) {
        // A record emptied during a delivery starts afresh.
        record->mbChanged = false;
        record->mbSavedChanged = false;
    }
    if (!record->mCallbacks.Add(callback))
        delete callback;
}

PropertySet* FindSetDefiningKey(const Handle<PropertySet>& handle, Symbol key) {
    PropertySet* const set = handle.Get();
    return set && set->ExistKey(key, true) ? set : nullptr;
}

bool PropertySet::RemoveKeyCallback(Symbol key, const FunctionBase* pattern) {
    KeyCallbackRecord* const record = FindRecord(*this, key);
    if (!record || !record->mCallbacks.Remove(pattern))
        return false;
    DropIfEmpty(*this, record);
    return true;
}

bool PropertySet::HasKeyCallback(Symbol key, const FunctionBase* pattern) {
    KeyCallbackRecord* const record = FindRecord(*this, key);
    if (!record || record->mCallbacks.IsEmpty())
        return false;
    return !pattern || record->mCallbacks.Contains(pattern);
}

bool PropertySet::RemoveCallbacksOf(void* target, Symbol key) {
    if (!mpKeyCallbacks || !target)
        return false;
    bool removed = false;
    // Records are not freed while this guard holds the set.
    DeliveryGuard guard;
    guard.Push(this, false);
    for (KeyCallbackRecord* record = mpKeyCallbacks->mpFirst; record && guard.mpSet; record = record->mpNext) {
        if (!key.IsEmpty() && record->mKeyName != key)
            continue;
        if (record->mCallbacks.RemoveAllForTarget(target) == 0)
            continue;
        removed = true;
        DropIfEmpty(*this, record);
    }
    guard.Pop();
    return removed;
}

void PropertySet::ClearKeyCallbacks() {
    if (!mpKeyCallbacks)
        return;
    if (!mpDeliveryGuard) {
        FreeIndex(*this);
        return;
    }
    DeliveryGuard guard;
    guard.Push(this, false);
    for (KeyCallbackRecord* record = mpKeyCallbacks->mpFirst; record && guard.mpSet; record = record->mpNext) {
        record->mCallbacks.Clear();
        record->mbChanged = false;
        record->mbSavedChanged = false;
    }
    if (guard.mpSet)
        mpKeyCallbacks->mbHoldsEmpty = true;
    guard.Pop();
}

// ---- Delivering --------------------------------------------------------------------

void PropertySet::CallAllCallbacks(void* target) {
    if (!target) {
        CallRecordsFiltered(*this, nullptr, nullptr);
        return;
    }
    CallRecordsFiltered(
        *this, [](void* wanted, void* candidate) { return candidate == wanted; }, target);
}

void PropertySet::CallCallbacksOfTargets(const Set<void*, std::less<void*>>& targets) {
    CallRecordsFiltered(*this, &IsInTargetSet, const_cast<Set<void*, std::less<void*>>*>(&targets));
}

int32_t PropertySet::CallCallbacksOfKey(Symbol key) {
    KeyCallbackRecord* const record = FindRecord(*this, key);
    return record ? CallRecordForFlush(*this, *record) : 0;
}

void PropertySet::MarkKeyModified(Symbol key) {
    PropertySet* owner = nullptr;
    if (KeyInfo* const info = GetKeyInfo(key, &owner, eLookup_WithParents))
        NotifyKeyChanged(eNotify_ValueSet, this, info);
}

void PropertySet::NotifyKeyChanged(int32_t reason, PropertySet* origin, KeyInfo* key) {
    if (!key) {
        Notify(*this, reason, origin, nullptr);
        return;
    }
    // The key record may go during the walk; only its name is carried.
    const Symbol name = key->mKeyName;
    if (gDeliveredValues)
        MarkDeliveredValuesReplaced(origin, name);
    if (origin == this && PropertySetCallbackState::NotifiesNobody(*this, name)) {
        PropertySetCallbackState::MarkModifiedOnly(*this);
        return;
    }
    Notify(*this, reason, origin, &name);
}

int32_t PropertySet::CallModifiedKeyCallbacks(bool bChildren) { return CallModified(*this, bChildren, {}); }

void PropertySet::ProcessPendingCallbacks() {
    ++gFlushCount;
    ChildList& queue = PendingQueue();
    const uint64_t budget = uint64_t(kFlushStepsPerQueuedSet) * queue.size();
    for (uint64_t steps = 0; steps < budget && !queue.empty(); ++steps)
        queue.front()->CallModifiedKeyCallbacks(false);
}

uint32_t PropertySet::GetFlushCount() { return gFlushCount; }

uint32_t PropertySet::GetPendingQueueLength() { return uint32_t(PendingQueue().size()); }

// ---- Callback objects and switches -------------------------------------------------

FunctionBase* PropertySet::CreateKeyFunction(Symbol key) { return new PropertyKeyFunction(this, key); }

void PropertySet::DetachScriptKeyCallbacks() {
    ClearFlags(eFlag_ScriptKeyCallbacks);
    if (PropertyScriptService* const script = Service<PropertyScriptService>::Get())
        script->DetachScriptCallbacks(this);
}


void PropertySet::SetUnchangedWritesNotify(bool on) { sUnchangedWritesNotify = on; }

void PropertySet::AttachUnchangedWritesSwitch(PropertySet& preferences) {
    const UnchangedWritesSwitchFunction pattern;
    if (preferences.HasKeyCallback(UnchangedWritesKey(), &pattern))
        return;
    preferences.AddKeyCallback(UnchangedWritesKey(), new UnchangedWritesSwitchFunction());
    // Like every registrant, take the value the preferences hold now.
    preferences.CallAllCallbacks(&PropertySetAccess::UnchangedWritesNotify());
}

void PropertySet::DetachUnchangedWritesSwitch(PropertySet& preferences) {
    const UnchangedWritesSwitchFunction pattern;
    preferences.RemoveKeyCallback(UnchangedWritesKey(), &pattern);
}

void PropertySetCallbackState::SweepEmptyRecords(PropertySet& set) { PropertyCallbackDetail::SweepEmptyRecords(set); }

uint32_t PropertySetCallbackState::CallOwnKeyCallbacks(const Guard& guard, Record& record, KeyInfo* key,
                                                       uint32_t stamp) {
    OwnKeyDelivery delivery;
    delivery.mpGuard = &guard;
    delivery.mStamp = stamp;
    DeliveredValue& value = delivery.mValue;
    value.mpOwner = &guard;
    value.mpKey = key;
    value.mName = record.mKeyName;
    value.mpOuter = gDeliveredValues;
    gDeliveredValues = &value;
    const uint32_t calls = record.mCallbacks.CallGiven(key->mValue.GetValueAddress(), key->mValue.GetType(),
                                                       &OwnKeyDelivery::IsIntact, &delivery);
    gDeliveredValues = value.mpOuter;
    return calls;
}

int32_t PropertySetCallbackState::RunModifiedAfter(PropertySet& set, Guard& guard, Record& delivered, int32_t calls) {
    return RunModified(set, guard, true, {}, &delivered, calls);
}

void PropertySetCallbackState::NotifyOwnKeyChanged(PropertySet* owner, KeyInfo* key) {
    const Symbol name = key->mKeyName;
    Notify(*owner, PropertySet::eNotify_ValueSet, owner, &name, key);
}

void PropertySetCallbackState::OnDestroy(PropertySet* set) {
    if (!set)
        return;
    Dequeue(*set);
    PropertySet::DeliveryGuard*& innermost = PropertySetAccess::Delivery(*set);
    for (PropertySet::DeliveryGuard* guard = innermost; guard; guard = guard->mpOuter)
        guard->mpSet = nullptr;
    innermost = nullptr;
    FreeIndex(*set);
    // Keys kept for a delivery that the set's destruction ended.
    PropertySetKeys::FreeKeys(set);
}
