#include "GameEngine/animation/procedural/ProceduralLookAt.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>
#include <iterator>

template class DCArray<Procedural_LookAt::Constraint>;

void* Procedural_LookAt::operator new(size_t size) noexcept {
    return size <= UINT32_MAX ? EngineHeap::Alloc(uint32_t(size), 16) : nullptr;
}

void Procedural_LookAt::operator delete(void* block) noexcept { EngineHeap::Free(block); }

MetaClassDescription* Procedural_LookAt::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<Procedural_LookAt>();
}

MetaClassDescription* Procedural_LookAt_Value::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<Procedural_LookAt_Value>();
}

namespace {

constexpr MetaNamedValue kComputeStageNames[] = {
    {"Idle Look At", Procedural_LookAt::EnumLookAtComputeStage::eIdleLookAt},
    {"Dialog Chore Look At", Procedural_LookAt::EnumLookAtComputeStage::eDialogChoreLookAt},
    {"Final Look At", Procedural_LookAt::EnumLookAtComputeStage::eFinalLookAt},
};

// The value is computed each frame; nothing of it is stored.
int32_t SerializeNothing(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

} // namespace

void MetaClassBuilder<Procedural_LookAt::EnumLookAtComputeStage>::Build(MetaClassDescription& description) {
    BuildEnumWrapperOf<Procedural_LookAt::EnumLookAtComputeStage>(description, kComputeStageNames);
}

void MetaClassBuilder<Procedural_LookAt::Constraint>::Build(MetaClassDescription& description) {
    using C = Procedural_LookAt::Constraint;
    static MetaMemberDescription members[6];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mMaxLeftRight", uint32_t(offsetof(C, mMaxLeftRight)), 0, f},
        {"mMinLeftRight", uint32_t(offsetof(C, mMinLeftRight)), 0, f},
        {"mMaxUp", uint32_t(offsetof(C, mMaxUp)), 0, f},
        {"mMinUp", uint32_t(offsetof(C, mMinUp)), 0, f},
        {"mLeftRightFixedOffsset", uint32_t(offsetof(C, mLeftRightFixedOffsset)), 0, f},
        {"mUpDownFixedOffsset", uint32_t(offsetof(C, mUpDownFixedOffsset)), 0, f},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<Procedural_LookAt>::Build(MetaClassDescription& description) {
    using L = Procedural_LookAt;
    static MetaMemberDescription members[13];
    MetaClassDescription* const text = GetMetaClassDescription<String>();
    MetaClassDescription* const flag = GetMetaClassDescription<bool>();
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    MetaClassDescription* const chore = GetMetaClassDescription<AnimOrChore>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mHostNode", uint32_t(offsetof(L, mHostNode)), 0, text},
        {"mTargetAgent", uint32_t(offsetof(L, mTargetAgent)), 0, text},
        {"mTargetNode", uint32_t(offsetof(L, mTargetNode)), 0, text},
        {"mTargetOffset", uint32_t(offsetof(L, mTargetOffset)), 0, GetMetaClassDescription<Vector3>()},
        {"mbUsePrivateNode", uint32_t(offsetof(L, mbUsePrivateNode)), 0, flag},
        {"mhXAxisChore", uint32_t(offsetof(L, mhXAxisChore)), 0, chore},
        {"mhYAxisChore", uint32_t(offsetof(L, mhYAxisChore)), 0, chore},
        {"mbRotateHostNode", uint32_t(offsetof(L, mbRotateHostNode)), 0, flag},
        {"mLastLRAngle", uint32_t(offsetof(L, mLastLRAngle)), 0, f},
        {"mLastUDAngle", uint32_t(offsetof(L, mLastUDAngle)), 0, f},
        {"mLastLRWeight", uint32_t(offsetof(L, mLastLRWeight)), 0, f},
        {"mLastUDWeight", uint32_t(offsetof(L, mLastUDWeight)), 0, f},
        {"mLookAtComputeStage", uint32_t(offsetof(L, mLookAtComputeStage)), 0,
         GetMetaClassDescription<L::EnumLookAtComputeStage>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

const MetaObjectOperations* MetaClassBuilder<Procedural_LookAt>::GetObjectOperations() {
    using L = Procedural_LookAt;
    return &MetaDetail::ConcreteCastOps<L, &L::GetMetaClassDescription, &L::GetObjectPointer>::kTable;
}

void MetaClassBuilder<Procedural_LookAt_Value>::Build(MetaClassDescription& description) {
    static MetaMemberDescription base{};
    static MetaOperationDescription serialize{};
    ContainerMeta::SetMember(base, "Baseclass_AnimatedValueInterface<Transform>", 0, MemberFlag_BaseClass,
                             GetMetaClassDescription<AnimatedValueInterface<Transform>>());
    description.AddMember(&base);
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &SerializeNothing);
}

const MetaObjectOperations* MetaClassBuilder<Procedural_LookAt_Value>::GetObjectOperations() {
    static constexpr MetaObjectOperations operations =
        WithConcreteCast(MetaDetail::ObjectOps<Procedural_LookAt_Value>::kTable, &CastAnimatedValueToConcrete);
    return &operations;
}
