/*
 * Records draws with their effect parameters and later plays them back in sort-key order.
 * Parameter groups, list cells and constant blocks come from the linear heap the caller passes and
 * are not freed here, so that heap's memory must stay valid until the draws are done. A RenderInst
 * gathers its state through setters, RenderInstList chains such records without copying them, and
 * DrawSorted orders them and has each one hand its state to the effect cache.
 */
#include "GameEngine/render/core/RenderInst.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/RenderSortKey.h"

#include <algorithm>
#include <new>

namespace {

// Constant blocks are uploaded as whole float4 registers.
constexpr uint32_t kParameterBlockAlignment = 16;

// A cleared group record from the heap, or null.
K3EffectParameterGroup* NewGroupRecord(LinearHeap& heap) {
    void* record = heap.Alloc(sizeof(K3EffectParameterGroup), alignof(K3EffectParameterGroup));
    return record ? new (record) K3EffectParameterGroup() : nullptr;
}

} // namespace

// The newest group sits in the list itself and the older ones in cells behind it: adding A, B, C
// gives C in front, then B, then A. Existing cells are never altered, which is what lets lists
// share them.
void K3EffectParameterGroupList::AddGroup(LinearHeap& heap, K3EffectParameterGroup* group) {
    if (mpFirst) {
        // Without a cell the older groups are lost, but the new one still goes in front.
        auto* cell = static_cast<Cell*>(heap.Alloc(sizeof(Cell), alignof(Cell)));
        if (cell)
            *cell = {mpFirst, mpRest};
        mpRest = cell;
    }
    mpFirst = group;
}

// The list changes only once the copy is complete. On failure it stays as it was, though heap
// memory already taken is not given back.
K3EffectParameterGroup* K3EffectParameterGroupList::AddGroupCopy(LinearHeap& heap, const K3EffectParameterGroup& source) {
    K3EffectParameterGroup* group = NewGroupRecord(heap);
    if (!group || !group->CopyFrom(heap, source))
        return nullptr;
    AddGroup(heap, group);
    return group;
}

K3EffectParameterGroup* K3EffectParameterGroupList::AddNewGroup(LinearHeap& heap, const EffectParameterSet& set) {
    K3EffectParameterGroup* group = NewGroupRecord(heap);
    if (!group || !group->CreateFromSet(heap, set))
        return nullptr;
    AddGroup(heap, group);
    return group;
}

void K3EffectParameterGroupList::AddGroupsOf(LinearHeap& heap, const K3EffectParameterGroupList& other) {
    if (!mpFirst) {
        // The other list's cells never change, so an empty list takes them as they are.
        *this = other;
        return;
    }
    // The other list's groups go in front in their own order: adding {B, A} to {X} gives {B, A,
    // X}. Its first group is therefore added last.
    AddCellGroups(heap, other.mpRest);
    if (other.mpFirst)
        AddGroup(heap, other.mpFirst);
}

void K3EffectParameterGroupList::AddCellGroups(LinearHeap& heap, const Cell* cell) {
    // From the last cell back, so the first ends in front.
    if (!cell)
        return;
    // Recurses once per cell, so stack use grows with the length of the other list.
    AddCellGroups(heap, cell->mpNext);
    AddGroup(heap, cell->mpGroup);
}

// Newest first, and cut off at the capacity without notice: {C, B, A} with room for 2 writes C and
// B and answers 2, not 3.
uint32_t K3EffectParameterGroupList::GetGroups(const K3EffectParameterGroup** groups, uint32_t capacity) const {
    uint32_t count = 0;
    if (mpFirst && count < capacity)
        groups[count++] = mpFirst;
    for (const Cell* cell = mpRest; cell && count < capacity; cell = cell->mpNext)
        groups[count++] = cell->mpGroup;
    return count;
}

uint64_t RenderInst::SetSortKey(int32_t category, int32_t layer, int32_t subOrder) {
    mSortKey = MakeLayerSortKey(category, layer, subOrder);
    return mSortKey;
}

int32_t RenderInst::GetSortLayer() const { return GetSortKeyLayer(mSortKey); }

// A primitive type of 0 keeps the draw out of GatherInKeyOrder. Counts are 16 bits wide, so a
// larger value wraps on the way in: 70000 arrives as 4464.
void RenderInst::SetPrimitives(uint16_t primitiveType, uint16_t startIndex, uint16_t primitiveCount,
                               uint16_t instanceCount) {
    mPrimitiveType = primitiveType;
    mStartIndex = startIndex;
    mPrimitiveCount = primitiveCount;
    mInstanceCount = instanceCount;
}

void RenderInst::SetVertexRange(uint16_t minimum, uint16_t maximum) {
    mMinVertexIndex = minimum;
    mMaxVertexIndex = maximum;
}

K3EffectParameterGroup* RenderInst::AddParameterGroup(K3EffectParameterGroupList& list, LinearHeap& heap,
                                                      const EffectParameterSet& set) {
    K3EffectParameterGroup* const group = NewGroupRecord(heap);
    if (!group || !group->CreateFromSet(heap, set))
        return nullptr;
    // The set's buffers share one block, each at a whole register.
    int32_t offsets[kEffectBufferCount];
    // The low kEffectBufferCount bits of the first word tell which buffers the set uses; the mask
    // drops the rest.
    const uint32_t bufferIds = set.mWords[0] & ((1u << kEffectBufferCount) - 1);
    const uint32_t floats = LayoutCombinedParameterBuffer(0, bufferIds, offsets);
    // A set without buffer parameters still gets its group, just without a block.
    if (floats != 0) {
        auto* const block = static_cast<float*>(heap.Alloc(floats * sizeof(float), kParameterBlockAlignment));
        if (!block)
            return nullptr;
        group->SetPointers(block, offsets, floats);
    }
    // Added last, so a failed allocation above leaves the list unchanged.
    list.AddGroup(heap, group);
    return group;
}

void RenderInst::AddParameterGroupList(K3EffectParameterGroupList& list, LinearHeap& heap,
                                       const K3EffectParameterGroupList& other) {
    list.AddGroupsOf(heap, other);
}

bool RenderInst::Draw(RenderDrawContext& context) const {
    K3EffectCache* const cache = GetEffectCache();
    if (!cache)
        return false;
    K3EffectDrawItem item;
    item.mpProgram = mpProgram;
    item.mpVertexLayout = mpVertexState;
    item.mPassIndex = static_cast<uint32_t>(mEffectPass);   // a negative pass is past every program's count
    // Points into this RenderInst instead of copying, so the item is good only for the length of
    // this call.
    item.mpParameterGroups = &mParameterGroups;
    item.mRenderState = mRenderState;
    item.mDraw.mPrimitiveType = mPrimitiveType;
    item.mDraw.mBaseVertex = mBaseVertex;
    item.mDraw.mFirstVertex = mMinVertexIndex;
    item.mDraw.mLastVertex = mMaxVertexIndex;
    item.mDraw.mStart = mStartIndex;
    item.mDraw.mPrimitiveCount = mPrimitiveCount;
    item.mDraw.mInstanceCount = mInstanceCount;
    return cache->DrawWithProgram(item, context);
}

// The link lives in the draw itself, so a draw can be in one list at a time and must outlive it.
void RenderInstList::PushFront(RenderInst* draw) {
    draw->mpNext = mpHead;
    mpHead = draw;
    ++mCount;
}

// The array needs room for mCount entries, though fewer may be written: five draws, two of them
// with primitive type 0, give 3. The list's own links stay as they are.
uint32_t RenderInstList::GatherInKeyOrder(const RenderInst** order) const {
    uint32_t count = 0;
    for (const RenderInst* draw = mpHead; draw; draw = draw->mpNext)
        if (draw->mPrimitiveType != 0)
            order[count++] = draw;
    SortBySortKey(order, count);
    return count;
}

bool RenderInstList::DrawSorted(RenderDrawContext& context) const {
    if (mCount == 0)
        return true;
    // The mark is put back only after the draws, since the order array has to last through the
    // loop.
    const uint32_t mark = ThreadTempHeap::GetMark();
    auto** order = static_cast<const RenderInst**>(
        ThreadTempHeap::Alloc(static_cast<uint32_t>(mCount) * sizeof(RenderInst*), alignof(RenderInst*)));
    if (!order)
        return false;
    const uint32_t count = GatherInKeyOrder(order);
    // A draw that fails doesn't stop those after it; the answer tells only whether the draws could
    // be put in order.
    for (uint32_t i = 0; i < count; ++i)
        order[i]->Draw(context);
    ThreadTempHeap::SetMark(mark);
    return true;
}
