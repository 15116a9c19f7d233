/*
 * Answers geometric questions about segments, rays, planes, triangles, spheres and boxes, and adds
 * polynomial solvers, float packing and direction angles. The functions share no changing state
 * and can be called in any order; where one returns false, its outputs keep their former values.
 * The segment and triangle queries build on ClosestPointOnSegment, and the sphere and box tests
 * first bring both shapes into one frame through their transforms.
 */
#include "GameEngine/core/Geometry.h"

#include "GameEngine/core/Transform.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHugeFloat = 1e30f;
constexpr float kNearlyZero = 1e-6f;
constexpr float kHalfTurn = 3.1415927f;
constexpr double kCubicNearlyZero = 1e-6;
constexpr double kThirdOfPi = 1.0471976;
// Collinearity: offsets shorter than this are taken as on the line.
constexpr float kCollinearMinOffsetSquared = 0.001f;
constexpr float kCollinearCosine = 0.99999f;
// Measured as a fraction of a segment's length, not as a distance.
constexpr float kSegmentEndSlack = 1e-5f;
constexpr float kDegenerateUV = 1e-8f;

// Where along ab (0 at a, 1 at b) the segments' closest points lie; false for
// parallel segments, whose parameters are undefined.
bool SegmentParameters(const Vector3& d1, const Vector3& d2, const Vector3& r, float& s, float& t) {
    const Vector3 n = d1.Cross(d2);
    const float nSquared = n.LengthSquared();
    // Also zero when either segment is a single point. Nearly parallel lines pass and may give
    // very large parameters, which PointAtParameter then clamps.
    if (nSquared == 0.0f)
        return false;
    // The gap between the closest points runs along n, so crossing with one direction removes that
    // line's parameter. With d1 (2, 0, 0), d2 (0, 4, 0) and r (1, -1, 1), n is (0, 0, 8), s is 32
    // / 64 = 0.5 and t is 16 / 64 = 0.25. Both refer to the endless lines.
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
    // Without a defined parameter the start stands in and counts as clamped, so that the caller
    // projects again.
    if (!defined || s <= 0.0f)
        return start;
    clamped = false;
    return start + d * s;
}

} // namespace

void ClosestPointOnSegment(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& p) {
    const Vector3 d = b - a;
    // t is the position along d times the squared length, which saves the division until the point
    // is known to lie inside. For a at the origin, b (4, 0, 0) and p (1, 3, 0), t is 4 of 16 and
    // the result (1, 0, 0).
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
    // Dividing by the squared length makes any non-zero direction length acceptable; unlike the
    // segment there is no far end.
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
    // Once the second point was moved to an end, the first line's parameter no longer belongs to
    // it, so the first point is found anew by projection. For parallel segments this projects c
    // onto ab.
    if (secondClamped)
        ClosestPointOnSegment(out1, a, b, second);

    if (!out2)
        return nullptr;
    // firstClamped still describes the first point before that projection. If it was clamped, the
    // second point is projected from the final out1, so out1 has to be settled by now.
    if (!firstClamped)
        *out2 = second;
    else
        ClosestPointOnSegment(*out2, c, d, out1);
    return out2;
}

bool IntersectRayPlane(const Vector3& start, const Vector3& through, const Plane& plane, Vector3& out) {
    // A unit direction makes t a distance from start; the hit may lie beyond `through`.
    const Vector3 u = (through - start).Normalize();
    const float facing = plane.mNormal.Dot(u);
    // A ray parallel to the plane has no hit, even when it lies in the plane.
    if (facing == 0.0f)
        return false;
    // The normal times -d is a point on the plane only for a unit normal. From (0, 0, 5) towards
    // (0, 0, 4), with normal (0, 0, 1) and d -2, this gives -3 / -1 = 3 and the hit (0, 0, 2).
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
    // The cross product's length is base times height, so dividing by the base leaves the height.
    // The line is endless: for a at the origin, b (4, 0, 0) and p (9, 3, 0) the distance is
    // sqrt(144 / 16) = 3.
    return std::sqrt((a - p).Cross(line).LengthSquared() / lengthSquared);
}

bool SegmentsCollinearOverlap(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1,
                              int32_t& outEndIndex, int32_t& outCase) {
    const Vector3 alongA = a1 - a0;
    const Vector3 alongB = b1 - b0;
    const float lengthA = alongA.LengthSquared();
    const float lengthB = alongB.LengthSquared();
    if (lengthA == 0.0f || lengthB == 0.0f)
        return false;
    const Vector3 u = alongA.Normalized();
    for (const Vector3& offset : {b0 - a0, b1 - a0}) {
        const float offsetSquared = offset.LengthSquared();
        // Short offsets are exempt because their direction says little. The absolute value accepts
        // b on either side of a0 and running either way.
        if (offsetSquared > kCollinearMinOffsetSquared &&
            std::fabs(offset.Dot(u)) / std::sqrt(offsetSquared) < kCollinearCosine)
            return false;
    }
    // Each end's position along the other segment, 0 at its first end and 1 at its second. For a
    // from 0 to 4 and b from 2 to 6 on one axis they are -0.5, 0.5, 0.5 and 1.5.
    const float sa0 = (a0 - b0).Dot(alongB) / lengthB;
    const float sa1 = (a1 - b0).Dot(alongB) / lengthB;
    const float sb0 = (b0 - a0).Dot(alongA) / lengthA;
    const float sb1 = (b1 - a0).Dot(alongA) / lengthA;
    const float nearOne = 1.0f - kSegmentEndSlack;
    // Both ends of a beyond the same end of b means no overlap; segments that merely meet at an
    // end are rejected here too.
    if ((sa0 >= nearOne && sa1 >= nearOne) || (sa0 <= kSegmentEndSlack && sa1 <= kSegmentEndSlack))
        return false;

    const auto in = [](float s) { return s >= 0.0f && s <= 1.0f; };
    // The first row that matches decides: which ends bound the overlap.
    const struct {
        // The two numbers name the bounding ends, with 0 and 1 for a0 and a1, 2 and 3 for b0 and
        // b1. The example above reaches the fourth row: the overlap runs from b0 to a1, giving 2
        // and 1. Shared ends can match several rows, so their order decides the answer.
        bool matches;
        int32_t endIndex, overlapCase;
    } rows[] = {
        {in(sa0) && in(sa1), 0, 1},
        {in(sb0) && in(sb1), 2, 3},
        {in(sa0) && in(sb1), 0, 3},
        {in(sb0) && in(sa1), 2, 1},
        {!in(sb0) && in(sa1) && in(sb1), 1, 3},
        {in(sa0) && in(sb0), 0, 2},
    };
    for (const auto& row : rows) {
        if (row.matches) {
            outEndIndex = row.endIndex;
            outCase = row.overlapCase;
            return true;
        }
    }
    return false;
}

float TriangleArea2D(const Vector2& p0, const Vector2& p1, const Vector2& p2) {
    // Signed: positive when the points run counter-clockwise with y upwards, so (0, 0), (2, 0),
    // (0, 2) gives 2 and the reverse order -2.
    return ((p2.y - p0.y) * (p1.x - p0.x) - (p1.y - p0.y) * (p2.x - p0.x)) * 0.5f;
}

float CrossArea2D(const Vector2& u, const Vector2& v) { return (v.y * u.x - u.y * v.x) * 0.5f; }

float TriangleArea(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    return (p2 - p0).Cross(p1 - p0).Length() * 0.5f;
}

void SymmetricTransform2D(Vector2& out, const Vector2& v, const SymmetricMatrix2& m) {
    // Both components are computed before the assignment, so out may be the same object as v.
    out = {m.m00 * v.x + m.m01 * v.y, m.m01 * v.x + m.m11 * v.y};
}

float TriangleArea2DTransformed(const Vector2& p0, const Vector2& p1, const Vector2& p2, const SymmetricMatrix2& m) {
    // Transforming the two edges is enough, since a linear map keeps differences. The signed area
    // grows by the determinant: a diagonal of 2 and 3 turns 0.5 into 3.
    Vector2 u, v;
    SymmetricTransform2D(u, p1 - p0, m);
    SymmetricTransform2D(v, p2 - p0, m);
    return (u.x * v.y - u.y * v.x) * 0.5f;
}

void ClosestPointOnTriangle(Vector3& out, const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 n = (b - a).Cross(c - a).Normalize();
    const Vector3 projected = p - n * (p - a).Dot(n);
    if (PointInTriangle(projected, a, b, c)) {
        out = projected;
        return;
    }
    const Vector3 edges[3][2] = {{a, b}, {b, c}, {c, a}};
    float nearest = 0.0f;
    for (int i = 0; i < 3; ++i) {
        Vector3 candidate;
        ClosestPointOnSegment(candidate, edges[i][0], edges[i][1], projected);
        // Measured from p itself; the height above the plane adds the same amount to each
        // candidate, so the order equals that seen from the projection. On a tie the earlier edge
        // stays.
        const float distanceSquared = (candidate - p).LengthSquared();
        if (i == 0 || distanceSquared < nearest) {
            out = candidate;
            nearest = distanceSquared;
        }
    }
}

void ComputeTangentFrame(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                         const Vector2& uv1, const Vector2& uv2, Vector3& outTangent, Vector3& outBitangent) {
    const Vector3 e1 = p1 - p0, e2 = p2 - p0;
    const Vector2 d1 = uv1 - uv0, d2 = uv2 - uv0;
    // Twice the signed area of the triangle in texture space; near zero the equations for the two
    // directions have no usable solution.
    const float det = d2.y * d1.x - d1.y * d2.x;
    if (std::fabs(det) < kDegenerateUV) {
        outTangent = outBitangent = Vector3::Zero;
        return;
    }
    // Solves e1 = T * d1.x + B * d1.y and the same for e2. As the result is normalised, only the
    // sign of 1 / det counts: it turns both vectors the right way for mirrored coordinates.
    outTangent = ((e1 * d2.y - e2 * d1.y) * (1.0f / det)).Normalize();
    outBitangent = ((e2 * d1.x - e1 * d2.x) * (1.0f / det)).Normalize();
}

void ComputeTangent(Vector3& out, const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                    const Vector2& uv1, const Vector2& uv2) {
    Vector3 unused;
    // Takes the whole frame and drops one half, so degenerate coordinates give a zero vector here
    // as well.
    ComputeTangentFrame(p0, p1, p2, uv0, uv1, uv2, out, unused);
}

void ComputeBitangent(Vector3& out, const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                      const Vector2& uv1, const Vector2& uv2) {
    Vector3 unused;
    ComputeTangentFrame(p0, p1, p2, uv0, uv1, uv2, unused, out);
}

namespace {

// The sphere's centre carried to the world and into the box's frame.
Vector3 CentreInBoxFrame(const Transform& boxPlace, const Sphere& sphere, const Transform& spherePlace) {
    // The conjugate undoes the rotation only for a unit quaternion; the translation has to come
    // off first.
    return boxPlace.mRot.Conjugate().Rotate(spherePlace.TransformPoint(sphere.mCenter) - boxPlace.mTrans);
}

bool WithinBox(const Vector3& p, const Vector3& lo, const Vector3& hi) {
    // Bounds count as inside, and a range with lo above hi contains nothing.
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

float CentreDistance(const Sphere& a, const Transform& placeA, const Sphere& b, const Transform& placeB) {
    return (placeA.TransformPoint(a.mCenter) - placeB.TransformPoint(b.mCenter)).Length();
}

} // namespace

bool SphereIntersectsBox(const BoundingBox& box, const Transform& boxPlace, const Sphere& sphere,
                         const Transform& spherePlace) {
    const Vector3 grow(sphere.mRadius, sphere.mRadius, sphere.mRadius);
    // Moving the faces out by the radius reduces the sphere to its centre; the radius is applied
    // per axis, and touching a face counts.
    return WithinBox(CentreInBoxFrame(boxPlace, sphere, spherePlace), box.mMin - grow, box.mMax + grow);
}

bool SphereInsideBox(const BoundingBox& box, const Transform& boxPlace, const Sphere& sphere,
                     const Transform& spherePlace) {
    const Vector3 shrink(sphere.mRadius, sphere.mRadius, sphere.mRadius);
    // A box thinner than the sphere ends up with lo above hi and fails: -1 to 1 with radius 2
    // becomes 1 to -1.
    return WithinBox(CentreInBoxFrame(boxPlace, sphere, spherePlace), box.mMin + shrink, box.mMax - shrink);
}

bool SpheresIntersect(const Sphere& a, const Transform& placeA, const Sphere& b, const Transform& placeB) {
    // Strict, so spheres that just touch do not intersect.
    return a.mRadius + b.mRadius > CentreDistance(a, placeA, b, placeB);
}

bool SphereContainsSphere(const Sphere& a, const Transform& placeA, const Sphere& b, const Transform& placeB) {
    // A larger b makes the left side negative and the answer false; touching from within is false
    // too.
    return a.mRadius - b.mRadius > CentreDistance(a, placeA, b, placeB);
}

bool SphereContainsBox(const Sphere& sphere, const Transform& spherePlace, const BoundingBox& box,
                       const Transform& boxPlace) {
    const Vector3 centre = spherePlace.TransformPoint(sphere.mCenter);
    Vector3 corners[8];
    box.GetCorners(corners);
    for (const Vector3& corner : corners) {
        // A sphere is convex, so the corners alone decide for the whole box. The negated
        // comparison also rejects a distance that is not a number.
        if (!((boxPlace.TransformPoint(corner) - centre).Length() < sphere.mRadius))
            return false;
    }
    return true;
}

bool SolveQuadratic(float a, float b, float c, float& out1, float& out2) {
    if (a == 0.0f) {
        if (b == 0.0f)
            return false;
        out1 = out2 = -c / b;
        return true;
    }
    // Only two distinct real roots count; a double root or a value that is not a number returns
    // false.
    const float disc = b * b - 4.0f * a * c;
    if (!(disc > 0.0f))
        return false;
    // b = 0 takes the + branch, so q never vanishes and x^2 - 1 gives +-1.
    const float root = std::sqrt(disc);
    // Adding values of equal sign avoids cancellation, and the second root follows from the
    // product c / a. For x^2 - 3x + 2, q is 2 and the roots are 2 and 1; their order depends on
    // the sign of b.
    const float q = -0.5f * (b < 0.0f ? b - root : b + root);
    out1 = q / a;
    out2 = c / q;
    return true;
}

int SolveCubic(float a0, float a1, float a2, float a3, float& out1, float& out2, float& out3) {
    // Dividing by a3 requires it to be non-zero. Substituting x = y - A2 / 3 then leaves y^3 + 3py
    // + 2q = 0, and the sign of D tells how many real roots there are.
    const double A2 = double(a2) / a3, A1 = double(a1) / a3, A0 = double(a0) / a3;
    const double shift = A2 / 3.0;
    const double p = (A1 - A2 * A2 / 3.0) / 3.0;
    const double q = ((2.0 / 27.0) * A2 * A2 * A2 - A1 * A2 / 3.0 + A0) / 2.0;
    const double D = p * p * p + q * q;

    double roots[3] = {0.0, 0.0, 0.0};
    int count = 0;
    if (std::fabs(D) < kCubicNearlyZero) {
        if (std::fabs(q) < kCubicNearlyZero) {
            // Triple root: y is 0, which the array already holds.
            count = 1;
        } else {
            const double u = std::cbrt(-q);
            roots[0] = 2.0 * u;
            roots[1] = -u;
            count = 2;
        }
    } else if (D < 0.0) {
        // Three real roots by the cosine method. For x^3 - 6x^2 + 11x - 6, p is -1/3, q is 0 and
        // the shift -2; y comes out as 1, 0 and -1, hence 3, 2 and 1.
        const double m = 2.0 * std::sqrt(-p);
        const double theta = std::acos(-q / std::sqrt(-p * p * p)) / 3.0;
        roots[0] = m * std::cos(theta);
        roots[1] = -m * std::cos(theta + kThirdOfPi);
        roots[2] = -m * std::cos(theta - kThirdOfPi);
        count = 3;
    } else {
        // Adding the absolute value of q avoids cancellation and keeps s above zero for the
        // division; the sign of q is put back in the next step.
        const double s = std::cbrt(std::sqrt(D) + std::fabs(q));
        roots[0] = q > 0.0 ? p / s - s : s - p / s;
        count = 1;
    }
    // Only found roots are shifted, so outputs past the returned count are plain 0.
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
    // Shifting a 32-bit value by 32 is undefined, hence the separate case.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    const float scaled = float(mask) * (std::min(std::max(x, lo), hi) - lo) / (hi - lo);
    // Rounding of a 32-bit mask to float may overshoot it.
    if (!(scaled > 0.0f))
        return 0;
    // The cast truncates: 0.5 in 0 to 1 with 8 bits is 127.5 and yields 127.
    return double(scaled) >= double(mask) ? mask : uint32_t(scaled);
}

float DequantizeFloat(uint32_t q, uint32_t bits, float lo, float hi) {
    if (lo > hi)
        std::swap(lo, hi);
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    if (mask == 0)
        return lo;
    const float v = lo + float(q & mask) * (hi - lo) / float(mask);
    // Rounding can carry the sum slightly past hi; std::clamp needs lo <= hi, which the swap
    // ensures.
    return std::clamp(v, lo, hi);
}

float FixedToFloat(uint16_t value, uint32_t fractionBits) {
    const bool negative = (value & 0x8000u) != 0;
    // Undoes two's complement in 32 bits, so that even 0x8000 keeps its magnitude of 32768. With 8
    // fraction bits 0xFF80 has magnitude 128, whose single bit adds 0.5, and the result is -0.5.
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
    // On the axis atan2 could return half a turn, depending on the signs of the zeros; the azimuth
    // is fixed at 0 instead.
    out.x = v.x == 0.0f && v.y == 0.0f ? 0.0f : std::atan2(v.y, v.x);
    // Expects a unit vector; a z that rounding pushed past 1 or -1 would make acos return NaN.
    if (v.z >= 1.0f)
        out.y = 0.0f;
    else if (v.z <= -1.0f)
        out.y = kHalfTurn;
    else
        out.y = std::acos(v.z);
}

void SphericalToDirection(Vector3& out, const Vector2& azimuthPolar) {
    // The angles are in radians, the polar one measured from +z; the result has unit length.
    const float sinePolar = std::sin(azimuthPolar.y);
    out = {std::cos(azimuthPolar.x) * sinePolar, std::sin(azimuthPolar.x) * sinePolar, std::cos(azimuthPolar.y)};
}

bool FloatArrayEquals(const float* a, const float* b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Compared as numbers, not bytes: 0 equals -0, and NaN differs even from itself. A count
        // of 0 returns true without reading either array.
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}
