// The shadow grid: tiles of the scene camera's view, the receivers' depth
// ranges per tile, the parts of tiles that casters' shadows cover, and the
// fitting of a light's orthographic box (depth range, texel snapping).

#include "GameEngine/render/core/ShadowGrid.h"

#include "GameEngine/core/LinearHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "ShadowSceneCamera.h"

namespace {

using ShadowTest::MakeSceneCamera;

using CellSet = std::set<std::pair<int32_t, int32_t>>;   // column, row

// The scene camera (at z = 10 looking down -z, 90 degrees square, near 0.1,
// far 100) cut into 8 x 8 tiles: at depth d a tile is d / 4 wide and high,
// column and row 4 starting on the view axis.
class ShadowGridTilesTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFrustum.Build(mHeap, 8, 8, MakeSceneCamera()));
        ASSERT_TRUE(mGrid.Init(mFrustum));
    }
    CellSet ReceiverCells() const {
        CellSet cells;
        for (int32_t row = 0; row < 8; ++row)
            for (int32_t column = 0; column < 8; ++column)
                if (mGrid.GetCell(column, row).HasReceivers())
                    cells.insert({column, row});
        return cells;
    }
    static CellSet CoveredCells(const ShadowGridResult& result) {
        CellSet cells;
        for (int32_t row = 0; row < result.GetRows(); ++row)
            for (int32_t column = 0; column < result.GetColumns(); ++column)
                if (result.GetCells()[row * result.GetColumns() + column].mFarthest >= 0.0f)
                    cells.insert({column, row});
        return cells;
    }
    // Five unit spheres along x at depth 10: every cell of rows 3 and 4
    // holds receivers, 9 to 11 from the camera.
    void AddReceiverRow() {
        for (const float x : {-6.0f, -3.0f, 0.0f, 3.0f, 6.0f})
            mGrid.AddReceiver({{x, 0, 0}, 1});
        mGrid.FinishReceivers();
        CellSet receivers;
        for (int32_t column = 0; column < 8; ++column)
            receivers.insert({column, 3}), receivers.insert({column, 4});
        ASSERT_EQ(receivers, ReceiverCells());
    }
    static void Corners(Vector3 (&corners)[8], const Vector3& boxMin, const Vector3& boxMax) {
        BoundingBox box;
        box.mMin = boxMin;
        box.mMax = boxMax;
        box.GetCorners(corners);
    }

    LinearHeap mHeap{1 << 20};
    ShadowGridFrustum mFrustum;
    ShadowGrid mGrid;
};

TEST_F(ShadowGridTilesTest, BoxesReachTheTilesTheirEdgesLieIn) {
    struct RangeCase {
        const char* mpName;
        Vector3 mMin, mMax;   // view space: depth is -z
        bool mbReached;
        int32_t mFirstColumn, mLastColumn, mFirstRow, mLastRow;
        float mNear, mFar;
    };
    const RangeCase cases[] = {
        // At depth 9 the tiles are 2.25 wide from -9, at 11 2.75 from -11.
        {"inside one tile", {0.5f, 0.5f, -11}, {2, 2, -9}, true, 4, 4, 4, 4, 9, 11},
        {"edges on tile boundaries", {0, -2.5f, -10}, {2.5f, 0, -10}, true, 4, 4, 3, 3, 10, 10},
        {"across the view axis", {-0.1f, -0.1f, -11}, {0.1f, 0.1f, -9}, true, 3, 4, 3, 4, 9, 11},
        {"whole view", {-1000, -1000, -50}, {1000, 1000, -20}, true, 0, 7, 0, 7, 20, 50},
        {"reaching past far", {-1, 0.5f, -105}, {1, 1, -95}, true, 3, 4, 4, 4, 95, 100},
        {"reaching behind the camera", {0.5f, 0.5f, -5}, {1, 1, 3}, true, 4, 7, 4, 7, 0.1f, 5},
        {"beyond far", {-1, -1, -103}, {1, 1, -101}, false, 0, 0, 0, 0, 0, 0},
        {"before near", {-1, -1, -0.05f}, {1, 1, 2}, false, 0, 0, 0, 0, 0, 0},
        {"beside the view", {200, 0, -11}, {210, 1, -9}, false, 0, 0, 0, 0, 0, 0},
        {"below the view", {0, -50, -11}, {1, -20, -9}, false, 0, 0, 0, 0, 0, 0},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        BoundingBox box;
        box.mMin = c.mMin;
        box.mMax = c.mMax;
        ShadowTileRange range;
        ASSERT_EQ(c.mbReached, TileRangeOfBox(mFrustum, box, range));
        if (!c.mbReached)
            continue;
        EXPECT_EQ(c.mFirstColumn, range.mFirstColumn);
        EXPECT_EQ(c.mLastColumn, range.mLastColumn);
        EXPECT_EQ(c.mFirstRow, range.mFirstRow);
        EXPECT_EQ(c.mLastRow, range.mLastRow);
        EXPECT_FLOAT_EQ(c.mNear, range.mNear);
        EXPECT_FLOAT_EQ(c.mFar, range.mFar);
    }
}

TEST_F(ShadowGridTilesTest, ReceiversRaiseTheCellsTheyReach) {
    struct ReceiverCase {
        const char* mpName;
        Sphere mSphere;   // world space; depth is 10 - z
        CellSet mCells;
        float mNear, mFar;
    };
    const ReceiverCase cases[] = {
        // Tile (4, 4) spans x and y 0 to 2.5 at depth 10.
        {"inside one tile", {{1.25f, 1.25f, 0}, 0.5f}, {{4, 4}}, 9.5f, 10.5f},
        {"on the view axis", {{0, 0, 0}, 0.5f}, {{3, 3}, {4, 3}, {3, 4}, {4, 4}}, 9.5f, 10.5f},
        // The view widens with depth: x = -7.5 lies in column 0 at depth
        // 9.5 and in column 1 at 10.5.
        {"lower left", {{-8, -8, 0}, 0.5f}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 9.5f, 10.5f},
        {"lower left corner", {{-9, -9, 0}, 0.25f}, {{0, 0}}, 9.75f, 10.25f},
        {"wholly beyond far", {{0, 0, -200}, 5}, {}, 0, 0},
        {"wholly behind the camera", {{0, 0, 20}, 5}, {}, 0, 0},
        {"beside the view", {{40, 0, 0}, 5}, {}, 0, 0},
    };
    for (const ReceiverCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        ASSERT_TRUE(mGrid.Init(mFrustum));
        mGrid.AddReceiver(c.mSphere);
        mGrid.FinishReceivers();
        EXPECT_EQ(c.mCells, ReceiverCells());
        for (const auto& [column, row] : c.mCells) {
            EXPECT_FLOAT_EQ(c.mNear, mGrid.GetCell(column, row).mNear);
            EXPECT_FLOAT_EQ(c.mFar, mGrid.GetCell(column, row).mFar);
        }
    }
    // A second receiver widens the range of a cell it shares.
    ASSERT_TRUE(mGrid.Init(mFrustum));
    mGrid.AddReceiver({{1.25f, 1.25f, 0}, 0.5f});
    mGrid.AddReceiver({{1.25f, 1.25f, -2}, 0.25f});
    EXPECT_FLOAT_EQ(9.5f, mGrid.GetCell(4, 4).mNear);
    EXPECT_FLOAT_EQ(12.25f, mGrid.GetCell(4, 4).mFar);
}

// Each slab corner lies on its tile's two side planes and at the cell's
// near or far depth, as numbered for a convex volume box.
TEST_F(ShadowGridTilesTest, CellSlabsSpanTheirTileBetweenTheReceiverDepths) {
    mGrid.AddReceiver({{-8, 5, 0}, 1.0f});
    mGrid.AddReceiver({{1.25f, 1.25f, 0}, 0.5f});
    mGrid.FinishReceivers();
    const CellSet cells = ReceiverCells();
    ASSERT_FALSE(cells.empty());
    for (const auto& [column, row] : cells) {
        SCOPED_TRACE(testing::Message() << column << ", " << row);
        const ShadowGrid::Cell& cell = mGrid.GetCell(column, row);
        const ShadowGridFrustum::Tile& tile = mFrustum.GetTile(column, row);
        for (int32_t corner = 0; corner < 8; ++corner) {
            const Vector3& p = cell.mCorners[corner];
            const bool bNearer = corner == 1 || corner == 2 || corner == 5 || corner == 6;
            EXPECT_FLOAT_EQ(bNearer ? -cell.mNear : -cell.mFar, p.z) << corner;
            const bool bTop = corner == 2 || corner == 3 || corner == 6 || corner == 7;
            const bool bRight = corner >= 4;
            for (int32_t side = 0; side < 4; ++side) {
                const bool bOnSide = side == 0 ? !bRight : side == 1 ? bRight : side == 2 ? !bTop : bTop;
                const float distance = tile.mSides[side].SignedDistance(p);
                if (bOnSide)
                    EXPECT_NEAR(0.0f, distance, 1e-4f) << corner << " side " << side;
                else
                    EXPECT_GT(distance, 0.0f) << corner << " side " << side;
            }
        }
        // The tile's centres lie inside it, on the view's near and far planes.
        EXPECT_FLOAT_EQ(-0.1f, tile.mNearCenter.z);
        EXPECT_FLOAT_EQ(-100.0f, tile.mFarCenter.z);
        for (const Plane& side : tile.mSides)
            EXPECT_GT(side.SignedDistance(tile.mFarCenter), 0.0f);
    }
}

TEST_F(ShadowGridTilesTest, DirectionalCastersCoverOnlyTheReceiversInTheirShadow) {
    AddReceiverRow();

    struct CasterCase {
        const char* mpName;
        Vector3 mLight;
        Vector3 mMin, mMax;
        CellSet mCells;
    };
    const CasterCase cases[] = {
        // The swept box (x and z -0.5 to 0.5, so depths 9.5 to 10.5) covers
        // the cells about the view axis.
        {"above the axis, lit downward", {0, -1, 0}, {-0.5f, 4, -0.5f}, {0.5f, 5, 0.5f},
         {{3, 3}, {4, 3}, {3, 4}, {4, 4}}},
        // From outside the view across all of row 4.
        {"right of the view, lit leftward", {-1, 0, 0}, {20, 0.5f, -0.5f}, {21, 1, 0.5f},
         {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}}},
        {"lit away from the receivers", {0, 1, 0}, {-0.5f, 4, -0.5f}, {0.5f, 5, 0.5f}, {}},
        {"behind the camera, lit away from the view", {0, 0, 1}, {-0.5f, -0.5f, 14}, {0.5f, 0.5f, 15}, {}},
        {"beyond far, lit further", {0, 0, -1}, {-0.5f, -0.5f, -120}, {0.5f, 0.5f, -119}, {}},
    };
    for (const CasterCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        ShadowGridResult result;
        ASSERT_TRUE(result.Init(mGrid, c.mLight * 3.0f));
        EXPECT_FLOAT_EQ(1.0f, result.GetLightDirection().Length());
        Vector3 corners[8];
        Corners(corners, c.mMin, c.mMax);
        result.AddDirectionalCaster((c.mMin + c.mMax) * 0.5f, corners);
        EXPECT_EQ(c.mCells, CoveredCells(result));
    }

    // The first case in detail: the column right of the axis is covered
    // from its left edge to 0.5 / (tile width at depth 9.5); the rows below
    // the box are covered whole; depths are the swept box's.
    ShadowGridResult result;
    ASSERT_TRUE(result.Init(mGrid, Vector3(0, -1, 0)));
    Vector3 corners[8];
    Corners(corners, Vector3(-0.5f, 4, -0.5f), Vector3(0.5f, 5, 0.5f));
    result.AddDirectionalCaster(Vector3(0, 4.5f, 0), corners);
    const ShadowGridCell& cell = result.GetCells()[3 * 8 + 4];
    EXPECT_NEAR(0.0f, cell.mRect[0], 1e-5f);
    EXPECT_NEAR(0.0f, cell.mRect[1], 1e-5f);
    EXPECT_NEAR(0.5f / 2.375f, cell.mRect[2], 1e-5f);
    EXPECT_NEAR(1.0f, cell.mRect[3], 1e-5f);
    EXPECT_NEAR(9.5f, cell.mNearest, 1e-4f);
    EXPECT_NEAR(10.5f, cell.mFarthest, 1e-4f);
    const ShadowGridCell& above = result.GetCells()[4 * 8 + 4];
    EXPECT_NEAR(0.0f, above.mRect[1], 1e-5f);
    EXPECT_NEAR(1.0f, above.mRect[3], 1e-5f);
    // Empty cells keep their start values.
    const ShadowGridCell& empty = result.GetCells()[0];
    EXPECT_EQ(1.0f, empty.mRect[0]);
    EXPECT_EQ(-1.0f, empty.mRect[2]);
    EXPECT_EQ(-1.0f, empty.mFarthest);

    struct CountCase {
        float mA, mB;
        int32_t mCount;
    };
    const CountCase counts[] = {{0, 9, 0}, {9, 9.6f, 4}, {10.4f, 20, 4}, {10.6f, 20, 0}, {0, 100, 4}};
    for (const CountCase& c : counts)
        EXPECT_EQ(c.mCount, result.CountCellsInDepthRange(c.mA, c.mB)) << c.mA << " " << c.mB;
}

TEST_F(ShadowGridTilesTest, LightDirectionsTurnIntoViewSpace) {
    // A camera looking down world -x: world +x is view +z, world -z view +x.
    RenderCameraState camera = MakeSceneCamera();
    camera.mView.SetLookAtRH(Vector3(0, 0, 0), Vector3(-1, 0, 0), Vector3(0, 1, 0));
    ShadowGridFrustum frustum;
    ASSERT_TRUE(frustum.Build(mHeap, 4, 4, camera));
    ShadowGrid grid;
    ASSERT_TRUE(grid.Init(frustum));
    struct DirectionCase {
        Vector3 mWorld;
        Vector3 mView;
    };
    const DirectionCase cases[] = {
        {{2, 0, 0}, {0, 0, 1}},
        {{0, 0, -1}, {1, 0, 0}},
        {{0, -5, 0}, {0, -1, 0}},
        {{1e-12f, 0, 0}, {0, 0, 1e-12f}},   // too short to normalise
    };
    for (const DirectionCase& c : cases) {
        ShadowGridResult result;
        ASSERT_TRUE(result.Init(grid, c.mWorld));
        EXPECT_NEAR(c.mView.x, result.GetLightDirection().x, 1e-6f);
        EXPECT_NEAR(c.mView.y, result.GetLightDirection().y, 1e-6f);
        EXPECT_NEAR(c.mView.z, result.GetLightDirection().z, 1e-6f);
    }
}

TEST_F(ShadowGridTilesTest, SpotLightsCoverTheReceiversInTheirCone) {
    AddReceiverRow();
    struct SpotCase {
        const char* mpName;
        Vector3 mPosition, mDirection;
        float mAngle;
        CellSet mMustCover;
        CellSet mMustMiss;
    };
    const float kDegrees = 3.14159265f / 180.0f;
    // A narrow cone down from above the view axis is within 1.1 of the
    // axis where it passes the receivers (y -1 to 1); a wide one spreads
    // over several columns.
    const SpotCase cases[] = {
        {"narrow, downward", {0, 5, 0}, {0, -1, 0}, 20 * kDegrees, {{3, 3}, {4, 3}, {3, 4}, {4, 4}},
         {{2, 3}, {5, 3}, {2, 4}, {5, 4}}},
        {"wide, downward", {0, 5, 0}, {0, -1, 0}, 120 * kDegrees, {{0, 3}, {2, 3}, {5, 3}, {3, 3}, {4, 3}}, {}},
        {"behind the camera, shining away", {0, 0, 20}, {0, 0, 1}, 60 * kDegrees, {}, {{3, 3}, {4, 4}}},
        {"upward, above the receivers", {0, 5, 0}, {0, 1, 0}, 20 * kDegrees, {}, {{3, 4}, {4, 4}}},
    };
    for (const SpotCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        ShadowGridResult result;
        ASSERT_TRUE(result.Init(mGrid, c.mDirection));
        result.AddSpotCaster(c.mPosition, c.mDirection, c.mAngle);
        const CellSet covered = CoveredCells(result);
        for (const auto& cell : c.mMustCover)
            EXPECT_EQ(1u, covered.count(cell)) << cell.first << ", " << cell.second;
        for (const auto& cell : c.mMustMiss)
            EXPECT_EQ(0u, covered.count(cell)) << cell.first << ", " << cell.second;
        for (const auto& cell : covered)
            EXPECT_TRUE(mGrid.GetCell(cell.first, cell.second).HasReceivers());
    }
}

// Casters added from several threads at once merge into the same cells as
// one thread adding them in turn (min and max do not depend on the order).
TEST_F(ShadowGridTilesTest, ConcurrentCastersMergeLikeOneThread) {
    std::mt19937 rng(451);
    std::uniform_real_distribution<float> spread(-8.0f, 8.0f);
    for (int32_t i = 0; i < 6; ++i)
        mGrid.AddReceiver({{spread(rng), spread(rng), spread(rng) * 0.5f}, 2.0f});
    mGrid.FinishReceivers();
    struct Caster {
        Vector3 mCorners[8];
        Vector3 mAnchor;
    };
    std::vector<Caster> casters(64);
    for (Caster& caster : casters) {
        const Vector3 center(spread(rng), spread(rng) * 0.5f + 4.0f, spread(rng) * 0.5f);
        Corners(caster.mCorners, center - Vector3(0.5f, 0.5f, 0.5f), center + Vector3(0.5f, 0.5f, 0.5f));
        caster.mAnchor = center;
    }
    const Vector3 light = Vector3(0.3f, -1.0f, 0.2f).Normalized();

    ShadowGridResult serial;
    ASSERT_TRUE(serial.Init(mGrid, light));
    for (const Caster& caster : casters)
        serial.AddDirectionalCaster(caster.mAnchor, caster.mCorners);
    serial.AddSpotCaster(Vector3(0, 6, 0), Vector3(0, -1, 0), 1.0f);
    ASSERT_FALSE(CoveredCells(serial).empty());

    ShadowGridResult shared;
    ASSERT_TRUE(shared.Init(mGrid, light));
    std::vector<std::thread> threads;
    const size_t kThreads = 4;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = t; i < casters.size(); i += kThreads)
                shared.AddDirectionalCaster(casters[i].mAnchor, casters[i].mCorners);
            if (t == 0)
                shared.AddSpotCaster(Vector3(0, 6, 0), Vector3(0, -1, 0), 1.0f);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int32_t i = 0; i < 64; ++i) {
        const ShadowGridCell& a = serial.GetCells()[i];
        const ShadowGridCell& b = shared.GetCells()[i];
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_EQ(a.mRect[k], b.mRect[k]) << i;
        EXPECT_EQ(a.mNearest, b.mNearest) << i;
        EXPECT_EQ(a.mFarthest, b.mFarthest) << i;
    }
}

// ---- Fitting a light's box ----

TEST(ShadowBoxTest, SnapWidensByHalfATexelAndMovesOntoWholeTexels) {
    struct SnapCase {
        const char* mpName;
        Vector3 mMin, mMax;
        float mResolution;
        Vector3 mSnappedMin, mSnappedMax;
    };
    // Per axis: grown by (max - min) / 2n, texel t = grown width / n, min
    // down to a multiple of t, max n texels on.
    const SnapCase cases[] = {
        // x: -0.5 .. 4.5, t 1.25, -1.25 .. 3.75; y: 0.75 .. 3.25, t 0.625,
        // 0.625 .. 3.125; z: -11 .. -1, t 2.5, -12.5 .. -2.5.
        {"mixed texels", {0, 1, -10}, {4, 3, -2}, 4, {-1.25f, 0.625f, -12.5f}, {3.75f, 3.125f, -2.5f}},
        // 0.875 .. 3.125, t 0.28125: 0.84375 .. 3.09375.
        {"fine texels", {1, 1, 1}, {3, 3, 3}, 8, {0.84375f, 0.84375f, 0.84375f}, {3.09375f, 3.09375f, 3.09375f}},
        // -0.5 .. 2.5 at t 1.5 moves down to -1.5 .. 1.5.
        {"coarse texels", {0, 0, 0}, {2, 2, 2}, 2, {-1.5f, -1.5f, -1.5f}, {1.5f, 1.5f, 1.5f}},
        {"an axis without extent stays", {2, 0, 0}, {2, 4, 4}, 4, {2, -1.25f, -1.25f}, {2, 3.75f, 3.75f}},
        {"no resolution leaves the box", {0, 1, 2}, {3, 4, 5}, 0, {0, 1, 2}, {3, 4, 5}},
    };
    for (const SnapCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        Vector3 boxMin = c.mMin;
        Vector3 boxMax = c.mMax;
        SnapShadowBoxToTexels(boxMin, boxMax, c.mResolution);
        EXPECT_EQ(c.mSnappedMin, boxMin);
        EXPECT_EQ(c.mSnappedMax, boxMax);
    }
}

float Axis(const Vector3& v, int32_t axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// Random boxes come out n texels of the grown box wide, at most a texel
// below the grown box; boxes of one size whose grown minimum lies in
// one texel interval snap to the same box, so a box sliding within a texel
// gives the same map.
TEST(ShadowBoxTest, SnappedBoxesAreWholeTexelsAndStillWithinATexel) {
    std::mt19937 rng(108);
    std::uniform_real_distribution<float> position(-500.0f, 500.0f);
    std::uniform_real_distribution<float> size(0.5f, 100.0f);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    const float resolutions[] = {510, 1022, 62};
    for (int32_t n = 0; n < 300; ++n) {
        const float resolution = resolutions[n % 3];
        const Vector3 boxMin(position(rng), position(rng), position(rng));
        const Vector3 boxMax = boxMin + Vector3(size(rng), size(rng), size(rng));
        Vector3 snappedMin = boxMin;
        Vector3 snappedMax = boxMax;
        SnapShadowBoxToTexels(snappedMin, snappedMax, resolution);
        for (int32_t axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(testing::Message() << "case " << n << " axis " << axis);
            const double width = double(Axis(boxMax, axis)) - double(Axis(boxMin, axis));
            const double texel = width * (resolution + 1.0) / (double(resolution) * resolution);
            const double low = Axis(snappedMin, axis);
            const double high = Axis(snappedMax, axis);
            EXPECT_NEAR(resolution * texel, high - low, 1e-5 * std::fabs(high) + 1e-3 * texel);
            // Within a texel below the grown box.
            const double grownLow = Axis(boxMin, axis) - width / (2.0 * resolution);
            EXPECT_LE(low, grownLow + 1e-4 * texel);
            EXPECT_GT(low, grownLow - texel * 1.001);
        }
        // The same box slid within its texel interval: the grown minimum
        // stays in [low, low + texel).
        Vector3 slidMin = boxMin;
        Vector3 slidMax = boxMax;
        for (int32_t axis = 0; axis < 3; ++axis) {
            const float width = Axis(boxMax, axis) - Axis(boxMin, axis);
            const float texel = width * (resolution + 1.0f) / (resolution * resolution);
            const float grownLow = Axis(boxMin, axis) - width / (2.0f * resolution);
            const float room = Axis(snappedMin, axis) + texel - grownLow;
            // Well inside the interval, clear of rounding at its end.
            const float shift = (room * 0.9f - texel * 0.05f) * fraction(rng);
            float* const low = axis == 0 ? &slidMin.x : axis == 1 ? &slidMin.y : &slidMin.z;
            float* const high = axis == 0 ? &slidMax.x : axis == 1 ? &slidMax.y : &slidMax.z;
            *low += std::max(shift, 0.0f);
            *high = *low + width;
        }
        SnapShadowBoxToTexels(slidMin, slidMax, resolution);
        for (int32_t axis = 0; axis < 3; ++axis) {
            const float texel = Axis(snappedMax, axis) - Axis(snappedMin, axis);
            EXPECT_NEAR(Axis(snappedMin, axis), Axis(slidMin, axis), 1e-3f * texel) << n << " " << axis;
        }
    }
}

TEST(ShadowBoxTest, NearFarOfWhatLiesInTheRectangle) {
    // A slanted box: x 0 to 2, y 0 to 2, z = base - 2x with base -4 (bit z
    // clear) or -6 (bit z set).
    Vector3 corners[8];
    for (int32_t i = 0; i < 8; ++i) {
        const float x = (i & 1) ? 2.0f : 0.0f;
        const float y = (i & 2) ? 2.0f : 0.0f;
        corners[i] = Vector3(x, y, ((i & 4) ? -6.0f : -4.0f) - 2.0f * x);
    }
    struct ClipCase {
        const char* mpName;
        Vector2 mMin, mMax;
        bool mbInside;
        float mNear, mFar;
    };
    const ClipCase cases[] = {
        {"whole box", {-1.0f, -1.0f}, {3.0f, 3.0f}, true, 4.0f, 10.0f},
        {"left half", {0.0f, 0.0f}, {1.0f, 2.0f}, true, 4.0f, 8.0f},
        {"right quarter", {1.5f, 0.5f}, {3.0f, 1.0f}, true, 7.0f, 10.0f},
        {"beside", {3.0f, 0.0f}, {5.0f, 2.0f}, false, 0.0f, 0.0f},
        {"above", {0.0f, 2.5f}, {2.0f, 4.0f}, false, 0.0f, 0.0f},
        // Only the box's edge at x = 2 remains; it still spans depths.
        {"touching the edge", {2.0f, 0.0f}, {3.0f, 2.0f}, true, 8.0f, 10.0f},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        float nearPlane = -1.0f;
        float farPlane = -1.0f;
        ASSERT_EQ(c.mbInside, ComputeShadowNearFar(nearPlane, farPlane, c.mMin, c.mMax, corners));
        if (c.mbInside) {
            EXPECT_NEAR(c.mNear, nearPlane, 1e-5f);
            EXPECT_NEAR(c.mFar, farPlane, 1e-5f);
        }
    }
}

TEST(ShadowBoxTest, NearFarOfAContainedBoxAreItsNegatedDepthExtremes) {
    std::mt19937 rng(1392);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int32_t n = 0; n < 50; ++n) {
        // An arbitrary parallelepiped: corner i = origin + bits of i along
        // three random edges.
        const Vector3 origin(unit(rng) * 5, unit(rng) * 5, unit(rng) * 20 - 30);
        const Vector3 edges[3] = {Vector3(unit(rng), unit(rng), unit(rng)) * 4,
                                  Vector3(unit(rng), unit(rng), unit(rng)) * 4,
                                  Vector3(unit(rng), unit(rng), unit(rng)) * 4};
        Vector3 corners[8];
        float lowZ = 1e30f;
        float highZ = -1e30f;
        for (int32_t i = 0; i < 8; ++i) {
            corners[i] = origin + edges[0] * float(i & 1) + edges[1] * float((i >> 1) & 1) +
                         edges[2] * float((i >> 2) & 1);
            lowZ = std::min(lowZ, corners[i].z);
            highZ = std::max(highZ, corners[i].z);
        }
        float nearPlane = 0.0f;
        float farPlane = 0.0f;
        ASSERT_TRUE(ComputeShadowNearFar(nearPlane, farPlane, {-100, -100}, {100, 100}, corners)) << n;
        EXPECT_EQ(-highZ, nearPlane) << n;
        EXPECT_EQ(-lowZ, farPlane) << n;
        // Beside it, nothing.
        EXPECT_FALSE(ComputeShadowNearFar(nearPlane, farPlane, {100, -100}, {200, 100}, corners)) << n;
    }
    // A box without depth gives no range.
    Vector3 flat[8];
    for (int32_t i = 0; i < 8; ++i)
        flat[i] = Vector3(float(i & 1), float((i >> 1) & 1), -5.0f);
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    EXPECT_FALSE(ComputeShadowNearFar(nearPlane, farPlane, {-1, -1}, {2, 2}, flat));
}

} // namespace
