#pragma once

// 32-bit integer arithmetic that stops at the ends of the range instead of
// overflowing, for counts, indices, priorities and limits that scripts and
// files may set to any value (INT32_MIN and INT32_MAX included).

#include <cstdint>
#include <limits>

// The value clamped into the int32 range.
constexpr int32_t SaturateToInt32(int64_t value) {
    constexpr int64_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int64_t highest = std::numeric_limits<int32_t>::max();
    return int32_t(value < lowest ? lowest : value > highest ? highest : value);
}

constexpr int32_t SaturatingAdd(int32_t a, int32_t b) { return SaturateToInt32(int64_t(a) + int64_t(b)); }

constexpr int32_t SaturatingSub(int32_t a, int32_t b) { return SaturateToInt32(int64_t(a) - int64_t(b)); }
