/*
 * Turns one parsed JSON value into a 64-bit integer, a bool or a 64-bit pattern, branching on the
 * stored type and leaving the output alone on failure.
 */
#include "GameEngine/metastream/JsonValueRead.h"

#include "GameEngine/core/Base64.h"

#include <cmath>
#include <cstring>

int64_t DoubleToInt64Bits(double value) {
    if (std::isnan(value))
        return 0;
    // Converting an out-of-range double to an integer is undefined, so the range checks come
    // before the casts. 2^63 itself takes the unsigned route and comes out with the bits of
    // INT64_MIN.
    if (value >= 18446744073709551616.0)
        return int64_t(UINT64_MAX);
    if (value >= 9223372036854775808.0)
        return int64_t(uint64_t(value));
    if (value < -9223372036854775808.0)
        return INT64_MIN;
    return int64_t(value);
}

bool TextIs(const JSONValue& value, const char* text) {
    const size_t length = strlen(text);
    return value.mByteCount == length && memcmp(value.Bytes(), text, length) == 0;
}

bool ToBool(const JSONValue& value, bool& out) {
    switch (value.mType) {
    case JSONValueType::Bool:
        out = value.mData.mBool;
        return true;
    case JSONValueType::Integer:
        out = value.mData.mInt != 0;
        return true;
    case JSONValueType::Double:
        out = value.mData.mDouble != 0.0;
        return true;
    default:
        return false;
    }
}

bool To64Bits(const JSONValue& value, uint64_t& out) {
    if (value.mType != JSONValueType::Text) {
        int64_t number = 0;
        if (!ToInteger(value, number))
            return false;
        out = uint64_t(number);
        return true;
    }
    // The first 12 characters hold the first 8 or 9 bytes.
    constexpr size_t kPrefix = 12;
    if (value.mByteCount < kPrefix)
        return false;
    uint8_t bytes[9];
    size_t count = 0;
    // Twelve characters give 9 bytes, or 8 when one is padding. Padding ends a Base64 text, so a
    // longer text must give 9 here.
    if (!Base64DecodedLength(value.Bytes(), kPrefix, &count) || count < 8 ||
        (value.mByteCount > kPrefix && count != 9) || !Base64DecodeTo(value.Bytes(), kPrefix, bytes))
        return false;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | bytes[i];
    out = bits;
    return true;
}
