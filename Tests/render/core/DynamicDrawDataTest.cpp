// The dynamic draw data pool: capacities, layout keys, when a returned set
// may be handed out again, ageing and the pressure trim, the shared quad
// geometry, and what an acquisition does when staging memory is short. The
// uploads it queues are processed onto the d3d9 stand-in.

#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "DeviceContextFixture.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "Platform/d3d9/Resources.h"

#include <cstring>
#include <vector>

namespace {

using namespace d3d9;

TEST(DynamicDrawCapacity, AThirdMoreRoundedToSixteen) {
    struct CapacityCase {
        uint32_t mRequested;
        uint32_t mCapacity;
    };
    // (4n / 3 + 15) with the low four bits cleared.
    const CapacityCase cases[] = {
        {0, 0},     {1, 16},    {3, 16},     {11, 16},      {12, 16},          {13, 32},
        {100, 144}, {130, 176}, {144, 192},  {1000, 1344},  {0xFFFFFFFF, 0xFFFFFFF0},
    };
    for (const CapacityCase& c : cases)
        EXPECT_EQ(c.mCapacity, DynamicDrawData::ComputeCapacity(c.mRequested)) << c.mRequested;
}

TEST(DynamicDrawLayout, PresetsAndTheirLayoutKeys) {
    struct PresetCase {
        int32_t mPreset;
        int32_t mCount;
        uint32_t mKey;   // FNV-1 of {format, kind, index} words, worked out in Python
    };
    // The keys depend on the order of the attributes as well as their values, since FNV-1 folds in
    // one word after another. Two presets with equal attributes would share a key and so could
    // share pooled sets.
    const PresetCase cases[] = {
        {0, 1, 0xFEAC02E5},
        {4, 1, 0x99730B54},
        {11, 3, 0xF89AF2CE},
        {12, 0, 0x811C9DC5},   // unknown: no attributes, the offset basis
    };
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.mPreset);
        K3MeshAttributeDesc attributes[kMaxPresetAttributes];
        ASSERT_EQ(c.mCount, GetVertexPreset(c.mPreset, attributes));
        EXPECT_EQ(c.mKey, DynamicDrawData::ComputeLayoutKey(attributes, c.mCount));
    }
    // Spot checks on preset 11, so that a wrong table entry shows up as a field and not just as a
    // different key.
    K3MeshAttributeDesc attributes[kMaxPresetAttributes];
    ASSERT_EQ(3, GetVertexPreset(11, attributes));
    EXPECT_EQ(2, attributes[0].mFormat);
    EXPECT_EQ(eVertexSemantic_TexCoord, attributes[1].mKind);
    EXPECT_EQ(25, attributes[2].mFormat);
}

class DynamicDrawDataTest : public DeviceContextTest {
protected:
    // The pool goes first because its sets hold GPU buffers, which must be released while the
    // device context still exists. Tests that destroy the pool themselves reach this call a second
    // time, so it has to cope with there being no pool.
    void TearDown() override {
        DynamicDrawData::DestroyPool();
        DeviceContextTest::TearDown();
    }

    // One frame's acquisitions; its sets go back when it ends.
    struct Frame {
        Frame(LinearHeap& heap, int32_t number) : mContext(heap, number) {}
        // Without an index count the request goes through AcquireForPreset, which still takes the
        // index mode. With one, the request is built by hand from the preset's attributes, since
        // the preset call has no parameter for indices.
        DynamicDrawResult Acquire(int32_t preset, uint32_t vertices, int32_t indexMode = eDynamicIndex_None,
                                  uint32_t indices = 0) {
            DynamicDrawResult result;
            if (indices == 0) {
                mbAcquired = DynamicDrawData::AcquireForPreset(mContext.GetDynamicDrawList(), mContext, result,
                                                              preset, vertices, indexMode);
                return result;
            }
            K3MeshAttributeDesc attributes[kMaxPresetAttributes];
            DynamicDrawRequest request;
            request.mpAttributes = attributes;
            request.mAttributeCount = GetVertexPreset(preset, attributes);
            // The key must be computed from the same attributes as the request carries, as it is
            // what matches a request to pooled sets of that layout.
            request.mLayoutKey = DynamicDrawData::ComputeLayoutKey(attributes, request.mAttributeCount);
            request.mIndexMode = indexMode;
            request.mVertexCount = vertices;
            request.mIndexCount = indices;
            mbAcquired = DynamicDrawData::Acquire(mContext.GetDynamicDrawList(), mContext, result, request);
            return result;
        }
        // True only when the queued uploads were completed; the shortfall is dropped, so a failure
        // shows just as false.
        bool Process() {
            RenderMemoryShortfall shortfall;
            return mContext.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, mContext.GetFrameNumber()) ==
                   RenderFrameContext::eProcess_Done;
        }
        RenderFrameContext mContext;
        // Holds the outcome of the latest Acquire alone, so a test has to look at it before
        // acquiring again.
        bool mbAcquired = false;
    };

    // Shared by the frames of a test, which take their context memory from it. It may be reset
    // only when no Frame built on it is alive.
    LinearHeap mHeap{RenderThread::kSlotHeapPageSize};
};

// A set returned in iteration n is handed out again from n + 2 on, and only
// for the same layout and index mode when it is large enough.
TEST_F(DynamicDrawDataTest, ASetIsReusedTwoIterationsAfterItsReturn) {
    struct ReuseCase {
        const char* mpName;
        int32_t mIterations;   // render iterations ended after the return
        int32_t mPreset;
        uint32_t mVertices;
        int32_t mIndexMode;
        bool mbReused;
    };
    // The pooled set was made for 100 vertices and holds 144. A request for 144 fits it although a
    // new set for 144 would be given 192, so the plain request is compared with the capacity, not
    // the rounded one. 145 is the first count that needs another set.
    const ReuseCase cases[] = {
        {"the same iteration", 0, 0, 100, eDynamicIndex_None, false},
        {"one iteration later", 1, 0, 100, eDynamicIndex_None, false},
        {"two iterations later", 2, 0, 100, eDynamicIndex_None, true},
        {"later still, fewer vertices", 5, 0, 20, eDynamicIndex_None, true},
        {"a request that fits the rounded capacity", 2, 0, 144, eDynamicIndex_None, true},
        {"a request above the capacity", 2, 0, 145, eDynamicIndex_None, false},
        {"another layout", 2, 1, 100, eDynamicIndex_None, false},
        {"another index mode", 2, 0, 100, eDynamicIndex_Own, false},
    };
    for (const ReuseCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        ASSERT_TRUE(DynamicDrawData::CreatePool(nullptr, nullptr));
        // Keeps the first state alive even if the pool lets go of it; otherwise a new state could
        // be created at the same address and pass for a reused one.
        Ptr<K3MeshVertexState> first;
        {
            Frame frame(mHeap, 10);
            first = frame.Acquire(0, 100).mpVertexState;
            ASSERT_TRUE(frame.mbAcquired);
            EXPECT_EQ(144u, first->GetVertexBuffer(0)->mCount);
        }
        // Only after the block above has ended the first frame, whose context was built on this
        // heap.
        mHeap.Reset();
        // The frame number stays at 11 throughout, which shows that reuse depends on how many
        // times EndFrame ran and not on the number it is given.
        for (int32_t i = 0; i < c.mIterations; ++i)
            DynamicDrawData::EndFrame(11);
        Frame frame(mHeap, 11);
        const DynamicDrawResult result = frame.Acquire(c.mPreset, c.mVertices, c.mIndexMode);
        ASSERT_TRUE(frame.mbAcquired);
        EXPECT_EQ(c.mbReused, result.mpVertexState == first.Get());
        first = nullptr;
        DynamicDrawData::DestroyPool();
    }
}

TEST_F(DynamicDrawDataTest, TheSmallestFittingSetIsTaken) {
    ASSERT_TRUE(DynamicDrawData::CreatePool(nullptr, nullptr));
    std::vector<Ptr<K3MeshVertexState>> states;
    {
        Frame frame(mHeap, 10);
        // All three are acquired within one frame, so none can be a reuse of another. Their
        // capacities are 672, 64 and 272.
        for (uint32_t vertices : {500u, 40u, 200u})
            states.emplace_back(frame.Acquire(0, vertices).mpVertexState);
    }
    // Two iterations must end before the returned sets may be handed out again.
    DynamicDrawData::EndFrame(10);
    DynamicDrawData::EndFrame(11);
    Frame frame(mHeap, 12);
    // 100 vertices fit in 272 and in 672, and the smaller wins. The first request for 30 takes the
    // set of 64; the second finds just the 672 left, and takes it although it is far too large.
    EXPECT_EQ(states[2].Get(), frame.Acquire(0, 100).mpVertexState);
    EXPECT_EQ(states[1].Get(), frame.Acquire(0, 30).mpVertexState);
    EXPECT_EQ(states[0].Get(), frame.Acquire(0, 30).mpVertexState);
}

// A free set whose frame - last use reaches the age goes; younger ones and
// ones used in a later frame stay.
TEST_F(DynamicDrawDataTest, FreeSetsAgeOutAndThePressureTrimTakesTheOlderOnes) {
    struct TrimCase {
        const char* mpName;
        uint32_t mFrame;
        uint32_t mAge;
        bool mbOldGoes;     // last used in frame 100
        bool mbYoungGoes;   // last used in frame 995
    };
    // The old set is 999 - 100 = 899 frames unused in the first row and 900 in the second, where
    // it goes. Under pressure the young one is 1002 - 995 = 7 frames old, then 8. In the last row
    // the frame lies before both uses: an unsigned 50 - 100 would wrap to a huge age, and the sets
    // must stay all the same.
    const TrimCase cases[] = {
        {"end of an iteration, nothing old enough", 999, DynamicDrawData::kMaxUnusedFrames, false, false},
        {"end of an iteration, 900 frames", 1000, DynamicDrawData::kMaxUnusedFrames, true, false},
        {"memory pressure", 1002, DynamicDrawData::kPressureUnusedFrames, true, false},
        {"memory pressure, 8 frames", 1003, DynamicDrawData::kPressureUnusedFrames, true, true},
        {"a frame before their use", 50, 0, false, false},
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        ASSERT_TRUE(DynamicDrawData::CreatePool(nullptr, nullptr));
        Ptr<K3MeshVertexState> old;
        Ptr<K3MeshVertexState> young;
        {
            Frame frame(mHeap, 100);
            old = frame.Acquire(0, 10).mpVertexState;
        }
        {
            // No EndFrame has run since the first set came back, so this acquisition cannot reuse
            // it and the pool ends up with two separate sets.
            Frame frame(mHeap, 995);
            young = frame.Acquire(0, 10).mpVertexState;
        }
        // Each set holds its state once besides the test's reference.
        ASSERT_EQ(2, old->GetRefCount());
        ASSERT_EQ(2, young->GetRefCount());
        DynamicDrawData::Trim(c.mFrame, c.mAge);
        // A set that is trimmed gives up its reference, leaving the test's own. Watching the count
        // avoids asking the pool about its contents.
        EXPECT_EQ(c.mbOldGoes ? 1 : 2, old->GetRefCount());
        EXPECT_EQ(c.mbYoungGoes ? 1 : 2, young->GetRefCount());
        DynamicDrawData::DestroyPool();
        EXPECT_EQ(1, old->GetRefCount());
        EXPECT_EQ(1, young->GetRefCount());
    }
}

// The end of a render iteration both ages out and counts the iteration.
TEST_F(DynamicDrawDataTest, EndFrameAgesOutWith900Frames) {
    ASSERT_TRUE(DynamicDrawData::CreatePool(nullptr, nullptr));
    Ptr<K3MeshVertexState> state;
    {
        Frame frame(mHeap, 3);
        state = frame.Acquire(2, 10).mpVertexState;
    }
    // 902 - 3 = 899 frames is one short of the limit; the next call reaches 900 and releases the
    // set.
    DynamicDrawData::EndFrame(902);
    EXPECT_EQ(2, state->GetRefCount());
    DynamicDrawData::EndFrame(903);
    EXPECT_EQ(1, state->GetRefCount());
}

// Staging that cannot be had fails the acquisition, so the caller skips its
// draw; nothing writes through a null pointer.
TEST_F(DynamicDrawDataTest, AnAcquisitionWithoutStagingFailsAndRecordsTheShortfall) {
    ASSERT_TRUE(DynamicDrawData::CreatePool(nullptr, nullptr));
    Frame frame(mHeap, 4);
    // 12-byte vertices: the staging would pass 4 GiB.
    const DynamicDrawResult result = frame.Acquire(0, 0x16000000);
    EXPECT_FALSE(frame.mbAcquired);
    EXPECT_EQ(nullptr, result.mpVertices);
    // The missing amount is kept in the context, separately from the false result, so that the
    // frame can report it.
    EXPECT_GT(frame.mContext.GetStagingShortfall(), 0u);
    // Large staging beyond the frame heap's half page still comes from the
    // engine heap (no async heap here).
    const DynamicDrawResult large = frame.Acquire(0, 200000);
    ASSERT_TRUE(frame.mbAcquired);
    // A negative page index means that the pointer lies in no page of the frame heap. 200000
    // vertices of 12 bytes need 2,400,000 bytes.
    EXPECT_LT(mHeap.FindPageIndex(large.mpVertices), 0);
    // Also shows that the failed acquisition before it left nothing in the queue that blocks the
    // uploads.
    EXPECT_TRUE(frame.Process());
}

TEST_F(DynamicDrawDataTest, UploadsMakeTheDeviceBufferOnceThenGoInPlace) {
    ASSERT_TRUE(DynamicDrawData::CreatePool(nullptr, nullptr));
    Ptr<K3MeshVertexState> state;
    for (int32_t iteration = 0; iteration < 3; ++iteration) {
        SCOPED_TRACE(iteration);
        // The previous iteration's frame is gone by now, so its heap memory can be taken back.
        mHeap.Reset();
        {
            Frame frame(mHeap, 20 + iteration);
            const DynamicDrawResult result = frame.Acquire(6, 30, eDynamicIndex_Own, 12);
            ASSERT_TRUE(frame.mbAcquired);
            EXPECT_EQ(16u, result.mVertexStride);
            ASSERT_NE(nullptr, result.mpIndices);
            // From the second iteration on, the set must be the one from before; the upload checks
            // below would otherwise look at a new buffer.
            if (state) {
                EXPECT_EQ(state.Get(), result.mpVertexState);
            }
            state = result.mpVertexState;
            // The fill value changes with the iteration, so data left over from the previous
            // upload cannot satisfy the checks.
            std::memset(result.mpVertices, 0x10 + iteration, 30 * 16);
            static_cast<uint16_t*>(result.mpIndices)[0] = uint16_t(7 + iteration);
            // Cleared after the acquisition, so the counts below cover the processing of uploads
            // alone: that is where the device buffers are made.
            mpDevice->ClearCalls();
            ASSERT_TRUE(frame.Process());
            const uint32_t made = iteration == 0 ? 1u : 0u;
            EXPECT_EQ(made, mpDevice->CountCalls(DeviceCallKind::CreateVertexBuffer));
            EXPECT_EQ(made, mpDevice->CountCalls(DeviceCallKind::CreateIndexBuffer));
            const IDirect3DVertexBuffer9* const vertices =
                state->GetVertexBuffer(0)->GetPlatformBuffer()->mpVertexBuffer;
            ASSERT_NE(nullptr, vertices);
            // Sized by capacity, not by request: 30 vertices give 40 + 15 = 55, cut to 48, at 16
            // bytes each.
            EXPECT_EQ(48u * 16u, vertices->Size());
            // The last byte of the 30 vertices written, which shows that the upload reached the
            // end of the requested data.
            EXPECT_EQ(0x10 + iteration, vertices->Bytes()[30 * 16 - 1]);
            const IDirect3DIndexBuffer9* const indices =
                state->GetIndexBuffer()->GetPlatformBuffer()->mpIndexBuffer;
            EXPECT_EQ(7 + iteration, reinterpret_cast<const uint16_t*>(indices->Bytes())[0]);
            // Dynamic buffers are refilled with a discarding lock.
            EXPECT_EQ(uint32_t(D3DLOCK_DISCARD), vertices->Locks().back().mFlags & D3DLOCK_DISCARD);
        }
        // Two iterations pass before the frame after this one.
        DynamicDrawData::EndFrame(20 + iteration);
        DynamicDrawData::EndFrame(20 + iteration);
    }
}

TEST_F(DynamicDrawDataTest, InstancedQuadsDrawOverTheSharedCornersAndQuadList) {
    Ptr<K3MeshVertexState> corners = new K3MeshVertexState;
    AddPresetVertexBuffer(*corners, 4, 3, eGFXUsage_Static);
    Ptr<K3MeshBuffer> quadList = K3MeshBuffer::CreateIndexBuffer(6, 0, eGFXUsage_Static);

    // Without the shared geometry nothing is handed out.
    ASSERT_TRUE(DynamicDrawData::CreatePool(nullptr, nullptr));
    K3MeshAttributeDesc attributes[kMaxPresetAttributes];
    // Filled in by hand because Frame::Acquire offers no way to set mSharedMode.
    DynamicDrawRequest request;
    request.mpAttributes = attributes;
    request.mAttributeCount = GetVertexPreset(11, attributes);
    request.mLayoutKey = DynamicDrawData::ComputeLayoutKey(attributes, request.mAttributeCount);
    request.mIndexMode = eDynamicIndex_SharedQuadList;
    request.mSharedMode = 1;
    request.mVertexCount = 50;
    Frame frame(mHeap, 6);
    DynamicDrawResult result;
    // The pool has neither corners nor quad list, so the shared index mode cannot be served and
    // the acquisition must fail instead of returning a state without them.
    EXPECT_FALSE(DynamicDrawData::Acquire(frame.mContext.GetDynamicDrawList(), frame.mContext, result, request));
    DynamicDrawData::DestroyPool();

    ASSERT_TRUE(DynamicDrawData::CreatePool(corners, quadList));
    ASSERT_TRUE(DynamicDrawData::Acquire(frame.mContext.GetDynamicDrawList(), frame.mContext, result, request));
    const K3MeshVertexState* const state = result.mpVertexState;
    ASSERT_EQ(2, state->GetVertexBufferCount());
    // The very same buffer objects are expected, not copies, so instanced sets add just their own
    // instance data.
    EXPECT_EQ(corners->GetVertexBuffer(0), state->GetVertexBuffer(1));
    EXPECT_EQ(quadList.Get(), state->GetIndexBuffer());
    EXPECT_EQ(4u, state->mVertexCountPerInstance);
    // Preset 11 fills attributes 0 to 2 from the instance buffer. Attribute 3 is the first one
    // from the corners and advances per vertex, four vertices to an instance.
    EXPECT_EQ(1, state->GetAttribute(0).mPerInstance);
    EXPECT_EQ(0, state->GetAttribute(3).mPerInstance);
    // The request counts instances here: 50 gives 66 + 15 = 81, cut to 80.
    EXPECT_EQ(80u, state->GetVertexBuffer(0)->mCount);
}

} // namespace
