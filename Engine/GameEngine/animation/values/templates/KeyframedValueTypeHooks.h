#pragma once

// The between-keys hooks (see KeyframedValueHooks.h) of the value types
// beyond the numbers, vectors and rotations, one table per family:
//   integers      Catmull-Rom through float (int) or long double (uint64)
//                 coefficients truncated to the integer type;
//   float records Color and Polar, component by component as float;
//   switching     the value types without arithmetic pick one of the keys:
//                 the nearer (String, ScriptEnum, AnimOrChore), the second
//                 key and the first control point (Symbol, sound event
//                 names), always the second key and the last control point
//                 (handles), or the first key and the default (PhonemeKey).
// Types of higher folders are only declared here; their hooks are made
// where the application instantiates them.

#include "GameEngine/animation/values/KeyframedValueHooks.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/meta/Symbol.h"

#include <cmath>
#include <cstdint>

class AnimOrChore;
class HandleBase;
struct ScriptEnum;
template <class T>
class Handle;
template <int32_t kKind>
class SoundEventName;

// ---- Integers ----------------------------------------------------------------

// int: products and coefficients in float, each truncated toward zero. A
// float beyond the int range (or NaN, which only damaged times give)
// saturates (gives 0); sums wrap.
template <>
struct KeyframedHooks<int32_t> {
    static int32_t Truncate(float x) {
        if (!(x == x))
            return 0;
        if (x >= 2147483648.0f)
            return INT32_MAX;
        if (x <= -2147483648.0f)
            return INT32_MIN;
        return int32_t(x);
    }
    static int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
    static float Difference(int32_t a, int32_t b) { return float(int64_t(b) - int64_t(a)); }
    struct Coefficients {
        float a, b, c, d;
        Coefficients(int32_t p0, int32_t p1, int32_t p2, int32_t p3) {
            const KeyframedCurve::Cubic<float> cubic{float(p0), float(p1), float(p2), float(p3)};
            a = float(Truncate(cubic.a));
            b = float(Truncate(cubic.b));
            c = float(Truncate(cubic.c));
            d = float(Truncate(cubic.d));
        }
    };

    static int32_t Blend(int32_t a, int32_t b, float u) { return Add(a, Truncate(u * Difference(a, b))); }
    static int32_t Curve(int32_t p0, int32_t p1, int32_t p2, int32_t p3, float u) {
        const Coefficients k(p0, p1, p2, p3);
        u = KeyframedCurve::ClampFraction(u);
        return Truncate(((k.a * u + k.b) * u + k.c) * u + k.d);
    }
    static int32_t CurveSlope(int32_t p0, int32_t p1, int32_t p2, int32_t p3, float u) {
        const Coefficients k(p0, p1, p2, p3);
        u = KeyframedCurve::ClampFraction(u);
        return Truncate((3.0f * k.a * u + 2.0f * k.b) * u + k.c);
    }
    static int32_t LinearSlope(int32_t a, int32_t b, float recip) { return Truncate(Difference(a, b) * recip); }
    static int32_t ScaleSlope(int32_t slope, float recip) { return Truncate(float(slope) * recip); }
    static int32_t Empty() { return 0; }
};

// unsigned __int64: differences modulo 2^64 taken as unsigned, the curve in
// extended precision over the values taken as unsigned. A result outside
// the 64-bit range wraps (the conversion goes through the signed type).
template <>
struct KeyframedHooks<uint64_t> {
    using Wide = long double;

    // Toward zero, then modulo 2^64.
    static uint64_t Truncate(Wide x) {
        if (!std::isfinite(x))
            return 0;
        Wide r = std::fmod(std::trunc(x), 0x1p64L);
        if (r < 0.0L)
            r += 0x1p64L;
        return uint64_t(r);
    }
    struct Coefficients {
        Wide a, b, c, d;
        Coefficients(uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3) {
            const KeyframedCurve::Cubic<Wide> cubic{Wide(p0), Wide(p1), Wide(p2), Wide(p3)};
            a = Wide(Truncate(cubic.a));
            b = Wide(Truncate(cubic.b));
            c = Wide(Truncate(cubic.c));
            d = Wide(Truncate(cubic.d));
        }
    };

    static uint64_t Blend(uint64_t a, uint64_t b, float u) { return a + Truncate(Wide(b - a) * Wide(u)); }
    static uint64_t Curve(uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3, float u) {
        const Coefficients k(p0, p1, p2, p3);
        const Wide w = Wide(KeyframedCurve::ClampFraction(u));
        return Truncate(((k.a * w + k.b) * w + k.c) * w + k.d);
    }
    static uint64_t CurveSlope(uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3, float u) {
        const Coefficients k(p0, p1, p2, p3);
        const Wide w = Wide(KeyframedCurve::ClampFraction(u));
        return Truncate((3.0L * k.a * w + 2.0L * k.b) * w + k.c);
    }
    static uint64_t LinearSlope(uint64_t a, uint64_t b, float recip) { return Truncate(Wide(b - a) * Wide(recip)); }
    static uint64_t ScaleSlope(uint64_t slope, float recip) { return Truncate(Wide(slope) * Wide(recip)); }
    static uint64_t Empty() { return 0; }
};

// ---- Records of floats ------------------------------------------------------------

struct ColorComponents {
    static constexpr int32_t kComponents = 4;
    static float& At(Color& c, int32_t i) { return i == 0 ? c.r : i == 1 ? c.g : i == 2 ? c.b : c.a; }
    static float At(const Color& c, int32_t i) { return i == 0 ? c.r : i == 1 ? c.g : i == 2 ? c.b : c.a; }
};

struct PolarComponents {
    static constexpr int32_t kComponents = 3;
    static float& At(Polar& p, int32_t i) { return i == 0 ? p.mR : i == 1 ? p.mTheta : p.mPhi; }
    static float At(const Polar& p, int32_t i) { return i == 0 ? p.mR : i == 1 ? p.mTheta : p.mPhi; }
};

// Each component by the float rules; the additive part is never scaled.
template <class V, class Components>
struct KeyframedRecordHooks {
    using F = KeyframedHooks<float>;
    template <class Op>
    static V Each(Op op) {
        V out;
        for (int32_t i = 0; i < Components::kComponents; ++i)
            Components::At(out, i) = op(i);
        return out;
    }
    static V Blend(const V& a, const V& b, float u) {
        return Each([&](int32_t i) { return F::Blend(Components::At(a, i), Components::At(b, i), u); });
    }
    static V Curve(const V& p0, const V& p1, const V& p2, const V& p3, float u) {
        return Each([&](int32_t i) {
            return F::Curve(Components::At(p0, i), Components::At(p1, i), Components::At(p2, i),
                            Components::At(p3, i), u);
        });
    }
    static V CurveSlope(const V& p0, const V& p1, const V& p2, const V& p3, float u) {
        return Each([&](int32_t i) {
            return F::CurveSlope(Components::At(p0, i), Components::At(p1, i), Components::At(p2, i),
                                 Components::At(p3, i), u);
        });
    }
    static V LinearSlope(const V& a, const V& b, float recip) {
        return Each([&](int32_t i) { return F::LinearSlope(Components::At(a, i), Components::At(b, i), recip); });
    }
    static V ScaleSlope(const V& slope, float recip) {
        return Each([&](int32_t i) { return F::ScaleSlope(Components::At(slope, i), recip); });
    }
};

// Empty: (0, 0, 0, 0), not the default colour's alpha of 1.
template <>
struct KeyframedHooks<Color> : KeyframedRecordHooks<Color, ColorComponents> {
    static Color Empty() { return Color(0.0f, 0.0f, 0.0f, 0.0f); }
};

// Angles blend as plain numbers, with no wrap-around. Empty: (0, 0, 0).
template <>
struct KeyframedHooks<Polar> : KeyframedRecordHooks<Polar, PolarComponents> {
    static Polar Empty() {
        Polar p;
        p.mR = 0.0f;
        return p;
    }
};

// ---- Switching types ----------------------------------------------------------------

// The slopes of a value without arithmetic are its empty value.
template <class T>
struct KeyframedSwitchingSlopes {
    static T CurveSlope(const T&, const T&, const T&, const T&, float) { return T(); }
    static T LinearSlope(const T&, const T&, float) { return T(); }
    static T ScaleSlope(const T&, float) { return T(); }
    static T Empty() { return T(); }
};

// The nearer key by u; at u = 0.5 the second.
template <class T>
struct KeyframedNearestHooks : KeyframedSwitchingSlopes<T> {
    static T Blend(const T& a, const T& b, float u) { return u >= 0.5f ? b : a; }
    static T Curve(const T&, const T& p1, const T& p2, const T&, float u) { return u >= 0.5f ? p2 : p1; }
};

// Straight: the nearer key; curved: the first control point.
template <class T>
struct KeyframedFirstPointHooks : KeyframedSwitchingSlopes<T> {
    static T Blend(const T& a, const T& b, float u) { return u >= 0.5f ? b : a; }
    static T Curve(const T& p0, const T&, const T&, const T&, float) { return p0; }
};

// Straight: the second key whatever u; curved: the last control point.
template <class T>
struct KeyframedLastPointHooks : KeyframedSwitchingSlopes<T> {
    static T Blend(const T&, const T& b, float) { return b; }
    static T Curve(const T&, const T&, const T&, const T& p3, float) { return p3; }
};

template <>
struct KeyframedHooks<String> : KeyframedNearestHooks<String> {};
template <>
struct KeyframedHooks<ScriptEnum> : KeyframedNearestHooks<ScriptEnum> {};
template <>
struct KeyframedHooks<AnimOrChore> : KeyframedNearestHooks<AnimOrChore> {};
template <>
struct KeyframedHooks<Symbol> : KeyframedFirstPointHooks<Symbol> {};
template <int32_t kKind>
struct KeyframedHooks<SoundEventName<kKind>> : KeyframedFirstPointHooks<SoundEventName<kKind>> {};
template <class X>
struct KeyframedHooks<Handle<X>> : KeyframedLastPointHooks<Handle<X>> {};

// Straight: the first key; curved: the default key ("Neutral").
template <>
struct KeyframedHooks<PhonemeKey> : KeyframedSwitchingSlopes<PhonemeKey> {
    static PhonemeKey Blend(const PhonemeKey& a, const PhonemeKey&, float) { return a; }
    static PhonemeKey Curve(const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, float) {
        return PhonemeKey::GetDefault();
    }
    static PhonemeKey Empty() { return PhonemeKey::GetDefault(); }
};
