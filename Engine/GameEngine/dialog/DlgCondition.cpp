#include "GameEngine/dialog/DlgCondition.h"

#include "GameEngine/containers/ContainerMeta.h"

MetaClassDescription* DlgConditionRule::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgConditionRule>();
}

MetaClassDescription* DlgConditionTime::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgConditionTime>();
}

MetaClassDescription* DlgConditionInput::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgConditionInput>();
}

namespace {

// Every kind is cast through the base's pair.
constexpr auto kCastToConcrete = &MetaDetail::ConcreteCastOps<DlgCondition, &DlgCondition::GetMetaClassDescription,
                                                              &DlgCondition::GetObjectPointer>::Cast;

template <class T>
void BuildCondition(MetaClassDescription& description) {
    static MetaMemberDescription owner{};
    description.mFlags |= kDlgDescriptionFlags;
    ContainerMeta::SetMember(owner, "Baseclass_DlgObjIDOwner", BaseOffset<T, DlgObjIDOwner>(), MemberFlag_BaseClass,
                             GetMetaClassDescription<DlgObjIDOwner>());
    description.AddMember(&owner);
}

template <class T>
const MetaObjectOperations* ConditionOperations() {
    static constexpr MetaObjectOperations operations = [] {
        MetaObjectOperations table = MetaDetail::ObjectOps<T>::kTable;
        table.mpCastToConcreteObject = kCastToConcrete;
        return table;
    }();
    return &operations;
}

} // namespace

#define ENGINE_DLG_CONDITION_DESCRIPTION(Type)                                                          \
    void MetaClassBuilder<Type>::Build(MetaClassDescription& description) { BuildCondition<Type>(description); } \
    const MetaObjectOperations* MetaClassBuilder<Type>::GetObjectOperations() { return ConditionOperations<Type>(); }
ENGINE_DLG_CONDITION_DESCRIPTION(DlgConditionRule)
ENGINE_DLG_CONDITION_DESCRIPTION(DlgConditionTime)
ENGINE_DLG_CONDITION_DESCRIPTION(DlgConditionInput)
#undef ENGINE_DLG_CONDITION_DESCRIPTION
