#include "GameEngine/animation/procedural/InverseKinematics.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>

InverseKinematicsBase::InverseKinematicsBase(const InverseKinematicsBase& source)
    : mAnimation(std::move(const_cast<InverseKinematicsBase&>(source).mAnimation)) {}

void* InverseKinematicsBase::operator new(size_t size) noexcept {
    return size <= UINT32_MAX ? EngineHeap::Alloc(uint32_t(size), 16) : nullptr;
}

void InverseKinematicsBase::operator delete(void* block) noexcept { EngineHeap::Free(block); }

MetaClassDescription* InverseKinematicsBase::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<InverseKinematicsBase>();
}

MetaClassDescription* InverseKinematicsAttach::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<InverseKinematicsAttach>();
}

MetaClassDescription* InverseKinematics::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<InverseKinematics>();
}

namespace {

// Operation 11: the object's float answer, always 1.
int32_t AnswerFullWeight(void*, MetaClassDescription*, MetaMemberDescription*, void* out) {
    if (!out)
        return eMetaOp_Fail;
    *static_cast<float*>(out) = 1.0f;
    return eMetaOp_Succeed;
}

using Base = InverseKinematicsBase;
// Every kind is cast through the base's pair.
constexpr auto kCastToConcrete =
    &MetaDetail::ConcreteCastOps<Base, &Base::GetMetaClassDescription, &Base::GetObjectPointer>::Cast;

template <class T>
const MetaObjectOperations* InverseKinematicsOperations() {
    static constexpr MetaObjectOperations operations =
        WithConcreteCast(MetaDetail::ObjectOps<T>::kTable, kCastToConcrete);
    return &operations;
}

void AddBasePart(MetaClassDescription& description, MetaMemberDescription& base) {
    ContainerMeta::SetMember(base, "Baseclass_InverseKinematicsBase", 0, MemberFlag_BaseClass,
                             GetMetaClassDescription<InverseKinematicsBase>());
    description.AddMember(&base);
}

} // namespace

void MetaClassBuilder<InverseKinematicsBase>::Build(MetaClassDescription&) {}

const MetaObjectOperations* MetaClassBuilder<InverseKinematicsBase>::GetObjectOperations() {
    static constexpr MetaObjectOperations operations = [] {
        MetaObjectOperations table = MetaDetail::ObjectOps<InverseKinematicsBase>::kTable;
        table.mpNew = nullptr;
        table.mpCastToConcreteObject = kCastToConcrete;
        return table;
    }();
    return &operations;
}

void MetaClassBuilder<InverseKinematicsAttach>::Build(MetaClassDescription& description) {
    static MetaMemberDescription base{};
    static MetaOperationDescription weight{};
    AddBasePart(description, base);
    ContainerMeta::Install(description, weight, eMetaOpChoreFloatQuery, &AnswerFullWeight);
}

const MetaObjectOperations* MetaClassBuilder<InverseKinematicsAttach>::GetObjectOperations() {
    return InverseKinematicsOperations<InverseKinematicsAttach>();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<InverseKinematics>::Build(MetaClassDescription& description) {
    static MetaMemberDescription base{};
    static MetaMemberDescription target{};
    static MetaOperationDescription weight{};
    AddBasePart(description, base);
    ContainerMeta::SetMember(target, "mhTargetAnimation", uint32_t(offsetof(InverseKinematics, mhTargetAnimation)), 0,
                             GetMetaClassDescription<HandleLock<Animation>>());
    description.AddMember(&target);
    ContainerMeta::Install(description, weight, eMetaOpChoreFloatQuery, &AnswerFullWeight);
}
#pragma GCC diagnostic pop

const MetaObjectOperations* MetaClassBuilder<InverseKinematics>::GetObjectOperations() {
    return InverseKinematicsOperations<InverseKinematics>();
}
