/*
 * Tests how draws are collected, sorted and given their shader parameters. Draws are pushed in
 * front of a list and later gathered by key through the thread's scratch heap, which has to be
 * back at its old mark afterwards. Parameter groups form a second kind of list, where a new group
 * goes in front and older cells are shared, so a draw can extend its pass's list without altering
 * it. The group tests take memory from a LinearHeap, and a heap without room must leave the list
 * as it was.
 */
#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/RenderFrame.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/RenderSortKey.h"

#include "../../support/ScratchHeapTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Groups = std::vector<const K3EffectParameterGroup*>;

// Returns the groups front to back, so tests can compare both order and identity by address.
// GetGroups fills the array and returns how many it wrote, which gives the end of the range. A
// list of more than 16 groups would be cut short.
Groups GroupsOf(const K3EffectParameterGroupList& list) {
    const K3EffectParameterGroup* groups[16];
    return Groups(groups, groups + list.GetGroups(groups, 16));
}

// The test thread as main thread with a scratch heap of a chosen size; the
// old heap comes back afterwards.
class RenderInstListTest : public ScratchHeapTest {
protected:
    // The base set-up runs first, then the scratch heap is replaced by one big enough for the
    // short lists here. Tests that need a smaller heap, or none, change it again themselves.
    void SetUp() override {
        ScratchHeapTest::SetUp();
        UseScratchHeap(1024);
    }

    // A primitive type of 0 makes a draw that counts as not set yet. The fixture owns the draw,
    // and the returned pointer stays valid while mDraws grows, because only the unique_ptrs move.
    RenderInst* MakeDraw(uint64_t key, uint16_t primitive) {
        mDraws.push_back(std::make_unique<RenderInst>());
        RenderInst* draw = mDraws.back().get();
        draw->mSortKey = key;
        draw->mPrimitiveType = primitive;
        return draw;
    }

    static std::vector<const RenderInst*> Gather(const RenderInstList& list) {
        // GetCount includes draws that are not set, so it is an upper bound for the array.
        // GatherInKeyOrder returns how many it really wrote, and the resize drops the unused tail.
        std::vector<const RenderInst*> order(static_cast<size_t>(list.GetCount()));
        order.resize(list.GatherInKeyOrder(order.data()));
        return order;
    }

    // Lists only link these draws, so the draws must outlive each list that a test builds from
    // them.
    std::vector<std::unique_ptr<RenderInst>> mDraws;
};

// The keys sit on both sides of the sign bit: read as signed, 0x8000000000000000 would be the
// smallest and come first instead of last.
TEST_F(RenderInstListTest, GathersOnlySetDrawsInUnsignedKeyOrder) {
    RenderInstList list;
    list.Clear();
    RenderInst* high = MakeDraw(0x8000000000000000ull, 4);
    RenderInst* unset = MakeDraw(0, 0);
    RenderInst* low = MakeDraw(0x7FFFFFFFFFFFFFFFull, 5);
    // The high word decides before the low word.
    RenderInst* highWordOne = MakeDraw(0x0000000100000000ull, 4);
    // Comparing low words first would put this key, with low word 0xFFFFFFFF, behind highWordOne,
    // whose low word is 0.
    RenderInst* lowWordOnly = MakeDraw(0x00000000FFFFFFFFull, 6);
    for (RenderInst* draw : {high, unset, low, highWordOne, lowWordOnly})
        list.PushFront(draw);
    // The count still includes the unset draw, which gathering leaves out. Its key of 0 would
    // otherwise put it first.
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.GetHead(), lowWordOnly);
    EXPECT_EQ(Gather(list), (std::vector<const RenderInst*>{lowWordOnly, highWordOne, low, high}));
}

// Whether a draw takes part is decided when the list is gathered, not when it is pushed. The first
// draw stays out although its key is lower, as its primitives are never set.
TEST_F(RenderInstListTest, ADrawIsGatheredOnceItsPrimitivesAreSet) {
    RenderInstList list;
    RenderInst* first = MakeDraw(1, 0);
    RenderInst* second = MakeDraw(2, 0);
    list.PushFront(first);
    list.PushFront(second);
    EXPECT_TRUE(Gather(list).empty());
    second->SetPrimitives(4, 0, 2, 1);
    EXPECT_EQ(Gather(list), (std::vector<const RenderInst*>{second}));
}

TEST_F(RenderInstListTest, EmptyListNeedsNoScratchHeap) {
    // With no scratch heap at all, the call below can only succeed if an empty list returns before
    // asking for memory.
    ThreadTempHeap::Destroy();
    RenderInstList list;
    RenderDrawContext context;
    EXPECT_TRUE(list.DrawSorted(context));
}

TEST_F(RenderInstListTest, ListTooLongForTheScratchHeapDrawsNothing) {
    // Too little room for the sort data of eight draws, so DrawSorted has to report false and not
    // draw a part of the list.
    UseScratchHeap(16);
    RenderInstList list;
    for (int i = 0; i < 8; ++i)
        list.PushFront(MakeDraw(uint64_t(i), 4));
    // Taken after the list is built, so the comparison covers DrawSorted alone: a failed sort must
    // not keep scratch memory either.
    const uint32_t mark = ThreadTempHeap::GetMark();
    RenderDrawContext context;
    EXPECT_FALSE(list.DrawSorted(context));
    EXPECT_EQ(ThreadTempHeap::GetMark(), mark);
}

TEST_F(RenderInstListTest, SortingGivesTheScratchHeapBack) {
    RenderInstList list;
    for (int i = 0; i < 8; ++i)
        list.PushFront(MakeDraw(uint64_t(8 - i), 4));
    // A sort that kept its memory would use up the scratch heap a little with each list drawn, so
    // the mark must return to this value on success too.
    const uint32_t mark = ThreadTempHeap::GetMark();
    RenderDrawContext context;
    EXPECT_TRUE(list.DrawSorted(context));
    EXPECT_EQ(ThreadTempHeap::GetMark(), mark);
}

// SetSortKey both returns the key and stores it in the draw, and GetSortLayer reads the layer back
// out of the stored key.
TEST(RenderInst, SortKeyHoldsTheClampedLayer) {
    RenderInst draw;
    EXPECT_EQ(draw.SetSortKey(1, 5, 7), 0x60017FFC07000000ull);
    EXPECT_EQ(draw.mSortKey, 0x60017FFC07000000ull);
    EXPECT_EQ(draw.GetSortLayer(), 5);
    // -40000 is below the signed 16-bit range and becomes -32768. Plain truncation would wrap it
    // to 25536 and move the draw from the lowest layers to high ones.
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

    // Copying the list object copies no groups. Both lists now lead to g2 and g1, and what is
    // added to draw goes in front of that shared tail, where pass cannot see it.
    K3EffectParameterGroupList draw = pass;
    draw.AddGroup(heap, &g3);
    draw.AddGroup(heap, &g4);

    EXPECT_EQ(GroupsOf(pass), (Groups{&g2, &g1}));
    EXPECT_EQ(GroupsOf(draw), (Groups{&g4, &g3, &g2, &g1}));
    // A short array takes the first groups.
    const K3EffectParameterGroup* firstTwo[2] = {};
    EXPECT_EQ(draw.GetGroups(firstTwo, 2), 2u);
    EXPECT_EQ(firstTwo[0], &g4);
    EXPECT_EQ(firstTwo[1], &g3);
}

// AddGroupCopy must duplicate the words of the block, not just the pointer to them.
TEST(K3EffectParameterGroupList, CopyOwnsItsBlock) {
    LinearHeap heap(256);
    uint32_t block[3] = {0x00010203u, 7, 9};
    K3EffectParameterGroup source{block, 3, 1};
    K3EffectParameterGroup shared;
    K3EffectParameterGroupList list;
    list.AddGroup(heap, &shared);
    K3EffectParameterGroup* copy = list.AddGroupCopy(heap, source);
    ASSERT_NE(copy, nullptr);
    // Changing the source after the copy shows the difference: a shared block would now read 99
    // where the copy still has to hold 7.
    block[1] = 99;
    ASSERT_NE(copy->mpBlock, block);
    EXPECT_EQ(copy->mBlockWords, 3u);
    EXPECT_EQ(copy->mBindingCount, 1u);
    EXPECT_EQ(copy->mpBlock[0], 0x00010203u);
    EXPECT_EQ(copy->mpBlock[1], 7u);
    EXPECT_EQ(copy->mpBlock[2], 9u);
    EXPECT_EQ(GroupsOf(list), (Groups{copy, &shared}));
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
    // Bindings are found by parameter id, and the result is an index into the group: id 16 is the
    // second of the two, hence 1.
    EXPECT_EQ(only->FindBinding(16), 1);

    list.AddGroup(heap, &shared);
    // An empty set still gives a group, with no bindings, and it takes its place in front like any
    // other.
    K3EffectParameterGroup* newest = list.AddNewGroup(heap, EffectParameterSet{});
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->mBindingCount, 0);
    EXPECT_EQ(GroupsOf(list), (Groups{newest, &shared, only}));
}

// A failed add returns null and must leave no half-linked cell behind: the list keeps its one
// group and GetRest stays null. The list's first group comes from another heap, so only the adds
// under test fail.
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
    EXPECT_EQ(GroupsOf(list), (Groups{&shared}));
    EXPECT_EQ(list.GetRest(), nullptr);
}

TEST(RenderInst, PassDrawStartsUndrawnWithTheFullVertexRangeAndThePassGroups) {
    LinearHeap heap(4096);
    RenderFrame frame(heap, 5, nullptr);
    K3RenderTargetUsage usage(heap, 64, 32);
    RenderView* const view = frame.CreateView(frame.CreateOverlayScene(), RenderViewDesc());
    RenderPass* const pass = view->CreateAndAddPass(RenderPassDesc(), usage);
    K3EffectParameterGroup passGroup;
    // Added before the draw is made, because a draw starts with the groups its pass has at that
    // moment.
    pass->mParameterGroups.AddGroup(heap, &passGroup);

    RenderInst* const draw = pass->AddRenderInst();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(draw) % 8, 0u);
    EXPECT_EQ(pass->mDraws.GetHead(), draw);
    EXPECT_EQ(draw->mpNext, nullptr);
    EXPECT_EQ(draw->mSortKey, 0u);
    EXPECT_EQ(GroupsOf(draw->mParameterGroups), (Groups{&passGroup}));
    EXPECT_EQ(draw->mRenderState, K3RenderStateBlock::kDefault);
    EXPECT_EQ(draw->mpVertexState, nullptr);
    EXPECT_EQ(draw->mpProgram, nullptr);
    EXPECT_EQ(draw->mEffectPass, 0);
    EXPECT_EQ(draw->mStartIndex, 0);
    EXPECT_EQ(draw->mPrimitiveCount, 0);
    EXPECT_EQ(draw->mInstanceCount, 0);
    // Type 0 keeps a new draw out of gathering until its primitives are set.
    EXPECT_EQ(draw->mPrimitiveType, 0);
    EXPECT_EQ(draw->mMinVertexIndex, 0);
    // 0xFFFF is the largest 16-bit index, so the range from 0 leaves no vertex out until a draw
    // narrows it.
    EXPECT_EQ(draw->mMaxVertexIndex, 0xFFFF);

    // A draw's own groups go in front without touching the pass's list.
    K3EffectParameterGroup drawGroup;
    draw->mParameterGroups.AddGroup(heap, &drawGroup);
    // The copy takes over the draw's groups but not its link: it becomes the new head and points
    // to the draw it was made from. Keeping the copied null link would cut the older draw off the
    // list.
    RenderInst* const copy = pass->AddRenderInstCopy(*draw);
    EXPECT_EQ(pass->mDraws.GetHead(), copy);
    EXPECT_EQ(copy->mpNext, draw);
    EXPECT_EQ(GroupsOf(copy->mParameterGroups), (Groups{&drawGroup, &passGroup}));
    EXPECT_EQ(GroupsOf(pass->mParameterGroups), (Groups{&passGroup}));
}

TEST(K3EffectParameterGroupList, LinkingAListPutsItsGroupsInFrontInTheirOrder) {
    K3EffectParameterGroup g[5];
    struct Case {
        const char* mName;
        Groups mOther;   // in list order
        Groups mOwn;
        Groups mExpected;
    };
    // The lengths matter because one group needs no cell while longer lists do, so the cases join
    // lists with and without cells on either side. Empty lists on one or both sides must add
    // nothing of their own.
    const Case cases[] = {
        {"two into one", {&g[0], &g[1]}, {&g[2]}, {&g[0], &g[1], &g[2]}},
        {"three into two", {&g[0], &g[1], &g[2]}, {&g[3], &g[4]}, {&g[0], &g[1], &g[2], &g[3], &g[4]}},
        {"one into one", {&g[0]}, {&g[1]}, {&g[0], &g[1]}},
        {"into an empty list", {&g[0], &g[1]}, {}, {&g[0], &g[1]}},
        {"an empty list", {}, {&g[0], &g[1]}, {&g[0], &g[1]}},
        {"both empty", {}, {}, {}},
    };
    // Lists are built by adding in front, so the last group goes first.
    const auto build = [](LinearHeap& heap, const Groups& groups) {
        K3EffectParameterGroupList list;
        // For {g0, g1} this adds g1 first and g0 second, which leaves g0 in front as the case
        // table writes it.
        for (auto it = groups.rbegin(); it != groups.rend(); ++it)
            list.AddGroup(heap, const_cast<K3EffectParameterGroup*>(*it));
        return list;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        LinearHeap heap(256);
        const K3EffectParameterGroupList other = build(heap, c.mOther);
        K3EffectParameterGroupList list = build(heap, c.mOwn);
        RenderInst::AddParameterGroupList(list, heap, other);
        EXPECT_EQ(GroupsOf(list), c.mExpected);
        // The linked list may be shared by other users, so joining must not change its own order
        // or length.
        EXPECT_EQ(GroupsOf(other), c.mOther);
    }
}

TEST(RenderInst, NewParameterGroupBindsItsBuffersToOneAlignedBlock) {
    struct Case {
        const char* mName;
        std::vector<int32_t> mIds;
        // Buffers are packed in the order of the ids: the object block starts after the camera's
        // 108 floats, and the simple one at 108 + 36 = 144. Samplers take no room in the block and
        // stay unbound.
        std::vector<int32_t> mOffsets;   // of each buffer id from the first, in floats; -1 unbound
    };
    // Sizes: camera 108, scene 16, object 36, simple 16, per-material 0.
    const Case cases[] = {
        {"camera, object, simple", {0, 3, 10}, {0, 108, 144}},
        {"simple alone", {10}, {0}},
        {"object and a sampler", {3, 16}, {0, -1}},
        {"samplers only", {16, 17}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        LinearHeap heap(4096);
        EffectParameterSet set;
        for (int32_t id : c.mIds)
            set.Add(id);
        K3EffectParameterGroupList list;
        K3EffectParameterGroup* const group = RenderInst::AddParameterGroup(list, heap, set);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(GroupsOf(list), (Groups{group}));
        EXPECT_EQ(list.GetRest(), nullptr);   // one group takes no cell
        // Null when the first id is a sampler, as in the last case; alignment is then not checked.
        // The sizes are multiples of four floats, so an aligned first buffer aligns the ones
        // behind it as well.
        const float* const first = group->GetPointer(c.mIds[0]);
        if (first) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
        }
        for (size_t i = 0; i < c.mIds.size(); ++i) {
            const float* const pointer = group->GetPointer(c.mIds[i]);
            if (c.mOffsets[i] < 0) {
                EXPECT_EQ(pointer, nullptr) << "id " << c.mIds[i];
                continue;
            }
            // Guards the pointer arithmetic below, since an offset from a null first would mean
            // nothing.
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(pointer, first + c.mOffsets[i]) << "id " << c.mIds[i];
            // A block filled through the group's data lookup is what it binds.
            EXPECT_EQ(group->GetParameterData(nullptr, c.mIds[i], 16), pointer);
        }
    }
}

TEST(RenderInst, NewParameterGroupsGoInFrontOfTheOlderOnes) {
    LinearHeap heap(4096);
    EffectParameterSet objectSet;
    objectSet.Add(3);
    K3EffectParameterGroupList list;
    K3EffectParameterGroup* const older = RenderInst::AddParameterGroup(list, heap, objectSet);
    K3EffectParameterGroup* const newer = RenderInst::AddParameterGroup(list, heap, objectSet);
    ASSERT_TRUE(older && newer);
    EXPECT_EQ(GroupsOf(list), (Groups{newer, older}));
    // The same set used twice must give two separate blocks; otherwise filling the newer group
    // would overwrite values that the older one still binds.
    EXPECT_NE(newer->GetPointer(3), older->GetPointer(3));
}

TEST(RenderInst, NewParameterGroupWithoutRoomLeavesTheListAlone) {
    LinearHeap room(4096);
    LinearHeap full(UINT32_MAX);   // no page of that size can be made
    K3EffectParameterGroup shared;
    K3EffectParameterGroupList list;
    list.AddGroup(room, &shared);
    EffectParameterSet set;
    set.Add(0);
    // Here the group would also need a buffer block. Failure has to show as null before anything
    // is linked, so the shared group remains the only entry.
    EXPECT_EQ(RenderInst::AddParameterGroup(list, full, set), nullptr);
    EXPECT_EQ(GroupsOf(list), (Groups{&shared}));
}

} // namespace
