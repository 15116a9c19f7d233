#pragma once

// The keyframed-value hooks of the catalogue's value types beyond the
// float, bool, vector and rotation ones of KeyframedValueHooks.h:
//   - numbers and records of floats (int, uint64, Color, Polar) blend and
//     curve component by component;
//   - LocationInfo blends and curves its world transform and stores the
//     result relative to its attachment;
//   - the other types do not interpolate: each picks one of its keys (or a
//     fixed value) by the rules below.
// Also the switching rules that the application's types (AnimOrChore, the
// sound event names) take up. Included only where keyframed values are
// instantiated.

#include "GameEngine/animation/values/K3VertexBufferSample.h"
#include "GameEngine/animation/values/KeyframedValueHooks.h"
#include "GameEngine/animation/values/LocationInfo.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/meta/ScriptEnum.h"
#include "GameEngine/meta/Symbol.h"

#include <cmath>
#include <cstdint>

// ---- Numbers --------------------------------------------------------------

// Integers: the float step truncated toward zero; the curve's coefficients
// are truncated before the cubic and its result after it.
template <>
struct KeyframedHooks<int32_t> {
    struct Coefficients {
        float a, b, c, d;
        Coefficients(int32_t p0, int32_t p1, int32_t p2, int32_t p3) {
            const KeyframedCurve::Cubic<float> cubic{float(p0), float(p1), float(p2), float(p3)};
            a = std::trunc(cubic.a);
            b = std::trunc(cubic.b);
            c = std::trunc(cubic.c);
            d = std::trunc(cubic.d);
        }
    };
    // Toward zero, saturated; a NaN (keys closer than a float tells apart) is 0.
    static int32_t Truncate(float x) {
        if (std::isnan(x))
            return 0;
        return x >= 2147483648.0f ? INT32_MAX : x <= -2147483648.0f ? INT32_MIN : int32_t(x);
    }

    static int32_t Blend(int32_t a, int32_t b, float u) {
        return int32_t(uint32_t(a) + uint32_t(Truncate(u * float(int64_t(b) - a))));
    }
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
    static int32_t LinearSlope(int32_t a, int32_t b, float recip) { return Truncate(float(int64_t(b) - a) * recip); }
    static int32_t ScaleSlope(int32_t slope, float recip) { return Truncate(float(slope) * recip); }
    static int32_t Empty() { return 0; }
};

// 64-bit counts. Differences and curve coefficients are signed (a key
// below the one before steps down: 10 to 4 by half is 7), arithmetic is in
// long double (exact for every 64-bit integer), and results are truncated
// toward zero and taken modulo 2^64.
template <>
struct KeyframedHooks<uint64_t> {
    static constexpr long double kWrap = 18446744073709551616.0L;   // 2^64

    // x truncated toward zero, modulo 2^64.
    static uint64_t Wrap(long double x) {
        if (!std::isfinite(x))
            return 0;
        x = std::fmod(std::trunc(x), kWrap);
        if (x < 0.0L)
            x += kWrap;
        return x >= kWrap ? 0 : uint64_t(x);
    }
    // b - a as a signed 64-bit number.
    static long double Difference(uint64_t a, uint64_t b) { return (long double)int64_t(b - a); }
    // A coefficient truncated to a signed 64-bit integer.
    static long double Coefficient(long double x) {
        if (std::isnan(x))
            return 0.0L;
        x = std::trunc(x);
        const int64_t whole = x >= 9223372036854775807.0L ? INT64_MAX : x <= -9223372036854775807.0L ? INT64_MIN
                                                                                                       : int64_t(x);
        return (long double)whole;
    }
    struct Coefficients {
        long double a, b, c, d;
        Coefficients(uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3) {
            const long double q0 = p0, q1 = p1, q2 = p2, q3 = p3;
            a = Coefficient(-0.5L * q0 + 1.5L * q1 - 1.5L * q2 + 0.5L * q3);
            b = Coefficient(q0 - 2.5L * q1 + 2.0L * q2 - 0.5L * q3);
            c = Coefficient(-0.5L * q0 + 0.5L * q2);
            d = q1;
        }
    };

    static uint64_t Blend(uint64_t a, uint64_t b, float u) { return a + Wrap(u * Difference(a, b)); }
    static uint64_t Curve(uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3, float u) {
        const Coefficients k(p0, p1, p2, p3);
        const long double t = KeyframedCurve::ClampFraction(u);
        return Wrap(((k.a * t + k.b) * t + k.c) * t + k.d);
    }
    static uint64_t CurveSlope(uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3, float u) {
        const Coefficients k(p0, p1, p2, p3);
        const long double t = KeyframedCurve::ClampFraction(u);
        return Wrap((3.0L * k.a * t + 2.0L * k.b) * t + k.c);
    }
    static uint64_t LinearSlope(uint64_t a, uint64_t b, float recip) { return Wrap(recip * Difference(a, b)); }
    static uint64_t ScaleSlope(uint64_t slope, float recip) { return Wrap(recip * (long double)int64_t(slope)); }
    static uint64_t Empty() { return 0; }
};

// Records of floats: every listed field by the float rules.
template <class V, float V::*... Fields>
struct KeyframedFieldwiseHooks {
    using F = KeyframedHooks<float>;

    static V Blend(const V& a, const V& b, float u) {
        V out = a;
        ((out.*Fields = F::Blend(a.*Fields, b.*Fields, u)), ...);
        return out;
    }
    static V Curve(const V& p0, const V& p1, const V& p2, const V& p3, float u) {
        V out = p1;
        ((out.*Fields = F::Curve(p0.*Fields, p1.*Fields, p2.*Fields, p3.*Fields, u)), ...);
        return out;
    }
    static V CurveSlope(const V& p0, const V& p1, const V& p2, const V& p3, float u) {
        V out = p1;
        ((out.*Fields = F::CurveSlope(p0.*Fields, p1.*Fields, p2.*Fields, p3.*Fields, u)), ...);
        return out;
    }
    static V LinearSlope(const V& a, const V& b, float recip) {
        V out = a;
        ((out.*Fields = F::LinearSlope(a.*Fields, b.*Fields, recip)), ...);
        return out;
    }
    static V ScaleSlope(const V& slope, float recip) {
        V out = slope;
        ((out.*Fields = slope.*Fields * recip), ...);
        return out;
    }
    // Every field 0.
    static V Empty() {
        V out{};
        ((out.*Fields = 0.0f), ...);
        return out;
    }
};

// Without keys a colour writes (0, 0, 0, 0); an additive one is never
// scaled.
template <>
struct KeyframedHooks<Color> : KeyframedFieldwiseHooks<Color, &Color::r, &Color::g, &Color::b, &Color::a> {};

// The angles blend as plain numbers, with no wrap-around. Without keys:
// (0, 0, 0).
template <>
struct KeyframedHooks<Polar> : KeyframedFieldwiseHooks<Polar, &Polar::mR, &Polar::mTheta, &Polar::mPhi> {};

// ---- Locations --------------------------------------------------------------

// Keys blend and curve as world transforms (the attachment's global
// transform composed with the local one); the result keeps the first key's
// attachment and is stored relative to it.
template <>
struct KeyframedHooks<LocationInfo> {
    using Rot = KeyframedHooks<Quaternion>;
    using Trans = KeyframedHooks<Vector3>;

    static Transform WorldOf(const LocationInfo& location);
    // `world` stored in `location` relative to its attachment.
    static void StoreWorld(LocationInfo& location, const Transform& world);

    static LocationInfo Blend(const LocationInfo& a, const LocationInfo& b, float u);
    static LocationInfo Curve(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2,
                              const LocationInfo& p3, float u);
    // Rates of the local transforms; the rotation's is the quaternion slope.
    static LocationInfo CurveSlope(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2,
                                   const LocationInfo& p3, float u);
    static LocationInfo LinearSlope(const LocationInfo& a, const LocationInfo& b, float recip);
    static LocationInfo ScaleSlope(const LocationInfo& slope, float recip);
    static LocationInfo Empty() { return LocationInfo(); }
};

// ---- Switching types ----------------------------------------------------------

// Values that switch at the middle of a straight segment and pick the
// nearer inner key on a curve.
template <class T>
struct KeyframedHalfwayHooks {
    static T Blend(const T& a, const T& b, float u) { return u >= 0.5f ? b : a; }
    static T Curve(const T&, const T& p1, const T& p2, const T&, float u) { return u < 0.5f ? p1 : p2; }
    static T CurveSlope(const T&, const T& p1, const T&, const T&, float) { return p1; }
    static T LinearSlope(const T&, const T& b, float) { return b; }
    static T ScaleSlope(const T& slope, float) { return slope; }
    static T Empty() { return T(); }
};

// A key of unknown mode holds; the curve's slope is the empty text.
template <>
struct KeyframedHooks<String> : KeyframedHalfwayHooks<String> {
    static constexpr bool kUnknownStepped = true;
    static String CurveSlope(const String&, const String&, const String&, const String&, float) { return String(); }
};

template <>
struct KeyframedHooks<ScriptEnum> : KeyframedHalfwayHooks<ScriptEnum> {};

// Names switch at the middle; a curve holds its first control point.
template <>
struct KeyframedHooks<Symbol> {
    static Symbol Blend(Symbol a, Symbol b, float u) { return u >= 0.5f ? b : a; }
    static Symbol Curve(Symbol p0, Symbol, Symbol, Symbol, float) { return p0; }
    static Symbol CurveSlope(Symbol p0, Symbol, Symbol, Symbol, float) { return p0; }
    static Symbol LinearSlope(Symbol, Symbol b, float) { return b; }
    static Symbol ScaleSlope(Symbol slope, float) { return slope; }
    static Symbol Empty() { return Symbol(); }
};

// Handles take the upper key at once and the last control point on a curve.
template <class X>
struct KeyframedHooks<Handle<X>> {
    static Handle<X> Blend(const Handle<X>&, const Handle<X>& b, float) { return b; }
    static Handle<X> Curve(const Handle<X>&, const Handle<X>&, const Handle<X>&, const Handle<X>& p3, float) {
        return p3;
    }
    static Handle<X> CurveSlope(const Handle<X>&, const Handle<X>&, const Handle<X>&, const Handle<X>& p3, float) {
        return p3;
    }
    static Handle<X> LinearSlope(const Handle<X>&, const Handle<X>& b, float) { return b; }
    static Handle<X> ScaleSlope(const Handle<X>& slope, float) { return slope; }
    static Handle<X> Empty() { return Handle<X>(); }
};

// Phoneme keys hold the lower key on a straight segment; a curve (and every
// slope) is the shared default key.
template <>
struct KeyframedHooks<PhonemeKey> {
    static PhonemeKey Blend(const PhonemeKey& a, const PhonemeKey&, float) { return a; }
    static PhonemeKey Curve(const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, float) {
        return PhonemeKey::GetDefault();
    }
    static PhonemeKey CurveSlope(const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, const PhonemeKey&,
                                 float) {
        return PhonemeKey::GetDefault();
    }
    static PhonemeKey LinearSlope(const PhonemeKey&, const PhonemeKey&, float) { return PhonemeKey::GetDefault(); }
    static PhonemeKey ScaleSlope(const PhonemeKey& slope, float) { return slope; }
    static PhonemeKey Empty() { return PhonemeKey::GetDefault(); }
};

// Vertex samples: a straight segment lerps the vertices (a buffer of the
// result's own); a curve holds its first control point.
template <class Data, class Allocator>
struct KeyframedHooks<K3VertexBufferSample<Data, Allocator>> {
    using S = K3VertexBufferSample<Data, Allocator>;

    static S Blend(const S& a, const S& b, float u) {
        S out;
        S target = b;   // shares b's buffer; an empty one is made on this copy only
        LerpVertexSamples(out, a, target, u);
        return out;
    }
    static S Curve(const S& p0, const S&, const S&, const S&, float) { return p0; }
    static S CurveSlope(const S& p0, const S&, const S&, const S&, float) {
        S out = p0;
        out.MakeUnique();
        return out;
    }
    static S LinearSlope(const S&, const S& b, float) { return b; }
    static S ScaleSlope(const S& slope, float) { return slope; }
    static S Empty() { return S(); }
};
