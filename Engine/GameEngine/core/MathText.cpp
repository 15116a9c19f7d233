/*
 * Converts the math value types to comma-joined text and back. The ToString overloads copy their
 * components into a float array for FormatTuple; the FromString overloads fill theirs through
 * ParseFloatTuple, which calls ReadLeadingDecimal once per component. Both directions must keep
 * the same component order, because the text carries no names. %f keeps six decimals, so 0.0000001
 * is written as 0.000000 and reads back as 0.
 */
#include "GameEngine/core/MathText.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Enough for four of the longest finite floats: sign, 39 digits, point and 6 decimals make 47
// characters, so 4 x 47 plus 3 commas is 191.
constexpr size_t kTextBufferSize = 256;

// Any count other than 2 or 3 reads four values, so the array must hold that many.
String FormatTuple(const float* values, int count) {
    char buffer[kTextBufferSize];
    switch (count) {
    case 2: std::snprintf(buffer, sizeof(buffer), "%f,%f", values[0], values[1]); break;
    case 3: std::snprintf(buffer, sizeof(buffer), "%f,%f,%f", values[0], values[1], values[2]); break;
    default:
        std::snprintf(buffer, sizeof(buffer), "%f,%f,%f,%f", values[0], values[1], values[2], values[3]);
        break;
    }
    return String(buffer);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at the start of `text` after white space: sign, digits,
// fraction, exponent. Hexadecimal, "inf" and "nan" are not numbers here: 0.
float ReadLeadingDecimal(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const char* const start = p;
    if (*p == '+' || *p == '-')
        ++p;
    bool digits = false;
    for (; IsDigit(*p); ++p)
        digits = true;
    if (*p == '.')
        for (++p; IsDigit(*p); ++p)
            digits = true;
    // A lone sign or point is no number, while "5." and ".5" both are.
    if (!digits)
        return 0.0f;
    // The exponent is taken only when a digit follows it, so "2e" and "2e+" both read as 2.
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-')
            ++exponent;
        if (IsDigit(*exponent)) {
            for (p = exponent; IsDigit(*p);)
                ++p;
        }
    }
    // strtod gets a copy of just the scanned characters; on the original text it would also accept
    // forms such as "0x10", which here stops after the "0".
    char buffer[kTextBufferSize];
    const size_t length = std::min(size_t(p - start), sizeof(buffer) - 1);
    std::memcpy(buffer, start, length);
    buffer[length] = 0;
    return float(std::strtod(buffer, nullptr));
}

} // namespace

namespace MathText {

void ParseFloatTuple(const String& text, float* out, int count) {
    String rest = text;
    for (int i = 0; i < count; ++i) {
        out[i] = ReadLeadingDecimal(rest.c_str());
        if (i + 1 == count)
            break;
        // With no comma left, rest stays as it is and the last number repeats: "1,2" read for four
        // components gives 1, 2, 2, 2. An empty component gives 0, so "1,,3" reads as 1, 0, 3.
        const size_t comma = rest.find(',');
        if (comma != String::npos)
            rest.erase(0, comma + 1);
    }
}

String ToString(const Vector2& v) {
    const float values[2] = {v.x, v.y};
    return FormatTuple(values, 2);
}

String ToString(const Vector3& v) {
    const float values[3] = {v.x, v.y, v.z};
    return FormatTuple(values, 3);
}

String ToString(const Vector4& v) {
    const float values[4] = {v.x, v.y, v.z, v.w};
    return FormatTuple(values, 4);
}

String ToString(const Quaternion& q) {
    const float values[4] = {q.x, q.y, q.z, q.w};
    return FormatTuple(values, 4);
}

String ToString(const Color& c) {
    const float values[4] = {c.r, c.g, c.b, c.a};
    return FormatTuple(values, 4);
}

String ToString(const ColorHDR& c) {
    const float values[3] = {c.r, c.g, c.b};
    return FormatTuple(values, 3);
}

bool FromString(const String& text, Vector2& out) {
    float values[2];
    ParseFloatTuple(text, values, 2);
    out = {values[0], values[1]};
    return true;
}

bool FromString(const String& text, Vector3& out) {
    float values[3];
    ParseFloatTuple(text, values, 3);
    out = {values[0], values[1], values[2]};
    return true;
}

bool FromString(const String& text, Vector4& out) {
    float values[4];
    ParseFloatTuple(text, values, 4);
    out = {values[0], values[1], values[2], values[3]};
    return true;
}

bool FromString(const String& text, Quaternion& out) {
    float values[4];
    ParseFloatTuple(text, values, 4);
    out = {values[0], values[1], values[2], values[3]};
    return true;
}

bool FromString(const String& text, Color& out) {
    float values[4];
    ParseFloatTuple(text, values, 4);
    out = {values[0], values[1], values[2], values[3]};
    return true;
}

bool FromString(const String& text, ColorHDR& out) {
    float values[3];
    ParseFloatTuple(text, values, 3);
    out.r = values[0];
    out.g = values[1];
    out.b = values[2];
    return true;
}

} // namespace MathText
