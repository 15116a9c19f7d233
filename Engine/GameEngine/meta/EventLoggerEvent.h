#pragma once

// One logged event: its values grouped by key, every record, group and
// value bump-allocated from one linear heap (the logging thread's, or the
// page's that keeps a copy). Nothing is freed one by one; the heap's reset
// releases a whole tree of events at once.
//
// Value types: 0 a Symbol, 1 a signed 64-bit integer, 2 a double. Any other
// type number is a value with no payload that converts to nothing and
// equals nothing.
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
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <new>
class MetaStream;
class String;

// Links to the previous and next value of its group.
struct EventValue : ListNode<EventValue> {
    enum Type : uint8_t {
        eType_Symbol = 0,
        eType_Int64 = 1,
        eType_Double = 2,
    };

    // How a value meets the stored value of its key.
    enum MergeMode : int32_t {
        eMerge_Append = 0,    // numbers always appended, a Symbol once per key
        eMerge_Replace = 1,
        eMerge_Add = 2,
        eMerge_Maximum = 3,
    };

    static EventValue Make(uint8_t type, int32_t severity, uint64_t payload) {
        EventValue made;
        made.mType = type;
        made.mSeverity = int8_t(severity);
        made.mPayload = payload;
        return made;
    }
    static EventValue MakeSymbol(Symbol value, int32_t severity) {
        return Make(eType_Symbol, severity, value.GetCRC());
    }
    static EventValue MakeInt64(int64_t value, int32_t severity) {
        return Make(eType_Int64, severity, uint64_t(value));
    }
    static EventValue MakeDouble(double value, int32_t severity) {
        return Make(eType_Double, severity, std::bit_cast<uint64_t>(value));
    }

    // The payload as stored, whatever the type.
    Symbol GetSymbol() const;
    int64_t GetInt64() const { return int64_t(mPayload); }
    double GetDouble() const;

    // The Symbol of the value (a number's as printed), empty for no value.
    Symbol ToSymbol() const;
    // A number converted (a double truncated toward zero), 0 otherwise.
    double ToDouble() const;
    int64_t ToInt64() const;
    // Same type and payload; a value of no known type equals nothing.
    bool Equals(const EventValue& other) const;
    // Takes other's payload by the mode when the types match; the severity
    // becomes the larger of the two in every case.
    void Merge(const EventValue& other, int32_t mode);

    uint8_t mType = eType_Symbol;
    int8_t mSeverity = 0;
    uint64_t mPayload = 0;   // the Symbol's CRC, the integer, or the double's bits
};

// Links to the previous and next group of its record.
struct EventValueGroup : ListNode<EventValueGroup> {
    // The first value of the same type and payload, or null.
    EventValue* FindValue(const EventValue& value) const;
    // Appends a copy from the heap; null when the heap refuses.
    EventValue* AppendCopy(const EventValue& value, LinearHeap& heap) {
        return Append(heap.Bump(uint32_t(sizeof(EventValue)), alignof(EventValue)), value.mType, value.mSeverity,
                      value.mPayload);
    }
    // A value made in the memory (null gives null) at the end of the list.
    EventValue* Append(void* memory, uint8_t type, int8_t severity, uint64_t payload) {
        if (!memory)
            return nullptr;
        EventValue* const value = new (memory) EventValue;
        value->mType = type;
        value->mSeverity = severity;
        value->mPayload = payload;
        return mValues.PushBack(value);
    }
    // Appends copies of every value of the source in order; false when the
    // heap refused one.
    bool CopyFrom(const EventValueGroup& source, LinearHeap& heap);

    EventValue* GetFirstValue() const { return mValues.GetHead(); }
    EventValue* GetLastValue() const { return mValues.GetTail(); }
    int32_t GetValueCount() const { return int32_t(mValues.GetCount()); }

    Symbol mKey;
    LinkedList<EventValue> mValues;
};

// Links to the next older and the next newer open event of its thread.
class EventLoggerEvent : public ListNode<EventLoggerEvent> {
public:
    // Stored bytes of the members and of an empty block.
    static constexpr uint64_t kMinStoredBytes = 4 + 4 + 4 + 4 + 4;

    explicit EventLoggerEvent(LinearHeap* heap) : mpHeap(heap) {}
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
    // TryAppendNumber to a group of this event.
    EventValue* TryAppendNumberTo(EventValueGroup& group, uint8_t type, int8_t severity, uint64_t payload) {
        EventValue* const stored =
            group.Append(mpHeap->TryBump(uint32_t(sizeof(EventValue)), alignof(EventValue)), type, severity, payload);
        if (stored && severity > mMaxSeverity)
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
