#pragma once

// A local calendar time, field for field as the C library's broken-down time
// (the year counts from 1900 and keeps its low byte). All zero when made.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <ctime>

struct DateStamp {
    uint8_t mSec = 0;
    uint8_t mMin = 0;
    uint8_t mHour = 0;
    uint8_t mMday = 0;
    uint8_t mMon = 0;
    uint8_t mYear = 0;
    uint8_t mWday = 0;
    uint16_t mYday = 0;
    uint8_t mIsdst = 0;

    void Clear() { *this = DateStamp(); }
    bool IsEmpty() const;
    bool operator==(const DateStamp&) const = default;

    // The local calendar time of seconds since 1970 (UTC).
    static DateStamp FromUnixTime(int64_t seconds);
    // The local calendar time of a Windows file time (100 ns ticks since 1601).
    static DateStamp FromFileTime(uint64_t fileTime);
};

ENGINE_CLASS_TYPE_NAME(DateStamp);

// The nine fields in order, each through its own integer type.
template <>
struct MetaClassBuilder<DateStamp> {
    static void Build(MetaClassDescription& description);
};
