/*
 * Checks how a parameter group packs a table of binding words and the value slots behind it into
 * one block of 32-bit words, and how bindings are then set, read, staged, stamped and copied. The
 * layout tests compute slot offsets from a set of ids, and the creation tests expect the same
 * offsets in a block taken from a LinearHeap. The later tests share a fixture group of two buffers
 * and two samplers: a setter changes the kind in the id's table word and fills its slot, and the
 * getters and GetParameterData follow that slot to the bound resource.
 */
#include "GameEngine/render/core/K3EffectParameterGroup.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/EffectTextureService.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "EffectParameterTestSupport.h"
#include "Platform/d3d9/Resources.h"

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
    // slots is listed in ascending id order, not in the order of ids: in the row {15, 0, 1} the
    // slot 12 belongs to id 15.
    std::vector<int32_t> ids;
    std::vector<uint16_t> slots;
    uint32_t tableWords;
    uint32_t totalWords;
};

// The row {15, 0, 1} traced: three ids need a table of 4 words. Id 0 takes words 4 to 6, id 1 is
// aligned from 7 up to 8 and ends at 10, id 15 is aligned from 11 up to 12 and ends at 14. The
// total is 15, as the end itself is not rounded up.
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
    // Fifteen buffers at 4 words each come before the last one, which starts at 130 and ends
    // before 133. Aligned to 134, the first sampler follows, and 52 samplers later id 68 starts at
    // 134 + 104 = 238.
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
        // An empty set still succeeds but has no block, so mBindingCount has to be checked before
        // mpBlock is read.
        EXPECT_EQ(group.mpBlock == nullptr, row.ids.empty());
        std::vector<int32_t> sorted = row.ids;
        std::sort(sorted.begin(), sorted.end());
        for (int32_t i = 0; i < group.mBindingCount; ++i) {
            // The id sits in the low bits and the slot, counted in words from the start of the
            // block, in the upper 16: id 16 in slot 2 gives 0x00020010.
            const uint32_t expected = uint32_t(sorted[i]) | uint32_t(row.slots[i]) << 16;   // kind 0
            EXPECT_EQ(group.mpBlock[i], expected);
            EXPECT_EQ(group.FindBinding(sorted[i]), i);
        }
        // 17 is in none of the rows. Where it is found, an id gives its index in the table, not
        // its slot.
        EXPECT_EQ(group.FindBinding(17), -1);
    }
}

TEST(K3EffectParameterGroup, FindBindingTakesTheFirstEntry) {
    // Id 16 stands here twice with different kinds, which a set of ids could not produce. The zero
    // words fill the block up to the 6 words passed below.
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
    // One id still costs two table words, because its slot must start on an even word: 2 + 2 = 4
    // for a sampler, 2 + 3 = 5 for a buffer.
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
    // The group starts out pointing at a block, so the null and the zeros below show that the
    // failed call cleared the old contents.
    K3EffectParameterGroup group{block, 2, 1};
    EXPECT_FALSE(group.CreateFromSet(full, IdSet({0})));
    EXPECT_EQ(group.mpBlock, nullptr);
    EXPECT_EQ(group.mBlockWords, 0);
    EXPECT_EQ(group.mBindingCount, 0);
}

// ---- Binding ----------------------------------------------------------------

using effecttest::TextureStandIn;

class GroupBindingTest : public testing::Test {
public:
    // Member initializers have already made the heap and the buffer; only the group's block is
    // still to come. It holds 4 table words, then id 0 at slot 4, id 4 at 8, id 16 at 12 and id 20
    // at 14, 16 words in all.
    void SetUp() override {
        Thread::Initialize();
        EffectParameterSet set = IdSet({0, 4, 16, 20});
        ASSERT_TRUE(mGroup.CreateFromSet(mHeap, set));
    }
    void TearDown() override { mpBuffer->ModifyRefCount(-1); }

    // Only for ids in the group: for others FindBinding gives -1, and GetBinding would be asked
    // for that index.
    uint8_t KindOf(int32_t id) const { return mGroup.GetBinding(mGroup.FindBinding(id)).mKind; }

    LinearHeap mHeap{1024};
    K3EffectParameterGroup mGroup;
    K3EffectParameterBuffer* mpBuffer = effecttest::MakeParameterBuffer(64);
    const float mMemory[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};

TEST_F(GroupBindingTest, SettersWriteKindAndSlot) {
    EXPECT_TRUE(mGroup.SetBuffer(4, mpBuffer, 28));
    EXPECT_EQ(KindOf(4), eEffectBinding_Buffer);
    EXPECT_EQ(mGroup.GetSlotBuffer(mGroup.FindBinding(4)), mpBuffer);
    // The count in a buffer slot depends on the kind: after SetBuffer it is the start offset in
    // floats, after SetPointer the length of the memory.
    EXPECT_EQ(mGroup.GetSlotCount(mGroup.FindBinding(4)), 28u);

    EXPECT_TRUE(mGroup.SetPointer(0, mMemory, 8));
    EXPECT_EQ(KindOf(0), eEffectBinding_External);
    EXPECT_EQ(mGroup.GetPointer(0), mMemory);
    EXPECT_EQ(mGroup.GetSlotCount(mGroup.FindBinding(0)), 8u);

    EXPECT_TRUE(mGroup.SetObject(16, TextureStandIn(1)));
    EXPECT_EQ(KindOf(16), eEffectBinding_Object);
    EXPECT_EQ(mGroup.GetSlotTexture(mGroup.FindBinding(16)), TextureStandIn(1));

    EXPECT_TRUE(mGroup.SetValue(20, 0x00020021));
    EXPECT_EQ(KindOf(20), eEffectBinding_Value);
    EXPECT_EQ(mGroup.GetSlotValue(mGroup.FindBinding(20)), 0x00020021u);

    // Only kind 2 has a pointer to give.
    EXPECT_EQ(mGroup.GetPointer(4), nullptr);
    EXPECT_EQ(mGroup.GetPointer(16), nullptr);
}

// Each row one attempt the group refuses; the binding stays as it was.
TEST_F(GroupBindingTest, RefusedBindingsChangeNothing) {
    struct Row {
        const char* name;
        bool (*attempt)(GroupBindingTest& test);
    };
    const Row rows[] = {
        {"id not in the group", [](GroupBindingTest& t) { return t.mGroup.SetBuffer(3, t.mpBuffer, 0); }},
        {"sampler id for a buffer", [](GroupBindingTest& t) { return t.mGroup.SetBuffer(16, t.mpBuffer, 0); }},
        {"buffer id for a texture", [](GroupBindingTest& t) { return t.mGroup.SetObject(4, TextureStandIn(0)); }},
        {"buffer id for a value", [](GroupBindingTest& t) { return t.mGroup.SetValue(0, 7); }},
        {"sampler id for memory", [](GroupBindingTest& t) { return t.mGroup.SetPointer(20, t.mMemory, 8); }},
        {"offset past the buffer", [](GroupBindingTest& t) { return t.mGroup.SetBuffer(4, t.mpBuffer, 65); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The copy covers table and slots, so a setter that wrote a kind or a pointer before it
        // noticed the bad id or offset would be caught.
        std::vector<uint32_t> before(mGroup.mpBlock, mGroup.mpBlock + mGroup.mBlockWords);
        EXPECT_FALSE(row.attempt(*this));
        EXPECT_EQ(std::vector<uint32_t>(mGroup.mpBlock, mGroup.mpBlock + mGroup.mBlockWords), before);
    }
    // The last float is still a valid start: an empty range.
    EXPECT_TRUE(mGroup.SetBuffer(4, mpBuffer, 64));
}

TEST_F(GroupBindingTest, SetBuffersAndSetPointersTakeTheOffsetsOfTheGroupsBuffers) {
    // Indexed by buffer id. An id that is not in the group is skipped, and -1 skips one that is.
    int32_t offsets[kEffectBufferCount];
    std::fill(std::begin(offsets), std::end(offsets), -1);
    offsets[4] = 12;
    offsets[1] = 0;   // not in the group
    mGroup.SetBuffers(mpBuffer, offsets);
    EXPECT_EQ(KindOf(0), eEffectBinding_Inline);   // -1: left unchanged
    EXPECT_EQ(KindOf(4), eEffectBinding_Buffer);
    EXPECT_EQ(mGroup.GetSlotCount(mGroup.FindBinding(4)), 12u);

    // Each size runs to the next bound offset in table order, the last to the end.
    const float base[64] = {};
    // With 40 for id 0 and 12 for id 4, id 0 would get 12 - 40 floats, which as an unsigned count
    // would be a huge range, so it is held at 0. Id 4 is last in the table and gets 60 - 12 = 48.
    offsets[0] = 40;
    mGroup.SetPointers(base, offsets, 60);
    EXPECT_EQ(mGroup.GetPointer(0), base + 40);
    EXPECT_EQ(mGroup.GetSlotCount(mGroup.FindBinding(0)), 0u);   // out of order: empty, not wrapped
    EXPECT_EQ(mGroup.GetPointer(4), base + 12);
    EXPECT_EQ(mGroup.GetSlotCount(mGroup.FindBinding(4)), 48u);
    // Now id 0 gets 12 - 4 = 8. The entry offsets[1] = 0 does not end its range, because id 1 is
    // not in the group.
    offsets[0] = 4;
    mGroup.SetPointers(base, offsets, 60);
    EXPECT_EQ(mGroup.GetSlotCount(mGroup.FindBinding(0)), 8u);
    EXPECT_EQ(mGroup.GetSlotCount(mGroup.FindBinding(4)), 48u);
}

TEST_F(GroupBindingTest, BindObjectsTakesKindsThreeAndFourAndClearsTheRest) {
    mGroup.SetObject(20, TextureStandIn(2));
    K3EffectObjectSource sources[kEffectSamplerCount];
    sources[16 - 16] = {eEffectBinding_Value, nullptr, 0x10005};
    // The table is indexed by id minus 16. This entry has a texture but the wrong kind, so id 20
    // does not take it and also loses the texture set above.
    sources[20 - 16] = {eEffectBinding_Buffer, TextureStandIn(3), 0};
    sources[21 - 16] = {eEffectBinding_Object, TextureStandIn(1), 0};   // not in the group
    mGroup.BindObjects(sources);
    EXPECT_EQ(KindOf(16), eEffectBinding_Value);
    EXPECT_EQ(mGroup.GetSlotValue(mGroup.FindBinding(16)), 0x10005u);
    EXPECT_EQ(KindOf(20), eEffectBinding_Inline);
    EXPECT_EQ(mGroup.GetSlotTexture(mGroup.FindBinding(20)), nullptr);

    sources[20 - 16] = {eEffectBinding_Object, TextureStandIn(3), 0};
    mGroup.BindObjects(sources);
    EXPECT_EQ(KindOf(20), eEffectBinding_Object);
    EXPECT_EQ(mGroup.GetSlotTexture(mGroup.FindBinding(20)), TextureStandIn(3));
}

// The fold of an object table into a parameter set: bit 16 + i for every
// entry i that binds (kind 3 or 4).
TEST(K3EffectObjectSource, AddBoundParameterBitsFoldsTheTable) {
    struct Row {
        std::vector<std::pair<int32_t, int32_t>> entries;   // index, kind
        std::vector<int32_t> ids;
    };
    // Indices 15 and 16 give ids 31 and 32, and 47 and 48 give 63 and 64, pairs on either side of
    // a multiple of 32. In the row with index 52, kinds 0, 1 and 2 add no id.
    const Row rows[] = {
        {{}, {}},
        {{{0, 3}}, {16}},
        {{{15, 4}, {16, 3}}, {31, 32}},
        {{{52, 3}, {1, 0}, {2, 1}, {3, 2}}, {68}},
        {{{47, 4}, {48, 3}}, {63, 64}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.ids));
        K3EffectObjectSource sources[kEffectSamplerCount];
        for (const auto& [index, kind] : row.entries)
            sources[index].mKind = kind;
        EffectParameterSet set;
        set.Add(2);   // kept
        AddBoundParameterBits(sources, set);
        EffectParameterSet expected = IdSet(row.ids);
        expected.Add(2);
        EXPECT_EQ(set.mWords[0], expected.mWords[0]);
        EXPECT_EQ(set.mWords[1], expected.mWords[1]);
        EXPECT_EQ(set.mWords[2], expected.mWords[2]);
    }
}

TEST_F(GroupBindingTest, ParameterDataIsStagedIntoTheBoundRange) {
    RenderFrameContext context(mHeap, 9);
    EXPECT_EQ(mGroup.GetParameterData(&context, 4, 16), nullptr);   // inline
    mGroup.SetBuffer(4, mpBuffer, 8);
    // The binding's offset counts floats but the size here is in bytes: 16 bytes from offset 8
    // cover floats 8 to 11.
    auto* const staged = static_cast<float*>(mGroup.GetParameterData(&context, 4, 16));
    ASSERT_NE(staged, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(staged) % 16, 0u);
    EXPECT_EQ(mpBuffer->GetLastUsedFrame(), 9u);
    for (int i = 0; i < 4; ++i)
        staged[i] = float(10 + i);
    RenderMemoryShortfall shortfall;
    // What was written to the staged memory reaches the buffer here. The window compared below
    // starts at float 6, so 10 to 13 stand at floats 8 to 11 and their neighbours stay 0.
    ASSERT_EQ(context.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, 9), RenderFrameContext::eProcess_Done);
    EXPECT_EQ(std::vector<float>(mpBuffer->GetCPUData() + 6, mpBuffer->GetCPUData() + 14),
              (std::vector<float>{0, 0, 10, 11, 12, 13, 0, 0}));

    // The range must end inside the buffer: 8 + 56 floats fit, 8 + 57 do not.
    EXPECT_NE(mGroup.GetParameterData(&context, 4, 56 * 4), nullptr);
    EXPECT_EQ(mGroup.GetParameterData(&context, 4, 57 * 4), nullptr);
    // Added to the byte offset 32 in 32 bits, this size would wrap round to 16 and seem to fit, so
    // the range check must not be done that way.
    EXPECT_EQ(mGroup.GetParameterData(&context, 4, 0xFFFFFFF0u), nullptr);

    mGroup.SetPointer(0, mMemory, 8);
    EXPECT_EQ(mGroup.GetParameterData(&context, 0, 32), mMemory);
    EXPECT_EQ(mGroup.GetParameterData(&context, 16, 4), nullptr);
    EXPECT_EQ(mGroup.GetParameterData(&context, 3, 4), nullptr);   // not in the group
}

TEST_F(GroupBindingTest, ParameterDataWithoutStagingMemoryIsAShortfall) {
    LinearHeap full(UINT32_MAX);   // no page of that size can be made
    RenderFrameContext context(full, 3);
    mGroup.SetBuffer(4, mpBuffer, 0);
    // 112 bytes are 28 floats and fit the buffer of 64, so the null comes from the failed staging
    // allocation, not from the range check.
    EXPECT_EQ(mGroup.GetParameterData(&context, 4, 112), nullptr);
    EXPECT_GE(context.GetStagingShortfall(), 112u);
}

class StampingTextures final : public EffectTextureService {
public:
    d3d9::IDirect3DTexture9* GetDeviceTexture(K3Texture&) override { return nullptr; }
    bool ReadsAsSRGB(const K3Texture&) override { return false; }
    uint32_t GetSamplerState(const K3Texture&) override { return 0; }
    void MarkUsed(K3Texture& texture, uint32_t frame) override { mStamps.emplace_back(&texture, frame); }
    std::vector<std::pair<K3Texture*, uint32_t>> mStamps;
};

TEST_F(GroupBindingTest, LastUsedFrameReachesBuffersAndTextures) {
    StampingTextures textures;
    ScopedService<EffectTextureService> installed(textures);
    mGroup.SetBuffer(4, mpBuffer, 0);
    mGroup.SetObject(20, TextureStandIn(1));
    mGroup.SetValue(16, 3);
    mpBuffer->SetLastUsedFrame(30);
    // Frame 12 leaves the buffer at 30, yet the texture is still stamped with 12: the group passes
    // the frame on without comparing. The value on id 16 and the inline id 0 cause no stamp.
    mGroup.SetLastUsedFrame(12);
    EXPECT_EQ(mpBuffer->GetLastUsedFrame(), 30u);   // never lowered
    mGroup.SetLastUsedFrame(31);
    EXPECT_EQ(mpBuffer->GetLastUsedFrame(), 31u);
    const std::vector<std::pair<K3Texture*, uint32_t>> expected = {{TextureStandIn(1), 12}, {TextureStandIn(1), 31}};
    EXPECT_EQ(textures.mStamps, expected);
}

TEST_F(GroupBindingTest, CopyKeepsPointerSlotsAligned) {
    mGroup.SetBuffer(4, mpBuffer, 4);
    K3EffectParameterGroup copy;
    ASSERT_TRUE(copy.CopyFrom(mHeap, mGroup));
    // Slots are aligned relative to the start of the block, so the pointers in a copy are aligned
    // only if its block starts on a pointer boundary too.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.mpBlock) % alignof(void*), 0u);
    EXPECT_EQ(copy.GetSlotBuffer(copy.FindBinding(4)), mpBuffer);
    EXPECT_EQ(copy.GetSlotCount(copy.FindBinding(4)), 4u);
}

} // namespace
