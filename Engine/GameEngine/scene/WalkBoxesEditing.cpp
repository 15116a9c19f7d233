// The authoring operations on walk boxes: selection, welding, deleting,
// splitting and moving vertices. Every change of geometry or of the
// triangles' corners ends with the derived-data pass, so the queries stay
// right after each edit.

#include "GameEngine/scene/WalkBoxes.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr float kWalkBoxEditSameVertSquared = 1e-12f;
constexpr float kWalkBoxEditSnapDistance = 0.05f;
constexpr float kWalkBoxEditFlatHorizontal = 1e-6f;
constexpr float kWalkBoxEditVerticalSlope = 999999.875f;

} // namespace

// ---- Selection ----

void WalkBoxes::SelectVert(int32_t vertex, bool bClearOthers) {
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
    while (bMerged) {
        bMerged = false;
        for (int32_t keep = 0; keep < mVerts.GetSize() && !bMerged; ++keep)
            for (int32_t gone = keep + 1; gone < mVerts.GetSize() && !bMerged; ++gone) {
                if ((mVerts[gone].mPos - mVerts[keep].mPos).LengthSquared() >= kWalkBoxEditSameVertSquared)
                    continue;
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
    for (const int32_t vertex : GetSelectedVerts()) {
        const IndexSet users = GetTrisUsingVert(vertex);
        bool bFirst = true;
        for (const int32_t t : users) {
            if (bFirst) {
                bFirst = false;
                continue;
            }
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
    for (const int32_t vertex : selected) {
        const Vector3 from = mVerts[vertex].mPos;
        const Vector3 target = from + offset;
        float best = kWalkBoxEditSnapDistance;
        for (int32_t v = 0; v < mVerts.GetSize(); ++v) {
            const float distance = (mVerts[v].mPos - target).Length();
            if (!selected.count(v) && distance < best) {
                best = distance;
                snapped = mVerts[v].mPos - from;
                bSnapped = true;
            }
        }
        if (bSnapped)
            break;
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
        if (bMoves && tri.mNormal >= 0 && tri.mNormal < mNormals.GetSize() &&
            (p[1] - p[0]).Cross(p[2] - p[0]).Dot(mNormals[tri.mNormal]) < 0.0f)
            return Vector3();
    }
    return snapped;
}

// ---- Editing queries ----

bool WalkBoxes::IsPointInTri(int32_t tri, const Vector3& point) const {
    const Tri& each = mTris[tri];
    const Vector3& normal = mNormals[each.mNormal];
    for (int32_t k = 0; k < 3; ++k) {
        const Vector3& direction = mNormals[each.mEdgeInfo[k].mEdgeDir];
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
    std::snprintf(text, sizeof(text), "(%f,%f,%f), (%f,%f,%f), (%f,%f,%f)", double(a.x), double(a.y), double(a.z),
                  double(b.x), double(b.y), double(b.z), double(c.x), double(c.y), double(c.z));
    return String(text);
}

float WalkBoxes::Slope(const Vector3& from, const Vector3& to) {
    const float horizontal = Horizontal(to - from).Length();
    if (horizontal <= kWalkBoxEditFlatHorizontal)
        return kWalkBoxEditVerticalSlope;
    return (to.y - from.y) / horizontal;
}
