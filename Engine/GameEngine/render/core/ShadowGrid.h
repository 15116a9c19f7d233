#pragma once

// The shadow grid of a frame. The scene camera's view is cut into columns x
// rows tiles (ShadowGridFrustum); each tile records the view-depth range in
// which shadow receivers lie (ShadowGrid); and per light, each tile records
// the part of the tile and the depth range that its casters' shadows cover
// on those receivers (ShadowGridResult). The deferred-light draws then touch
// only the covered parts of the cells within their depth slice.
//
// Everything lives in the frame's heap and dies with the frame. The
// frustum, the receiver grid and the results are made on the main thread;
// the receiver grid is finished before the caster jobs start and is only
// read by them. Caster jobs of one result run at once on any job worker and
// take the result's lock only to merge what they found.
//
// View space looks down -z; depths are positive distances along the view
// direction. Columns run from the left of the view, rows from its bottom,
// cells row by row, as the grid's quads are drawn.
//
// Also here: the fitting of a light's orthographic shadow box, its depth
// range over the scene and its snapping to whole map texels.

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Frustum.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/core/RenderCameraState.h"
#include "GameEngine/render/core/ShadowMaps.h"

#include <cstdint>
#include <mutex>

class ConvexVolume;
class LinearHeap;

// The scene camera's view cut into tiles.
class ShadowGridFrustum {
public:
    struct Tile {
        Plane mSides[4];       // left, right, bottom, top; through the eye, inside facing
        Vector3 mNearCenter;   // the tile's rectangle at the near and far distance
        Vector3 mFarCenter;
    };

    // False when the tiles cannot be had from the heap or the grid is
    // empty.
    bool Build(LinearHeap& heap, int32_t columns, int32_t rows, const RenderCameraState& camera);

    LinearHeap& GetHeap() const { return *mpHeap; }
    int32_t GetColumns() const { return mColumns; }
    int32_t GetRows() const { return mRows; }
    float GetNear() const { return mNear; }
    float GetFar() const { return mFar; }
    const Matrix4& GetView() const { return mView; }
    const Tile& GetTile(int32_t column, int32_t row) const { return mpTiles[row * mColumns + column]; }

    // The view's cross-section at a depth: its half width and height, and
    // the size of one tile.
    float HalfWidthAt(float depth) const { return mAspect * mTanHalfFov * depth; }
    float HalfHeightAt(float depth) const { return mTanHalfFov * depth; }
    float TileWidthAt(float depth) const { return 2.0f * HalfWidthAt(depth) / float(mColumns); }
    float TileHeightAt(float depth) const { return 2.0f * HalfHeightAt(depth) / float(mRows); }

    // The distance along the unit direction at which a ray from the origin
    // leaves the view: the nearest crossing of a plane that the origin is
    // inside and the direction points out of. False when there is none.
    bool FindExit(const Vector3& origin, const Vector3& direction, float& distance) const;

private:
    LinearHeap* mpHeap = nullptr;
    RenderCameraState mCamera;
    Matrix4 mView;
    Matrix4 mProjection;
    Matrix4 mViewProjection;
    Frustum mViewPlanes;   // in view space
    float mNear = 0.0f;
    float mFar = 0.0f;
    float mTanHalfFov = 0.0f;
    float mAspect = 1.0f;
    Vector3 mNearCorners[4];   // view space, as RenderCameraState::GetFrustumCornersView
    Vector3 mFarCorners[4];
    int32_t mColumns = 0;
    int32_t mRows = 0;
    Tile* mpTiles = nullptr;
};

// The tiles a view-space box can reach and its depths clamped to the view.
struct ShadowTileRange {
    int32_t mFirstColumn = 0;
    int32_t mLastColumn = -1;
    int32_t mFirstRow = 0;
    int32_t mLastRow = -1;
    float mNear = 0.0f;
    float mFar = 0.0f;
};
// False when the box lies wholly before the near or beyond the far
// distance, or beside the view.
bool TileRangeOfBox(const ShadowGridFrustum& frustum, const BoundingBox& viewBox, ShadowTileRange& range);

// Where the frame's shadow receivers lie, per tile.
class ShadowGrid {
public:
    struct Cell {
        float mNear;   // largest float and most negative float while empty
        float mFar;
        Vector3 mCorners[8];   // the tile's slab between the two, as a ConvexVolume box

        bool HasReceivers() const { return mFar >= 0.0f; }
    };

    // False when the cells cannot be had from the frustum's heap.
    bool Init(const ShadowGridFrustum& frustum);
    // The record is rebuilt each frame.
    void Reset() {}
    // A receiver's world bounding sphere widens the depth range of every
    // tile its box can reach.
    void AddReceiver(const Sphere& sphere);
    // The slab corners of every cell with receivers; before any caster.
    void FinishReceivers();

    const ShadowGridFrustum& GetFrustum() const { return *mpFrustum; }
    const Cell& GetCell(int32_t column, int32_t row) const { return mpCells[row * mColumns + column]; }

private:
    const ShadowGridFrustum* mpFrustum = nullptr;
    int32_t mColumns = 0;
    int32_t mRows = 0;
    Cell* mpCells = nullptr;
};

// What one light's shadows cover, per tile. Made in the frame heap with
// LinearHeap::New, which also destroys it (and its lock).
class ShadowGridResult {
public:
    // Every cell empty; the light direction is taken into view space and
    // normalised (kept as it is when shorter than 1e-10). False when the
    // cells cannot be had.
    bool Init(const ShadowGrid& receivers, const Vector3& lightDirection);
    // A caster lit along the light direction: the box (world corners, as a
    // ConvexVolume box) swept along the light to where the light leaves the
    // view, cut against the receiver slabs of the tiles it reaches. The
    // anchor is a point of the caster. Any thread, concurrently.
    void AddDirectionalCaster(const Vector3& anchor, const Vector3 corners[8]);
    // A spot light (world position and direction, full cone angle in
    // radians): its pyramid out to where its axis leaves the view, cut
    // against the receiver slabs. Any thread, concurrently.
    void AddSpotCaster(const Vector3& position, const Vector3& direction, float coneAngle);

    // Cells whose covered depth range meets [a, b].
    int32_t CountCellsInDepthRange(float a, float b) const;
    // Row by row; columns x rows of the receiver grid's frustum.
    const ShadowGridCell* GetCells() const { return mpCells; }
    int32_t GetColumns() const { return mColumns; }
    int32_t GetRows() const { return mRows; }
    const Vector3& GetLightDirection() const { return mLightDirection; }

private:
    struct Coverage;
    void ClipAndMerge(const ConvexVolume& volume, const ShadowTileRange& range);
    void Merge(const Coverage* coverage, int32_t count);

    std::mutex mLock;
    const ShadowGrid* mpReceivers = nullptr;
    const ShadowGridFrustum* mpFrustum = nullptr;
    int32_t mColumns = 0;
    int32_t mRows = 0;
    Vector3 mLightDirection;
    ShadowGridCell* mpCells = nullptr;
};

// ---- Fitting a light's orthographic box ----

// The depth range of a scene box (light-space corners by their x, y, z
// bits 1, 2, 4) within the light-space rectangle: its faces clipped to the
// rectangle, near = -(largest z) and far = -(smallest z) of what remains.
// False when nothing with depth remains.
bool ComputeShadowNearFar(float& nearOut, float& farOut, const Vector2& rectMin, const Vector2& rectMax,
                          const Vector3 corners[8]);

// Widens the box by half a texel of a map of the given resolution on each
// side, then moves it down onto whole texels of the widened box: each axis
// ends up exactly resolution texels wide with both ends on multiples of the
// texel size, so a moving camera does not make the map's texels crawl. An
// axis without extent (or a resolution below one) is left alone.
void SnapShadowBoxToTexels(Vector3& boxMin, Vector3& boxMax, float resolution);
