// Parameter buffers: sizing, updates within the capacity, the combined
// layout of several constant buffers, and their deferred deletion.

#include "GameEngine/render/core/K3EffectParameterBuffer.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "EffectParameterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

using effecttest::MakeParameterBuffer;

// Copies a buffer's CPU data into a vector so that tests can compare it in one step. A buffer that
// has no copy yet gives an empty vector, which is how the update table tells "no copy made" from
// "a copy full of zeros". Only the size in floats is read, so the padding up to a whole register
// stays out of the comparison.
std::vector<float> Contents(const K3EffectParameterBuffer& buffer) {
    const float* const data = buffer.GetCPUData();
    return data ? std::vector<float>(data, data + buffer.GetSizeInFloats()) : std::vector<float>();
}

// Sizes and offsets of writes are in bytes, the buffer size in floats. In "cut at the end" the
// buffer holds 16 bytes and the write starts at 8, so only 8 of its 16 bytes land and Update still
// returns true. An offset equal to the capacity succeeds and makes a zeroed copy; one beyond it
// fails and makes none.
struct UpdateCase {
    const char* name;
    uint32_t floats;       // buffer size
    uint32_t bytes;        // written
    uint32_t byteOffset;
    bool result;
    std::vector<float> expected;   // contents afterwards; empty: no copy made
};

// The source is 1, 2, 3, ...; floats outside the written range stay 0.
const UpdateCase kUpdateCases[] = {
    {"whole buffer", 4, 16, 0, true, {1, 2, 3, 4}},
    {"inside", 4, 8, 4, true, {0, 1, 2, 0}},
    {"cut at the end", 4, 16, 8, true, {0, 0, 1, 2}},
    {"offset at the end writes nothing", 4, 8, 16, true, {0, 0, 0, 0}},
    {"offset past the end fails", 4, 8, 20, false, {}},
    {"far past the end does not wrap", 4, 8, 0xFFFFFFF0u, false, {}},
    {"empty buffer", 0, 8, 0, true, {}},
};

TEST(K3EffectParameterBuffer, UpdateStaysInsideTheCapacity) {
    std::vector<float> source(16);
    std::iota(source.begin(), source.end(), 1.0f);
    for (const UpdateCase& row : kUpdateCases) {
        SCOPED_TRACE(row.name);
        K3EffectParameterBuffer* const buffer = MakeParameterBuffer(row.floats);
        EXPECT_EQ(buffer->Update(source.data(), row.bytes, row.byteOffset), row.result);
        EXPECT_EQ(Contents(*buffer), row.expected);
        // The tests hold buffers by raw pointer and give back the one reference they got from
        // MakeParameterBuffer.
        buffer->ModifyRefCount(-1);
    }
}

TEST(K3EffectParameterBuffer, CopyIsPaddedToWholeRegistersAndDroppedByANewSize) {
    K3EffectParameterBuffer* const buffer = MakeParameterBuffer(6);
    const float values[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(buffer->Update(values, sizeof(values), 0));
    // The register holding floats 4 and 5 is read whole.
    EXPECT_EQ(buffer->GetCPUData()[6], 0.0f);
    // A register is four floats, so the copy of six floats is eight long, and its tail must be
    // zero rather than leftover heap contents.
    EXPECT_EQ(buffer->GetCPUData()[7], 0.0f);

    buffer->SetSize(6, 1);
    EXPECT_NE(buffer->GetCPUData(), nullptr);   // same size: kept
    buffer->SetSizeForParameter(4, 1);          // "BufferBatch"
    EXPECT_EQ(buffer->GetSizeInFloats(), 28u);
    // Going from 6 to 28 floats drops the old copy, so the data pointer is null until another
    // Update and must be fetched again after a resize.
    EXPECT_EQ(buffer->GetCPUData(), nullptr);
    EXPECT_EQ(buffer->GetUsage(), 1);
    buffer->ModifyRefCount(-1);
}

TEST(K3EffectParameterBuffer, LastReleaseWaitsForTheDeferredPass) {
    K3GFXResourceLists::Create();
    K3EffectParameterBuffer* const buffer = MakeParameterBuffer(16);
    buffer->ModifyRefCount(1);
    // ModifyRefCount returns the count after the change: the buffer goes from 1 to 2 and back to
    // 1, so nothing is pending yet.
    EXPECT_EQ(buffer->ModifyRefCount(-1), 1);
    EXPECT_EQ(K3GFXResourceLists::GetPendingCount(), 0u);
    // The frame has to be set before the last release, because from then on the pending list
    // decides by it when the buffer goes.
    buffer->SetLastUsedFrame(5);
    EXPECT_EQ(buffer->ModifyRefCount(-1), 0);
    EXPECT_EQ(K3GFXResourceLists::GetPendingCount(), 1u);
    // Frame 5 may still be in flight.
    K3GFXResourceLists::ReleasePending(4, UINT32_MAX);
    EXPECT_EQ(K3GFXResourceLists::GetPendingCount(), 1u);
    // A buffer last used in frame 5 is released once frame 5 itself is passed in, not a frame
    // later.
    K3GFXResourceLists::ReleasePending(5, UINT32_MAX);
    EXPECT_EQ(K3GFXResourceLists::GetPendingCount(), 0u);
    K3GFXResourceLists::Destroy();
}

TEST(K3EffectParameterBuffer, FailedCopyIsAShortfallOfTheThread) {
    Thread::Initialize();
    // The result is dropped on purpose: taking the count clears what earlier work on this thread
    // left, so the check below sees this failure alone.
    ThreadTempHeap::TakeFailedHeapBytes();
    // No heap block of this size can be had.
    K3EffectParameterBuffer* const buffer = MakeParameterBuffer(0x3FFFFFFC);
    const float value = 1;
    EXPECT_FALSE(buffer->Update(&value, sizeof(value), 0));
    // The shortfall is the whole copy, 0x3FFFFFFC * 4 = 0xFFFFFFF0 bytes, not the 4 bytes written.
    // Four more floats would make 2^32 and no longer fit in 32 bits.
    EXPECT_EQ(ThreadTempHeap::TakeFailedHeapBytes(), 0xFFFFFFF0u);
    EXPECT_EQ(buffer->GetCPUData(), nullptr);
    buffer->ModifyRefCount(-1);
}

// Offsets worked out by hand from the buffer sizes: Camera 108, Scene 16,
// Object 36, Batch 28, Lights 156, Particle 4, MaterialVertex 0.
struct CombinedLayoutCase {
    // Start, offsets and end all count floats.
    uint32_t start;
    std::vector<int32_t> ids;
    std::vector<int32_t> offsets;   // of the ids, in order
    uint32_t end;
};

// Starting at 5, the first buffer moves up to 8, the next register boundary; id 3 takes 36 floats,
// so id 4 lies at 44 and the end is 72. Ids given as 9, 5 are still laid out 5 first: 8 + 156 =
// 164. Id 14 has size 0 yet gets an offset, 28, because it is in the set.
const CombinedLayoutCase kCombinedLayoutCases[] = {
    {0, {}, {}, 0},
    {0, {0}, {0}, 108},
    {0, {0, 1, 3}, {0, 108, 124}, 160},
    {5, {3, 4}, {8, 44}, 72},
    {8, {9, 5}, {164, 8}, 168},
    {0, {14, 4}, {28, 0}, 28},
};

TEST(EffectParameterLayout, CombinedBuffersFollowInIdOrderOnRegisterBoundaries) {
    for (const CombinedLayoutCase& row : kCombinedLayoutCases) {
        SCOPED_TRACE(testing::PrintToString(row.ids));
        uint32_t set = 0;
        for (const int32_t id : row.ids)
            set |= 1u << id;
        // Left uninitialized, since the layout call has to write every entry, with -1 for ids
        // outside the set; the loop below checks them all.
        int32_t offsets[kEffectBufferCount];
        EXPECT_EQ(LayoutCombinedParameterBuffer(row.start, set, offsets), row.end);
        for (int32_t id = 0; id < kEffectBufferCount; ++id) {
            const auto found = std::find(row.ids.begin(), row.ids.end(), id);
            EXPECT_EQ(offsets[id], found == row.ids.end() ? -1 : row.offsets[found - row.ids.begin()]) << id;
        }
        // Turning the offsets back into a mask must give the set again, including a buffer of size
        // 0, so presence depends on the offset and not on the size.
        EXPECT_EQ(BufferIdMaskFromOffsets(offsets), set);

        // A buffer sized for the layout starts it at 0.
        if (row.start == 0) {
            K3EffectParameterBuffer* const buffer = MakeParameterBuffer(0);
            int32_t bufferOffsets[kEffectBufferCount];
            // SetSizeForLayout takes no start, so only rows that begin at 0 can be compared with
            // it.
            buffer->SetSizeForLayout(set, bufferOffsets, 1);
            EXPECT_EQ(buffer->GetSizeInFloats(), row.end);
            EXPECT_EQ(BufferIdMaskFromOffsets(bufferOffsets), set);
            buffer->ModifyRefCount(-1);
        }
    }
}

TEST(EffectParameterLayout, DescribeNamesTheSetInIdOrder) {
    EffectParameterSet set;
    EXPECT_EQ(DescribeEffectParameterSet(set), "");
    // Added out of order to show that the text follows the ids, 0, 19, 68, and not the calls. Id
    // 68 also lies beyond the first 64 bits of the set.
    set.Add(68);
    set.Add(0);
    set.Add(19);
    EXPECT_EQ(DescribeEffectParameterSet(set), "BufferCamera, Sampler_sShadowMap, Sampler_sParticleRotation3DMap");
}

} // namespace
