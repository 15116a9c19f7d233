#pragma once

// Small walk-box meshes for the tests: built from positions and corner
// triples, with their derived data.

#include "GameEngine/scene/WalkBoxes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace WalkBoxesTestSupport {

using Corners = std::array<int32_t, 3>;

inline void BuildMesh(WalkBoxes& boxes, const std::vector<Vector3>& verts, const std::vector<Corners>& tris) {
    for (const Vector3& pos : verts)
        boxes.AddVert(pos, true);
    for (const Corners& corners : tris) {
        WalkBoxes::Tri tri;
        for (int32_t k = 0; k < 3; ++k)
            tri.mVerts[k] = corners[size_t(k)];
        boxes.mTris.PushBack(tri);
    }
    boxes.CalculateDerivedData();
}

// The unit square on y = 0 as triangles (0, 1, 2) and (3, 2, 1), both facing
// up, sharing the diagonal from (0, 0, 1) to (1, 0, 0).
inline const std::vector<Vector3>& SquareVerts() {
    static const std::vector<Vector3> verts = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}};
    return verts;
}
inline const std::vector<Corners>& SquareTris() {
    static const std::vector<Corners> tris = {{0, 1, 2}, {3, 2, 1}};
    return tris;
}

inline void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace WalkBoxesTestSupport
