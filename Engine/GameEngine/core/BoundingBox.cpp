/*
 * Geometry on axis-aligned boxes: building and adjusting them, and testing them against points,
 * segments, spheres, triangles and other placed boxes. Segment tests run in two stages. Outcode
 * notes which faces an end lies beyond, and those bits tell SegmentCrossesFaces and ClipSegment
 * which entries of kFacePlanes to hand to CrossFace; the ray and triangle tests build on the same
 * steps. In the outcode, sphere and containment tests a point on a face counts as inside. The
 * box's only state is its two corners.
 */
#include "GameEngine/core/BoundingBox.h"

#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Transform.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kFloatMax = 3.4028235e38f;
constexpr float kFaceTolerance = 1e-6f;
// Start value of the search for the smallest crossing in ClipSegment. The faces IntersectSegment
// selects are crossed between 0 and 1, so 2 can't be mistaken for a hit.
constexpr float kNoCrossing = 2.0f;
// Multiplies the direction given to RayHitFace, so a direction of length 2 reaches 2000 units.
constexpr float kRayLength = 1000.0f;

// Lets loops address x, y and z as 0, 1 and 2; any other index lands on z. This overload returns a
// reference so that the component can be written.
float& Axis(Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Ties an outcode bit to its face: the axis index, and whether the plane sits at mMax or at mMin.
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
    // The fraction of the way from a to b: from x = -1 to x = 3, the plane x = 0 gives 1/4 * 1 =
    // 0.25. The ends must differ on this axis, which holds for faces that have exactly one end
    // strictly beyond them.
    const float e = (1.0f / (Axis(b, k) - Axis(a, k))) * (value - Axis(a, k));
    Vector3 point = a + (b - a) * e;
    // Interpolation can miss the plane by a rounding error; storing the face's own value lets
    // GetFaceOfPoint recognise the face afterwards.
    Axis(point, k) = value;
    for (int other = 0; other < 3; ++other) {
        if (other == k)
            continue;
        const float c = Axis(point, other);
        // Negated so that a NaN coordinate is rejected as well.
        if (!(c >= Axis(box.mMin, other) && c <= Axis(box.mMax, other)))
            return false;
    }
    outPoint = point;
    outE = e;
    return true;
}

} // namespace

// The order of the points decides which way the normal faces: (0,0,2), (1,0,2), (0,1,2) give
// normal (0,0,1) and mD = -2, so (0,0,5) has signed distance 3. Points on one line have a zero
// cross product and define no plane.
void MakePlaneFromPoints(Plane& out, const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    out.mNormal = (p1 - p0).Cross(p2 - p0).Normalize();
    out.mD = -p0.Dot(out.mNormal);
}

void Plane::Transform(const Matrix4& matrix) {
    // Must be computed before mNormal is overwritten. It lies on the plane only for a normal of
    // unit length.
    const Vector3 onPlane = mNormal * -mD;
    const Vector3 point = matrix.TransformPoint(onPlane);
    const float w = onPlane.x * matrix[3] + onPlane.y * matrix[7] + onPlane.z * matrix[11] + matrix[15];
    mNormal = matrix.TransformDirection(mNormal);
    // Uses the new normal, so the moved point has signed distance 0 again. A w of 1 leaves the
    // point as it is, and a w of 0 skips the divide.
    mD = -mNormal.Dot(w != 0.0f ? point * (1.0f / w) : point);
}

// Checks p against each edge, measured by the triangle's own normal, so either winding works.
// Moving p along that normal doesn't change the result: a caller that needs p in the plane must
// ensure it, as IntersectsTriangle does.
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

// Minimum and maximum are swapped extremes, so the first Extend replaces both: for p.x = 5 the
// minimum drops to 5 and the maximum rises to 5.
void BoundingBox::SetEmpty() {
    mMin = {kFloatMax, kFloatMax, kFloatMax};
    mMax = -mMin;
}

void BoundingBox::Extend(const Vector3& p) {
    for (int k = 0; k < 3; ++k) {
        if (Axis(mMin, k) - Axis(p, k) >= 0.0f)
            Axis(mMin, k) = Axis(p, k);
        // Not an else branch: the first point after SetEmpty has to set both limits.
        if (!(Axis(mMax, k) - Axis(p, k) >= 0.0f))
            Axis(mMax, k) = Axis(p, k);
    }
}

// Collapses an inverted axis to 0, so a box still empty after SetEmpty becomes a point at the
// origin. An axis with equal limits is kept.
void BoundingBox::FixInverted() {
    for (int k = 0; k < 3; ++k) {
        if (Axis(mMin, k) > Axis(mMax, k))
            Axis(mMin, k) = Axis(mMax, k) = 0.0f;
    }
}

// Only the part of delta along the face's axis counts, and unknown codes change nothing. A face
// can pass its opposite, which leaves that axis inverted.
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

// Clamps each axis separately: in a box from 0 to 1, (2, 0.5, -1) becomes (1, 0.5, 0). A point
// inside comes back unchanged.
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
    // Serves kFaceMaxZ and also any value that is no face code.
    default: out.z = mMax.z; break;
    }
}

// The order z, x, y decides for points on edges and corners: the maximum corner yields kFaceMaxZ.
// The bottom face is the answer left over and isn't checked, so p is expected to lie on the
// surface.
uint32_t BoundingBox::GetFaceOfPoint(const Vector3& p) const {
    const auto on = [](float a, float b) { return std::fabs(a - b) <= kFaceTolerance; };
    if (on(p.z, mMax.z)) return kFaceMaxZ;
    if (on(p.z, mMin.z)) return kFaceMinZ;
    if (on(p.x, mMax.x)) return kFaceMaxX;
    if (on(p.x, mMin.x)) return kFaceMinX;
    if (on(p.y, mMax.y)) return kFaceTop;
    return kFaceBottom;
}

// Half the diagonal reaches every corner: a 2 x 4 x 4 box has diagonal 6 and radius 3.
void BoundingBox::GetBoundingSphere(Sphere& out) const {
    out.mCenter = Center();
    out.mRadius = 0.5f * (mMax - mMin).Length();
}

// Sums the squared distance from the centre to the box, axis by axis; an axis within the limits
// adds nothing. For a box from 0 to 1, centre (4, 5, 0.5) gives 9 + 16 = 25, so radius 5 just
// touches and counts.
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

// Returns 0 for a point inside or on the surface. For a box from 0 to 1, (-1, 0.5, 3) gives 4 + 32
// = 36.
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
        // The strict comparison keeps the earlier entry of kFacePlanes when two crossings
        // coincide, as on a box edge.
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
    // A shared bit puts both ends, and so everything between them, beyond the same face.
    if (codeA & codeB)
        return false;
    // Each set bit is a face with one end beyond it. Through a box from 0 to 1, (-1, 0.5, 0.5) to
    // (3, 0.5, 0.5) has codes 4 and 8; the crossings are at 0.25 and 0.5, and the smaller is the
    // entry.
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
    // The xor drops faces that both ends lie beyond, where the edge has no crossing to compute.
    if (SegmentCrossesFaces(p0, p1, c0 ^ c1) || SegmentCrossesFaces(p1, p2, c2 ^ c1) ||
        SegmentCrossesFaces(p2, p0, c2 ^ c0))
        return true;

    // What remains is a triangle whose interior cuts through the box while its edges miss it. Its
    // plane then has box corners on both sides, so at least one of the four diagonals crosses it.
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
        // The ends lie on different sides, so l - k can't be 0. With l = 3 and k = -1 the crossing
        // is 0.75 of the way from p to q.
        const Vector3 crossing = p + (q - p) * (l / (l - k));
        if (PointInTriangle(crossing, p0, p1, p2))
            return true;
    }
    return false;
}

float BoundingBox::GetOriginRadius() const {
    return std::sqrt(std::max(mMin.LengthSquared(), mMax.LengthSquared()));
}

bool BoundingBox::IntersectsOriented(const Transform& placement, const BoundingBox& other,
                                     const Transform& otherPlacement) const {
    const float reach = GetOriginRadius() + other.GetOriginRadius();
    if ((otherPlacement.mTrans - placement.mTrans).LengthSquared() >= reach * reach)
        return false;

    const Vector3 axesA[3] = {placement.mRot.Rotate(Vector3(1, 0, 0)), placement.mRot.Rotate(Vector3(0, 1, 0)),
                              placement.mRot.Rotate(Vector3(0, 0, 1))};
    const Vector3 axesB[3] = {otherPlacement.mRot.Rotate(Vector3(1, 0, 0)),
                              otherPlacement.mRot.Rotate(Vector3(0, 1, 0)),
                              otherPlacement.mRot.Rotate(Vector3(0, 0, 1))};
    const Vector3 halfA = (mMax - mMin) * 0.5f;
    const Vector3 halfB = (other.mMax - other.mMin) * 0.5f;
    const float a[3] = {halfA.x, halfA.y, halfA.z};
    const float b[3] = {halfB.x, halfB.y, halfB.z};
    // B's centre seen from A's centre, in A's axes; B's axes in A's axes.
    const Vector3 between = otherPlacement.TransformPoint(other.Center()) - placement.TransformPoint(Center());
    float t[3];
    float r[3][3];
    float absR[3][3];
    for (int i = 0; i < 3; ++i) {
        t[i] = between.Dot(axesA[i]);
        for (int j = 0; j < 3; ++j) {
            // The cosine between A's axis i and B's axis j; its absolute value weights half sizes
            // in the projections below.
            r[i][j] = axesA[i].Dot(axesB[j]);
            absR[i][j] = std::fabs(r[i][j]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        // B's half extent along A's axis i. Half sizes of 1 and a turn of 45 degrees about z give
        // about 0.707 + 0.707 = 1.414 along x.
        const float reachB = b[0] * absR[i][0] + b[1] * absR[i][1] + b[2] * absR[i][2];
        if (std::fabs(t[i]) > a[i] + reachB)
            return false;
    }
    // The same test on B's axes: column j of r projects t onto axis j.
    for (int j = 0; j < 3; ++j) {
        const float reachA = a[0] * absR[0][j] + a[1] * absR[1][j] + a[2] * absR[2][j];
        if (std::fabs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]) > reachA + b[j])
            return false;
    }
    // The cross products of A's axis i with B's axis j.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            // A's axis i is perpendicular to the cross product, so only its other two axes
            // contribute, each weighted by the other's cosine. When both frames have the same axes
            // and i equals j, both sides are 0 and the strict comparison finds no gap.
            const float reachA = a[i1] * absR[i2][j] + a[i2] * absR[i1][j];
            const float reachB = b[j1] * absR[i][j2] + b[j2] * absR[i][j1];
            if (std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) > reachA + reachB)
                return false;
        }
    }
    return true;
}

// The index is a single bit, not a position: 4 matches i = 2 and gives 2 with the flag, 32
// without. Values such as 0, 3 or 64 give 0.
uint32_t BoundingBox::FaceCodeFromIndex(uint32_t index, bool flag) {
    static constexpr uint32_t kWithFlag[6] = {16, 1, 2, 32, 8, 4};
    static constexpr uint32_t kWithoutFlag[6] = {2, 4, 32, 16, 1, 8};
    for (int i = 0; i < 6; ++i) {
        if (index == (1u << i))
            return flag ? kWithFlag[i] : kWithoutFlag[i];
    }
    return 0;
}

bool BoundingBox::IntersectsOriented(const BoundingBox& a, const Transform& placeA, const BoundingBox& b,
                                     const Transform& placeB) {
    return a.IntersectsOriented(placeA, b, placeB);
}

bool BoundingBox::ContainsOriented(const BoundingBox& a, const Transform& placeA, const BoundingBox& b,
                                   const Transform& placeB) {
    // One relative transform serves all corners. A box is convex, so once b's corners are inside
    // a, the rest of b is too.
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
