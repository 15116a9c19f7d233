#include "GameEngine/resources/DateStamp.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstddef>
#include <iterator>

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

void MetaClassBuilder<DateStamp>::Build(MetaClassDescription& description) {
    using D = DateStamp;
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
