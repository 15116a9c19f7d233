#pragma once

// A local calendar time, field for field as the C library's broken-down time
// (the year counts from 1900 and keeps its low byte). All zero when made,
// which is no date. Stored in resources through its description: file dates
// of directories and the disk cache, note entries, synced files.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <ctime>

class String;

struct DateStamp {
    uint8_t mSec = 0;
    uint8_t mMin = 0;
    uint8_t mHour = 0;
    uint8_t mMday = 0;
    uint8_t mMon = 0;     // 0 = January
    uint8_t mYear = 0;    // years since 1900; 0 = no date
    uint8_t mWday = 0;    // 0 = Sunday
    uint16_t mYday = 0;   // day of the year from 0
    uint8_t mIsdst = 0;

    void Clear() { *this = DateStamp(); }
    // True when the stamp holds no date.
    bool IsEmpty() const { return mYear == 0; }
    // All nine fields equal.
    bool Equals(const DateStamp& other) const { return *this == other; }
    bool operator==(const DateStamp&) const = default;

    // The local time of seconds since 1970. A time the C library cannot
    // convert, or whose year lies outside 1901 to 2155, leaves no date.
    void SetFromTime(int64_t seconds);
    // As SetFromTime, for values above 0 only; others leave the stamp as it is.
    void SetFromSeconds(int32_t seconds);
    // A Windows file time: 100 ns ticks since 1601.
    void SetFromFileTime(uint64_t fileTime);
    void SetToNow();
    // Field by field, the day of the year and the daylight flag included.
    void SetFromTm(const struct tm& time);
    void ToTm(struct tm& out) const;

    // The fields read as local time; -1 when they name no time.
    int64_t ToTime() const;
    // 0 without a date or when the fields name no time.
    int64_t ToTimeOrZero() const;
    // This stamp's time minus the other's, in seconds.
    double SecondsSince(const DateStamp& other) const;

    // Empty without a date or when a field is out of its range. With a
    // format, strftime's text (empty when it passes 63 bytes); without one,
    // the asctime form. Trimmed of spaces, tabs, CR and LF at both ends.
    String ToString(const char* format = nullptr) const;

    static DateStamp FromUnixTime(int64_t seconds) {
        DateStamp stamp;
        stamp.SetFromTime(seconds);
        return stamp;
    }
    static DateStamp FromFileTime(uint64_t fileTime) {
        DateStamp stamp;
        stamp.SetFromFileTime(fileTime);
        return stamp;
    }
};

ENGINE_CLASS_TYPE_NAME(DateStamp);

// The nine fields in order, each through its own integer type.
template <>
struct MetaClassBuilder<DateStamp> {
    static void Build(MetaClassDescription& description);
};
