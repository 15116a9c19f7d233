/*
 * Converts between seconds since 1970, file time ticks, the C library's broken-down time and the
 * nine small fields of a stamp, and describes those fields to the meta system. Conversions from a
 * time go through SetFromTime, which clears the stamp first, so a failed one leaves no date. The
 * way back goes through ToTm and mktime, so both directions depend on the local time zone of the
 * machine.
 */
#include "GameEngine/resources/DateStamp.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstddef>
#include <iterator>

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr size_t kFormatBufferSize = 64;
// The years a stamp can hold: its byte counts from 1900 and 0 is no date.
constexpr int kFirstStampYear = 1;
constexpr int kLastStampYear = 255;

// Whether every field lies in the range the C library's printing expects;
// stamps read from files may hold any bytes.
bool FieldsPrintable(const DateStamp& stamp) {
    // Second 60 is a leap second, and day 365, counted from 0, is the last day of a leap year.
    return stamp.mSec <= 60 && stamp.mMin <= 59 && stamp.mHour <= 23 && stamp.mMday >= 1 && stamp.mMday <= 31 &&
           stamp.mMon <= 11 && stamp.mWday <= 6 && stamp.mYday <= 365;
}

// The fields read as local time; false when they name no time.
bool LocalTimeOf(const DateStamp& stamp, int64_t& out) {
    struct tm time;
    stamp.ToTm(time);
    // mktime sets the weekday only when it succeeds; -1 is also a real time.
    time.tm_wday = -1;
    // mktime also carries surplus days over, so 31 February comes back as a day in early March and
    // not as a failure.
    const time_t result = mktime(&time);
    if (time.tm_wday < 0)
        return false;
    out = int64_t(result);
    return true;
}

} // namespace

void DateStamp::SetFromTime(int64_t seconds) {
    Clear();
    const time_t t = time_t(seconds);
    struct tm local;
    // The comparison catches a time_t too narrow for the value before localtime_r sees a cut
    // number.
    if (int64_t(t) != seconds || !localtime_r(&t, &local))
        return;
    // This must come before the cast to one byte: 1900 would be stored as the 0 that means no
    // date, and 2156 would wrap to the same 0.
    if (local.tm_year < kFirstStampYear || local.tm_year > kLastStampYear)
        return;
    SetFromTm(local);
}

void DateStamp::SetFromSeconds(int32_t seconds) {
    if (seconds > 0)
        SetFromTime(seconds);
}

void DateStamp::SetFromFileTime(uint64_t fileTime) {
    // Dividing first drops the fraction of a second and brings the value into the signed range.
    // For example, 116444736000000000 ticks are 11644473600 seconds, which gives 0, the start of
    // 1970.
    SetFromTime(int64_t(fileTime / kTicksPerSecond) - kSecondsFrom1601To1970);
}

void DateStamp::SetToNow() { SetFromTime(int64_t(std::time(nullptr))); }

void DateStamp::SetFromTm(const struct tm& time) {
    mSec = uint8_t(time.tm_sec);
    mMin = uint8_t(time.tm_min);
    mHour = uint8_t(time.tm_hour);
    mMday = uint8_t(time.tm_mday);
    mMon = uint8_t(time.tm_mon);
    mYear = uint8_t(time.tm_year);
    mWday = uint8_t(time.tm_wday);
    mYday = uint16_t(time.tm_yday);
    mIsdst = uint8_t(time.tm_isdst);
}

void DateStamp::ToTm(struct tm& out) const {
    out = {};
    out.tm_sec = mSec;
    out.tm_min = mMin;
    out.tm_hour = mHour;
    out.tm_mday = mMday;
    out.tm_mon = mMon;
    out.tm_year = mYear;
    out.tm_wday = mWday;
    out.tm_yday = mYday;
    out.tm_isdst = mIsdst;
}

int64_t DateStamp::ToTime() const {
    int64_t seconds = 0;
    return LocalTimeOf(*this, seconds) ? seconds : -1;
}

int64_t DateStamp::ToTimeOrZero() const {
    int64_t seconds = 0;
    return !IsEmpty() && LocalTimeOf(*this, seconds) ? seconds : 0;
}

double DateStamp::SecondsSince(const DateStamp& other) const { return double(ToTime() - other.ToTime()); }

String DateStamp::ToString(const char* format) const {
    if (IsEmpty() || !FieldsPrintable(*this))
        return String();
    struct tm time;
    ToTm(time);
    char buffer[kFormatBufferSize] = {};
    if (format) {
        // A result of 0 means that the text did not fit or came out empty; the buffer is not to be
        // relied on then.
        if (strftime(buffer, sizeof(buffer), format, &time) == 0)
            return String();
    } else if (!asctime_r(&time, buffer)) {
        return String();
    }
    String text(buffer);
    // asctime_r ends its text with a newline, which is removed here.
    text.Trim();
    return text;
}

void MetaClassBuilder<DateStamp>::Build(MetaClassDescription& description) {
    using D = DateStamp;
    // Static, so that the array outlasts this call; the layout table below is a local and does
    // not.
    static MetaMemberDescription members[9];
    MetaClassDescription* const byte = GetMetaClassDescription<uint8_t>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mSec", uint32_t(offsetof(D, mSec)), 0, byte},
        {"mMin", uint32_t(offsetof(D, mMin)), 0, byte},
        {"mHour", uint32_t(offsetof(D, mHour)), 0, byte},
        {"mMday", uint32_t(offsetof(D, mMday)), 0, byte},
        {"mMon", uint32_t(offsetof(D, mMon)), 0, byte},
        {"mYear", uint32_t(offsetof(D, mYear)), 0, byte},
        {"mWday", uint32_t(offsetof(D, mWday)), 0, byte},
        {"mYday", uint32_t(offsetof(D, mYday)), 0, GetMetaClassDescription<uint16_t>()},
        {"mIsdst", uint32_t(offsetof(D, mIsdst)), 0, byte},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
