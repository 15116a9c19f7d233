// The authoring operations on walk boxes: selection, welding, deleting,
// splitting and moving vertices. Every change of geometry or of the
// triangles' corners ends with the derived-data pass, so the queries stay
// right after each edit.

#include "GameEngine/scene/WalkBoxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Squared so that WeldVerts can compare LengthSquared without a root: 1e-12 stands for a distance
// of 1e-6.
constexpr float kWalkBoxEditSameVertSquared = 1e-12f;
constexpr float kWalkBoxEditSnapDistance = 0.05f;
constexpr float kWalkBoxEditFlatHorizontal = 1e-6f;
constexpr float kWalkBoxEditVerticalSlope = 999999.875f;
constexpr float kWalkBoxEditPickDistance = 0.5f;

struct WalkBoxEditClosest {
    Vector3 onSegment;
    Vector3 onOther;
    float Distance() const { return (onSegment - onOther).Length(); }
};

// The closest points of segment [a, b] and of the line o + t d with t in
// [0, tMax]: tMax 1 for a second segment, infinity for a ray.
WalkBoxEditClosest WalkBoxEditClosestPoints(const Vector3& a, const Vector3& b, const Vector3& o, const Vector3& d,
                                            float tMax) {
    const Vector3 d1 = b - a;
    const Vector3 r = a - o;
    const float lengthA = d1.LengthSquared(), lengthD = d.LengthSquared(), cross = d1.Dot(d);
    // The distance minimised is |r + s d1 - t d|. For a fixed s the best t is (cross * s + f) /
    // lengthD, and for a fixed t the best s is (cross * t - c) / lengthA; the branches below use
    // these two forms.
    const float c = d1.Dot(r), f = d.Dot(r);
    float s = 0.0f, t = 0.0f;
    // A zero direction leaves only the point o, so s is its projection onto [a, b]. For a =
    // (0,0,0), b = (4,0,0), o = (1,2,0), c is -4 and lengthA 16, so s = 0.25 and the point is
    // (1,0,0).
    if (lengthD <= 0.0f) {
        s = lengthA > 0.0f ? std::clamp(-c / lengthA, 0.0f, 1.0f) : 0.0f;
    } else if (lengthA <= 0.0f) {
        // Here a equals b. WalkBoxEditRayDistance comes this way on purpose, passing its point as
        // both ends.
        t = std::clamp(f / lengthD, 0.0f, tMax);
    } else {
        // The denominator nears zero as the lines become parallel. The limit scales with both
        // lengths, so it depends on the angle alone; below it s stays 0 and t is found for point
        // a.
        const float denom = lengthA * lengthD - cross * cross;
        s = denom > 1e-12f * lengthA * lengthD ? std::clamp((cross * f - c * lengthD) / denom, 0.0f, 1.0f) : 0.0f;
        t = (cross * s + f) / lengthD;
        // Once t is clamped, the s found for the unbounded line is no longer the best and must be
        // solved again. For a = (0,0,0), b = (4,0,0) and a ray from (1,1,0) along (1,1,0), the
        // lines cross at t = -1; t becomes 0 and s changes from 0 to 0.25, giving (1,0,0) at
        // distance 1.
        if (t < 0.0f || t > tMax) {
            t = std::clamp(t, 0.0f, tMax);
            s = std::clamp((cross * t - c) / lengthA, 0.0f, 1.0f);
        }
    }
    return {a + d1 * s, o + d * t};
}

// The index offered at the least distance below the starting limit.
struct WalkBoxEditNearest {
    int32_t mBest = -1;
    float mDistance;
    void Offer(int32_t index, float distance) {
        // Strictly less, so the first index offered wins a tie and a distance equal to the
        // starting limit is refused. PickEdge relies on this to give a shared edge to the lower
        // triangle.
        if (distance < mDistance) {
            mDistance = distance;
            mBest = index;
        }
    }
};

float WalkBoxEditRayDistance(const Vector3& p, const Vector3& origin, const Vector3& direction) {
    return WalkBoxEditClosestPoints(p, p, origin, direction, std::numeric_limits<float>::infinity()).Distance();
}

} // namespace

// ---- Selection ----

void WalkBoxes::SelectVert(int32_t vertex, bool bClearOthers) {
    // Checked before the clearing, so a bad index leaves the present selection as it was.
    if (vertex < 0 || vertex >= mVerts.GetSize())
        return;
    if (bClearOthers)
        for (Vert& vert : mVerts)
            vert.mFlags &= ~Vert::kSelected;
    mVerts[vertex].mFlags |= Vert::kSelected;
}

void WalkBoxes::SelectTri(int32_t tri, bool bClearOthers) {
    if (tri < 0 || tri >= mTris.GetSize())
        return;
    // Clears triangle marks only; vertices selected earlier stay selected.
    if (bClearOthers)
        for (Tri& each : mTris)
            each.mFlags &= ~Tri::kSelected;
    mTris[tri].mFlags |= Tri::kSelected;
    const int32_t buddy = mTris[tri].mQuadBuddy;
    if (buddy < 0 || buddy >= mTris.GetSize())
        return;
    mTris[buddy].mFlags |= Tri::kSelected;
    for (const int32_t vertex : mTris[buddy].mVerts)
        mVerts[vertex].mFlags |= Vert::kSelected;
}

void WalkBoxes::SelectTrisOfSelectedVerts() {
    for (Tri& tri : mTris) {
        bool bAllSelected = true;
        for (const int32_t vertex : tri.mVerts)
            bAllSelected = bAllSelected && (mVerts[vertex].mFlags & Vert::kSelected) != 0;
        if (bAllSelected)
            tri.mFlags |= Tri::kSelected;
    }
}

// The set lists a triangle once even if two of its corners hold the same vertex, as can happen
// after welding, and gives the indices in ascending order, which SplitSelectedVerts uses.
WalkBoxes::IndexSet WalkBoxes::GetTrisUsingVert(int32_t vertex) const {
    IndexSet tris;
    for (int32_t t = 0; t < mTris.GetSize(); ++t)
        for (const int32_t corner : mTris[t].mVerts)
            if (corner == vertex)
                tris.insert(t);
    return tris;
}

WalkBoxes::IndexSet WalkBoxes::GetSelectedTris() const {
    IndexSet tris;
    for (int32_t t = 0; t < mTris.GetSize(); ++t)
        if (mTris[t].mFlags & Tri::kSelected)
            tris.insert(t);
    return tris;
}

WalkBoxes::IndexSet WalkBoxes::GetSelectedVerts() const {
    IndexSet verts;
    for (int32_t v = 0; v < mVerts.GetSize(); ++v)
        if (mVerts[v].mFlags & Vert::kSelected)
            verts.insert(v);
    return verts;
}

WalkBoxes::IndexSet WalkBoxes::GetVertsOfSelectedTris() const {
    IndexSet verts;
    for (const Tri& tri : mTris)
        if (tri.mFlags & Tri::kSelected)
            verts.insert(tri.mVerts.begin(), tri.mVerts.end());
    return verts;
}

// ---- Changing the mesh ----

void WalkBoxes::RemoveUnusedVert(int32_t vertex) {
    // No corner may still hold this vertex: an equal index is not changed below and would then
    // name the vertex that moved into its place. Removing vertex 3 of 6 turns corners 4 and 5 into
    // 3 and 4.
    DCArray<Vert> kept;
    for (int32_t v = 0; v < mVerts.GetSize(); ++v)
        if (v != vertex)
            kept.PushBack(mVerts[v]);
    mVerts = kept;
    for (Tri& tri : mTris)
        for (int32_t& corner : tri.mVerts)
            if (corner > vertex)
                --corner;
}

int32_t WalkBoxes::WeldVerts() {
    int32_t merged = 0;
    bool bMerged = true;
    // Each merge shifts the later indices, so both scans stop and start again from vertex 0. The
    // loop ends because every merge leaves one vertex fewer.
    while (bMerged) {
        bMerged = false;
        for (int32_t keep = 0; keep < mVerts.GetSize() && !bMerged; ++keep)
            for (int32_t gone = keep + 1; gone < mVerts.GetSize() && !bMerged; ++gone) {
                if ((mVerts[gone].mPos - mVerts[keep].mPos).LengthSquared() >= kWalkBoxEditSameVertSquared)
                    continue;
                // Corners must be moved to the kept vertex before the other is removed. The kept
                // index is the lower one, so the removal does not shift it. A triangle with two
                // merged corners stays in the mesh.
                for (Tri& tri : mTris)
                    for (int32_t& corner : tri.mVerts)
                        if (corner == gone)
                            corner = keep;
                RemoveUnusedVert(gone);
                ++merged;
                bMerged = true;
            }
    }
    CalculateDerivedData();
    return merged;
}

bool WalkBoxes::DeleteTri(int32_t tri) {
    if (tri < 0 || tri >= mTris.GetSize())
        return false;
    DCArray<Tri> kept;
    for (int32_t t = 0; t < mTris.GetSize(); ++t)
        if (t != tri)
            kept.PushBack(mTris[t]);
    mTris = kept;
    for (Tri& each : mTris) {
        // Quad buddies are not rebuilt by the derived-data pass, so they are corrected here,
        // unlike the edge neighbours. After deleting triangle 2, a buddy of 2 becomes -1, 5
        // becomes 4 and 1 stays.
        if (each.mQuadBuddy == tri)
            each.mQuadBuddy = -1;
        else if (each.mQuadBuddy > tri)
            --each.mQuadBuddy;
    }
    // From the top down, so the indices still to test do not move.
    for (int32_t v = mVerts.GetSize() - 1; v >= 0; --v)
        if (GetTrisUsingVert(v).empty())
            RemoveUnusedVert(v);
    CalculateDerivedData();
    return true;
}

void WalkBoxes::SplitSelectedVerts() {
    // The selection is gathered once before the loop, so the copies appended below are not visited
    // in turn.
    for (const int32_t vertex : GetSelectedVerts()) {
        const IndexSet users = GetTrisUsingVert(vertex);
        bool bFirst = true;
        for (const int32_t t : users) {
            // The lowest triangle keeps the original vertex. If triangles 1, 3 and 7 use it, 1 is
            // left alone while 3 and 7 each get a copy.
            if (bFirst) {
                bFirst = false;
                continue;
            }
            // Appending is forced because a merging AddVert would find the original at the same
            // position and hand it back, leaving the triangles joined.
            const int32_t copy = AddVert(mVerts[vertex].mPos, true);
            mVerts[copy].mFlags |= Vert::kSplit;
            for (int32_t& corner : mTris[t].mVerts)
                if (corner == vertex)
                    corner = copy;
        }
    }
    CalculateDerivedData();
}

void WalkBoxes::MoveSelectedVerts(const Vector3& offset) {
    for (Vert& vert : mVerts)
        if (vert.mFlags & Vert::kSelected) {
            vert.mPos = vert.mPos + offset;
            vert.mFlags &= ~Vert::kSplit;
        }
    CalculateDerivedData();
}

Vector3 WalkBoxes::SnapMoveOffset(const Vector3& offset) const {
    const IndexSet selected = GetSelectedVerts();
    Vector3 snapped = offset;
    bool bSnapped = false;
    // The selection moves as one body, so the first selected vertex in index order that finds a
    // target settles the offset for all of them.
    for (const int32_t vertex : selected) {
        const Vector3 from = mVerts[vertex].mPos;
        const Vector3 target = from + offset;
        float best = kWalkBoxEditSnapDistance;
        for (int32_t v = 0; v < mVerts.GetSize(); ++v) {
            const float distance = (mVerts[v].mPos - target).Length();
            // Selected vertices move along with this one and so are no targets.
            if (!selected.count(v) && distance < best) {
                best = distance;
                snapped = mVerts[v].mPos - from;
                bSnapped = true;
            }
        }
        // Edges are tried only when no vertex was in reach, so a vertex wins even over a nearer
        // edge.
        if (bSnapped)
            break;
        // The vertex's own triangles are left out, since their edges at this vertex move with it
        // and would pull it back to its old place.
        const IndexSet own = GetTrisUsingVert(vertex);
        for (int32_t t = 0; t < mTris.GetSize(); ++t) {
            if (own.count(t))
                continue;
            for (int32_t k = 0; k < 3; ++k) {
                const Vector3 onEdge =
                    NearestOnSegment(target, GetTriCornerPos(t, k), GetTriCornerPos(t, (k + 1) % 3));
                const float distance = (onEdge - target).Length();
                if (distance < best) {
                    best = distance;
                    snapped = onEdge - from;
                    bSnapped = true;
                }
            }
        }
        if (bSnapped)
            break;
    }
    // A triangle turned over by the move cancels it.
    for (const Tri& tri : mTris) {
        Vector3 p[3];
        bool bMoves = false;
        for (int32_t k = 0; k < 3; ++k) {
            p[k] = mVerts[tri.mVerts[k]].mPos;
            if (selected.count(tri.mVerts[k])) {
                p[k] = p[k] + snapped;
                bMoves = true;
            }
        }
        // The stored normal still describes the triangle before the move, so a negative product
        // means that the moved corners wind the other way round. A product of exactly zero, a
        // triangle pressed flat, does not cancel the move.
        if (bMoves && tri.mNormal >= 0 && tri.mNormal < mNormals.GetSize() &&
            (p[1] - p[0]).Cross(p[2] - p[0]).Dot(mNormals[tri.mNormal]) < 0.0f)
            return Vector3();
    }
    return snapped;
}

// ---- Picking ----

int32_t WalkBoxes::PickTri(const Vector3& origin, const Vector3& direction) const {
    WalkBoxEditNearest nearest{-1, std::numeric_limits<float>::max()};
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        const Tri& tri = mTris[t];
        if (tri.mFlags & (Tri::kDisabled | Tri::kNoRayPick))
            continue;
        const Vector3& normal = GetTriNormal(t);
        const float along = normal.Dot(direction);
        if (along == 0.0f)
            continue;
        // The ray parameter in lengths of direction, negative when the plane lies behind the
        // origin. From height 5 along (0,-2,0) to a floor at height 0 with an upward normal it is
        // -5 / -2 = 2.5.
        const float hit = normal.Dot(GetTriCornerPos(t, 0) - origin) / along;
        if (hit < 0.0f || !IsPointInTri(t, origin + direction * hit))
            continue;
        // Only the centroid's distance from the ray decides; how far along the ray the triangle is
        // met does not count.
        const Vector3 centroid = (GetTriCornerPos(t, 0) + GetTriCornerPos(t, 1) + GetTriCornerPos(t, 2)) * (1.0f / 3.0f);
        nearest.Offer(t, WalkBoxEditRayDistance(centroid, origin, direction));
    }
    return nearest.mBest;
}

int32_t WalkBoxes::PickVert(const Vector3& origin, const Vector3& direction) const {
    WalkBoxEditNearest nearest{-1, kWalkBoxEditPickDistance};
    for (int32_t v = 0; v < mVerts.GetSize(); ++v)
        nearest.Offer(v, WalkBoxEditRayDistance(mVerts[v].mPos, origin, direction));
    return nearest.mBest;
}

int32_t WalkBoxes::PickEdge(const Vector3& origin, const Vector3& direction) const {
    WalkBoxEditNearest nearest{-1, kWalkBoxEditPickDistance};
    for (int32_t t = 0; t < mTris.GetSize(); ++t)
        for (int32_t k = 0; k < 3; ++k) {
            const Tri& tri = mTris[t];
            // The test for a buddy is needed because boundary edges also hold -1 as their
            // neighbour; without it every boundary edge of a triangle with no buddy would be
            // skipped.
            if (tri.mQuadBuddy >= 0 && tri.mEdgeInfo[k].mEdgeDest == tri.mQuadBuddy)
                continue;
            // Measured from its lower vertex, so a shared edge measures the same
            // from both sides and the lower triangle keeps it.
            const int32_t low = std::min(tri.mVerts[k], tri.mVerts[(k + 1) % 3]);
            const int32_t high = std::max(tri.mVerts[k], tri.mVerts[(k + 1) % 3]);
            const float distance = WalkBoxEditClosestPoints(mVerts[low].mPos, mVerts[high].mPos, origin, direction,
                                                            std::numeric_limits<float>::infinity())
                                       .Distance();
            // The edge fills the low eight bits: edge 2 of triangle 5 is 2 | 1280 = 1282, which
            // PickEdgeVerts takes apart again.
            nearest.Offer(k | (t << 8), distance);
        }
    return nearest.mBest;
}

WalkBoxes::IndexSet WalkBoxes::PickEdgeVerts(const Vector3& origin, const Vector3& direction) const {
    const int32_t picked = PickEdge(origin, direction);
    // Tested before unpacking, since -1 would split into triangle -1 and edge 255.
    if (picked < 0)
        return {};
    const int32_t tri = picked >> 8, edge = picked & 0xff;
    return {GetTriVertex(tri, edge), GetNextTriVertex(tri, edge)};
}

Vector3 WalkBoxes::GetPortalPointNearestSegment(int32_t tri, int32_t edge, float radius, const Vector3& from,
                                                const Vector3& to) const {
    Vector3 start, end;
    GetPortal(tri, edge, radius, start, end);
    // The limit of 1 keeps the other point between from and to. If these are equal, the result is
    // the portal point nearest to from.
    return WalkBoxEditClosestPoints(start, end, from, to - from, 1.0f).onSegment;
}

// ---- Editing queries ----

bool WalkBoxes::IsPointInTri(int32_t tri, const Vector3& point) const {
    const Tri& each = mTris[tri];
    const Vector3& normal = mNormals[each.mNormal];
    for (int32_t k = 0; k < 3; ++k) {
        const Vector3& direction = mNormals[each.mEdgeInfo[k].mEdgeDir];
        // No projection is needed: an offset along the normal adds nothing to this product. Points
        // on an edge give zero and count as inside. The edge directions and normal come from the
        // pool, so the derived data must be current.
        if (normal.Dot(direction.Cross(point - GetTriCornerPos(tri, k))) < 0.0f)
            return false;
    }
    return true;
}

String WalkBoxes::DescribeTri(int32_t tri) const {
    const Vector3& a = GetTriCornerPos(tri, 0);
    const Vector3& b = GetTriCornerPos(tri, 1);
    const Vector3& c = GetTriCornerPos(tri, 2);
    // Without the scratch heap, which an editor's thread may not have; nine
    // coordinates of the largest float still fit.
    char text[512];
    // The largest float takes 47 characters with sign and six decimals; nine of them and 16
    // characters of punctuation make 439.
    std::snprintf(text, sizeof(text), "(%f,%f,%f), (%f,%f,%f), (%f,%f,%f)", double(a.x), double(a.y), double(a.z),
                  double(b.x), double(b.y), double(b.z), double(c.x), double(c.y), double(c.z));
    return String(text);
}

float WalkBoxes::Slope(const Vector3& from, const Vector3& to) {
    const float horizontal = Horizontal(to - from).Length();
    // Guards the division. The fixed value is positive whether the step goes up or down, while
    // other slopes carry a sign: from (0,0,0) to (3,2,4) the horizontal distance is 5 and the
    // slope 0.4.
    if (horizontal <= kWalkBoxEditFlatHorizontal)
        return kWalkBoxEditVerticalSlope;
    return (to.y - from.y) / horizontal;
}
