#pragma once

// What the date-stamp fuzzer does with one input, shared with the test that
// replays its saved inputs. The first ten bytes are a stamp's fields as
// stored (seconds, minutes, hours, day, month, year, weekday, day of the
// year in two bytes, daylight flag); any bytes after them are a format
// text. Printing either gives nothing (no date, or a field out of range) or
// a trimmed text that fits the 63-byte buffer, the asctime form being 24
// characters; a stamp without a date converts to time 0.

#include "GameEngine/core/String.h"
#include "GameEngine/resources/DateStamp.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace DateStampFuzz {

constexpr size_t kFieldBytes = 10;
constexpr size_t kLongestFormat = 96;

inline DateStamp StampOf(const uint8_t* data) {
    DateStamp stamp;
    stamp.mSec = data[0];
    stamp.mMin = data[1];
    stamp.mHour = data[2];
    stamp.mMday = data[3];
    stamp.mMon = data[4];
    stamp.mYear = data[5];
    stamp.mWday = data[6];
    stamp.mYday = uint16_t(data[7] | (data[8] << 8));
    stamp.mIsdst = data[9];
    return stamp;
}

inline bool InRange(const DateStamp& s) {
    return s.mSec <= 60 && s.mMin <= 59 && s.mHour <= 23 && s.mMday >= 1 && s.mMday <= 31 && s.mMon <= 11 &&
           s.mWday <= 6 && s.mYday <= 365;
}

inline bool IsTrimmed(const String& text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    return text.empty() || (!space(text.front()) && !space(text.back()));
}

inline bool ReadStampInput(const uint8_t* data, size_t size) {
    if (size < kFieldBytes)
        return true;
    const DateStamp stamp = StampOf(data);
    const bool bFormatted = size > kFieldBytes;
    const std::string format(reinterpret_cast<const char*>(data + kFieldBytes),
                             std::min(size - kFieldBytes, kLongestFormat));
    const String text = stamp.ToString(bFormatted ? format.c_str() : nullptr);
    if (text.size() > 63 || !IsTrimmed(text))
        return false;
    if ((stamp.IsEmpty() || !InRange(stamp)) && !text.empty())
        return false;
    if (!bFormatted && !text.empty() && text.size() != 24)
        return false;
    if (stamp.IsEmpty() && stamp.ToTimeOrZero() != 0)
        return false;
    const int64_t seconds = stamp.ToTimeOrZero();
    if (seconds != 0 && stamp.ToTime() != seconds)
        return false;
    // A time read back converts to a stamp that prints again.
    if (seconds != 0) {
        DateStamp again;
        again.SetFromTime(seconds);
        if (!again.IsEmpty() && again.ToString().size() != 24)
            return false;
    }
    return true;
}

// Dates at the ends of what a stamp holds, fields out of range, and formats
// short, long and trimmed.
inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    const auto fields = [](std::initializer_list<uint8_t> bytes, const char* format) {
        std::vector<uint8_t> input(bytes);
        if (format)
            input.insert(input.end(), format, format + std::char_traits<char>::length(format));
        return input;
    };
    return {
        fields({0, 0, 0, 1, 0, 70, 4, 0, 0, 0}, nullptr),                 // 1 January 1970
        fields({20, 13, 22, 14, 10, 123, 2, 61, 1, 0}, "%Y-%m-%d %H:%M:%S"),
        fields({59, 59, 23, 31, 11, 255, 3, 109, 1, 0}, nullptr),         // the last day of 2155
        fields({0, 0, 0, 1, 0, 1, 2, 0, 0, 0}, " %A \r\n"),               // 1901
        fields({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr),                  // no date
        fields({99, 99, 99, 99, 99, 99, 99, 255, 255, 255}, nullptr),     // every field out of range
        fields({0, 0, 0, 1, 12, 100, 7, 0, 0, 1}, "%c"),
        fields({0, 0, 0, 1, 0, 100, 6, 0, 0, 0}, "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y"),
    };
}

} // namespace DateStampFuzz
