#pragma once

// Text forms of the small math value types: "%f" per component joined by ",".
// Parsing reads a leading number per component and skips through the next
// ","; it never fails. A ColorHDR writes and reads r, g, b only; its
// intensity is left as it is.

#include "GameEngine/core/String.h"

struct Color;
struct ColorHDR;
struct Quaternion;
struct Vector2;
struct Vector3;
struct Vector4;

namespace MathText {

String ToString(const Vector2& v);
String ToString(const Vector3& v);
String ToString(const Vector4& v);
String ToString(const Quaternion& q);
String ToString(const Color& c);
String ToString(const ColorHDR& c);

// Each returns true: malformed text gives zeros or repeated values.
bool FromString(const String& text, Vector2& out);
bool FromString(const String& text, Vector3& out);
bool FromString(const String& text, Vector4& out);
bool FromString(const String& text, Quaternion& out);
bool FromString(const String& text, Color& out);
bool FromString(const String& text, ColorHDR& out);

// Reads count comma-separated components into out.
void ParseFloatTuple(const String& text, float* out, int count);

} // namespace MathText
