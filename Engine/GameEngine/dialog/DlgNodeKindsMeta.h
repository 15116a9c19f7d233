#pragma once

// What the descriptions of the dialog's node kinds, children and sets share.

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstddef>
#include <cstdint>

// The base of a kind or child, first in most member lists.
template <class T, class Base>
ContainerMeta::MemberLayout BaseMember(const char* name, uint32_t flags = MemberFlag_BaseClass) {
    return {name, BaseOffset<T, Base>(), flags, GetMetaClassDescription<Base>()};
}

template <class T, size_t N>
void AddDlgMembers(MetaClassDescription& description, MetaMemberDescription (&members)[N],
                   const ContainerMeta::MemberLayout (&layout)[N], uint32_t flags = kDlgDescriptionFlags) {
    description.mFlags |= flags;
    ContainerMeta::AddMembers(description, members, layout, uint32_t(N));
}

// Marks the member an enumeration with the named values from head on.
void SetDlgNamedValues(MetaMemberDescription& member, MetaEnumDescription* head);

// The most derived object and its class's description.
template <class T>
void CastDlgObjectToOwnClass(void** object, MetaClassDescription** description) {
    T* const part = static_cast<T*>(*object);
    if (!part)
        return;
    *description = part->GetMetaClassDescription();
    *object = part->GetConcreteObject();
}

// Made, copied and destroyed as itself (a class made only as one of its
// kinds is never made or copied through its own description); cast to its
// most derived class.
template <class T>
const MetaObjectOperations* DlgKindOperations() {
    static constexpr MetaObjectOperations operations = [] {
        MetaObjectOperations table = MetaDetail::ObjectOps<T>::MakeTable();
        table.mpCastToConcreteObject = &CastDlgObjectToOwnClass<T>;
        return table;
    }();
    return &operations;
}
