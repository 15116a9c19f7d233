#include "GameEngine/render/core/ConvexVolume.h"

#include <algorithm>
#include <cmath>

namespace {

struct BoxFace {
    uint8_t mCorners[4];
};

// Corners in an order whose (1 - 0) x (3 - 0) points outwards.
constexpr BoxFace kBoxFaces[6] = {
    {{7, 3, 2, 6}},   // +y
    {{4, 5, 1, 0}},   // -y
    {{0, 1, 2, 3}},   // -x
    {{4, 7, 6, 5}},   // +x
    {{0, 3, 7, 4}},   // -z
    {{1, 5, 6, 2}},   // +z
};

struct BoxEdge {
    uint8_t mCorners[2];
    uint8_t mFaces;       // bit per face of the two faces it joins
    uint8_t mFirstFace;   // the bit of the face whose winding runs first to second
};

constexpr BoxEdge kBoxEdges[12] = {
    {{0, 1}, 6, 4},  {{1, 2}, 36, 4}, {{2, 3}, 5, 4},  {{3, 0}, 20, 4},
    {{5, 4}, 10, 8}, {{4, 7}, 24, 8}, {{7, 6}, 9, 8},  {{6, 5}, 40, 8},
    {{0, 4}, 18, 2}, {{5, 1}, 34, 2}, {{2, 6}, 33, 1}, {{7, 3}, 17, 1},
};

// Directions within this of a face's plane count as facing it, so a face
// edge-on to the sweep adds no plane of its own.
constexpr float kFacingTolerance = -0.000001f;

struct ClipEdge {
    uint8_t mA;
    uint8_t mB;
};

// The points and edges of the box as clipped so far.
struct ClipShape {
    Vector3 mPoints[ConvexVolume::kMaxClipPoints];
    ClipEdge mEdges[ConvexVolume::kMaxClipEdges];
    int32_t mPointCount = 0;
    int32_t mEdgeCount = 0;

    void AddEdge(int32_t a, int32_t b) { mEdges[mEdgeCount++] = ClipEdge{uint8_t(a), uint8_t(b)}; }
};

// Joins the points where a plane cut the shape into the outline of the new
// face. The points are the corners of a convex polygon in the plane, so
// their order by angle about their centre is the outline's order (a looser
// order, such as one split along a single axis, can join corners across
// the face and lose parts of the shape to later planes).
void CloseCut(ClipShape& shape, int32_t* cuts, int32_t count, const Vector3& normal) {
    if (count < 2)
        return;
    Vector3 center;
    for (int32_t i = 0; i < count; ++i)
        center += shape.mPoints[cuts[i]];
    center *= 1.0f / float(count);
    // Two axes across the plane.
    const Vector3 helper = std::fabs(normal.x) < 0.6f ? Vector3::Right : Vector3::Up;
    const Vector3 across = normal.Cross(helper).Normalized();
    const Vector3 along = normal.Cross(across);
    float angles[ConvexVolume::kMaxClipPoints];
    for (int32_t i = 0; i < count; ++i) {
        const Vector3 offset = shape.mPoints[cuts[i]] - center;
        angles[cuts[i]] = std::atan2(offset.Dot(along), offset.Dot(across));
    }
    std::sort(cuts, cuts + count, [&](int32_t a, int32_t b) { return angles[a] < angles[b]; });
    for (int32_t i = 1; i < count; ++i)
        shape.AddEdge(cuts[i - 1], cuts[i]);
    if (count > 2)
        shape.AddEdge(cuts[count - 1], cuts[0]);
}

enum class ClipStep { Inside, Cut, Empty, TooBig };

// Keeps the part of the shape on the inside of the plane, written to next
// when the plane cuts it.
ClipStep ClipShapeByPlane(const ClipShape& shape, ClipShape& next, const Plane& plane) {
    float distance[ConvexVolume::kMaxClipPoints];
    int32_t renumber[ConvexVolume::kMaxClipPoints];
    int32_t kept = 0;
    for (int32_t i = 0; i < shape.mPointCount; ++i) {
        distance[i] = plane.SignedDistance(shape.mPoints[i]);
        renumber[i] = distance[i] >= 0.0f ? kept++ : -1;
    }
    if (kept == 0)
        return ClipStep::Empty;
    if (kept == shape.mPointCount)
        return ClipStep::Inside;

    int32_t keptEdges = 0;
    int32_t crossing = 0;
    for (int32_t i = 0; i < shape.mEdgeCount; ++i) {
        const bool bKeepA = renumber[shape.mEdges[i].mA] >= 0;
        const bool bKeepB = renumber[shape.mEdges[i].mB] >= 0;
        keptEdges += bKeepA && bKeepB ? 1 : 0;
        crossing += bKeepA != bKeepB ? 1 : 0;
    }
    // Every crossing edge gives a point and an edge, the ring at most one
    // edge per point.
    if (kept + crossing > ConvexVolume::kMaxClipPoints || keptEdges + 2 * crossing > ConvexVolume::kMaxClipEdges)
        return ClipStep::TooBig;

    next.mPointCount = 0;
    next.mEdgeCount = 0;
    for (int32_t i = 0; i < shape.mPointCount; ++i)
        if (renumber[i] >= 0)
            next.mPoints[next.mPointCount++] = shape.mPoints[i];
    int32_t cuts[ConvexVolume::kMaxClipPoints];
    int32_t cutCount = 0;
    for (int32_t i = 0; i < shape.mEdgeCount; ++i) {
        const int32_t a = shape.mEdges[i].mA;
        const int32_t b = shape.mEdges[i].mB;
        if (renumber[a] >= 0 && renumber[b] >= 0) {
            next.AddEdge(renumber[a], renumber[b]);
        } else if (renumber[a] >= 0 || renumber[b] >= 0) {
            // One end inside: its distance is >= 0, the other's below, so
            // the divisor is positive.
            const float t = distance[a] / (distance[a] - distance[b]);
            const int32_t cut = next.mPointCount++;
            next.mPoints[cut] = shape.mPoints[a] + (shape.mPoints[b] - shape.mPoints[a]) * t;
            cuts[cutCount++] = cut;
            next.AddEdge(renumber[a] >= 0 ? renumber[a] : renumber[b], cut);
        }
    }
    CloseCut(next, cuts, cutCount, plane.mNormal);
    return ClipStep::Cut;
}

} // namespace

void ConvexVolume::Clear() {
    for (Plane& plane : mPlanes)
        plane = Plane();
    mPlaneCount = 0;
}

bool ConvexVolume::AddPlane(const Plane& plane) {
    if (mPlaneCount >= kMaxPlanes)
        return false;
    mPlanes[mPlaneCount++] = plane;
    return true;
}

void ConvexVolume::AddSweptSilhouettePlanes(const Vector3 corners[8], const Vector3& direction, float length) {
    uint32_t facing = 0;
    for (int32_t face = 0; face < 6; ++face) {
        const uint8_t* const c = kBoxFaces[face].mCorners;
        const Vector3 normal = (corners[c[1]] - corners[c[0]]).Cross(corners[c[3]] - corners[c[0]]).Normalized();
        if (normal.Dot(direction) > kFacingTolerance)
            facing |= 1u << face;
    }
    const Vector3 sweep = direction * length;
    for (const BoxEdge& edge : kBoxEdges) {
        const uint32_t shared = edge.mFaces & facing;
        if (shared == 0 || shared == edge.mFaces)
            continue;
        // Wound so that the normal points into the swept volume.
        const bool bFirstFacing = (edge.mFirstFace & facing) != 0;
        const Vector3& r = corners[edge.mCorners[bFirstFacing ? 1 : 0]];
        const Vector3& s = corners[edge.mCorners[bFirstFacing ? 0 : 1]];
        Plane plane;
        plane.mNormal = (s - r).Cross(sweep).Normalized();
        plane.mD = -plane.mNormal.Dot(r);
        AddPlane(plane);
    }
}

void ConvexVolume::SetSpotPyramid(const Matrix4& transform, float angle) {
    // Each side leans out from the axis by half the opening angle; the
    // normals point inwards.
    const float c = std::cos(angle * 0.5f);
    const float s = std::sin(angle * 0.5f);
    const Vector3 normals[4] = {{-c, 0.0f, s}, {c, 0.0f, s}, {0.0f, -c, s}, {0.0f, c, s}};
    Clear();
    for (const Vector3& normal : normals) {
        Plane plane;
        plane.mNormal = normal;
        plane.Transform(transform);
        AddPlane(plane);
    }
}

bool ConvexVolume::ClipBoxBounds(BoundingBox& out, const Vector3 corners[8]) const {
    out.SetEmpty();
    // Two shapes, each the other's output in turn.
    ClipShape shapes[2];
    ClipShape* shape = &shapes[0];
    ClipShape* next = &shapes[1];
    for (int32_t i = 0; i < 8; ++i)
        shape->mPoints[i] = corners[i];
    shape->mPointCount = 8;
    for (const BoxEdge& edge : kBoxEdges)
        shape->AddEdge(edge.mCorners[0], edge.mCorners[1]);

    for (int32_t i = 0; i < mPlaneCount; ++i) {
        const ClipStep step = ClipShapeByPlane(*shape, *next, mPlanes[i]);
        if (step == ClipStep::Empty)
            return false;
        if (step == ClipStep::TooBig)
            break;
        if (step == ClipStep::Cut)
            std::swap(shape, next);
    }
    for (int32_t i = 0; i < shape->mPointCount; ++i)
        out.Extend(shape->mPoints[i]);
    return true;
}
