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

// Worked out by hand: buffers take two words, samplers one, every alignment
// is one word, and the table takes one word per id.
struct LayoutCase {
    std::vector<int32_t> ids;
    std::vector<uint16_t> slots;
    uint32_t tableWords;
    uint32_t totalWords;
};

const LayoutCase kLayoutCases[] = {
    {{}, {}, 0, 0},
    {{0, 16}, {2, 4}, 2, 5},
    {{16}, {1}, 1, 2},
    {{3}, {1}, 1, 3},
    {{15, 0, 1}, {3, 5, 7}, 3, 9},
    {{68, 16, 15}, {3, 5, 6}, 3, 7},
    {{0, 5, 20, 33, 64, 68}, {6, 8, 10, 11, 12, 13}, 6, 14},
};

TEST(K3EffectParameterGroupLayout, SlotsFollowTheTableInIdOrder) {
    for (const LayoutCase& row : kLayoutCases) {
        SCOPED_TRACE(testing::PrintToString(row.ids));
        K3EffectParameterGroupLayout layout;
        EXPECT_EQ(ComputeParameterGroupLayout(layout, IdSet(row.ids)), row.totalWords * 4);
        EXPECT_EQ(layout.mCount, row.ids.size());
        EXPECT_EQ(layout.mTableWords, row.tableWords);
        EXPECT_EQ(layout.mTotalWords, row.totalWords);
        EXPECT_EQ(layout.mAlignment, 1u);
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
    // 69 table words, 16 buffers of 2 words, 53 samplers of 1.
    EXPECT_EQ(ComputeParameterGroupLayout(layout, all), 154u * 4);
    EXPECT_EQ(layout.mSlots[15], 69 + 30);
    EXPECT_EQ(layout.mSlots[16], 69 + 32);
    EXPECT_EQ(layout.mSlots[68], 153);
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
    EXPECT_EQ(sampler.mBlockWords, 2);
    EXPECT_EQ(sampler.mBindingCount, 1);
    EXPECT_EQ(sampler.mpBlock[0], 16u | 1u << 16);

    K3EffectParameterGroup buffer;
    ASSERT_TRUE(buffer.CreateSingle(heap, 4));
    EXPECT_EQ(buffer.mBlockWords, 3);
    EXPECT_EQ(buffer.mpBlock[0], 4u | 1u << 16);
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
