// Shadow-map set-up: cascade slices, fitting light cameras to receivers,
// and the gate that holds the shadow grid jobs.

#include "GameEngine/render/core/ShadowMaps.h"

#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/FrameJobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "JobSchedulerTest.h"

namespace {

// Checks shadow-map set-up with worked numbers, from splitting the view depth into slices to
// holding the jobs that fill the shadow grid. The pure functions are run over tables of cases:
// slices and light bounds come first, then the bias and matrix that take clip space to the shadow
// texture, then the grid quads cut to a depth slice, then render states. The last test needs real
// worker threads. It holds jobs behind a gate, opens it, and requires all their writes to be
// finished before the frame's heap is rewound.
TEST(ShadowCascadeTest, SlicesFollowTheBlendedSplits) {
    struct SliceCase {
        const char* mpName;
        float mNear;
        float mFar;
        int32_t mRequested;
        int32_t mCount;
        std::vector<float> mStart;
        std::vector<float> mEnd;
    };
    // split[i] = 0.4 near (far / near)^(i / n) + 0.6 (near + (far - near) i / n);
    // each end but the last is the next split x 1.005.
    const SliceCase cases[] = {
        {"three", 0.1f, 100.0f, 3, 3, {0.1f, 20.44f, 44.02f}, {20.5422f, 44.2401f, 100.0f}},
        {"two", 1.0f, 100.0f, 2, 2, {1.0f, 34.3f}, {34.4715f, 100.0f}},
        {"one", 0.5f, 50.0f, 1, 1, {0.5f}, {50.0f}},
        {"zero acts as one", 0.5f, 50.0f, 0, 1, {0.5f}, {50.0f}},
        {"negative acts as one", 2.0f, 8.0f, -3, 1, {2.0f}, {8.0f}},
    };
    // In the three-slice row, split 1 is 0.4 * 0.1 * 1000^(1/3) + 0.6 * (0.1 + 33.3) = 0.4 + 20.04
    // = 20.44. Slice 0 ends at 20.44 * 1.005 = 20.5422 while slice 1 starts at 20.44, so
    // neighbours overlap slightly and no depth falls between them.
    for (const SliceCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        const ShadowCascadeSlices slices = ComputeShadowCascadeSlices(c.mNear, c.mFar, c.mRequested);
        ASSERT_EQ(c.mCount, slices.mCount);
        for (int32_t i = 0; i < c.mCount; ++i) {
            EXPECT_NEAR(c.mStart[size_t(i)], slices.mStart[i], 1e-3f) << i;
            EXPECT_NEAR(c.mEnd[size_t(i)], slices.mEnd[i], 1e-3f) << i;
        }
    }
}

TEST(ShadowCascadeTest, CountsAreClampedToOneToTen) {
    const int32_t cases[][2] = {{-1, 1}, {0, 1}, {1, 1}, {9, 9}, {10, 10}, {12, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(c[1], ComputeShadowCascadeSlices(1.0f, 10.0f, c[0]).mCount) << c[0];
    // The last slice of ten still ends at far and the slices keep rising.
    const ShadowCascadeSlices slices = ComputeShadowCascadeSlices(1.0f, 1000.0f, 12);
    // Compared exactly, because the last end is the far distance itself and not a split times
    // 1.005.
    EXPECT_EQ(1000.0f, slices.mEnd[9]);
    for (int32_t i = 1; i < 10; ++i)
        EXPECT_LT(slices.mStart[i - 1], slices.mStart[i]) << i;
}

// Corners by their x, y, z bits.
void MakeBoxCorners(const Vector3& boxMin, const Vector3& boxMax, Vector3 corners[8]) {
    // Corner 5 has bits 0 and 2 set, so it takes the maximum x and z and the minimum y.
    for (int32_t i = 0; i < 8; ++i)
        corners[i] = Vector3((i & 1) ? boxMax.x : boxMin.x, (i & 2) ? boxMax.y : boxMin.y,
                             (i & 4) ? boxMax.z : boxMin.z);
}

TEST(ShadowFitTest, ObjectMapsSnapWithABorderAndKeepADepthSpan) {
    struct ObjectCase {
        const char* mpName;
        Vector3 mMin, mMax;
        bool mbDepthCompare;
        Vector3 mFitMin, mFitMax;
        float mNear, mFar;
    };
    // Map 6: 4 usable texels. x, y 0 to 2: grown by 0.25 to -0.25 .. 2.25,
    // texel 0.625, from -0.625 four texels on. z -10 to -4: grown to -10.75
    // .. -3.25, texel 1.875, from -11.25. z -4.5 to -4: grown to -4.5625 ..
    // -3.9375, texel 0.15625, from -4.6875.
    const ObjectCase cases[] = {
        {"deep", {0, 0, -10}, {2, 2, -4}, false, {-0.625f, -0.625f, -11.25f}, {1.875f, 1.875f, -3.75f}, 3.75f,
         11.25f},
        {"thin, compared", {0, 0, -4.5f}, {2, 2, -4}, true, {-0.625f, -0.625f, -4.6875f}, {1.875f, 1.875f, -4.0625f},
         4.0625f, 4.6875f},
        {"thin, pushed", {0, 0, -4.5f}, {2, 2, -4}, false, {-0.625f, -0.625f, -4.6875f}, {1.875f, 1.875f, -4.0625f},
         4.0625f, 9.0625f},
    };
    // The bounds are in light space looking down -z, so near is -max z and far is -min z: the deep
    // box ends at -3.75 and -11.25 and gives 3.75 and 11.25. Without depth compare the span is
    // kept to at least 5, which moves the thin box's far from 4.6875 to 4.0625 + 5 = 9.0625. The
    // deep box already spans 7.5 and is left as it is.
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        Vector3 corners[8];
        MakeBoxCorners(c.mMin, c.mMax, corners);
        // Growth is an eighth of the extent on each side, and the texel is the grown extent over
        // the map size less two border texels: 2.5 / 4 = 0.625. The minimum is rounded down to a
        // whole texel, -0.25 to -0.625. These values are exact in binary, which is why the checks
        // below can use equality.
        const ShadowLightBounds bounds = FitObjectShadow(corners, 6, c.mbDepthCompare);
        EXPECT_EQ(c.mFitMin, bounds.mMin);
        EXPECT_EQ(c.mFitMax, bounds.mMax);
        EXPECT_EQ(c.mNear, bounds.mNear);
        EXPECT_EQ(c.mFar, bounds.mFar);
    }
}

TEST(ShadowFitTest, CascadesTakeTheirDepthFromTheReceiversInTheSlice) {
    // Slice x, y 0 to 4 on a map of 6: grown to -0.5 .. 4.5, texel 1.25,
    // snapped to -1.25 .. 3.75; z -20 to 0: grown to -22.5 .. 2.5, texel
    // 6.25, snapped to -25 .. 0.
    Vector3 slice[8];
    MakeBoxCorners({0, 0, -20}, {4, 4, 0}, slice);
    struct CascadeCase {
        const char* mpName;
        Vector3 mBoxMin, mBoxMax;
        bool mbFits;
        float mNear, mFar;
    };
    const CascadeCase cases[] = {
        {"box reaching in", {3, 0, -9}, {6, 2, -6}, true, 6.0f, 9.0f},
        {"box inside", {1, 1, -3}, {2, 2, -2}, true, 2.0f, 3.0f},
        {"box beside", {5, 0, -9}, {6, 2, -6}, false, 0.0f, 0.0f},
    };
    // The x range to hit is the snapped -1.25 to 3.75. The box starting at x 3 overlaps it and
    // counts although it runs on to 6; the one starting at 5 misses it and gives no fit.
    for (const CascadeCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        Vector3 box[8];
        MakeBoxCorners(c.mBoxMin, c.mBoxMax, box);
        ShadowLightBounds bounds;
        // A marker that no fit here would produce, since the boxes lie at positive depths, so a
        // write by a failed fit would show.
        bounds.mNear = -1.0f;
        ASSERT_EQ(c.mbFits, FitCascadeShadow(bounds, slice, box, 6));
        if (!c.mbFits) {
            EXPECT_EQ(-1.0f, bounds.mNear) << "a failed fit leaves the bounds";
            continue;
        }
        // The minimum z stays at the slice's own snapped -25 even though near and far are taken
        // from the box, for example 6 and 9 for z -9 to -6.
        EXPECT_EQ(Vector3(-1.25f, -1.25f, -25), bounds.mMin);
        EXPECT_EQ(3.75f, bounds.mMax.x);
        EXPECT_EQ(3.75f, bounds.mMax.y);
        EXPECT_NEAR(c.mNear, bounds.mNear, 1e-5f);
        EXPECT_NEAR(c.mFar, bounds.mFar, 1e-5f);
    }
}

TEST(ShadowTextureTest, DepthBiasIsScaledByTheSpanAndNeverNegative) {
    const float cases[][4] = {
        // bias, near, far, expected
        {0.5f, 1.0f, 11.0f, 0.05f},
        {2.0f, 0.0f, 4.0f, 0.5f},
        {-1.0f, 1.0f, 11.0f, 0.0f},
        {0.5f, 3.0f, 3.0f, 0.0f},   // empty span
    };
    // The bias is divided by far - near, so 0.5 over a span of 10 gives 0.05. The empty span has
    // to give 0 because there is nothing to divide by.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c[3], ComputeShadowDepthBias(c[0], c[1], c[2])) << c[0] << " " << c[1] << " " << c[2];
}

TEST(ShadowTextureTest, ClipCornersLandInsideTheBorder) {
    // Map 4: usable scale 0.5, border offset 0.25; bias 0.1.
    struct PointCase {
        bool mbReversed;
        Vector3 mClip;
        Vector3 mTexture;
    };
    const PointCase cases[] = {
        {false, {-1, 1, 0}, {0.25f, 0.25f, -0.1f}},
        {false, {1, -1, 1}, {0.75f, 0.75f, 0.9f}},
        {false, {0, 0, 0.5f}, {0.5f, 0.5f, 0.4f}},
        {true, {-1, 1, 0}, {0.25f, 0.25f, 1.1f}},
        {true, {1, -1, 1}, {0.75f, 0.75f, 0.1f}},
    };
    // One border texel of four is the 0.25 offset, and the two usable texels are the 0.5 scale.
    // Clip y is flipped: y 1 lands on 0.25 and y -1 on 0.75. Normal depth becomes z - 0.1;
    // reversed depth becomes 1 - z + 0.1, so the bias changes sign along with the direction of
    // depth.
    for (const PointCase& c : cases) {
        const Vector3 texture = MakeShadowTextureAdjust(0.1f, 4, c.mbReversed).TransformPoint(c.mClip);
        EXPECT_NEAR(c.mTexture.x, texture.x, 1e-6f);
        EXPECT_NEAR(c.mTexture.y, texture.y, 1e-6f);
        EXPECT_NEAR(c.mTexture.z, texture.z, 1e-6f);
    }
}

TEST(ShadowGridTest, CellsCountWhereTheirRangeOverlapsTheSlice) {
    const ShadowGridCell cells[] = {
        {{0, 0, 1, 1}, 1.0f, 5.0f},
        {{0, 0, 1, 1}, 4.0f, 20.0f},
        {{0, 0, 1, 1}, 30.0f, 40.0f},
    };
    struct CountCase {
        float mNear, mFar;
        int32_t mCount;
    };
    const CountCase cases[] = {
        {0.0f, 100.0f, 3}, {5.0f, 5.0f, 2},   // touching ends count
        {5.5f, 29.0f, 1},  {20.5f, 29.5f, 0}, {40.0f, 50.0f, 1}, {0.0f, 0.5f, 0},
    };
    // A cell counts when its near is at most the slice's far and its far at least the slice's
    // near. For the slice 5 to 5 the first cell touches with its far end and the second spans it,
    // giving 2.
    for (const CountCase& c : cases)
        EXPECT_EQ(c.mCount, CountShadowGridCells(cells, 3, c.mNear, c.mFar)) << c.mNear << " " << c.mFar;
}

TEST(ShadowGridTest, QuadsCoverTheCellsInTheSliceRowByRow) {
    std::vector<ShadowGridCell> cells(size_t(kShadowGridColumns * kShadowGridRows),
                                      ShadowGridCell{{0, 0, 1, 1}, 100.0f, 100.0f});
    // Row 1, column 19 comes after row 0, column 0 although it is set first.
    cells[size_t(kShadowGridColumns + 19)] = ShadowGridCell{{0.5f, 0.0f, 1.0f, 0.5f}, 0.5f, 3.0f};
    cells[0] = ShadowGridCell{{0, 0, 1, 1}, 2.0f, 6.0f};
    // A linear projection keeps the expected z easy to follow: depth 2 becomes 0.02. It ignores
    // the user pointer, so null can be passed.
    const ShadowDepthProjection project = [](const void*, float depth) { return depth * 0.01f; };
    ShadowGridVertex vertices[12] = {};
    ASSERT_EQ(2, WriteShadowGridQuads(vertices, cells.data(), 1.0f, 10.0f, project, nullptr));
    // Count and writer must pick the same cells, or a buffer sized from the count would not match
    // the quads written.
    EXPECT_EQ(2, CountShadowGridCells(cells.data(), int32_t(cells.size()), 1.0f, 10.0f));
    // Clip x = -1 + 2 (j + x) / 20, y = -1 + 2 (i + y) / 10, u = (j + x) / 20,
    // v = 1 - (i + y) / 10; z from the nearest depth, at least the near plane.
    const ShadowGridVertex expected[8] = {
        {-1.0f, -1.0f, 0.02f, 0.0f, 1.0f},    {-1.0f, -0.8f, 0.02f, 0.0f, 0.9f},
        {-0.9f, -0.8f, 0.02f, 0.05f, 0.9f},   {-0.9f, -1.0f, 0.02f, 0.05f, 1.0f},
        {0.95f, -0.8f, 0.01f, 0.975f, 0.9f},  {0.95f, -0.7f, 0.01f, 0.975f, 0.85f},
        {1.0f, -0.7f, 0.01f, 1.0f, 0.85f},    {1.0f, -0.8f, 0.01f, 1.0f, 0.9f},
    };
    // Vertices 4 to 7 are the cell in row 1, column 19. Its rectangle starts at x 0.5, so clip x
    // is -1 + 2 * 19.5 / 20 = 0.95 and u is 0.975. Its nearest depth 0.5 lies before the near
    // plane, so z comes from 1.0 and is 0.01. Corners run min-min, min-max, max-max, max-min.
    for (int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(expected[i].x, vertices[i].x, 1e-6f);
        EXPECT_NEAR(expected[i].y, vertices[i].y, 1e-6f);
        EXPECT_NEAR(expected[i].z, vertices[i].z, 1e-6f);
        EXPECT_NEAR(expected[i].u, vertices[i].u, 1e-6f);
        EXPECT_NEAR(expected[i].v, vertices[i].v, 1e-6f);
    }
    // The slice 20 to 50 lies past both set cells, which end at 3 and 6, and before the filler
    // cells at 100.
    EXPECT_EQ(0, WriteShadowGridQuads(vertices, cells.data(), 20.0f, 50.0f, project, nullptr));
}

TEST(ShadowRenderStateTest, ApplicationDrawsOnlyOnMarkedStencil) {
    K3RenderStateBlock block;
    SetShadowApplyRenderState(block);
    const uint32_t expected[][2] = {
        {eRenderState_StencilEnable, 1}, {eRenderState_StencilFunc, 5},    {eRenderState_StencilMask, 0x80},
        {eRenderState_StencilRef, 0},    {eRenderState_StencilWriteMask, 0}, {eRenderState_CullMode, 0},
        {eRenderState_ZEnable, 1},       {eRenderState_ZFunc, 3},          {eRenderState_ColorWrite, 15},
        {eRenderState_ZWrite, 0},
    };
    // Both write switches for depth and stencil are 0, so applying shadows tests these buffers but
    // leaves them unchanged for later draws.
    for (const auto& field : expected)
        EXPECT_EQ(field[1], block.GetValue(int32_t(field[0]))) << "field " << field[0];
}

TEST(ShadowRenderStateTest, ProjectedColorBlendByAlphaMode) {
    struct ModeCase {
        int32_t mMode;
        uint32_t mColorWrite;
        float mGutter;
        int32_t mBlendClass;
    };
    const ModeCase cases[] = {
        {-1, 7, 0.0f, 0}, {0, 15, 0.0f, 0}, {1, 7, 0.0f, 2},  {2, 7, 0.0f, 1},  {3, 15, 0.0f, 1},
        {4, 7, 0.0f, 1},  {5, 7, 0.0f, 2},  {6, 7, 1.0f, 2},  {9, 7, 0.0f, 2},  {10, 7, 0.0f, 1},
        {13, 7, 1.0f, 1}, {14, 7, 1.0f, 1}, {15, 7, 0.0f, 0},
    };
    // Only modes 0 and 3 keep the colour write of 15 that SetShadowApplyRenderState put in the
    // block; the other modes listed bring it down to 7.
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mMode);
        K3RenderStateBlock block;
        SetShadowApplyRenderState(block);
        // Copied before the projected blend changes the block, so that SetBlendMode alone supplies
        // the blend-enable value to compare with.
        K3RenderStateBlock blended = block;
        blended.SetBlendMode(c.mMode, false);
        const ProjectedColorBlend blend = ApplyProjectedColorBlend(block, c.mMode);
        EXPECT_EQ(c.mColorWrite, block.GetValue(eRenderState_ColorWrite));
        EXPECT_EQ(blended.GetValue(eRenderState_BlendEnable), block.GetValue(eRenderState_BlendEnable));
        EXPECT_EQ(0u, block.GetValue(eRenderState_AlphaTest));
        // The blend must not undo the stencil test set up earlier, or the projected colour would
        // be drawn outside the marked pixels.
        EXPECT_EQ(1u, block.GetValue(eRenderState_StencilEnable));
        EXPECT_EQ(c.mGutter, blend.mGutter);
        EXPECT_EQ(c.mBlendClass, blend.mBlendClass);
    }
}

class ShadowJobsTest : public JobSchedulerTest {};

// Borrowed pointers only. The counter, the cell and the flag must outlive the job that receives
// this record.
struct ShadowGridWork {
    JobCounter* mpCounter;
    int32_t* mpCell;
    std::atomic<bool>* mpStarted;
};

// Sets the flag first, so that even a job that has only just begun is noticed. The pause makes a
// frame that does not wait likely to see an unwritten cell. The count is released last because the
// cell lies in heap memory that may be rewound once the counts are back.
void FillShadowCell(void* data, JobWorker*) {
    ShadowGridWork& work = *static_cast<ShadowGridWork*>(data);
    work.mpStarted->store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    *work.mpCell = 1;
    work.mpCounter->Release(true);
}

// With or without records the jobs wait for the gate, then finish and give
// their counts back before the frame completes and its heap is rewound.
TEST_F(ShadowJobsTest, JobsFinishBeforeTheHeapIsRewoundWithOrWithoutRecords) {
    struct GateCase {
        const char* mpName;
        bool mbRecords;
    };
    const GateCase cases[] = {{"records made", true}, {"no record", false}};
    constexpr int32_t kJobs = 3;
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        LinearHeap heap(4096);
        FrameJobs frame;
        frame.Init(heap);
        frame.GetCounter().AddRef();
        int32_t* const cells = static_cast<int32_t*>(heap.Alloc(sizeof(int32_t) * kJobs, alignof(int32_t)));
        std::atomic<bool> started{false};
        ShadowGridWork works[kJobs];
        std::vector<JobHandleBase> handles;
        JobGate gate;
        ASSERT_TRUE(gate.Create());
        for (int32_t i = 0; i < kJobs; ++i) {
            // Cleared before the job is submitted, so a 1 can only come from the job.
            cells[i] = 0;
            works[i] = ShadowGridWork{&frame.GetCounter(), &cells[i], &started};
            handles.push_back(SubmitShadowGridJob(gate, frame.GetCounter(), FillShadowCell, &works[i]));
        }
        // Gives a job that slipped past the gate time to set the flag. Jobs that are held properly
        // can't fail this check, however slow the machine is.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(started.load()) << "a grid job ran before the gate";
        EXPECT_EQ(0, frame.GetCounter().Poll());
        EXPECT_FALSE(gate.IsOpen());
        // The result tells whether records were made, but the gate has to open either way: jobs
        // left behind it would never give their counts back to the frame.
        EXPECT_EQ(c.mbRecords, FinishShadowJobs(gate, c.mbRecords));
        // Released unopened, the gate still opens (as "not run").
        EXPECT_TRUE(gate.IsOpen());
        EXPECT_TRUE(frame.Complete());
        // Reading the cells straight after Complete shows that it waited for the jobs. In the case
        // without records the jobs still ran their function.
        for (int32_t i = 0; i < kJobs; ++i)
            EXPECT_EQ(1, cells[i]) << i;
        // The frame was set up on this heap, so it is destroyed before the heap is rewound.
        frame.Destroy();
        heap.Reset();
    }
}

} // namespace
