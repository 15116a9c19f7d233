#include "GameEngine/render/core/RenderInst.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/RenderSortKey.h"

#include <new>

namespace {

// A cleared group record from the heap, or null.
K3EffectParameterGroup* NewGroupRecord(LinearHeap& heap) {
    void* record = heap.Alloc(sizeof(K3EffectParameterGroup), alignof(K3EffectParameterGroup));
    return record ? new (record) K3EffectParameterGroup() : nullptr;
}

} // namespace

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

std::vector<const K3EffectParameterGroup*> K3EffectParameterGroupList::GetGroups() const {
    std::vector<const K3EffectParameterGroup*> groups;
    if (mpFirst)
        groups.push_back(mpFirst);
    for (const Cell* cell = mpRest; cell; cell = cell->mpNext)
        groups.push_back(cell->mpGroup);
    return groups;
}

uint64_t RenderInst::SetSortKey(int32_t category, int32_t layer, int32_t subOrder) {
    mSortKey = MakeLayerSortKey(category, layer, subOrder);
    return mSortKey;
}

int32_t RenderInst::GetSortLayer() const { return GetSortKeyLayer(mSortKey); }

void RenderInst::Draw(RenderDrawContext& context) const {
    if (!mpShaderProgram || !mpVertexState)
        return;
    context.mIssuedDraws.push_back(this);
}

void RenderInstList::PushFront(RenderInst* draw) {
    draw->mpNext = mpHead;
    mpHead = draw;
    ++mCount;
}

bool RenderInstList::DrawSorted(RenderDrawContext& context) const {
    if (mCount == 0)
        return true;
    const uint32_t mark = ThreadTempHeap::GetMark();
    auto** order = static_cast<RenderInst**>(
        ThreadTempHeap::Alloc(static_cast<uint32_t>(mCount) * sizeof(RenderInst*), alignof(RenderInst*)));
    if (!order)
        return false;
    uint32_t drawn = 0;
    for (RenderInst* draw = mpHead; draw; draw = draw->mpNext)
        if (draw->mPrimitiveType != 0)
            order[drawn++] = draw;
    SortBySortKey(order, drawn);
    for (uint32_t i = 0; i < drawn; ++i)
        order[i]->Draw(context);
    ThreadTempHeap::SetMark(mark);
    return true;
}
