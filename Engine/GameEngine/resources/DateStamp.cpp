#include "GameEngine/resources/DateStamp.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

} // namespace

bool DateStamp::IsEmpty() const { return *this == DateStamp(); }

DateStamp DateStamp::FromUnixTime(int64_t seconds) {
    const time_t t = time_t(seconds);
    struct tm local;
    DateStamp stamp;
    if (!localtime_r(&t, &local))
        return stamp;
    stamp.mSec = uint8_t(local.tm_sec);
    stamp.mMin = uint8_t(local.tm_min);
    stamp.mHour = uint8_t(local.tm_hour);
    stamp.mMday = uint8_t(local.tm_mday);
    stamp.mMon = uint8_t(local.tm_mon);
    stamp.mYear = uint8_t(local.tm_year);
    stamp.mWday = uint8_t(local.tm_wday);
    stamp.mYday = uint16_t(local.tm_yday);
    stamp.mIsdst = uint8_t(local.tm_isdst > 0 ? 1 : 0);
    return stamp;
}

DateStamp DateStamp::FromFileTime(uint64_t fileTime) {
    return FromUnixTime(int64_t(fileTime / kTicksPerSecond) - kSecondsFrom1601To1970);
}
