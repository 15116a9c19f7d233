#include "GameEngine/core/Geometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHugeFloat = 1e30f;
constexpr float kNearlyZero = 1e-6f;
constexpr float kPi = 3.1415927f;
constexpr double kCubicNearlyZero = 1e-6;
constexpr double kThirdOfPi = 1.0471976;

// Where along ab (0 at a, 1 at b) the segments' closest points lie; false for
// parallel segments, whose parameters are undefined.
bool SegmentParameters(const Vector3& d1, const Vector3& d2, const Vector3& r, float& s, float& t) {
    const Vector3 n = d1.Cross(d2);
    const float nSquared = n.LengthSquared();
    if (nSquared == 0.0f)
        return false;
    s = r.Cross(d2).Dot(n) / nSquared;
    t = r.Cross(d1).Dot(n) / nSquared;
    return true;
}

// The point at parameter s of the segment from start along d, ends inclusive;
// `clamped` says whether an end was taken.
Vector3 PointAtParameter(const Vector3& start, const Vector3& d, bool defined, float s, bool& clamped) {
    clamped = true;
    if (defined && s >= 1.0f)
        return start + d;
    if (!defined || s <= 0.0f)
        return start;
    clamped = false;
    return start + d * s;
}

} // namespace

void ClosestPointOnSegment(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& p) {
    const Vector3 d = b - a;
    const float t = (p - a).Dot(d);
    const float lengthSquared = d.LengthSquared();
    // Ends inclusive, so that they come back exact.
    if (t <= 0.0f || lengthSquared == 0.0f)
        out = a;
    else if (t >= lengthSquared)
        out = b;
    else
        out = a + d * (t / lengthSquared);
}

void ClosestPointOnRay(Vector3& out, const Vector3& origin, const Vector3& direction, const Vector3& p) {
    const float t = (p - origin).Dot(direction);
    const float lengthSquared = direction.LengthSquared();
    if (t < 0.0f || lengthSquared == 0.0f)
        out = origin;
    else
        out = origin + direction * (t / lengthSquared);
}

Vector3* ClosestPointsBetweenSegments(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                                      Vector3& out1, Vector3* out2) {
    const Vector3 d1 = b - a;
    const Vector3 d2 = d - c;
    float s = 0.0f, t = 0.0f;
    const bool defined = SegmentParameters(d1, d2, c - a, s, t);

    bool firstClamped = false;
    out1 = PointAtParameter(a, d1, defined, s, firstClamped);
    bool secondClamped = false;
    const Vector3 second = PointAtParameter(c, d2, defined, t, secondClamped);
    if (secondClamped)
        ClosestPointOnSegment(out1, a, b, second);

    if (!out2)
        return nullptr;
    if (!firstClamped)
        *out2 = second;
    else
        ClosestPointOnSegment(*out2, c, d, out1);
    return out2;
}

bool IntersectRayPlane(const Vector3& start, const Vector3& through, const Plane& plane, Vector3& out) {
    const Vector3 u = (through - start).Normalize();
    const float facing = plane.mNormal.Dot(u);
    if (facing == 0.0f)
        return false;
    const float t = (plane.mNormal * -plane.mD - start).Dot(plane.mNormal) / facing;
    if (t < 0.0f)
        return false;
    out = start + u * t;
    return true;
}

float PointLineDistance(const Vector3& a, const Vector3& b, const Vector3& p) {
    const Vector3 line = b - a;
    const float lengthSquared = line.LengthSquared();
    if (lengthSquared == 0.0f)
        return (p - a).Length();
    return std::sqrt((a - p).Cross(line).LengthSquared() / lengthSquared);
}

float TriangleArea2D(const Vector2& p0, const Vector2& p1, const Vector2& p2) {
    return ((p2.y - p0.y) * (p1.x - p0.x) - (p1.y - p0.y) * (p2.x - p0.x)) * 0.5f;
}

float CrossArea2D(const Vector2& u, const Vector2& v) { return (v.y * u.x - u.y * v.x) * 0.5f; }

float TriangleArea(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    return (p2 - p0).Cross(p1 - p0).Length() * 0.5f;
}

bool SolveQuadratic(float a, float b, float c, float& out1, float& out2) {
    if (a == 0.0f) {
        if (b == 0.0f)
            return false;
        out1 = out2 = -c / b;
        return true;
    }
    const float disc = b * b - 4.0f * a * c;
    if (!(disc > 0.0f))
        return false;
    // b = 0 takes the + branch, so q never vanishes and x^2 - 1 gives +-1.
    const float root = std::sqrt(disc);
    const float q = -0.5f * (b < 0.0f ? b - root : b + root);
    out1 = q / a;
    out2 = c / q;
    return true;
}

int SolveCubic(float a0, float a1, float a2, float a3, float& out1, float& out2, float& out3) {
    const double A2 = double(a2) / a3, A1 = double(a1) / a3, A0 = double(a0) / a3;
    const double shift = A2 / 3.0;
    const double p = (A1 - A2 * A2 / 3.0) / 3.0;
    const double q = ((2.0 / 27.0) * A2 * A2 * A2 - A1 * A2 / 3.0 + A0) / 2.0;
    const double D = p * p * p + q * q;

    double roots[3] = {0.0, 0.0, 0.0};
    int count = 0;
    if (std::fabs(D) < kCubicNearlyZero) {
        if (std::fabs(q) < kCubicNearlyZero) {
            count = 1;
        } else {
            const double u = std::cbrt(-q);
            roots[0] = 2.0 * u;
            roots[1] = -u;
            count = 2;
        }
    } else if (D < 0.0) {
        const double m = 2.0 * std::sqrt(-p);
        const double theta = std::acos(-q / std::sqrt(-p * p * p)) / 3.0;
        roots[0] = m * std::cos(theta);
        roots[1] = -m * std::cos(theta + kThirdOfPi);
        roots[2] = -m * std::cos(theta - kThirdOfPi);
        count = 3;
    } else {
        const double s = std::cbrt(std::sqrt(D) + std::fabs(q));
        roots[0] = q > 0.0 ? p / s - s : s - p / s;
        count = 1;
    }
    for (int i = 0; i < count; ++i)
        roots[i] -= shift;
    out1 = float(roots[0]);
    out2 = float(roots[1]);
    out3 = float(roots[2]);
    return count;
}

float CubeRoot(float x) { return std::pow(x, 0.33333334f); }

bool IsFiniteAndBounded(float x) { return std::isfinite(x) && std::fabs(x) < kHugeFloat; }

bool IsNearlyZero(float x) { return std::fabs(x) < kNearlyZero; }

uint32_t QuantizeFloat(float x, uint32_t bits, float lo, float hi) {
    if (!IsFiniteAndBounded(x))
        return 0;
    if (lo > hi)
        std::swap(lo, hi);
    if (hi == lo)
        return 0;
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    const float scaled = float(mask) * (std::min(std::max(x, lo), hi) - lo) / (hi - lo);
    // Rounding of a 32-bit mask to float may overshoot it.
    if (!(scaled > 0.0f))
        return 0;
    return double(scaled) >= double(mask) ? mask : uint32_t(scaled);
}

float DequantizeFloat(uint32_t q, uint32_t bits, float lo, float hi) {
    if (lo > hi)
        std::swap(lo, hi);
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    if (mask == 0)
        return lo;
    const float v = lo + float(q & mask) * (hi - lo) / float(mask);
    return std::clamp(v, lo, hi);
}

float FixedToFloat(uint16_t value, uint32_t fractionBits) {
    const bool negative = (value & 0x8000u) != 0;
    const uint32_t magnitude = negative ? ((uint32_t(value) - 1u) ^ 0xFFFFu) & 0xFFFFu : value;
    float result = fractionBits >= 16 ? 0.0f : float(uint16_t(magnitude >> fractionBits));
    for (uint32_t i = 0; i < fractionBits && i < 16; ++i) {
        if (magnitude & (1u << i))
            result += std::ldexp(1.0f, -int(fractionBits - i));
    }
    return negative ? -result : result;
}

void DirectionToSpherical(Vector2& out, const Vector3& v) {
    if (std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z)) {
        out = {0.0f, 0.0f};
        return;
    }
    out.x = v.x == 0.0f && v.y == 0.0f ? 0.0f : std::atan2(v.y, v.x);
    if (v.z >= 1.0f)
        out.y = 0.0f;
    else if (v.z <= -1.0f)
        out.y = kPi;
    else
        out.y = std::acos(v.z);
}

void SphericalToDirection(Vector3& out, const Vector2& azimuthPolar) {
    const float sinePolar = std::sin(azimuthPolar.y);
    out = {std::cos(azimuthPolar.x) * sinePolar, std::sin(azimuthPolar.x) * sinePolar, std::cos(azimuthPolar.y)};
}

bool FloatArrayEquals(const float* a, const float* b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}
