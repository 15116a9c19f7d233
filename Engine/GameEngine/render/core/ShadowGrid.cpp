/*
 * Finds which parts of the screen tiles a light's shadows can touch, and fits orthographic shadow
 * boxes. The frustum is built first, then a grid on it gathers the depth range of the receivers in
 * each tile, and FinishReceivers turns those ranges into slabs. Each caster is then made into a
 * volume in view space, narrowed to a range of tiles by its bounding box and clipped against their
 * slabs; what remains is merged into the light's cells. Casters share only those cells, which are
 * written under the lock. The box fitting at the end uses none of the grid's state.
 */
#include "GameEngine/render/core/ShadowGrid.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/ConvexVolume.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

// Records that need no destructor, default-made in the frame heap.
template <typename T>
T* AllocArray(LinearHeap& heap, int32_t count) {
    // The heap's memory is dropped without running destructors, so a type that needs one must not
    // come through here.
    static_assert(std::is_trivially_destructible_v<T>);
    T* const array = static_cast<T*>(heap.Alloc(uint32_t(sizeof(T) * size_t(count)), alignof(T) > 4 ? 16 : 4));
    // Default construction leaves plain floats unset, so callers fill in the cells before using
    // them.
    for (int32_t i = 0; array && i < count; ++i)
        new (array + i) T;
    return array;
}

// A plane through the eye holding the view-space line x = slope * depth
// (or y, for the rows), inside toward the given side.
Plane SidePlane(bool bVertical, float slope, float inside) {
    // The left side of a view has slope -w and inside 1, giving the normal (1, 0, -w) before
    // scaling; a point straight ahead at (0, 0, -1) then yields +w, which is inside.
    Plane plane;
    // Depth is -z: x - slope * depth = x + slope * z.
    plane.mNormal = bVertical ? Vector3(inside, 0.0f, inside * slope) : Vector3(0.0f, inside, inside * slope);
    plane.mNormal.Normalize();
    return plane;
}

// The first tile edge at or below a position along one axis, in tiles;
// the edges lie at origin + i * size.
float TilesFrom(float position, float origin, float size) {
    // Returns a fraction, not a whole edge: position 3 with origin -4 and size 2 gives 3.5.
    // Callers floor, ceil or clamp it as they need.
    return (position - origin) / size;
}

} // namespace

// ---- ShadowGridFrustum ------------------------------------------------------

bool ShadowGridFrustum::Build(LinearHeap& heap, int32_t columns, int32_t rows, const RenderCameraState& camera) {
    // Tile sizes divide by both counts, so an empty grid is refused before anything is stored.
    if (columns <= 0 || rows <= 0)
        return false;
    mpHeap = &heap;
    mCamera = camera;
    mView = camera.mView;
    mProjection = camera.mProjection;
    mViewProjection = camera.mView * camera.mProjection;
    mNear = camera.mNearClip;
    mFar = camera.mFarClip;
    // The field of view is the vertical one; widths follow from it through the aspect ratio.
    mTanHalfFov = std::tan(camera.mVerticalFov * 0.5f);
    mAspect = camera.mAspectRatio;
    mColumns = columns;
    mRows = rows;

    Vector3 corners[8];
    RenderCameraState::GetFrustumCornersView(corners, camera.mVerticalFov, camera.mAspectRatio, mNear, mFar);
    std::copy(corners, corners + 4, mNearCorners);
    std::copy(corners + 4, corners + 8, mFarCorners);

    const float width = mAspect * mTanHalfFov;
    const float height = mTanHalfFov;
    Plane* const planes = mViewPlanes.mPlanes;
    // The signed distance is depth - mNear for this plane and mFar - depth for the far one, so
    // both are positive between the two.
    planes[Frustum::kNear].mNormal = Vector3(0.0f, 0.0f, -1.0f);
    planes[Frustum::kNear].mD = -mNear;
    planes[Frustum::kFar].mNormal = Vector3(0.0f, 0.0f, 1.0f);
    planes[Frustum::kFar].mD = mFar;
    planes[Frustum::kLeft] = SidePlane(true, -width, 1.0f);
    planes[Frustum::kRight] = SidePlane(true, width, -1.0f);
    planes[Frustum::kBottom] = SidePlane(false, -height, 1.0f);
    planes[Frustum::kTop] = SidePlane(false, height, -1.0f);

    mpTiles = AllocArray<Tile>(heap, columns * rows);
    if (!mpTiles)
        return false;
    for (int32_t row = 0; row < rows; ++row) {
        // Edges are slopes, meaning offsets at depth 1, so they hold at every depth. With 4 rows,
        // row 1 runs from -height / 2 to 0.
        const float bottom = height * (-1.0f + 2.0f * float(row) / float(rows));
        const float top = height * (-1.0f + 2.0f * float(row + 1) / float(rows));
        for (int32_t column = 0; column < columns; ++column) {
            const float left = width * (-1.0f + 2.0f * float(column) / float(columns));
            const float right = width * (-1.0f + 2.0f * float(column + 1) / float(columns));
            Tile& tile = mpTiles[row * columns + column];
            tile.mSides[0] = SidePlane(true, left, 1.0f);
            tile.mSides[1] = SidePlane(true, right, -1.0f);
            tile.mSides[2] = SidePlane(false, bottom, 1.0f);
            tile.mSides[3] = SidePlane(false, top, -1.0f);
            // The centre lies at depth 1, so multiplying it by a distance slides it along its ray
            // to that depth.
            const Vector3 center(0.5f * (left + right), 0.5f * (bottom + top), -1.0f);
            tile.mNearCenter = center * mNear;
            tile.mFarCenter = center * mFar;
        }
    }
    return true;
}

bool ShadowGridFrustum::FindExit(const Vector3& origin, const Vector3& direction, float& distance) const {
    bool bFound = false;
    for (const Plane& plane : mViewPlanes.mPlanes) {
        const float toward = plane.mNormal.Dot(direction);
        const float inside = plane.SignedDistance(origin);
        // Skips planes the ray runs along or enters through, and planes the origin is already
        // outside of. The negated comparisons also skip a NaN, and distance is left unwritten when
        // no plane remains.
        if (!(toward < 0.0f) || !(inside >= 0.0f))
            continue;
        // From depth 10 straight along the view with a far distance of 100, inside is 90 and
        // toward is -1, so the far plane is met at 90. The side planes face the ray and are
        // skipped.
        const float t = inside / -toward;
        if (!bFound || t < distance)
            distance = t;
        bFound = true;
    }
    return bFound;
}

// ---- Tile ranges ------------------------------------------------------------

bool TileRangeOfBox(const ShadowGridFrustum& frustum, const BoundingBox& viewBox, ShadowTileRange& range) {
    // View z is negative ahead of the eye, so the box's largest z is its nearest depth.
    const float boxNear = -viewBox.mMax.z;
    const float boxFar = -viewBox.mMin.z;
    if (!(boxNear <= frustum.GetFar()) || !(boxFar >= frustum.GetNear()))
        return false;
    const float depths[2] = {std::max(boxNear, frustum.GetNear()), std::min(boxFar, frustum.GetFar())};
    const int32_t columns = frustum.GetColumns();
    const int32_t rows = frustum.GetRows();
    float left = kFloatMax;
    float right = -kFloatMax;
    float bottom = kFloatMax;
    float top = -kFloatMax;
    // Tiles widen in proportion to depth, so a fixed x covers different tiles at the two ends of
    // the box. Position over depth changes in one direction only, so testing both ends finds the
    // outermost tiles between them.
    for (const float depth : depths) {
        const float width = frustum.TileWidthAt(depth);
        const float height = frustum.TileHeightAt(depth);
        if (!(width > 0.0f) || !(height > 0.0f)) {
            // A cross-section without extent (a near distance of 0) cannot
            // place the box: it may reach every tile.
            left = bottom = 0.0f;
            right = float(columns);
            top = float(rows);
            break;
        }
        left = std::min(left, TilesFrom(viewBox.mMin.x, -frustum.HalfWidthAt(depth), width));
        right = std::max(right, TilesFrom(viewBox.mMax.x, -frustum.HalfWidthAt(depth), width));
        bottom = std::min(bottom, TilesFrom(viewBox.mMin.y, -frustum.HalfHeightAt(depth), height));
        top = std::max(top, TilesFrom(viewBox.mMax.y, -frustum.HalfHeightAt(depth), height));
    }
    // The last tile is the one holding the box's far edge; the comparisons
    // are ordered so that a NaN lands on the limit.
    range.mFirstColumn = int32_t(std::min(float(columns), std::max(0.0f, std::floor(left))));
    // An edge exactly on a tile border does not reach the next tile: with 4 columns, left 1.5 and
    // right 3.0 give columns 1 to 2, while right 3.2 gives 1 to 3. Limits are applied as floats
    // because casting a float outside the int range is undefined.
    range.mLastColumn = int32_t(std::max(-1.0f, std::min(float(columns - 1), std::ceil(right) - 1.0f)));
    range.mFirstRow = int32_t(std::min(float(rows), std::max(0.0f, std::floor(bottom))));
    range.mLastRow = int32_t(std::max(-1.0f, std::min(float(rows - 1), std::ceil(top) - 1.0f)));
    range.mNear = depths[0];
    range.mFar = depths[1];
    // A box left of the view ends with last column -1, one to its right starts at column mColumns;
    // either way first exceeds last and the range is empty.
    return range.mFirstColumn <= range.mLastColumn && range.mFirstRow <= range.mLastRow;
}

// ---- ShadowGrid -------------------------------------------------------------

bool ShadowGrid::Init(const ShadowGridFrustum& frustum) {
    // Only the address is kept, so the frustum must stay in place as long as the grid is used.
    mpFrustum = &frustum;
    mColumns = frustum.GetColumns();
    mRows = frustum.GetRows();
    mpCells = AllocArray<Cell>(frustum.GetHeap(), mColumns * mRows);
    if (!mpCells)
        return false;
    for (int32_t i = 0; i < mColumns * mRows; ++i) {
        // Start values that any real depth replaces through min and max; the negative mFar is also
        // what HasReceivers tests.
        mpCells[i].mNear = kFloatMax;
        mpCells[i].mFar = -kFloatMax;
    }
    return true;
}

// Only the centre is transformed and the radius is used unchanged, which relies on a view matrix
// without scale. The sphere's box is used in its place, so tiles near the box's corners may be
// widened although the sphere misses them.
void ShadowGrid::AddReceiver(const Sphere& sphere) {
    const Vector3 center = mpFrustum->GetView().TransformPoint(sphere.mCenter);
    const Vector3 extent(sphere.mRadius, sphere.mRadius, sphere.mRadius);
    BoundingBox box;
    box.mMin = center - extent;
    box.mMax = center + extent;
    ShadowTileRange range;
    if (!TileRangeOfBox(*mpFrustum, box, range))
        return;
    for (int32_t row = range.mFirstRow; row <= range.mLastRow; ++row) {
        for (int32_t column = range.mFirstColumn; column <= range.mLastColumn; ++column) {
            Cell& cell = mpCells[row * mColumns + column];
            // One range per tile, so gaps are swallowed: receivers at depths 5 to 7 and 20 to 22
            // leave 5 to 22.
            cell.mNear = std::min(cell.mNear, range.mNear);
            cell.mFar = std::max(cell.mFar, range.mFar);
        }
    }
}

// Must run after the last AddReceiver, because later changes to mNear or mFar would not reach the
// corners. Cells without receivers get no corners, so ClipAndMerge tests HasReceivers before using
// them.
void ShadowGrid::FinishReceivers() {
    for (int32_t row = 0; row < mRows; ++row) {
        for (int32_t column = 0; column < mColumns; ++column) {
            Cell& cell = mpCells[row * mColumns + column];
            if (!cell.HasReceivers())
                continue;
            for (int32_t corner = 0; corner < 8; ++corner) {
                // +x for corners 4 to 7, +y for 2, 3, 6, 7, +z (the nearer
                // end) for 1, 2, 5, 6.
                const bool bNearer = corner == 1 || corner == 2 || corner == 5 || corner == 6;
                const bool bTop = corner == 2 || corner == 3 || corner == 6 || corner == 7;
                const bool bRight = corner >= 4;
                const float depth = bNearer ? cell.mNear : cell.mFar;
                // Sizes are taken at the corner's own depth, so the slab is a slice of the tile's
                // pyramid, wider at its far end, and not a true box.
                const float width = mpFrustum->TileWidthAt(depth);
                const float height = mpFrustum->TileHeightAt(depth);
                const float x = -mpFrustum->HalfWidthAt(depth) + width * float(column + (bRight ? 1 : 0));
                const float y = -mpFrustum->HalfHeightAt(depth) + height * float(row + (bTop ? 1 : 0));
                cell.mCorners[corner] = Vector3(x, y, -depth);
            }
        }
    }
}

// ---- ShadowGridResult -------------------------------------------------------

// What one caster covers of one cell, found before the lock is taken.
struct ShadowGridResult::Coverage {
    // mCell is a row-by-row cell index. mRect holds left, bottom, right and top as fractions of
    // the tile from 0 to 1.
    int32_t mCell;
    float mRect[4];
    float mNearest;
    float mFarthest;
};

bool ShadowGridResult::Init(const ShadowGrid& receivers, const Vector3& lightDirection) {
    mpReceivers = &receivers;
    mpFrustum = &receivers.GetFrustum();
    mColumns = mpFrustum->GetColumns();
    mRows = mpFrustum->GetRows();
    mLightDirection = mpFrustum->GetView().TransformDirection(lightDirection);
    const float length = mLightDirection.Length();
    // Dividing by a length near zero would give infinities or NaN. FindExit measures along this
    // vector, so its result is a true distance only at unit length.
    if (length >= 1e-10f)
        mLightDirection *= 1.0f / length;
    mpCells = AllocArray<ShadowGridCell>(mpFrustum->GetHeap(), mColumns * mRows);
    if (!mpCells)
        return false;
    // An inverted rectangle and depth range: the first coverage merged replaces every value,
    // because its rectangle lies within 0 to 1.
    for (int32_t i = 0; i < mColumns * mRows; ++i)
        mpCells[i] = ShadowGridCell{{1.0f, 1.0f, -1.0f, -1.0f}, kFloatMax, -1.0f};
    return true;
}

void ShadowGridResult::AddDirectionalCaster(const Vector3& anchor, const Vector3 corners[8]) {
    const Matrix4& view = mpFrustum->GetView();
    const Vector3 origin = view.TransformPoint(anchor);
    Vector3 viewCorners[8];
    for (int32_t i = 0; i < 8; ++i)
        viewCorners[i] = view.TransformPoint(corners[i]);
    float exit = 0.0f;
    // Without an exit the sweep has no length, so the caster adds nothing.
    if (!mpFrustum->FindExit(origin, mLightDirection, exit))
        return;
    // Past the exit by the caster's own size, so the far end of the sweep
    // clears the view.
    const float length = exit + 2.0f * (viewCorners[0] - origin).Length();
    const Vector3 sweep = mLightDirection * length;
    BoundingBox box;
    box.SetEmpty();
    // The swept shape is the hull of the corners at the start and at the end of the sweep, so
    // these 16 points bound all of it.
    for (const Vector3& corner : viewCorners) {
        box.Extend(corner);
        box.Extend(corner + sweep);
    }
    ShadowTileRange range;
    // The cheap test comes first, so that a caster beside the view costs no volume.
    if (!TileRangeOfBox(*mpFrustum, box, range))
        return;
    ConvexVolume volume;
    volume.Clear();
    volume.AddSweptSilhouettePlanes(viewCorners, mLightDirection, length);
    ClipAndMerge(volume, range);
}

// Uses the direction passed in and not the one kept by Init, and drops the caster when that
// direction is shorter than 1e-10 or its axis has no exit from the view.
void ShadowGridResult::AddSpotCaster(const Vector3& position, const Vector3& direction, float coneAngle) {
    const Matrix4& view = mpFrustum->GetView();
    const Vector3 apex = view.TransformPoint(position);
    Vector3 axis = view.TransformDirection(direction);
    const float axisLength = axis.Length();
    if (!(axisLength >= 1e-10f))
        return;
    axis *= 1.0f / axisLength;
    float length = 0.0f;
    if (!mpFrustum->FindExit(apex, axis, length))
        return;
    // A cone opening to a half turn has no end: held just short of it.
    const float halfAngle = std::clamp(coneAngle * 0.5f, 0.0f, 1.55f);
    // The helper is chosen away from the axis, since the cross product of nearly parallel vectors
    // is close to zero and has no usable direction.
    const Vector3 helper = std::fabs(axis.x) < 0.6f ? Vector3::Right : Vector3::Up;
    const Vector3 sideX = axis.Cross(helper).Normalized();
    // Needs no normalising: the axis and sideX are perpendicular unit vectors.
    const Vector3 sideY = axis.Cross(sideX);
    const Vector3 end = apex + axis * length;
    const float radius = std::tan(halfAngle) * length;
    const Vector3 cap[4] = {end + sideX * radius, end - sideX * radius, end + sideY * radius, end - sideY * radius};

    BoundingBox box;
    box.SetEmpty();
    box.Extend(apex);
    box.Extend(end);
    for (const Vector3& point : cap) {
        box.Extend(point);
        // Where the cone's edge through the cap point leaves the view.
        const Vector3 ray = (point - apex).Normalized();
        float exit = 0.0f;
        // An edge of the cone can stay in view longer than the axis does, and then reaches past
        // the cap. Without this point the box could miss tiles out there; where the edge leaves
        // earlier, the point already lies between apex and cap and changes nothing.
        if (mpFrustum->FindExit(apex, ray, exit))
            box.Extend(apex + ray * exit);
    }
    ShadowTileRange range;
    if (!TileRangeOfBox(*mpFrustum, box, range))
        return;
    // The light's frame in view space: rows are its x, y and z axes, then
    // its position.
    Matrix4 frame;
    const Vector3 rows[4] = {sideX, sideY, axis, apex};
    for (int32_t row = 0; row < 4; ++row) {
        frame.At(row, 0) = rows[row].x;
        frame.At(row, 1) = rows[row].y;
        frame.At(row, 2) = rows[row].z;
        frame.At(row, 3) = row == 3 ? 1.0f : 0.0f;
    }
    ConvexVolume volume;
    // Doubles the limited half angle in place of passing coneAngle, so the pyramid agrees with the
    // box above, at 3.1 radians at most.
    volume.SetSpotPyramid(frame, 2.0f * halfAngle);
    ClipAndMerge(volume, range);
}

// Works on the caller's stack and on the finished receiver grid, which it only reads, so several
// casters can clip at once. A volume that touches 70 cells is merged as 32, 32 and 6.
void ShadowGridResult::ClipAndMerge(const ConvexVolume& volume, const ShadowTileRange& range) {
    // Merged in batches, each under one taking of the lock.
    constexpr int32_t kBatch = 32;
    Coverage batch[kBatch];
    int32_t count = 0;
    for (int32_t row = range.mFirstRow; row <= range.mLastRow; ++row) {
        for (int32_t column = range.mFirstColumn; column <= range.mLastColumn; ++column) {
            const ShadowGrid::Cell& cell = mpReceivers->GetCell(column, row);
            if (!cell.HasReceivers())
                continue;
            BoundingBox inside;
            // A skipped cell leaves count alone, so the next cell reuses the same slot of the
            // batch.
            if (!volume.ClipBoxBounds(inside, cell.mCorners))
                continue;
            Coverage& coverage = batch[count];
            coverage.mCell = row * mColumns + column;
            coverage.mNearest = -inside.mMax.z;
            coverage.mFarthest = -inside.mMin.z;
            // The covered part of the tile in tile units, over the tile's
            // cross-sections at both ends of what remains.
            float low[2] = {kFloatMax, kFloatMax};
            float high[2] = {-kFloatMax, -kFloatMax};
            // The bounds are one box while the tile widens with depth, so both ends are measured
            // and the wider result is kept. For x from 1 to 3 in a tile starting at 0, 2 wide at
            // the near end and 4 at the far end, this gives 0.5 to 1.5 and 0.25 to 0.75, together
            // 0.25 to 1.5.
            for (const float depth : {coverage.mNearest, coverage.mFarthest}) {
                const float width = mpFrustum->TileWidthAt(depth);
                const float height = mpFrustum->TileHeightAt(depth);
                if (!(width > 0.0f) || !(height > 0.0f)) {
                    low[0] = low[1] = 0.0f;
                    high[0] = high[1] = 1.0f;
                    // The whole tile is already taken, so the other end cannot add to it.
                    break;
                }
                const float left = -mpFrustum->HalfWidthAt(depth) + width * float(column);
                const float bottom = -mpFrustum->HalfHeightAt(depth) + height * float(row);
                low[0] = std::min(low[0], TilesFrom(inside.mMin.x, left, width));
                high[0] = std::max(high[0], TilesFrom(inside.mMax.x, left, width));
                low[1] = std::min(low[1], TilesFrom(inside.mMin.y, bottom, height));
                high[1] = std::max(high[1], TilesFrom(inside.mMax.y, bottom, height));
            }
            // Bounds from the wide end can pass the tile's edge when measured at the narrow end,
            // so the 1.5 above becomes 1.
            coverage.mRect[0] = std::clamp(low[0], 0.0f, 1.0f);
            coverage.mRect[1] = std::clamp(low[1], 0.0f, 1.0f);
            coverage.mRect[2] = std::clamp(high[0], 0.0f, 1.0f);
            coverage.mRect[3] = std::clamp(high[1], 0.0f, 1.0f);
            if (++count == kBatch) {
                Merge(batch, count);
                count = 0;
            }
        }
    }
    // The last batch is rarely full and would otherwise be lost.
    if (count > 0)
        Merge(batch, count);
}

// Grows each cell to the union of old and new by min and max, so the order in which jobs arrive
// does not change the result. The union is a single rectangle: parts at 0 to 0.2 and 0.8 to 1
// become 0 to 1.
void ShadowGridResult::Merge(const Coverage* coverage, int32_t count) {
    std::lock_guard<std::mutex> lock(mLock);
    for (int32_t i = 0; i < count; ++i) {
        const Coverage& c = coverage[i];
        ShadowGridCell& cell = mpCells[c.mCell];
        cell.mRect[0] = std::min(cell.mRect[0], c.mRect[0]);
        cell.mRect[1] = std::min(cell.mRect[1], c.mRect[1]);
        cell.mRect[2] = std::max(cell.mRect[2], c.mRect[2]);
        cell.mRect[3] = std::max(cell.mRect[3], c.mRect[3]);
        cell.mNearest = std::min(cell.mNearest, c.mNearest);
        cell.mFarthest = std::max(cell.mFarthest, c.mFarthest);
    }
}

// Reads the cells without the lock, so the caster jobs of this result must be done before it is
// called.
int32_t ShadowGridResult::CountCellsInDepthRange(float a, float b) const {
    return CountShadowGridCells(mpCells, mColumns * mRows, a, b);
}

// ---- Fitting a light's orthographic box -------------------------------------

namespace {

// Keeps the part of a convex polygon where sign * (point[axis] - limit) <= 0;
// each call adds at most one point.
int32_t ClipPolygon(const Vector3* in, int32_t count, Vector3* out, int32_t axis, float limit, float sign) {
    const auto distance = [&](const Vector3& p) { return sign * ((axis == 0 ? p.x : p.y) - limit); };
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Vector3& a = in[i];
        const Vector3& b = in[(i + 1) % count];
        const float da = distance(a);
        const float db = distance(b);
        if (da <= 0.0f)
            out[written++] = a;
        // Strict on both sides, so a corner lying on the limit is kept once and not added again as
        // a crossing. With da = -2 and db = 6 the new point lies a quarter of the way from a to b,
        // its z included.
        if ((da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f))
            out[written++] = a + (b - a) * (da / (da - db));
    }
    return written;
}

void SnapAxis(float& low, float& high, float resolution) {
    // With resolution 4, the range 2 to 10 widens to 1 to 11, has texels of 2.5 and lands on 0 to
    // 10. Moved to 1 to 9 it widens to 0 to 10 and lands on the same box, which is what keeps the
    // map still.
    const float halfTexel = (high - low) * 0.5f / resolution;
    // Leaves a flat or inverted axis as it is; a texel of size 0 would be divided by below.
    if (!(halfTexel > 0.0f))
        return;
    const float grownLow = low - halfTexel;
    const float texel = (high + halfTexel - grownLow) / resolution;
    // Both ends from the one index, so the box stays whole texels wide.
    const float first = std::floor(grownLow / texel);
    low = first * texel;
    high = (first + resolution) * texel;
}

} // namespace

bool ComputeShadowNearFar(float& nearOut, float& farOut, const Vector2& rectMin, const Vector2& rectMax,
                          const Vector3 corners[8]) {
    // Two triangles per face, corners by their x, y, z bits.
    static constexpr uint8_t kTriangles[12][3] = {
        {0, 1, 2}, {1, 2, 3}, {4, 5, 6}, {5, 6, 7}, {0, 2, 4}, {2, 4, 6},
        {1, 3, 5}, {3, 5, 7}, {0, 1, 4}, {1, 4, 5}, {2, 3, 6}, {3, 6, 7},
    };
    float lowZ = kFloatMax;
    float highZ = -kFloatMax;
    for (const auto& triangle : kTriangles) {
        // A triangle clipped by four lines has at most 3 + 4 = 7 points, so 8 are enough.
        Vector3 a[8] = {corners[triangle[0]], corners[triangle[1]], corners[triangle[2]]};
        Vector3 b[8];
        int32_t count = 3;
        // The polygon passes back and forth between the two arrays, since a clip cannot write over
        // its input. After four clips it is back in a.
        count = ClipPolygon(a, count, b, 0, rectMin.x, -1.0f);
        count = ClipPolygon(b, count, a, 0, rectMax.x, 1.0f);
        count = ClipPolygon(a, count, b, 1, rectMin.y, -1.0f);
        count = ClipPolygon(b, count, a, 1, rectMax.y, 1.0f);
        for (int32_t i = 0; i < count; ++i) {
            lowZ = std::min(lowZ, a[i].z);
            highZ = std::max(highZ, a[i].z);
        }
    }
    // Also catches the case where everything was clipped away, as lowZ then still holds the
    // largest float. The outputs are not written.
    if (!(highZ > lowZ))
        return false;
    // The light looks down -z like the camera: z from -30 to -5 gives near 5 and far 30.
    nearOut = -highZ;
    farOut = -lowZ;
    return true;
}

void SnapShadowBoxToTexels(Vector3& boxMin, Vector3& boxMax, float resolution) {
    // Written so that a NaN resolution also leaves the box alone.
    if (!(resolution >= 1.0f))
        return;
    SnapAxis(boxMin.x, boxMax.x, resolution);
    SnapAxis(boxMin.y, boxMax.y, resolution);
    // Depth is snapped with the same resolution as the sides, so the near and far ends also move
    // in whole steps.
    SnapAxis(boxMin.z, boxMax.z, resolution);
}
