#pragma once

// The walkable floor of a scene: a triangle mesh loaded as a "wbox"
// resource. Only vertices, the triangles' corners, materials, flags and quad
// buddies are taken from a file; normals, edge directions, neighbours and
// corner offsets are rebuilt after every load and every change of geometry.
// Triangles are neighbours only when their edges join the same two vertex
// indices. Every query scans the triangles in index order. Main thread only:
// the path search marks triangles in the shared object.

#include "GameEngine/audio/SoundFootsteps.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <set>

struct BoundingBox;
struct Transform;

class WalkBoxes {
public:
    static constexpr const char* kExtension = "wbox";

    struct Edge {
        // The edge is shared with another triangle.
        static constexpr uint32_t kShared = 0x2;

        // Held in memory only: not described, not stored.
        uint32_t mFlags = 0;
        // Vertex indices of the start (corner k) and end (corner k + 1).
        int32_t mV1 = 0;
        int32_t mV2 = 0;
        // The neighbouring triangle across the edge, -1 on the boundary, and
        // the index (0..2) of the shared edge in it.
        int32_t mEdgeDest = -1;
        int32_t mEdgeDestEdge = 0;
        // Index into the shared normal pool of the unit direction V1 -> V2.
        int32_t mEdgeDir = 0;
        float mMaxRadius = 0;
    };
    using EdgeInfo = SArray<Edge, 3>;

    struct Vert {
        static constexpr uint32_t kSelected = 0x1;
        static constexpr uint32_t kSplit = 0x4;

        uint32_t mFlags = 0;
        Vector3 mPos;
    };

    struct Tri {
        static constexpr uint32_t kSelected = 0x1;
        // Closed during the current path search.
        static constexpr uint32_t kClosed = 0x10;
        // Switched off by scripts.
        static constexpr uint32_t kSwitchedOff = 0x20;
        // Its two edges from corner 0 are parallel.
        static constexpr uint32_t kDegenerate = 0x40;
        static constexpr uint32_t kNoRayPick = 0x800;
        static constexpr uint32_t kDisabled = kSwitchedOff | kDegenerate;
        static constexpr float kUnlimitedRadius = 100000.0f;

        bool IsDisabled() const { return (mFlags & kDisabled) != 0; }

        SoundFootsteps::EnumMaterial mFootstepMaterial;
        uint32_t mFlags = 0;
        // Index into the normal pool of the plane normal.
        int32_t mNormal = -1;
        // The triangle across this one's quad diagonal, -1 for none.
        int32_t mQuadBuddy = -1;
        // Set to kUnlimitedRadius by every rebuild.
        float mMaxRadius = 0;
        // Vertex indices of corners 0, 1, 2.
        SArray<int32_t, 3> mVerts;
        // Edge k runs from corner k to corner (k + 1) mod 3.
        EdgeInfo mEdgeInfo;
        // Per corner: the pool index of the direction the corner moves when
        // the triangle shrinks by an agent radius, and the distance it moves
        // per unit of radius.
        SArray<int32_t, 3> mVertOffsets;
        SArray<float, 3> mVertScales;
    };

    // Four vertex indices of an older file; on load, becomes the triangles
    // at the positions of corners (0, 1, 2) and (3, 2, 1), on the first
    // vertices at those positions.
    struct Quad {
        SArray<int32_t, 4> mVerts;
    };

    // ---- Building ----
    // An existing vertex within 1e-6 of the position unless bAlwaysAppend.
    int32_t AddVert(const Vector3& pos, bool bAlwaysAppend);
    // An existing pool entry within 1e-3 of the unit vector, else a new one.
    int32_t AddNormal(const Vector3& unit);
    // Appends a default triangle on three corners and rebuilds the derived data.
    int32_t AddTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, bool bAlwaysAppend);
    // Normals, edge directions, neighbours, degenerate flags and corner
    // offsets of every triangle, in time linear in the triangle count.
    void CalculateDerivedData();
    // Moves a vertex and rebuilds the derived data; false for a bad index.
    bool SetVertexPos(int32_t vertex, const Vector3& pos);
    // Turns every quad into its two triangles, added by position with
    // vertices merged and no quad buddy (no derived data).
    void ConvertQuads();
    // The first fault of the stored indices (a corner or quad vertex outside
    // the vertices, a quad buddy outside the triangles), empty when none.
    String FindIndexFault() const;

    // ---- Queries ----
    // Clamps a point, projected onto the triangle's plane, into the triangle
    // shrunk by radius. With an out point and without bProjectionOnly the out
    // point is the clamped point and the result true; with bProjectionOnly
    // the out point is the projection and the result whether it lies inside.
    // Without an out point: whether the projection lies inside. Degenerate
    // triangles answer false and leave the out point.
    bool ClampPointToTri(int32_t tri, const Vector3& point, float radius, Vector3* pOut,
                         bool bProjectionOnly) const;
    // The triangle under or over the point whose plane is nearest, the lowest
    // index on ties; switched-off ones included, degenerate ones never. -1
    // when the point is over none.
    int32_t FindTriangle(const Vector3& point) const;
    // Drops the point onto the floor. Tolerance -1: vertically, clamping into
    // triangles shrunk by radius, true on an exact hit, else the nearest
    // clamped point and false. Other tolerances: a downward ray cast from the
    // point raised by the tolerance. A point with a coordinate that is not
    // finite qualifies no triangle: the point itself and false.
    bool ProjectOntoWalkBoxes(const Vector3& point, float radius, Vector3& out, bool bIncludeDisabled,
                              float verticalTolerance) const;
    // Meets the ray's line with each triangle's plane and clamps the meeting
    // point into it; true on an exact hit. Triangles parallel to the ray are
    // skipped, but triangle 0 always seeds the out point. An origin or a
    // direction that is not finite leaves the out point and answers false.
    bool RayCast(const Vector3& origin, const Vector3& direction, float radius, Vector3& out,
                 bool bIncludeDisabled, float verticalTolerance) const;
    // Every coordinate finite (neither infinite nor NaN).
    static bool IsFinitePoint(const Vector3& p);
    // The point of segment [a, b] nearest to p.
    static Vector3 NearestOnSegment(const Vector3& p, const Vector3& a, const Vector3& b);
    // The edge's end points, each moved towards the other by radius.
    void GetPortal(int32_t tri, int32_t edge, float radius, Vector3& outStart, Vector3& outEnd) const;
    // Corner k of the triangle shrunk by radius.
    Vector3 GetShrunkCorner(int32_t tri, int32_t corner, float radius) const;
    // The vertex index of a corner (0..2), -1 for any other corner number;
    // the next form gives the vertex of corner (k + 1) mod 3.
    int32_t GetTriVertex(int32_t tri, int32_t corner) const;
    int32_t GetNextTriVertex(int32_t tri, int32_t corner) const;
    const Vector3& GetTriCornerPos(int32_t tri, int32_t corner) const { return mVerts[mTris[tri].mVerts[corner]].mPos; }
    const Vector3& GetTriNormal(int32_t tri) const { return mNormals[mTris[tri].mNormal]; }
    int32_t GetNumTris() const { return mTris.GetSize(); }
    int32_t GetNumVerts() const { return mVerts.GetSize(); }

    // ---- Switching triangles ----
    void EnableAllTris();
    void SetTriEnabled(int32_t tri, bool bEnable);
    // Switches on or off every triangle that a box, placed by transform,
    // overlaps.
    void SetAreaEnabled(const BoundingBox& box, const Transform& transform, bool bEnable);
    // Clears the search marks of every triangle.
    void ClearClosedFlags();

    // ---- Editing (authoring tools only; the run time never calls these) ----
    using IndexSet = std::set<int32_t>;

    void SelectVert(int32_t vertex, bool bClearOthers);
    // Also selects the quad buddy and the buddy's three vertices.
    void SelectTri(int32_t tri, bool bClearOthers);
    // Selects every triangle whose three vertices are selected.
    void SelectTrisOfSelectedVerts();
    IndexSet GetTrisUsingVert(int32_t vertex) const;
    IndexSet GetSelectedTris() const;
    IndexSet GetSelectedVerts() const;
    IndexSet GetVertsOfSelectedTris() const;
    // Merges vertices closer than 1e-6 into the lower index, starting over
    // after each merge; returns the number merged.
    int32_t WeldVerts();
    // Removes the triangle, then every vertex no triangle uses.
    bool DeleteTri(int32_t tri);
    // Gives each triangle after the first that shares a selected vertex its
    // own copy of it, marked as split.
    void SplitSelectedVerts();
    void MoveSelectedVerts(const Vector3& offset);
    // The offset snapped so a selected vertex lands on another vertex, or on
    // the nearest point of another triangle's edge, within 0.05; zero when
    // the move would turn a triangle over.
    Vector3 SnapMoveOffset(const Vector3& offset) const;
    // Picking along a ray from origin in direction. A triangle is picked
    // among those the ray meets, switched-off, degenerate and unpickable ones
    // skipped, the one whose centroid lies nearest to the ray winning; a
    // vertex or an edge only within 0.5 of the ray. -1 or empty for none.
    int32_t PickTri(const Vector3& origin, const Vector3& direction) const;
    int32_t PickVert(const Vector3& origin, const Vector3& direction) const;
    // The edge as edge | triangle << 8; a quad's diagonal is never picked.
    int32_t PickEdge(const Vector3& origin, const Vector3& direction) const;
    IndexSet PickEdgeVerts(const Vector3& origin, const Vector3& direction) const;
    // The point of the edge's portal for radius nearest to segment [from, to].
    Vector3 GetPortalPointNearestSegment(int32_t tri, int32_t edge, float radius, const Vector3& from,
                                         const Vector3& to) const;
    // Whether the point's projection lies inside the triangle by its stored
    // edge directions, without tolerance.
    bool IsPointInTri(int32_t tri, const Vector3& point) const;
    // The three corners, each "(x,y,z)", joined by ", ".
    String DescribeTri(int32_t tri) const;

    static Vector2 Horizontal(const Vector3& v) { return {v.x, v.z}; }
    static Vector2 Perpendicular(const Vector2& v) { return {-v.y, v.x}; }
    // Height difference over horizontal distance, 999999.875 when the points
    // are within 1e-6 horizontally.
    static float Slope(const Vector3& from, const Vector3& to);

    // Serialize: the generic member pass, then (reading or writing) the
    // index check, which refuses the object with a message, the quads'
    // triangles and the derived data.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    // Stores the name the resource system gives the object.
    static int32_t SetObjectName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                 void* name);

    String mName;
    DCArray<Tri> mTris;
    DCArray<Vert> mVerts;
    DCArray<Vector3> mNormals;
    DCArray<Quad> mQuads;

private:
    // Appends a default triangle on three vertex indices (no derived data).
    int32_t AppendTriangle(int32_t v0, int32_t v1, int32_t v2);
    // AddTriangle without the rebuild.
    int32_t AppendTriangleAt(const Vector3& p0, const Vector3& p1, const Vector3& p2, bool bAlwaysAppend);
    // Drops a vertex no triangle uses; later vertices move down by one.
    void RemoveUnusedVert(int32_t vertex);
};

ENGINE_TYPE_NAME(WalkBoxes::Edge, "struct WalkBoxes::Edge");
ENGINE_TYPE_NAME(WalkBoxes::Vert, "struct WalkBoxes::Vert");
ENGINE_TYPE_NAME(WalkBoxes::Tri, "struct WalkBoxes::Tri");
ENGINE_TYPE_NAME(WalkBoxes::Quad, "struct WalkBoxes::Quad");
ENGINE_CLASS_TYPE_NAME(WalkBoxes);

// Members "mV1", "mV2", "mEdgeDest", "mEdgeDestEdge", "mEdgeDir",
// "mMaxRadius"; no meta operations.
template <>
struct MetaClassBuilder<WalkBoxes::Edge> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<WalkBoxes::Vert> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<WalkBoxes::Tri> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<WalkBoxes::Quad> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<WalkBoxes> {
    static void Build(MetaClassDescription& description);
};

extern template struct SArrayMeta<WalkBoxes::Edge, 3>;
extern template struct DCArrayMeta<WalkBoxes::Tri>;
extern template struct DCArrayMeta<WalkBoxes::Vert>;
extern template struct DCArrayMeta<WalkBoxes::Quad>;
