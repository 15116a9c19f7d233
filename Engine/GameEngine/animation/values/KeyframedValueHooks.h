#pragma once

// What each value type of a keyframed value does between its keys:
//   Blend(a, b, u)                 a towards b by u (u = 2 reflects a through b)
//   Curve(p0, p1, p2, p3, u)       the four-point curve between p1 and p2
//   CurveSlope(p0, p1, p2, p3, u)  its derivative in u
//   LinearSlope(a, b, recip)       the derivative of a straight interval
//   ScaleSlope(slope, recip)       a curve slope per second
//   Empty()                        what a value without keys (and a zero
//                                  derivative) writes
// and optionally kAllStepped (every key holds) and kUnknownStepped (an
// unknown tangent mode holds rather than following the interpolation hint).
//
// Numbers and vectors follow a Catmull-Rom cubic per component; rotations
// blend spherically and follow the quaternion spline. Results are written
// by WriteComputedResult, which scales the additive part of the arithmetic
// types and rotations below a full contribution. Included only where
// keyframed values are instantiated.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/core/Transform.h"

template <class T>
struct KeyframedHooks;

namespace KeyframedCurve {

// u clamped to [0, 1]; -0 and NaN give 0.
inline float ClampFraction(float u) {
    if (!(u > 0.0f))
        return 0.0f;
    return u > 1.0f ? 1.0f : u;
}

// Catmull-Rom through p0..p3 between p1 and p2, for any type with + and
// scaling by a float.
template <class V>
struct Cubic {
    V a, b, c, d;
    Cubic(const V& p0, const V& p1, const V& p2, const V& p3)
        : a(p0 * -0.5f + p1 * 1.5f + p2 * -1.5f + p3 * 0.5f),
          b(p0 * 1.0f + p1 * -2.5f + p2 * 2.0f + p3 * -0.5f),
          c(p0 * -0.5f + p2 * 0.5f),
          d(p1) {}
    V Value(float u) const { return ((a * u + b) * u + c) * u + d; }
    V Slope(float u) const { return (a * (3.0f * u) + b * 2.0f) * u + c; }
};

template <class V>
V CatmullRom(const V& p0, const V& p1, const V& p2, const V& p3, float u) {
    return Cubic<V>(p0, p1, p2, p3).Value(ClampFraction(u));
}

template <class V>
V CatmullRomSlope(const V& p0, const V& p1, const V& p2, const V& p3, float u) {
    return Cubic<V>(p0, p1, p2, p3).Slope(ClampFraction(u));
}

} // namespace KeyframedCurve

// The plain arithmetic hooks of float and Vector3.
template <class V>
struct KeyframedArithmeticHooks {
    static V Blend(const V& a, const V& b, float u) { return a + (b - a) * u; }
    static V Curve(const V& p0, const V& p1, const V& p2, const V& p3, float u) {
        return KeyframedCurve::CatmullRom(p0, p1, p2, p3, u);
    }
    static V CurveSlope(const V& p0, const V& p1, const V& p2, const V& p3, float u) {
        return KeyframedCurve::CatmullRomSlope(p0, p1, p2, p3, u);
    }
    static V LinearSlope(const V& a, const V& b, float recip) { return (b - a) * recip; }
    static V ScaleSlope(const V& slope, float recip) { return slope * recip; }
    static V Empty() { return V{}; }
};

template <>
struct KeyframedHooks<float> : KeyframedArithmeticHooks<float> {};

template <>
struct KeyframedHooks<Vector3> : KeyframedArithmeticHooks<Vector3> {};

// Rotations: spherical blends, the quaternion spline normalised (a result
// of no length is the identity). The slope is the Catmull-Rom slope of the
// components, each control rotation first turned into the hemisphere of
// the one before; it is a rate, so it is not normalised.
template <>
struct KeyframedHooks<Quaternion> {
    static Quaternion Blend(const Quaternion& a, const Quaternion& b, float u) {
        Quaternion out;
        a.SlerpTo(b, u, out);
        return out;
    }
    static Quaternion Curve(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2, const Quaternion& p3,
                            float u) {
        const Quaternion points[4] = {p0, p1, p2, p3};
        Quaternion out;
        points[0].SplineInterpolate(KeyframedCurve::ClampFraction(u), out);
        out.Normalize();
        return out;
    }
    static Quaternion CurveSlope(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2,
                                 const Quaternion& p3, float u) {
        const Quaternion q1 = p1;
        const Quaternion q0 = p0.Dot(q1) < 0.0f ? -p0 : p0;
        const Quaternion q2 = p2.Dot(q1) < 0.0f ? -p2 : p2;
        const Quaternion q3 = p3.Dot(q2) < 0.0f ? -p3 : p3;
        return KeyframedCurve::CatmullRomSlope(q0, q1, q2, q3, u);
    }
    static Quaternion LinearSlope(const Quaternion& a, const Quaternion& b, float recip) { return (b - a) * recip; }
    static Quaternion ScaleSlope(const Quaternion& slope, float recip) { return slope * recip; }
    static Quaternion Empty() { return Quaternion(0.0f, 0.0f, 0.0f, 0.0f); }
};

// The rotation by the Quaternion rules, the translation by the Vector3 ones.
template <>
struct KeyframedHooks<Transform> {
    using Rot = KeyframedHooks<Quaternion>;
    using Trans = KeyframedHooks<Vector3>;

    static Transform Blend(const Transform& a, const Transform& b, float u) {
        return {Rot::Blend(a.mRot, b.mRot, u), Trans::Blend(a.mTrans, b.mTrans, u)};
    }
    static Transform Curve(const Transform& p0, const Transform& p1, const Transform& p2, const Transform& p3,
                           float u) {
        return {Rot::Curve(p0.mRot, p1.mRot, p2.mRot, p3.mRot, u),
                Trans::Curve(p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans, u)};
    }
    static Transform CurveSlope(const Transform& p0, const Transform& p1, const Transform& p2, const Transform& p3,
                                float u) {
        return {Rot::CurveSlope(p0.mRot, p1.mRot, p2.mRot, p3.mRot, u),
                Trans::CurveSlope(p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans, u)};
    }
    static Transform LinearSlope(const Transform& a, const Transform& b, float recip) {
        return {Rot::LinearSlope(a.mRot, b.mRot, recip), Trans::LinearSlope(a.mTrans, b.mTrans, recip)};
    }
    static Transform ScaleSlope(const Transform& slope, float recip) {
        return {slope.mRot * recip, slope.mTrans * recip};
    }
    static Transform Empty() { return {Rot::Empty(), Vector3::Zero}; }
};

// Truth values: a straight blend switches at the middle; the curve is the
// Catmull-Rom cubic over coefficients reduced to 0 or 1. After the samples
// are updated every key holds, so only keys read as stored ever blend.
template <>
struct KeyframedHooks<bool> {
    static constexpr bool kAllStepped = true;

    static float Truth(float x) { return x != 0.0f ? 1.0f : 0.0f; }
    struct Coefficients {
        float a, b, c, d;
        Coefficients(bool p0, bool p1, bool p2, bool p3) {
            const KeyframedCurve::Cubic<float> cubic{float(p0), float(p1), float(p2), float(p3)};
            a = Truth(cubic.a);
            b = Truth(cubic.b);
            c = Truth(cubic.c);
            d = Truth(cubic.d);
        }
    };

    static bool Blend(bool a, bool b, float u) { return u >= 0.5f ? b : a; }
    static bool Curve(bool p0, bool p1, bool p2, bool p3, float u) {
        const Coefficients k(p0, p1, p2, p3);
        u = KeyframedCurve::ClampFraction(u);
        return ((k.a * u + k.b) * u + k.c) * u + k.d != 0.0f;
    }
    static bool CurveSlope(bool p0, bool p1, bool p2, bool p3, float u) {
        const Coefficients k(p0, p1, p2, p3);
        u = KeyframedCurve::ClampFraction(u);
        return (3.0f * k.a * u + 2.0f * k.b) * u + k.c != 0.0f;
    }
    static bool LinearSlope(bool a, bool b, float recip) { return (float(b) - float(a)) * recip != 0.0f; }
    static bool ScaleSlope(bool slope, float) { return slope; }
    static bool Empty() { return false; }
};
