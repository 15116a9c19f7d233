#include "GameEngine/metastream/JsonValueRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

struct DoubleCase {
    double value;
    uint64_t bits;
};

} // namespace

// Truncation toward zero, saturation at both ends, and the unsigned half of
// the range kept as its bits.
TEST(JsonValueRead, DoubleToInt64BitsTruncatesAndSaturates) {
    const DoubleCase cases[] = {
        {std::nan(""), 0},
        {0.0, 0},
        {1.9, 1},
        {-1.9, uint64_t(-1)},
        {9007199254740992.0, 0x20000000000000ull},                 // 2^53
        {9223372036854775808.0, 0x8000000000000000ull},            // 2^63
        {18446744073709549568.0, 0xFFFFFFFFFFFFF800ull},           // the largest double below 2^64
        {18446744073709551616.0, UINT64_MAX},                      // 2^64
        {1e300, UINT64_MAX},
        {std::numeric_limits<double>::infinity(), UINT64_MAX},
        {-9223372036854775808.0, 0x8000000000000000ull},           // -2^63
        {-1e300, 0x8000000000000000ull},
        {-std::numeric_limits<double>::infinity(), 0x8000000000000000ull},
    };
    for (const DoubleCase& c : cases)
        EXPECT_EQ(uint64_t(DoubleToInt64Bits(c.value)), c.bits) << c.value;
}
