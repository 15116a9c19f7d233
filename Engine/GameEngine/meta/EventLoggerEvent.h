#pragma once

// One logged event: its values grouped by key, every record, group and
// value bump-allocated from one linear heap (the logging thread's, or the
// page's that keeps a copy). Nothing is freed one by one; the heap's reset
// releases a whole tree of events at once.
//
// Value types: see EventValue.h.
//
// Stored form: "mEventID" and "mMaxSeverity" as members, then one block
// with the group count, a zero word, per group its key, value count and one
// type byte per value, then per group per value the payload (8 bytes for
// the three types, none for another) and the severity byte. The parent link
// and the value-block count are not stored.
//
// One thread at a time; only the reference count is atomic.

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/EventValue.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <atomic>
#include <cstdint>
class MetaStream;
class String;

// Links to the next older and the next newer open event of its thread.
class EventLoggerEvent : public ListNode<EventLoggerEvent> {
public:
    // Stored bytes of the members and of an empty block.
    static constexpr uint64_t kMinStoredBytes = 4 + 4 + 4 + 4 + 4;

    // bGrowRuns: a value appended to a group whose last run ends at the
    // heap's bump pointer grows the run in place (the logging thread's
    // events); otherwise every value gets a run of its own, as copies and
    // reads make them.
    explicit EventLoggerEvent(LinearHeap* heap, bool bGrowRuns = false) : mpHeap(heap), mbGrowRuns(bGrowRuns) {}
    EventLoggerEvent(const EventLoggerEvent&) = delete;
    EventLoggerEvent& operator=(const EventLoggerEvent&) = delete;
    ~EventLoggerEvent() = default;   // the parent reference goes with mpParent

    // Stores the value under the key by the merge mode (see EventValue) and
    // raises mMaxSeverity; the stored value, or null when the heap refuses.
    EventValue* AddValue(Symbol key, const EventValue& value, int32_t mode) {
        if (mode == EventValue::eMerge_Append && value.mType != EventValue::eType_Symbol) {
            if (EventValue* const stored = TryAppendNumber(key, value.mType, value.mSeverity, value.mPayload))
                return stored;
        }
        return MergeValue(key, value, mode);
    }
    // The common case of AddValue, inline: a number appended (mode 0), its
    // key's group made first when the event has none, while the heap's
    // current page has room. Null when that is not the case; a group made
    // then stays, as AddValue would keep it.
    EventValue* TryAppendNumber(Symbol key, uint8_t type, int8_t severity, uint64_t payload) {
        EventValueGroup* const group = FindOrTryMakeGroup(key);
        return group ? TryAppendNumberTo(*group, type, severity, payload) : nullptr;
    }
    // The key's group, made at the front when the event has none and the
    // heap's current page has room; null otherwise.
    EventValueGroup* FindOrTryMakeGroup(Symbol key) {
        if (EventValueGroup* const group = FindGroup(key))
            return group;
        EventValueGroup* const made = MakeGroup(
            mpHeap ? mpHeap->TryBump(uint32_t(sizeof(EventValueGroup)), alignof(EventValueGroup)) : nullptr, key);
        if (made)
            mGroups.PushFront(made);
        return made;
    }
    // TryAppendNumber for a key the event has no group for: the group and
    // the value's run from one bump, at the addresses two bumps would give.
    // Null, changing nothing, when they do not both fit the heap's current
    // page.
    EventValueGroup* TryMakeGroupWithNumber(Symbol key, uint8_t type, int8_t severity, uint64_t payload) {
        static_assert(sizeof(EventValueGroup) % alignof(EventValueRun) == 0 &&
                      alignof(EventValueGroup) == alignof(EventValueRun));
        constexpr uint32_t kBytes = uint32_t(sizeof(EventValueGroup) + sizeof(EventValueRun) + sizeof(EventValue));
        LinearHeap* const heap = mpHeap;
        const uint32_t end = heap ? heap->GetBumpEnd(kBytes, alignof(EventValueGroup)) : 0;
        if (end == 0)
            return nullptr;
        const bool bRaises = severity > mMaxSeverity;
        uint8_t* const memory = static_cast<uint8_t*>(heap->CommitBump(end, kBytes));
        EventValueGroup* const group = MakeGroup(memory, key);
        group->AppendRun(memory + sizeof(EventValueGroup), type, severity, payload);
        mGroups.PushFront(group);
        if (bRaises)
            mMaxSeverity = severity;
        return group;
    }
    // The group TryMakeGroupWithNumber and in-place growth would have made:
    // the key's group in the memory, its one run behind it holding the count
    // values already written there, at the front; the event's highest
    // severity takes theirs. The memory is the heap's, up to its bump pointer.
    EventValueGroup* AdoptGroupWithRun(void* memory, Symbol key, uint32_t count) {
        EventValueGroup* const group = MakeGroup(memory, key);
        auto* const run = new (static_cast<uint8_t*>(memory) + sizeof(EventValueGroup)) EventValueRun;
        run->mCount = count;
        group->mpFirstRun = group->mpLastRun = run;
        group->mCount = count;
        const EventValue* const values = run->GetValues();
        for (uint32_t i = 0; i < count; ++i) {
            if (values[i].mSeverity > mMaxSeverity)
                mMaxSeverity = values[i].mSeverity;
        }
        mGroups.PushFront(group);
        return group;
    }
    // TryAppendNumber to a group of this event.
    EventValue* TryAppendNumberTo(EventValueGroup& group, uint8_t type, int8_t severity, uint64_t payload) {
        LinearHeap* const heap = mpHeap;
        const bool bRaises = severity > mMaxSeverity;
        EventValue* stored = nullptr;
        if (mbGrowRuns && group.mpLastRun &&
            heap->GetBumpPointer() == reinterpret_cast<uint8_t*>(group.mpLastRun->GetEnd())) {
            if (void* const memory = heap->TryBump(uint32_t(sizeof(EventValue)), alignof(EventValue)))
                stored = group.GrowLastRun(memory, type, severity, payload);
        }
        if (!stored) {
            stored = group.AppendRun(
                heap->TryBump(uint32_t(sizeof(EventValueRun) + sizeof(EventValue)), alignof(EventValueRun)), type,
                severity, payload);
            if (!stored)
                return nullptr;
        }
        if (bRaises)
            mMaxSeverity = severity;
        return stored;
    }

    // Fills this freshly made record with the source's members, value-block
    // count and copies of its groups in order, from this record's heap.
    // False when the heap refused a group or value. The parent link is not
    // copied: it points into the logging thread's heap, which is reset when
    // the outermost event ends.
    bool CopyFrom(const EventLoggerEvent& source);
    // Appends a copy of the group, its values in order, at the end of the
    // list; null when the heap refused it or a value.
    EventValueGroup* AppendGroupCopy(const EventValueGroup& source);

    // Newest key first: most events hold a few keys.
    EventValueGroup* FindGroup(Symbol key) const {
        EventValueGroup* group = mGroups.GetHead();
        while (group && group->mKey.GetCRC() != key.GetCRC())
            group = group->mpNext;
        return group;
    }
    EventValueGroup* GetFirstGroup() const { return mGroups.GetHead(); }
    int32_t GetGroupCount() const { return int32_t(mGroups.GetCount()); }

    EventLoggerEvent* GetParent() const { return mpParent; }
    void SetParent(EventLoggerEvent* parent) { mpParent = parent; }
    LinearHeap* GetHeap() const { return mpHeap; }
    bool GrowsRuns() const { return mbGrowRuns; }
    int32_t GetValueBlockCount() const { return mValueBlockCount; }
    void ModifyValueBlockCount(int32_t delta) { mValueBlockCount += delta; }
    // Adds delta and returns the previous count; reaching 0 destroys nothing.
    int32_t ModifyRefCount(int32_t delta) { return mRefCount.fetch_add(delta, std::memory_order_acq_rel); }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

    // Bytes the record takes in a binary stream.
    uint64_t GetStoredSize() const;

    // Meta operation 74.
    int32_t Serialize(MetaStream* stream, MetaClassDescription* description, MetaMemberDescription* member);

private:
    // AddValue in every case.
    EventValue* MergeValue(Symbol key, const EventValue& value, int32_t mode);
    EventValueGroup* NewGroup(Symbol key) {
        return MakeGroup(mpHeap ? mpHeap->Bump(uint32_t(sizeof(EventValueGroup)), alignof(EventValueGroup)) : nullptr,
                         key);
    }
    // A group for the key in the memory (null gives null).
    static EventValueGroup* MakeGroup(void* memory, Symbol key) {
        if (!memory)
            return nullptr;
        EventValueGroup* const group = new (memory) EventValueGroup();
        group->mKey = key;
        return group;
    }
    void WriteGroups(MetaStream* stream);
    int32_t ReadGroups(MetaStream* stream);

    // Fields in record order, after the stack links.
    std::atomic<int32_t> mRefCount{0};

public:
    uint32_t mEventID = 0;
    int32_t mMaxSeverity = -1;   // -1 while the event has no value

private:
    LinkedList<EventValueGroup> mGroups;
    Ptr<EventLoggerEvent> mpParent;
    LinearHeap* mpHeap;
    int32_t mValueBlockCount = 0;
    bool mbGrowRuns;
};

// A reference to an event counts it; records live in heaps and are never
// destroyed by their count.
inline void PtrModifyRefCount(EventLoggerEvent* event, int32_t delta) {
    event->ModifyRefCount(delta);
}

ENGINE_CLASS_TYPE_NAME(EventLoggerEvent);

// Meta operation 74 of the event-log types, through their own Serialize.
template <class T>
int32_t SerializeEventLogObject(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                void* stream) {
    if (!object || !stream)
        return eMetaOp_Fail;
    return static_cast<T*>(object)->Serialize(static_cast<MetaStream*>(stream), description, member);
}

// "mEventID", "mMaxSeverity"; its own serialize. A record cannot be made
// through its description (new answers null); deleting or destroying one
// drops its parent reference, and its memory stays with its heap.
template <>
struct MetaClassBuilder<EventLoggerEvent> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
