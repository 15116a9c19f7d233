// The shared cache of batch constant blocks: slots shared by equal records
// only, reference counts, pages of 256 slots, and the block a slot holds.

#include "GameEngine/render/core/SharedParameterBufferCache.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/core/K3EffectParameterGroup.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrameContext.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace {

using Record = std::array<float, kBatchRecordWords>;

// Words 0 to 23 zero, then the two given bit patterns.
Record TailRecord(uint32_t word24, uint32_t word25) {
    Record record{};
    record[24] = std::bit_cast<float>(word24);
    record[25] = std::bit_cast<float>(word25);
    return record;
}

Record CountingRecord(float start) {
    Record record;
    for (uint32_t i = 0; i < kBatchRecordWords; ++i)
        record[i] = start + float(i);
    return record;
}

// Hashes from batch_record_hash.py in this folder (FNV-1 steps from zero).
TEST(SharedParameterBufferCache, RecordHashIsFnv1FromZero) {
    struct Row {
        Record record;
        uint32_t hash;
    };
    const Row rows[] = {
        {Record{}, 0},
        {CountingRecord(0), 0x3c921c97},
        {TailRecord(0x3F800000, 0x3F000000), 0x0e876690},   // 1.0, 0.5
        {TailRecord(0x3f0c1f16, 0x3f795fcf), 0xf5ed38e4},
        {TailRecord(0x3f7e4253, 0x3f1c3540), 0xf5ed38e4},
    };
    for (const Row& row : rows)
        EXPECT_EQ(HashBatchRecord(row.record.data()), row.hash);
}

class SharedCacheTest : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        SharedParameterBufferCache::Create();
        mpCache = GetSharedParameterBufferCache();
        ASSERT_NE(mpCache, nullptr);
        ASSERT_TRUE(mGroup.CreateSingle(mHeap, 4));
    }
    void TearDown() override {
        SharedParameterBufferCache::Destroy();
        EXPECT_EQ(GetSharedParameterBufferCache(), nullptr);
    }

    // Applies the staged uploads as the render side would.
    void ProcessUploads() {
        RenderMemoryShortfall shortfall;
        ASSERT_EQ(mContext.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, 1),
                  RenderFrameContext::eProcess_Done);
    }
    // The 28 floats of the slot the group's "BufferBatch" binding names.
    std::vector<float> BoundBlock() const {
        const int32_t index = mGroup.FindBinding(4);
        const K3EffectParameterBuffer* const buffer = mGroup.GetSlotBuffer(index);
        const float* const start = buffer->GetCPUData() + mGroup.GetSlotCount(index);
        return std::vector<float>(start, start + 28);
    }

    LinearHeap mHeap{64 * 1024};
    RenderFrameContext mContext{mHeap, 1};
    K3EffectParameterGroup mGroup;
    SharedParameterBufferCache* mpCache = nullptr;
};

TEST_F(SharedCacheTest, EqualRecordsShareOneSlotUntilBothRelease) {
    const Record record = CountingRecord(1);
    SharedParameterBufferHandle first;
    SharedParameterBufferHandle second;
    ASSERT_TRUE(mpCache->AcquireBatch(first, mGroup, &mContext, record.data()));
    EXPECT_EQ(first, (SharedParameterBufferHandle{0, 0}));
    EXPECT_EQ(mContext.GetQueuedBytes(eGFXKind_EffectParameter), 112u);
    ASSERT_TRUE(mpCache->AcquireBatch(second, mGroup, &mContext, record.data()));
    EXPECT_EQ(mContext.GetQueuedBytes(eGFXKind_EffectParameter), 112u);
    mpCache->Release(second);

    // Nothing is staged for a slot that exists: a frame without staging
    // memory serves it.
    LinearHeap full(UINT32_MAX);
    RenderFrameContext noStaging(full, 2);
    ASSERT_TRUE(mpCache->AcquireBatch(second, mGroup, &noStaging, record.data()));
    EXPECT_EQ(second, first);
    EXPECT_EQ(mpCache->GetReferenceCount(first), 2);

    mpCache->Release(first);
    EXPECT_TRUE(first.IsEmpty());
    EXPECT_EQ(mpCache->GetReferenceCount(second), 1);
    mpCache->Release(second);
    EXPECT_EQ(mpCache->GetReferenceCount(SharedParameterBufferHandle{0, 0}), 0);

    // The hash left with the slot: the same record now needs a new upload.
    SharedParameterBufferHandle third;
    EXPECT_FALSE(mpCache->AcquireBatch(third, mGroup, &noStaging, record.data()));
    EXPECT_TRUE(third.IsEmpty());
    ASSERT_TRUE(mpCache->AcquireBatch(third, mGroup, &mContext, record.data()));
    EXPECT_EQ(third, (SharedParameterBufferHandle{0, 0}));   // the freed slot, popped again
}

// Two records with one hash (see RecordHashIsFnv1FromZero) get two slots,
// each with its own contents.
TEST_F(SharedCacheTest, EqualHashesWithOtherContentsDoNotShare) {
    const Record a = TailRecord(0x3f0c1f16, 0x3f795fcf);
    const Record b = TailRecord(0x3f7e4253, 0x3f1c3540);
    ASSERT_EQ(HashBatchRecord(a.data()), HashBatchRecord(b.data()));
    SharedParameterBufferHandle first;
    SharedParameterBufferHandle second;
    ASSERT_TRUE(mpCache->AcquireBatch(first, mGroup, &mContext, a.data()));
    ASSERT_TRUE(mpCache->AcquireBatch(second, mGroup, &mContext, b.data()));
    EXPECT_NE(first, second);
    ProcessUploads();
    EXPECT_EQ(BoundBlock()[26], b[25]);   // the alpha reference of the second record

    // Releasing one leaves the other findable.
    mpCache->Release(first);
    SharedParameterBufferHandle again;
    ASSERT_TRUE(mpCache->AcquireBatch(again, mGroup, &mContext, b.data()));
    EXPECT_EQ(again, second);
    EXPECT_EQ(mpCache->GetReferenceCount(second), 2);
}

TEST_F(SharedCacheTest, AcquiringWithTheOnlyReferenceUploadsAgain) {
    const Record record = CountingRecord(5);
    SharedParameterBufferHandle handle;
    ASSERT_TRUE(mpCache->AcquireBatch(handle, mGroup, &mContext, record.data()));
    SharedParameterBufferHandle other;
    ASSERT_TRUE(mpCache->AcquireBatch(other, mGroup, &mContext, CountingRecord(50).data()));
    ASSERT_EQ(other.mSlot, 1);
    // The handle's slot is released first, so the lookup misses and the
    // record is uploaded into the head of the free list: the same slot 0.
    LinearHeap full(UINT32_MAX);
    RenderFrameContext noStaging(full, 2);
    EXPECT_FALSE(mpCache->AcquireBatch(handle, mGroup, &noStaging, record.data()));
    ASSERT_TRUE(mpCache->AcquireBatch(handle, mGroup, &mContext, record.data()));
    EXPECT_EQ(handle, (SharedParameterBufferHandle{0, 0}));
}

TEST_F(SharedCacheTest, The257thRecordOpensPageOne) {
    std::vector<SharedParameterBufferHandle> handles(257);
    for (int32_t i = 0; i < 257; ++i) {
        ASSERT_TRUE(mpCache->AcquireBatch(handles[i], mGroup, &mContext, CountingRecord(float(i) * 100).data()));
        EXPECT_EQ(handles[i].mPage, i < 256 ? 0 : 1);
        EXPECT_EQ(handles[i].mSlot, i % 256);
    }
    EXPECT_EQ(mpCache->GetPageCount(), 2u);
    ASSERT_NE(mpCache->GetPageBuffer(1), nullptr);
    EXPECT_EQ(mpCache->GetPageBuffer(1)->GetSizeInFloats(), 256u * 28);
    EXPECT_EQ(mpCache->GetPageBuffer(2), nullptr);

    // A slot freed on page 0 is taken before page 1's next.
    mpCache->Release(handles[7]);
    SharedParameterBufferHandle reused;
    ASSERT_TRUE(mpCache->AcquireBatch(reused, mGroup, &mContext, CountingRecord(-1).data()));
    EXPECT_EQ(reused, (SharedParameterBufferHandle{0, 7}));
    EXPECT_EQ(mGroup.GetSlotCount(mGroup.FindBinding(4)), 7u * 28);

    // An id that names no page is ignored, and the handle is emptied.
    SharedParameterBufferHandle unknown{5, 0};
    mpCache->Release(unknown);
    EXPECT_TRUE(unknown.IsEmpty());
}

// The slot's "BufferBatch" block: rows with halves swapped, word 24 the
// lightmap intensity, word 25 the alpha reference, the gamma from the
// preference, float 27 unused.
TEST_F(SharedCacheTest, SlotHoldsTheBatchBlockOfTheRecord) {
    struct Row {
        bool bGammaCorrect;
        float gamma;
    };
    const Row rows[] = {{false, 1.0f}, {true, 2.2f}};
    const bool bWasGammaCorrect = RenderDevice::GetRenderPrefs().mbGammaCorrect;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bGammaCorrect);
        RenderDevice::GetRenderPrefs().mbGammaCorrect = row.bGammaCorrect;
        const Record record = CountingRecord(row.bGammaCorrect ? 100.0f : 0.0f);
        const float s = record[0];
        SharedParameterBufferHandle handle;
        ASSERT_TRUE(mpCache->AcquireBatch(handle, mGroup, &mContext, record.data()));
        ProcessUploads();
        const std::vector<float> expected = {
            s + 2,  s + 3,  s + 0,  s + 1,  s + 6,  s + 7,  s + 4,  s + 5,  s + 10, s + 11,
            s + 8,  s + 9,  s + 14, s + 15, s + 12, s + 13, s + 18, s + 19, s + 16, s + 17,
            s + 22, s + 23, s + 20, s + 21, s + 24, row.gamma, s + 25, 0};
        EXPECT_EQ(BoundBlock(), expected);
    }
    RenderDevice::GetRenderPrefs().mbGammaCorrect = bWasGammaCorrect;
}

} // namespace
