#pragma once

// A logged event's values: 16-byte records in runs, a run's records one
// after another behind its header, the runs linked in their key's group;
// groups, runs and values are bump-allocated from the event's linear heap
// (see EventLoggerEvent.h). A run at the heap's end may grow in place. The
// out-of-line members are in EventLoggerEvent.cpp.
//
// Value types: 0 a Symbol, 1 a signed 64-bit integer, 2 a double. Any other
// type number is a value with no payload that converts to nothing and
// equals nothing.

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/meta/Symbol.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

struct EventValue {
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

// Values of a group one after another, behind this header.
struct EventValueRun {
    EventValue* GetValues() { return reinterpret_cast<EventValue*>(this + 1); }
    const EventValue* GetValues() const { return reinterpret_cast<const EventValue*>(this + 1); }
    EventValue* GetEnd() { return GetValues() + mCount; }

    EventValueRun* mpNext = nullptr;
    uint32_t mCount = 0;
    uint32_t mReserved = 0;
};
static_assert(sizeof(EventValue) == 16 && sizeof(EventValueRun) == 16 && alignof(EventValueRun) == alignof(EventValue));

// Links to the previous and next group of its record.
struct EventValueGroup : ListNode<EventValueGroup> {
    // The values in order.
    class Iterator {
    public:
        Iterator(EventValueRun* run, uint32_t index) : mpRun(run), mIndex(index) {}
        EventValue& operator*() const { return mpRun->GetValues()[mIndex]; }
        EventValue* operator->() const { return &**this; }
        Iterator& operator++() {
            if (++mIndex == mpRun->mCount) {
                mpRun = mpRun->mpNext;
                mIndex = 0;
            }
            return *this;
        }
        bool operator==(const Iterator& other) const { return mpRun == other.mpRun && mIndex == other.mIndex; }

    private:
        EventValueRun* mpRun;
        uint32_t mIndex;
    };
    struct Values {
        Iterator begin() const { return Iterator(mpFirst, 0); }
        Iterator end() const { return Iterator(nullptr, 0); }
        EventValueRun* mpFirst;
    };
    Values GetValues() const { return Values{mpFirstRun}; }

    // The first value of the same type and payload, or null.
    EventValue* FindValue(const EventValue& value) const;
    // Appends a copy from the heap, in a run of its own or, with bGrow, in
    // the last run when it ends where the heap's page goes on; null when the
    // heap refuses.
    EventValue* AppendCopy(const EventValue& value, LinearHeap& heap, bool bGrow = false) {
        return Append(heap, bGrow, value.mType, value.mSeverity, value.mPayload);
    }
    EventValue* Append(LinearHeap& heap, bool bGrow, uint8_t type, int8_t severity, uint64_t payload) {
        if (bGrow && mpLastRun && heap.GetBumpPointer() == reinterpret_cast<uint8_t*>(mpLastRun->GetEnd())) {
            if (void* const memory = heap.TryBump(uint32_t(sizeof(EventValue)), alignof(EventValue)))
                return GrowLastRun(memory, type, severity, payload);
        }
        return AppendRun(heap.Bump(uint32_t(sizeof(EventValueRun) + sizeof(EventValue)), alignof(EventValueRun)), type,
                         severity, payload);
    }
    // Append in the memory (null gives null) for a new run at the end.
    EventValue* AppendRun(void* memory, uint8_t type, int8_t severity, uint64_t payload) {
        if (!memory)
            return nullptr;
        EventValueRun* const run = new (memory) EventValueRun;
        run->mCount = 1;
        if (mpLastRun)
            mpLastRun->mpNext = run;
        else
            mpFirstRun = run;
        mpLastRun = run;
        ++mCount;
        return MakeValue(run->GetValues(), type, severity, payload);
    }
    // Append in the memory just past the last run's values.
    EventValue* GrowLastRun(void* memory, uint8_t type, int8_t severity, uint64_t payload) {
        ++mpLastRun->mCount;
        ++mCount;
        return MakeValue(memory, type, severity, payload);
    }
    static EventValue* MakeValue(void* memory, uint8_t type, int8_t severity, uint64_t payload) {
        EventValue* const value = new (memory) EventValue;
        value->mType = type;
        value->mSeverity = severity;
        value->mPayload = payload;
        return value;
    }
    // A value's copy: a run of one.
    static constexpr uint32_t kCopyBytes = uint32_t(sizeof(EventValueRun) + sizeof(EventValue));
    // The most copies one bump is asked for.
    static constexpr uint32_t kMostCopiesInOneBump = UINT32_MAX / kCopyBytes - 4;
    // Appends copies of every value of the source in order, each in a run of
    // its own; false when the heap refused one. The copies come from one bump
    // when the page holds them all, at the addresses a bump each would give.
    bool CopyFrom(const EventValueGroup& source, LinearHeap& heap) {
        mKey = source.mKey;
        const uint32_t count = source.mCount;
        if (count == 0)
            return true;
        auto* const copies = count <= kMostCopiesInOneBump
                                 ? static_cast<uint8_t*>(heap.TryBump(count * kCopyBytes, alignof(EventValueRun)))
                                 : nullptr;
        if (!copies)
            return CopyEachFrom(source, heap);
        CopyInto(source, copies);
        return true;
    }
    // Appends copies of the source's values (at least one), kCopyBytes each,
    // in the memory.
    void CopyInto(const EventValueGroup& source, uint8_t* copy) {
        (mpLastRun ? mpLastRun->mpNext : mpFirstRun) = reinterpret_cast<EventValueRun*>(copy);
        EventValueRun* run = nullptr;
        for (const EventValueRun* from = source.mpFirstRun; from; from = from->mpNext) {
            const EventValue* const values = from->GetValues();
            for (uint32_t i = 0, n = from->mCount; i < n; ++i) {
                run = new (copy) EventValueRun;
                copy += kCopyBytes;
                run->mpNext = reinterpret_cast<EventValueRun*>(copy);
                run->mCount = 1;
                std::memcpy(static_cast<void*>(run->GetValues()), &values[i], sizeof(EventValue));
            }
        }
        run->mpNext = nullptr;
        mpLastRun = run;
        mCount += source.mCount;
    }
    // CopyFrom a bump at a time, across the heap's pages.
    bool CopyEachFrom(const EventValueGroup& source, LinearHeap& heap);

    EventValue* GetFirstValue() const { return mpFirstRun ? mpFirstRun->GetValues() : nullptr; }
    EventValue* GetLastValue() const { return mpLastRun ? mpLastRun->GetEnd() - 1 : nullptr; }
    int32_t GetValueCount() const { return int32_t(mCount); }

    Symbol mKey;
    EventValueRun* mpFirstRun = nullptr;
    EventValueRun* mpLastRun = nullptr;
    uint32_t mCount = 0;
};
