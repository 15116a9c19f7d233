// Date stamps converted, compared and printed in UTC, so the expected texts
// do not depend on the machine's zone. Expected values come from the
// calendar (Python's calendar.timegm and time.asctime), not from the stamp.

#include "../fuzz/DateStampFuzzInputs.h"
#include "../fuzz/FuzzReplay.h"
#include "../support/ScopedEnvironment.h"

#include "GameEngine/core/String.h"
#include "GameEngine/resources/DateStamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace {

// File times count 100 ns steps from the start of 1601; 1970 begins 11644473600 seconds later,
// times 10000000.
constexpr uint64_t kFileTimeOf1970 = 116444736000000000ull;
constexpr int64_t kNov2023 = 1700000000;          // Tue Nov 14 22:13:20 2023
constexpr int64_t kLastSecondOf2155 = 5869583999;  // the last year a stamp holds
constexpr int64_t kFirstSecondOf1901 = -2177452800;
// 61 days after kNov2023, at the same time of day: November 14 becomes January 14.
constexpr int64_t kJan2024Normalised = 1705270400;  // month 12 of 2023 read as January 2024

// Puts each test in UTC by changing the TZ variable of the whole process, so these tests must not
// share it with other threads that convert local times.
class DateStampUtc : public testing::Test {
protected:
    void SetUp() override {
        mEnvironment.emplace();
        mEnvironment->Set("TZ", "UTC");
        // The C library must read the zone again after TZ changes, so this comes after Set.
        tzset();
    }
    void TearDown() override {
        // The environment object has to end before tzset, or the library would pick up the test's
        // zone again.
        mEnvironment.reset();
        tzset();
    }

    // Optional so that its lifetime runs from SetUp to TearDown and not to the fixture's
    // destructor, which would be after tzset.
    std::optional<ScopedEnvironment> mEnvironment;
};

DateStamp FromTime(int64_t seconds) {
    DateStamp stamp;
    stamp.SetFromTime(seconds);
    return stamp;
}

// What a stamp prints and the time it converts back to, for each way of
// setting it; times the calendar cannot hold leave no date.
TEST_F(DateStampUtc, PrintsAndConvertsBack) {
    // set acts on a new, empty stamp. A null format asks for the default text. A timeOrZero of 0
    // stands both for no date and for the first second of 1970, so only the text separates those
    // rows.
    struct Case {
        const char* name;
        std::function<void(DateStamp&)> set;
        const char* format;
        const char* text;
        int64_t timeOrZero;
    };
    // The limits follow from a year kept as one byte counted from 1900: 255 is 2155, and 0 is
    // taken as no date, which leaves 1901 as the first usable year. Text that outgrows 63 bytes
    // comes back empty, not cut short.
    const Case cases[] = {
        {"a new stamp", [](DateStamp&) {}, nullptr, "", 0},
        {"the file time of 1970", [](DateStamp& s) { s.SetFromFileTime(kFileTimeOf1970); }, nullptr,
         "Thu Jan  1 00:00:00 1970", 0},
        {"a day after 1970 in seconds", [](DateStamp& s) { s.SetFromSeconds(86400); }, nullptr,
         "Fri Jan  2 00:00:00 1970", 86400},
        {"2023", [](DateStamp& s) { s.SetFromTime(kNov2023); }, nullptr, "Tue Nov 14 22:13:20 2023", kNov2023},
        {"2023 with a format", [](DateStamp& s) { s.SetFromTime(kNov2023); }, "%Y-%m-%d %H:%M:%S",
         "2023-11-14 22:13:20", kNov2023},
        {"a format trimmed at both ends", [](DateStamp& s) { s.SetFromTime(kNov2023); }, " \t%Y\r\n ", "2023",
         kNov2023},
        {"a format's text past 63 bytes", [](DateStamp& s) { s.SetFromTime(kNov2023); },
         "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y", "", kNov2023},
        {"the last second of 2155", [](DateStamp& s) { s.SetFromTime(kLastSecondOf2155); }, nullptr,
         "Wed Dec 31 23:59:59 2155", kLastSecondOf2155},
        {"the first second of 1901", [](DateStamp& s) { s.SetFromTime(kFirstSecondOf1901); }, nullptr,
         "Tue Jan  1 00:00:00 1901", kFirstSecondOf1901},
        {"2156 does not fit the year's byte", [](DateStamp& s) { s.SetFromTime(kLastSecondOf2155 + 1); }, nullptr,
         "", 0},
        {"1900 would read as no date", [](DateStamp& s) { s.SetFromTime(kFirstSecondOf1901 - 1); }, nullptr, "", 0},
        {"a time the C library cannot convert",
         [](DateStamp& s) { s.SetFromTime(std::numeric_limits<int64_t>::max()); }, nullptr, "", 0},
        {"the file time 0, in 1601", [](DateStamp& s) { s.SetFromFileTime(0); }, nullptr, "", 0},
        {"an unconvertible time clears a stamp that had a date",
         [](DateStamp& s) {
             // The valid date comes first, so that the row fails if the second call merely leaves
             // the stamp alone.
             s.SetFromTime(kNov2023);
             s.SetFromTime(std::numeric_limits<int64_t>::min());
         },
         nullptr, "", 0},
        {"seconds of 0 leave the stamp as it was",
         [](DateStamp& s) {
             s.SetFromTime(kNov2023);
             // SetFromSeconds ignores zero and negative values, whereas SetFromTime accepts
             // negative times and clears the stamp when it cannot convert.
             s.SetFromSeconds(0);
             s.SetFromSeconds(-5);
         },
         nullptr, "Tue Nov 14 22:13:20 2023", kNov2023},
        {"a month outside its range prints nothing",
         [](DateStamp& s) {
             s.SetFromTime(kNov2023);
             // Months count from 0, so 12 is one past December. Printing refuses it, while the
             // conversion to a time carries it over into the next year.
             s.mMon = 12;
         },
         nullptr, "", kJan2024Normalised},
        {"a weekday outside its range prints nothing",
         [](DateStamp& s) {
             s.SetFromTime(kNov2023);
             // Weekdays run from 0 to 6. The time is worked out without the weekday, so it stays
             // correct while the text is refused.
             s.mWday = 7;
         },
         "%A", "", kNov2023},
    };
    for (const Case& c : cases) {
        DateStamp stamp;
        c.set(stamp);
        EXPECT_EQ(stamp.ToString(c.format).ToStdString(), c.text) << c.name;
        EXPECT_EQ(stamp.ToTimeOrZero(), c.timeOrZero) << c.name;
    }
}

TEST_F(DateStampUtc, FieldsOfALocalTime) {
    const DateStamp stamp = FromTime(kNov2023);
    EXPECT_EQ(stamp.mSec, 20);
    EXPECT_EQ(stamp.mMin, 13);
    EXPECT_EQ(stamp.mHour, 22);
    EXPECT_EQ(stamp.mMday, 14);
    // Months count from 0, years from 1900 and weekdays from Sunday as 0, so these are November,
    // 2023 and Tuesday.
    EXPECT_EQ(stamp.mMon, 10);
    EXPECT_EQ(stamp.mYear, 123);
    EXPECT_EQ(stamp.mWday, 2);
    // November 14 is day 304 + 14 = 318 of the year, and the count starts at 0.
    EXPECT_EQ(stamp.mYday, 317);
    EXPECT_EQ(stamp.mIsdst, 0);
    EXPECT_EQ(stamp.ToTime(), kNov2023);
    EXPECT_TRUE(stamp.Equals(DateStamp::FromUnixTime(kNov2023)));
}

TEST_F(DateStampUtc, ComparisonAndDifference) {
    const DateStamp later = FromTime(kNov2023);
    const DateStamp earlier = FromTime(kNov2023 - 3600);
    // The result is positive when the stamp asked is the later one.
    EXPECT_EQ(later.SecondsSince(earlier), 3600.0);
    EXPECT_EQ(earlier.SecondsSince(later), -3600.0);
    EXPECT_FALSE(later.Equals(earlier));

    DateStamp daylight = later;
    daylight.mIsdst = 1;
    EXPECT_FALSE(daylight.Equals(later)) << "stamps that differ only in the daylight flag";

    DateStamp cleared = later;
    cleared.Clear();
    EXPECT_TRUE(cleared.Equals(DateStamp()));
    EXPECT_TRUE(cleared.IsEmpty());
}

// The broken-down time goes both ways field by field, the day of the year
// and the daylight flag included, whatever the other fields say.
TEST_F(DateStampUtc, BrokenDownTimeBothWays) {
    struct tm in = {};
    in.tm_sec = 59;
    in.tm_min = 58;
    in.tm_hour = 23;
    in.tm_mday = 31;
    in.tm_mon = 11;
    in.tm_year = 99;
    in.tm_wday = 5;
    in.tm_yday = 364;
    // UTC has no daylight time, so a conversion by way of the calendar could lose this flag; a
    // plain field copy keeps it.
    in.tm_isdst = 1;
    DateStamp stamp;
    stamp.SetFromTm(in);
    EXPECT_EQ(stamp.mYday, 364);
    EXPECT_EQ(stamp.mIsdst, 1);
    // Left unset on purpose of the check: ToTm must fill all nine fields compared below.
    struct tm out;
    stamp.ToTm(out);
    for (const auto field : {&tm::tm_sec, &tm::tm_min, &tm::tm_hour, &tm::tm_mday, &tm::tm_mon, &tm::tm_year,
                             &tm::tm_wday, &tm::tm_yday, &tm::tm_isdst})
        EXPECT_EQ(out.*field, in.*field);
}

TEST_F(DateStampUtc, NowIsADateOfThisCentury) {
    // The clock may tick during the test, so the stamp is held between two readings and not
    // compared with one.
    const int64_t before = int64_t(std::time(nullptr));
    DateStamp stamp;
    stamp.SetToNow();
    const int64_t after = int64_t(std::time(nullptr));
    EXPECT_GE(stamp.ToTime(), before);
    EXPECT_LE(stamp.ToTime(), after);
}

// The fuzzer's seeds and saved inputs keep its rules.
TEST_F(DateStampUtc, FuzzInputsKeepTheRules) {
    // Runs inside the fixture, so the inputs are replayed in UTC like the other tests.
    FuzzReplay::ExpectInputsKeepTheRules(
        ENGINE_FUZZ_INPUTS, {"date_stamp", &DateStampFuzz::MakeSeeds, &DateStampFuzz::ReadStampInput});
}

} // namespace
