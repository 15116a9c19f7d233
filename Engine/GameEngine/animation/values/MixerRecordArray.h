#pragma once

// The records of one mixer computation: a buffer of kInlineRecords inside
// the call, or the thread's scratch heap when more are wanted; never the
// engine heap. Records are constructed on first use and destroyed by Clear
// or with the array.

#include "GameEngine/core/ThreadTempHeap.h"

#include <cstdint>
#include <new>
#include <optional>
#include <type_traits>

namespace MixerRecords {

inline constexpr int32_t kInlineRecords = 8;

template <class R>
class RecordArray {
public:
    using Record = R;

    // The scope is open when more records are wanted than fit inline.
    RecordArray(int32_t wanted, std::optional<TempHeapScope>& scope) {
        if (wanted > kInlineRecords && scope)
            mpRecords = static_cast<Record*>(scope->Alloc(uint32_t(sizeof(Record)) * uint32_t(wanted),
                                                          uint32_t(alignof(Record))));
        if (mpRecords)
            mCapacity = wanted;
        else
            mpRecords = reinterpret_cast<Record*>(mInline);
    }
    RecordArray(const RecordArray&) = delete;
    RecordArray& operator=(const RecordArray&) = delete;
    ~RecordArray() { Clear(); }

    int32_t GetCapacity() const { return mCapacity; }
    Record* GetRecords() { return mpRecords; }

    // Slot i (at most one past the live ones) as a fresh record.
    Record& Fresh(int32_t i) {
        if (i < mLive) {
            mpRecords[i] = Record{};
            return mpRecords[i];
        }
        mLive = i + 1;
        return *new (&mpRecords[i]) Record{};
    }

    void Clear() {
        if constexpr (!std::is_trivially_destructible_v<Record>)
            for (int32_t i = 0; i < mLive; ++i)
                mpRecords[i].~Record();
        mLive = 0;
    }

private:
    alignas(Record) unsigned char mInline[sizeof(Record) * kInlineRecords];
    Record* mpRecords = nullptr;
    int32_t mCapacity = kInlineRecords;
    int32_t mLive = 0;
};

} // namespace MixerRecords
