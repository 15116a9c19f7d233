#include "GameEngine/core/BoundingBox.h"

#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Transform.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kFloatMax = 3.4028235e38f;
constexpr float kFaceTolerance = 1e-6f;
constexpr float kNoCrossing = 2.0f;
constexpr float kRayLength = 1000.0f;

float& Axis(Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

struct FacePlane {
    uint32_t bit;
    int axis;
    bool max;
};

// The order in which segment tests try the faces.
constexpr FacePlane kFacePlanes[6] = {
    {BoundingBox::kOutBelowX, 0, false}, {BoundingBox::kOutAboveX, 0, true},
    {BoundingBox::kOutBelowY, 1, false}, {BoundingBox::kOutAboveY, 1, true},
    {BoundingBox::kOutBelowZ, 2, false}, {BoundingBox::kOutAboveZ, 2, true},
};

// Where segment a-b meets the plane of one face; true when the crossing lies on the face.
bool CrossFace(const BoundingBox& box, const FacePlane& face, const Vector3& a, const Vector3& b,
               Vector3& outPoint, float& outE) {
    const int k = face.axis;
    const float value = face.max ? Axis(box.mMax, k) : Axis(box.mMin, k);
    const float e = (1.0f / (Axis(b, k) - Axis(a, k))) * (value - Axis(a, k));
    Vector3 point = a + (b - a) * e;
    Axis(point, k) = value;
    for (int other = 0; other < 3; ++other) {
        if (other == k)
            continue;
        const float c = Axis(point, other);
        if (!(c >= Axis(box.mMin, other) && c <= Axis(box.mMax, other)))
            return false;
    }
    outPoint = point;
    outE = e;
    return true;
}

} // namespace

void MakePlaneFromPoints(Plane& out, const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    out.mNormal = (p1 - p0).Cross(p2 - p0).Normalize();
    out.mD = -p0.Dot(out.mNormal);
}

void Plane::Transform(const Matrix4& matrix) {
    const Vector3 onPlane = mNormal * -mD;
    const Vector3 point = matrix.TransformPoint(onPlane);
    const float w = onPlane.x * matrix[3] + onPlane.y * matrix[7] + onPlane.z * matrix[11] + matrix[15];
    mNormal = matrix.TransformDirection(mNormal);
    mD = -mNormal.Dot(w != 0.0f ? point * (1.0f / w) : point);
}

bool PointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 n = (b - a).Cross(c - b).Normalize();
    if (n.Dot((b - a).Cross(p - a)) < 0.0f)
        return false;
    if (n.Dot((c - b).Cross(p - b)) < 0.0f)
        return false;
    return n.Dot((a - c).Cross(p - c)) >= 0.0f;
}

void BoundingBox::GetCorners(Vector3 (&out)[8]) const {
    for (int half = 0; half < 2; ++half) {
        const float x = half ? mMax.x : mMin.x;
        Vector3* const corners = out + half * 4;
        corners[0] = {x, mMin.y, mMin.z};
        corners[1] = {x, mMin.y, mMax.z};
        corners[2] = {x, mMax.y, mMax.z};
        corners[3] = {x, mMax.y, mMin.z};
    }
}

void BoundingBox::SetEmpty() {
    mMin = {kFloatMax, kFloatMax, kFloatMax};
    mMax = -mMin;
}

void BoundingBox::Extend(const Vector3& p) {
    for (int k = 0; k < 3; ++k) {
        if (Axis(mMin, k) - Axis(p, k) >= 0.0f)
            Axis(mMin, k) = Axis(p, k);
        if (!(Axis(mMax, k) - Axis(p, k) >= 0.0f))
            Axis(mMax, k) = Axis(p, k);
    }
}

void BoundingBox::FixInverted() {
    for (int k = 0; k < 3; ++k) {
        if (Axis(mMin, k) > Axis(mMax, k))
            Axis(mMin, k) = Axis(mMax, k) = 0.0f;
    }
}

void BoundingBox::MoveFace(uint32_t face, const Vector3& delta) {
    switch (face) {
    case kFaceTop: mMax.y += delta.y; break;
    case kFaceBottom: mMin.y += delta.y; break;
    case kFaceMaxX: mMax.x += delta.x; break;
    case kFaceMinX: mMin.x += delta.x; break;
    case kFaceMaxZ: mMax.z += delta.z; break;
    case kFaceMinZ: mMin.z += delta.z; break;
    default: break;
    }
}

void BoundingBox::ClosestPoint(Vector3& out, const Vector3& p) const {
    out = p;
    for (int k = 0; k < 3; ++k) {
        if (Axis(out, k) < Axis(mMin, k))
            Axis(out, k) = Axis(mMin, k);
        if (Axis(out, k) > Axis(mMax, k))
            Axis(out, k) = Axis(mMax, k);
    }
}

void BoundingBox::GetFaceCenter(Vector3& out, uint32_t face) const {
    out = Center();
    switch (face) {
    case kFaceTop: out.y = mMax.y; break;
    case kFaceBottom: out.y = mMin.y; break;
    case kFaceMaxX: out.x = mMax.x; break;
    case kFaceMinX: out.x = mMin.x; break;
    case kFaceMinZ: out.z = mMin.z; break;
    default: out.z = mMax.z; break;
    }
}

uint32_t BoundingBox::GetFaceOfPoint(const Vector3& p) const {
    const auto on = [](float a, float b) { return std::fabs(a - b) <= kFaceTolerance; };
    if (on(p.z, mMax.z)) return kFaceMaxZ;
    if (on(p.z, mMin.z)) return kFaceMinZ;
    if (on(p.x, mMax.x)) return kFaceMaxX;
    if (on(p.x, mMin.x)) return kFaceMinX;
    if (on(p.y, mMax.y)) return kFaceTop;
    return kFaceBottom;
}

void BoundingBox::GetBoundingSphere(Sphere& out) const {
    out.mCenter = Center();
    out.mRadius = 0.5f * (mMax - mMin).Length();
}

bool BoundingBox::IntersectsSphere(const Sphere& s) const {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float c = Axis(s.mCenter, k);
        if (c < Axis(mMin, k)) {
            const float d = c - Axis(mMin, k);
            sum += d * d;
        } else if (c > Axis(mMax, k)) {
            const float d = c - Axis(mMax, k);
            sum += d * d;
        }
    }
    return sum <= s.mRadius * s.mRadius;
}

uint32_t BoundingBox::Outcode(const Vector3& p) const {
    uint32_t code = 0;
    if (p.x < mMin.x) code |= kOutBelowX;
    else if (p.x > mMax.x) code |= kOutAboveX;
    if (p.y < mMin.y) code |= kOutBelowY;
    else if (p.y > mMax.y) code |= kOutAboveY;
    if (p.z < mMin.z) code |= kOutBelowZ;
    else if (p.z > mMax.z) code |= kOutAboveZ;
    return code;
}

bool BoundingBox::SegmentCrossesFaces(const Vector3& a, const Vector3& b, uint32_t codes) const {
    for (const FacePlane& face : kFacePlanes) {
        Vector3 point;
        float e;
        if ((codes & face.bit) && CrossFace(*this, face, a, b, point, e))
            return true;
    }
    return false;
}

bool BoundingBox::ClipSegment(const Vector3& a, const Vector3& b, uint32_t codes, Vector3& outPoint,
                              float& outT) const {
    float best = kNoCrossing;
    for (const FacePlane& face : kFacePlanes) {
        Vector3 point;
        float e;
        if ((codes & face.bit) && CrossFace(*this, face, a, b, point, e) && e < best) {
            best = e;
            outPoint = point;
        }
    }
    if (best == kNoCrossing)
        return false;
    outT = best;
    return true;
}

bool BoundingBox::IntersectSegment(const Vector3& a, const Vector3& b, float& outT, Vector3& outPoint) const {
    const uint32_t codeA = Outcode(a);
    if (codeA == 0) {
        outT = 0.0f;
        outPoint = a;
        return true;
    }
    const uint32_t codeB = Outcode(b);
    if (codeB == 0) {
        // The start lies outside, so the contact is where the segment enters the box.
        return ClipSegment(a, b, codeA, outPoint, outT);
    }
    if (codeA & codeB)
        return false;
    return ClipSegment(a, b, codeA ^ codeB, outPoint, outT);
}

uint32_t BoundingBox::RayHitFace(const Vector3& origin, const Vector3& dir, Vector3* outPoint) const {
    float t;
    Vector3 point;
    if (!IntersectSegment(origin, origin + dir * kRayLength, t, point))
        return 0;
    if (outPoint)
        *outPoint = point;
    return GetFaceOfPoint(point);
}

bool BoundingBox::IntersectsTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2) const {
    const uint32_t c0 = Outcode(p0), c1 = Outcode(p1), c2 = Outcode(p2);
    if (c0 & c1 & c2)
        return false;
    if (c0 == 0 || c1 == 0 || c2 == 0)
        return true;
    if (SegmentCrossesFaces(p0, p1, c0 ^ c1) || SegmentCrossesFaces(p1, p2, c2 ^ c1) ||
        SegmentCrossesFaces(p2, p0, c2 ^ c0))
        return true;

    Plane plane;
    MakePlaneFromPoints(plane, p0, p1, p2);
    const Vector3 diagonals[4][2] = {
        {{mMin.x, mMin.y, mMin.z}, {mMax.x, mMax.y, mMax.z}},
        {{mMin.x, mMin.y, mMax.z}, {mMax.x, mMax.y, mMin.z}},
        {{mMin.x, mMax.y, mMin.z}, {mMax.x, mMin.y, mMax.z}},
        {{mMin.x, mMax.y, mMax.z}, {mMax.x, mMin.y, mMin.z}},
    };
    for (const auto& diagonal : diagonals) {
        const Vector3& p = diagonal[0];
        const Vector3& q = diagonal[1];
        const float l = plane.SignedDistance(p);
        const float k = plane.SignedDistance(q);
        if ((l >= 0.0f) == (k >= 0.0f))
            continue;
        const Vector3 crossing = p + (q - p) * (l / (l - k));
        if (PointInTriangle(crossing, p0, p1, p2))
            return true;
    }
    return false;
}

uint32_t BoundingBox::FaceCodeFromIndex(uint32_t index, bool flag) {
    static constexpr uint32_t kWithFlag[6] = {16, 1, 2, 32, 8, 4};
    static constexpr uint32_t kWithoutFlag[6] = {2, 4, 32, 16, 1, 8};
    for (int i = 0; i < 6; ++i) {
        if (index == (1u << i))
            return flag ? kWithFlag[i] : kWithoutFlag[i];
    }
    return 0;
}

namespace {

// A placed box as the separating-axis test takes it.
struct OrientedBox {
    Vector3 mCenter;
    Vector3 mAxes[3];
    float mHalf[3];

    OrientedBox(const BoundingBox& box, const Transform& place) {
        mCenter = place.TransformPoint(box.Center());
        place.mRot.GetAxes(mAxes[0], mAxes[1], mAxes[2]);
        const Vector3 half = (box.mMax - box.mMin) * 0.5f;
        mHalf[0] = std::fabs(half.x);
        mHalf[1] = std::fabs(half.y);
        mHalf[2] = std::fabs(half.z);
    }

    float ProjectedRadius(const Vector3& axis) const {
        return mHalf[0] * std::fabs(mAxes[0].Dot(axis)) + mHalf[1] * std::fabs(mAxes[1].Dot(axis)) +
               mHalf[2] * std::fabs(mAxes[2].Dot(axis));
    }
};

bool Separates(const Vector3& axis, const OrientedBox& a, const OrientedBox& b) {
    // Edges that are (nearly) parallel give no axis of their own.
    if (axis.LengthSquared() < 1e-10f)
        return false;
    const float distance = std::fabs((b.mCenter - a.mCenter).Dot(axis));
    return distance > a.ProjectedRadius(axis) + b.ProjectedRadius(axis);
}

float CornerRadius(const BoundingBox& box) { return std::max(box.mMin.Length(), box.mMax.Length()); }

} // namespace

bool BoundingBox::IntersectsOriented(const BoundingBox& a, const Transform& placeA, const BoundingBox& b,
                                     const Transform& placeB) {
    if ((placeB.mTrans - placeA.mTrans).Length() >= CornerRadius(a) + CornerRadius(b))
        return false;
    const OrientedBox boxA(a, placeA);
    const OrientedBox boxB(b, placeB);
    for (const Vector3& axis : boxA.mAxes) {
        if (Separates(axis, boxA, boxB))
            return false;
    }
    for (const Vector3& axis : boxB.mAxes) {
        if (Separates(axis, boxA, boxB))
            return false;
    }
    for (const Vector3& axisA : boxA.mAxes) {
        for (const Vector3& axisB : boxB.mAxes) {
            if (Separates(axisA.Cross(axisB), boxA, boxB))
                return false;
        }
    }
    return true;
}

bool BoundingBox::ContainsOriented(const BoundingBox& a, const Transform& placeA, const BoundingBox& b,
                                   const Transform& placeB) {
    const Transform bInA = placeB.RelativeTo(placeA);
    Vector3 corners[8];
    b.GetCorners(corners);
    for (const Vector3& corner : corners) {
        const Vector3 p = bInA.TransformPoint(corner);
        if (p.x < a.mMin.x || p.x > a.mMax.x || p.y < a.mMin.y || p.y > a.mMax.y || p.z < a.mMin.z ||
            p.z > a.mMax.z)
            return false;
    }
    return true;
}
