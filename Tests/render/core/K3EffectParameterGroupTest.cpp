#include "GameEngine/render/core/K3EffectParameterGroup.h"

#include "GameEngine/core/LinearHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

EffectParameterSet IdSet(const std::vector<int32_t>& ids) {
    EffectParameterSet set;
    for (int32_t id : ids)
        set.Add(id);
    return set;
}

// Worked out by hand for 64-bit pointers: a buffer takes three words (pointer,
// offset), a sampler two (pointer), every value is aligned to two words, and
// the table takes one word per id rounded up to two.
struct LayoutCase {
    std::vector<int32_t> ids;
    std::vector<uint16_t> slots;
    uint32_t tableWords;
    uint32_t totalWords;
};

const LayoutCase kLayoutCases[] = {
    {{}, {}, 0, 0},
    {{0, 16}, {2, 6}, 2, 8},
    {{16}, {2}, 2, 4},
    {{3}, {2}, 2, 5},
    {{15, 0, 1}, {4, 8, 12}, 4, 15},
    {{68, 16, 15}, {4, 8, 10}, 4, 12},
    {{0, 5, 20, 33, 64, 68}, {6, 10, 14, 16, 18, 20}, 6, 22},
};

TEST(K3EffectParameterGroupLayout, SlotsFollowTheTableInIdOrder) {
    for (const LayoutCase& row : kLayoutCases) {
        SCOPED_TRACE(testing::PrintToString(row.ids));
        K3EffectParameterGroupLayout layout;
        EXPECT_EQ(ComputeParameterGroupLayout(layout, IdSet(row.ids)), row.totalWords * 4);
        EXPECT_EQ(layout.mCount, row.ids.size());
        EXPECT_EQ(layout.mTableWords, row.tableWords);
        EXPECT_EQ(layout.mTotalWords, row.totalWords);
        EXPECT_EQ(layout.mAlignment, row.ids.empty() ? 1u : 2u);
        std::vector<int32_t> sorted = row.ids;
        std::sort(sorted.begin(), sorted.end());
        for (uint32_t i = 0; i < layout.mCount; ++i) {
            EXPECT_EQ(layout.mParameters[i], sorted[i]);
            EXPECT_EQ(layout.mSlots[i], row.slots[i]);
        }
    }
}

TEST(K3EffectParameterGroupLayout, EveryParameter) {
    EffectParameterSet all;
    for (int32_t id = 0; id < kEffectParameterCount; ++id)
        all.Add(id);
    K3EffectParameterGroupLayout layout;
    // 70 table words, 16 buffers of 3 words each aligned to 2 (4 apart), 53
    // samplers of 2.
    EXPECT_EQ(ComputeParameterGroupLayout(layout, all), 240u * 4);
    EXPECT_EQ(layout.mSlots[15], 70 + 60);
    EXPECT_EQ(layout.mSlots[16], 70 + 64);
    EXPECT_EQ(layout.mSlots[68], 238);
}

TEST(K3EffectParameterGroup, CreateFromSetWritesAnInlineTable) {
    LinearHeap heap(256);
    for (const LayoutCase& row : kLayoutCases) {
        SCOPED_TRACE(testing::PrintToString(row.ids));
        K3EffectParameterGroup group;
        ASSERT_TRUE(group.CreateFromSet(heap, IdSet(row.ids)));
        EXPECT_EQ(group.mBlockWords, row.totalWords);
        EXPECT_EQ(group.mBindingCount, row.ids.size());
        EXPECT_EQ(group.mpBlock == nullptr, row.ids.empty());
        std::vector<int32_t> sorted = row.ids;
        std::sort(sorted.begin(), sorted.end());
        for (int32_t i = 0; i < group.mBindingCount; ++i) {
            const uint32_t expected = uint32_t(sorted[i]) | uint32_t(row.slots[i]) << 16;   // kind 0
            EXPECT_EQ(group.mpBlock[i], expected);
            EXPECT_EQ(group.FindBinding(sorted[i]), i);
        }
        EXPECT_EQ(group.FindBinding(17), -1);
    }
}

TEST(K3EffectParameterGroup, FindBindingTakesTheFirstEntry) {
    uint32_t block[] = {K3EffectParameterBinding{16, eEffectBinding_Object, 3}.ToWord(),
                        K3EffectParameterBinding{16, eEffectBinding_Value, 4}.ToWord(),
                        K3EffectParameterBinding{20, eEffectBinding_Inline, 5}.ToWord(), 0, 0, 0};
    const K3EffectParameterGroup group{block, 6, 3};
    EXPECT_EQ(group.FindBinding(16), 0);
    EXPECT_EQ(group.FindBinding(20), 2);
    EXPECT_EQ(group.GetBinding(1).mKind, eEffectBinding_Value);
    EXPECT_EQ(group.GetBinding(2).mSlot, 5);
}

TEST(K3EffectParameterGroup, CreateSingleIsTheSetOfOne) {
    LinearHeap heap(256);
    K3EffectParameterGroup sampler;
    ASSERT_TRUE(sampler.CreateSingle(heap, 16));
    EXPECT_EQ(sampler.mBlockWords, 4);
    EXPECT_EQ(sampler.mBindingCount, 1);
    EXPECT_EQ(sampler.mpBlock[0], 16u | 2u << 16);

    K3EffectParameterGroup buffer;
    ASSERT_TRUE(buffer.CreateSingle(heap, 4));
    EXPECT_EQ(buffer.mBlockWords, 5);
    EXPECT_EQ(buffer.mpBlock[0], 4u | 2u << 16);
}

TEST(K3EffectParameterGroup, AllocatorWithoutRoomLeavesTheGroupReset) {
    LinearHeap full(UINT32_MAX);   // no page of that size can be made
    uint32_t block[2] = {};
    K3EffectParameterGroup group{block, 2, 1};
    EXPECT_FALSE(group.CreateFromSet(full, IdSet({0})));
    EXPECT_EQ(group.mpBlock, nullptr);
    EXPECT_EQ(group.mBlockWords, 0);
    EXPECT_EQ(group.mBindingCount, 0);
}

} // namespace
