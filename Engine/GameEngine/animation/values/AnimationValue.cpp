#include "GameEngine/animation/values/AnimationValue.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstddef>
#include <iterator>

void* AnimationValueReader::TakeKeyStorage(uint32_t bytes) {
    const uint64_t rounded = (uint64_t(bytes) + 3) & ~uint64_t(3);
    if (!mpKeyData || mReadPosition > mKeyDataSize || rounded > mKeyDataSize - mReadPosition)
        return nullptr;
    void* const storage = mpKeyData + mReadPosition;
    mReadPosition += uint32_t(rounded);
    return storage;
}

void* AnimationValueInterfaceBase::operator new(size_t size) noexcept {
    return size <= UINT32_MAX ? EngineHeap::Alloc(uint32_t(size), 16) : nullptr;
}

void AnimationValueInterfaceBase::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

int32_t AnimationValueInterfaceBase::SerializeIn(AnimationValueReader& reader, uint32_t) {
    MetaClassDescription* const description = GetTypeDescription();
    if (!reader.mpStream || !description)
        return eMetaOp_Fail;
    return PerformMetaOperation(GetObjectPointer(), description, nullptr, eMetaOpSerialize, MetaOperation_Serialize,
                                reader.mpStream);
}

MetaClassDescription* AnimationValueInterfaceBase::GetTypeDescription() const {
    return GetMetaClassDescription<AnimationValueInterfaceBase>();
}

AnimationValueResult<Transform> EvaluateTransformValue(const AnimationValueInterfaceBase& value, float time,
                                                       float weight) {
    AnimationValueResult<Transform> result;
    value.ComputeValue(&result, nullptr, time, weight);
    result.mValue = result.mValue * result.mAdditive;
    result.mAdditive = Transform();
    return result;
}

void CastAnimationValueToConcrete(void** object, MetaClassDescription** description) {
    if (!object || !*object)
        return;
    auto* const value = static_cast<AnimationValueInterfaceBase*>(*object);
    if (description)
        *description = value->GetTypeDescription();
    *object = value->GetObjectPointer();
}

namespace {

void* ConstructNothing(void* address) { return address; }
void CopyNothing(void*, const void*) {}
void DestroyValue(void* object) { static_cast<AnimationValueInterfaceBase*>(object)->~AnimationValueInterfaceBase(); }

constexpr MetaObjectOperations kBaseOperations = {
    nullptr, nullptr, &ConstructNothing, &CopyNothing, &DestroyValue, &CastAnimationValueToConcrete,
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
