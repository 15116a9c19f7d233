#pragma once

// Reading a value of a JSON meta stream's tree as the type the serializer
// asks for. Each answers false, leaving `out` alone, for a value that does
// not hold that kind of thing.

#include "GameEngine/metastream/JsonTree.h"

#include <cstdint>
#include <limits>

// JSON numbers may be anything a double holds; integers are truncated toward
// zero and saturate at the ends of the 64-bit range (NaN gives 0). Values
// from 2^63 up keep the bits of their unsigned form.
int64_t DoubleToInt64Bits(double value);

// True when a text value holds exactly `text`.
bool TextIs(const JSONValue& value, const char* text);

// Integers of every width: from a number (truncated as DoubleToInt64Bits
// does) or a bool.
template <class T>
inline bool ToInteger(const JSONValue& value, T& out) {
    switch (value.mType) {
    case JSONValueType::Bool:
        out = T(value.mData.mBool ? 1 : 0);
        return true;
    case JSONValueType::Integer:
        out = static_cast<T>(value.mData.mInt);
        return true;
    case JSONValueType::Double:
        out = static_cast<T>(DoubleToInt64Bits(value.mData.mDouble));
        return true;
    default:
        return false;
    }
}

// From a number, a bool, or the text of NaN or an infinity.
template <class T>
inline bool ToFloating(const JSONValue& value, T& out) {
    switch (value.mType) {
    case JSONValueType::Bool:
        out = T(value.mData.mBool ? 1 : 0);
        return true;
    case JSONValueType::Integer:
        out = T(value.mData.mInt);
        return true;
    case JSONValueType::Double:
        out = T(value.mData.mDouble);
        return true;
    case JSONValueType::Text:
        if (TextIs(value, kNaNText))
            out = std::numeric_limits<T>::quiet_NaN();
        else if (TextIs(value, kInfinityText))
            out = std::numeric_limits<T>::infinity();
        else if (TextIs(value, kNegativeInfinityText))
            out = -std::numeric_limits<T>::infinity();
        else
            return false;
        return true;
    default:
        return false;
    }
}

bool ToBool(const JSONValue& value, bool& out);

// The 8 bytes of a 64-bit value, most significant first, from the Base64 text
// of at least 8 bytes (only its first 8 are taken). Plain JSON numbers are
// taken as they are. False for anything else.
bool To64Bits(const JSONValue& value, uint64_t& out);
