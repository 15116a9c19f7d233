#pragma once

// A logged event's values: one record per value, linked in its key's group,
// both bump-allocated from the event's linear heap (see EventLoggerEvent.h).
// The out-of-line members are in EventLoggerEvent.cpp.
//
// Value types: 0 a Symbol, 1 a signed 64-bit integer, 2 a double. Any other
// type number is a value with no payload that converts to nothing and
// equals nothing.

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/meta/Symbol.h"

#include <bit>
#include <cstdint>
#include <new>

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
        return mValues.PushBack(MakeValue(memory, type, severity, payload));
    }
    static EventValue* MakeValue(void* memory, uint8_t type, int8_t severity, uint64_t payload) {
        EventValue* const value = new (memory) EventValue;
        value->mType = type;
        value->mSeverity = severity;
        value->mPayload = payload;
        return value;
    }
    // Append for a group holding a value, in memory known to be there; the
    // tail and count are read before the record is written.
    EventValue* AppendToNonEmpty(void* memory, uint8_t type, int8_t severity, uint64_t payload) {
        EventValue* const tail = mValues.GetTail();
        EventValue* const value = MakeValue(memory, type, severity, payload);
        value->mpPrev = tail;
        mValues.LinkAfterTail(tail, value);
        return value;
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
