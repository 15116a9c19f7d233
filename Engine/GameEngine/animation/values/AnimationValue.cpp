/*
 * Implements what animated values share whatever type they compute: heap allocation, blending into
 * a target, reading from a stream, and the descriptions that cast and destroy them. ApplyToTarget
 * makes a record for the value's type, lets ComputeValue fill it, then blends the record into the
 * target. The meta paths start from a base pointer and ask the virtual GetMetaClassDescription and
 * GetObjectPointer for the concrete object.
 */
#include "GameEngine/animation/values/AnimationValue.h"

#include "GameEngine/animation/values/AnimationFullWeights.h"
#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"
#include "GameEngine/playback/PlaybackController.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>

static_assert(std::bit_cast<uint32_t>(AnimationValueInterfaceBase::kFullContribution) == 0x3F7FFF58u);

void* AnimationValueInterfaceBase::operator new(size_t size) noexcept {
    // The heap takes a 32-bit size, so a larger request yields null instead of being truncated. As
    // this operator is noexcept, a null result makes the new expression skip the constructor and
    // return null.
    return size <= UINT32_MAX ? EngineHeap::Alloc(uint32_t(size), 16) : nullptr;
}

void AnimationValueInterfaceBase::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

void AnimationValueInterfaceBase::ApplyToTarget(void* target, PlaybackController* controller) {
    const float contribution = controller ? controller->GetContribution() : 1.0f;
    const float time = controller ? controller->GetTime() : 0.0f;
    // Written as a negated comparison so that a NaN contribution also returns here.
    if (!target || !(contribution > 1e-6f))
        return;
    // Small records are built here; larger ones come from their pool.
    alignas(16) unsigned char buffer[128];
    ComputedValueBase* const computed = CreateComputedValue(GetValueType(), nullptr, buffer, sizeof(buffer));
    if (!computed)
        return;
    // Full weights go in here; the controller's contribution is handed to BlendInto instead.
    ComputeValue(computed->GetComputedValue(), controller, time, AnimationFullWeights::Get());
    computed->BlendInto(target, contribution);
    // A record built in the stack buffer is only destroyed in place; deleting it would hand stack
    // memory to the heap.
    if (static_cast<void*>(computed) == buffer)
        computed->~ComputedValueBase();
    else
        delete computed;
}

void AnimationValueInterfaceBase::CollectName(Set<Symbol, std::less<Symbol>>& names) const {
    if (!(mFlags & kFlagNoCollectName))
        names.insert(mName);
}

int32_t AnimationValueInterfaceBase::SerializeIn(AnimationScratchBuffer& context, int32_t) {
    MetaClassDescription* const description = GetMetaClassDescription();
    if (!context.mpStream || !description)
        return eMetaOp_Fail;
    // Object pointer and description both come from virtual calls and must belong together, since
    // the description's member offsets count from that pointer.
    return PerformMetaOperation(GetObjectPointer(), description, nullptr, eMetaOpSerialize, MetaOperation_Serialize,
                                context.mpStream);
}

MetaClassDescription* AnimationValueInterfaceBase::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<AnimationValueInterfaceBase>();
}

uint32_t AnimationValueInterfaceBase::GetBlendFlags(AnimationValueInterfaceBase* value) {
    if (!value)
        return 0;
    // The sort runs before the additive test, so the bit is read from the flags as the sort leaves
    // them.
    if (value->mFlags & kFlagMixerNeedsSort)
        AnimationMixerBase::SortValuesIfMixer(value);
    return (value->mFlags & kFlagAdditive) ? 1u : 0u;
}

namespace AnimationValueDetail {

// Takes the given fraction of the turn from identity: a 80 degree rotation at 0.25 becomes 20
// degrees about the same axis.
void ScaleAdditive(Quaternion& rotation, float contribution) {
    Quaternion scaled;
    Quaternion::Slerp(scaled, Quaternion::Identity, rotation, contribution);
    rotation = scaled;
}

} // namespace AnimationValueDetail

EvaluatedTransform EvaluateTransformValue(AnimationValueInterfaceBase& value, float time, float weight) {
    const ComputedValue<Transform> computed = ComputeValueAt<Transform>(value, time, weight);
    // A value written through WriteComputedResult reports its weight when absolute, say 0.4, but 0
    // when additive, because both contribution words are then 0.
    return {computed.mValue * computed.mAdditiveValue, std::max(computed.mPosContribution, computed.mRotContribution)};
}

void CastAnimatedValueToConcrete(void** object, MetaClassDescription** description) {
    if (!object || !*object)
        return;
    // The void pointer must address the AnimationValueInterfaceBase part, as this cast adjusts
    // nothing. Where that part is not first in the object, GetObjectPointer has to supply the
    // concrete address.
    auto* const value = static_cast<AnimationValueInterfaceBase*>(*object);
    if (description)
        *description = value->GetMetaClassDescription();
    *object = value->GetObjectPointer();
}

namespace {

void* ConstructNothing(void* address) { return address; }
void CopyNothing(void*, const void*) {}
// The destructor is virtual, so the concrete class is torn down too; the memory is not freed here.
void DestroyValue(void* object) { static_cast<AnimationValueInterfaceBase*>(object)->~AnimationValueInterfaceBase(); }

constexpr MetaObjectOperations kBaseOperations = {
    nullptr, nullptr, &ConstructNothing, &CopyNothing, &DestroyValue, &CastAnimatedValueToConcrete,
};

} // namespace

const MetaObjectOperations* MetaClassBuilder<AnimationValueInterfaceBase>::GetObjectOperations() {
    return &kBaseOperations;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<AnimationValueInterfaceBase>::Build(MetaClassDescription& description) {
    using Base = AnimationValueInterfaceBase;
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", META_MEMBER_OFFSET(Base, mName), 0, GetMetaClassDescription<Symbol>()},
        {"mFlags", META_MEMBER_OFFSET(Base, mFlags), 0, GetMetaClassDescription<int32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

// The caller supplies the member record because each value class needs its own;
// AnimatedValueMetaClassBuilder keeps one static per class.
void BuildAnimatedValueInterfaceDescription(MetaClassDescription& description, MetaMemberDescription& member) {
    // Every instance has the same layout: the base part at offset 0.
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_AnimationValueInterfaceBase", 0, MemberFlag_BaseClass,
         GetMetaClassDescription<AnimationValueInterfaceBase>()},
    };
    ContainerMeta::AddMembers(description, &member, layout, 1);
}

MetaClassDescription* KeyframedValueInterface::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<KeyframedValueInterface>();
}

