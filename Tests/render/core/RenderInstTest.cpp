#include "GameEngine/render/core/RenderInst.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/RenderSortKey.h"

#include "../../support/ScratchHeapTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The test thread as main thread with a scratch heap of a chosen size; the
// old heap comes back afterwards.
class RenderInstListTest : public ScratchHeapTest {
protected:
    void SetUp() override {
        ScratchHeapTest::SetUp();
        UseScratchHeap(1024);
    }

    RenderInst* MakeDraw(uint64_t key, uint16_t primitive) {
        mDraws.push_back(std::make_unique<RenderInst>());
        RenderInst* draw = mDraws.back().get();
        draw->mSortKey = key;
        draw->mPrimitiveType = primitive;
        draw->mpShaderProgram = &mProgram;
        draw->mpVertexState = &mVertexState;
        return draw;
    }

    std::vector<std::unique_ptr<RenderInst>> mDraws;
    int mProgram = 0;
    int mVertexState = 0;
};

TEST_F(RenderInstListTest, DrawsOnlySetDrawsInUnsignedKeyOrder) {
    RenderInstList list;
    list.Clear();
    RenderInst* high = MakeDraw(0x8000000000000000ull, 4);
    RenderInst* unset = MakeDraw(0, 0);
    RenderInst* low = MakeDraw(0x7FFFFFFFFFFFFFFFull, 5);
    RenderInst* noProgram = MakeDraw(1, 4);
    noProgram->mpShaderProgram = nullptr;
    for (RenderInst* draw : {high, unset, low, noProgram})
        list.PushFront(draw);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetHead(), noProgram);

    const uint32_t mark = ThreadTempHeap::GetMark();
    RenderDrawContext context;
    EXPECT_TRUE(list.DrawSorted(context));
    EXPECT_EQ(context.mIssuedDraws, (std::vector<const RenderInst*>{low, high}));
    EXPECT_EQ(ThreadTempHeap::GetMark(), mark);
}

TEST_F(RenderInstListTest, EmptyListNeedsNoScratchHeap) {
    ThreadTempHeap::Destroy();
    RenderInstList list;
    RenderDrawContext context;
    EXPECT_TRUE(list.DrawSorted(context));
    EXPECT_TRUE(context.mIssuedDraws.empty());
}

TEST_F(RenderInstListTest, ListTooLongForTheScratchHeapDrawsNothing) {
    UseScratchHeap(16);
    RenderInstList list;
    for (int i = 0; i < 8; ++i)
        list.PushFront(MakeDraw(uint64_t(i), 4));
    const uint32_t mark = ThreadTempHeap::GetMark();
    RenderDrawContext context;
    EXPECT_FALSE(list.DrawSorted(context));
    EXPECT_TRUE(context.mIssuedDraws.empty());
    EXPECT_EQ(ThreadTempHeap::GetMark(), mark);
}

TEST(RenderInst, SortKeyHoldsTheClampedLayer) {
    RenderInst draw;
    EXPECT_EQ(draw.SetSortKey(1, 5, 7), 0x60017FFC07000000ull);
    EXPECT_EQ(draw.mSortKey, 0x60017FFC07000000ull);
    EXPECT_EQ(draw.GetSortLayer(), 5);
    draw.SetSortKey(0, -40000, 0);
    EXPECT_EQ(draw.GetSortLayer(), -32768);
}

TEST(K3EffectParameterGroupList, DrawListSharesThePassListWithoutChangingIt) {
    LinearHeap heap(256);
    K3EffectParameterGroup g1, g2, g3, g4;
    K3EffectParameterGroupList pass;
    pass.AddGroup(heap, &g1);
    EXPECT_EQ(pass.GetRest(), nullptr);   // a single group takes no cell
    pass.AddGroup(heap, &g2);

    K3EffectParameterGroupList draw = pass;
    draw.AddGroup(heap, &g3);
    draw.AddGroup(heap, &g4);

    using Groups = std::vector<const K3EffectParameterGroup*>;
    EXPECT_EQ(pass.GetGroups(), (Groups{&g2, &g1}));
    EXPECT_EQ(draw.GetGroups(), (Groups{&g4, &g3, &g2, &g1}));
}

TEST(K3EffectParameterGroupList, CopyOwnsItsBlock) {
    LinearHeap heap(256);
    uint32_t block[3] = {0x00010203u, 7, 9};
    K3EffectParameterGroup source{block, 3, 1};
    K3EffectParameterGroup shared;
    K3EffectParameterGroupList list;
    list.AddGroup(heap, &shared);
    K3EffectParameterGroup* copy = list.AddGroupCopy(heap, source);
    ASSERT_NE(copy, nullptr);
    block[1] = 99;
    ASSERT_NE(copy->mpBlock, block);
    EXPECT_EQ(copy->mBlockWords, 3u);
    EXPECT_EQ(copy->mBindingCount, 1u);
    EXPECT_EQ(copy->mpBlock[0], 0x00010203u);
    EXPECT_EQ(copy->mpBlock[1], 7u);
    EXPECT_EQ(copy->mpBlock[2], 9u);
    EXPECT_EQ(list.GetGroups(), (std::vector<const K3EffectParameterGroup*>{copy, &shared}));
}

TEST(K3EffectParameterGroupList, NewGroupGoesInFrontReadyForBinding) {
    LinearHeap heap(256);
    K3EffectParameterGroup shared;
    K3EffectParameterGroupList list;
    EffectParameterSet set;
    set.Add(0);
    set.Add(16);

    K3EffectParameterGroup* only = list.AddNewGroup(heap, set);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(list.GetRest(), nullptr);   // the first group takes no cell
    EXPECT_EQ(only->mBlockWords, 8);   // 64-bit slots: table 2, buffer 3 (+1 padding), sampler 2
    EXPECT_EQ(only->FindBinding(16), 1);

    list.AddGroup(heap, &shared);
    K3EffectParameterGroup* newest = list.AddNewGroup(heap, EffectParameterSet{});
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->mBindingCount, 0);
    EXPECT_EQ(list.GetGroups(), (std::vector<const K3EffectParameterGroup*>{newest, &shared, only}));
}

TEST(K3EffectParameterGroupList, HeapWithoutRoomAddsNothing) {
    LinearHeap room(256);
    LinearHeap full(UINT32_MAX);   // no page of that size can be made
    K3EffectParameterGroup shared;
    K3EffectParameterGroupList list;
    list.AddGroup(room, &shared);
    EffectParameterSet set;
    set.Add(3);
    EXPECT_EQ(list.AddNewGroup(full, set), nullptr);
    EXPECT_EQ(list.AddGroupCopy(full, shared), nullptr);
    EXPECT_EQ(list.GetGroups(), (std::vector<const K3EffectParameterGroup*>{&shared}));
    EXPECT_EQ(list.GetRest(), nullptr);
}

} // namespace
