#include "GameEngine/dialog/DlgObjID.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>

template class DCArray<DlgObjID>;

namespace {

int32_t ClearOwnerThenPassOn(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData) {
    if (object)
        static_cast<DlgObjIDOwner*>(object)->mDlgObjID.mID = Symbol();
    return PerformMetaOperationOnMembers(object, description, member, eMetaOpDialogMemberPass,
                                         MetaOperation_DialogMemberPass, userData)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

} // namespace

void* DlgObjIDOwner::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eDlgAlloc, uint32_t(size));
}

void DlgObjIDOwner::operator delete(void* block) noexcept { EngineHeap::Free(block); }

void MetaClassBuilder<DlgObjID>::Build(MetaClassDescription& description) {
    static MetaMemberDescription id{};
    ContainerMeta::SetMember(id, "mID", uint32_t(offsetof(DlgObjID, mID)), 0, GetMetaClassDescription<Symbol>());
    description.AddMember(&id);
}

void MetaClassBuilder<DlgObjIDOwner>::Build(MetaClassDescription& description) {
    static MetaMemberDescription id{};
    static MetaOperationDescription pass{};
    ContainerMeta::SetMember(id, "mDlgObjID", uint32_t(offsetof(DlgObjIDOwner, mDlgObjID)), 0,
                             GetMetaClassDescription<DlgObjID>());
    description.AddMember(&id);
    ContainerMeta::Install(description, pass, eMetaOpDialogMemberPass, &ClearOwnerThenPassOn);
}
