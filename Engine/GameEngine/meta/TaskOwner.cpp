#include "GameEngine/meta/TaskOwner.h"

#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>

namespace {

int32_t AnswerSuccess(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

MetaMemberDescription gTaskIdMember = {};
MetaOperationDescription gTaskOwnerOps[] = {
    {eMetaOpFour, &AnswerSuccess, nullptr},
    {eMetaOpSerialize, &MetaOperation_Serialize, nullptr},
};

void CastTaskOwnerToConcrete(void** object, MetaClassDescription** description) {
    TaskOwner* const part = static_cast<TaskOwner*>(*object);
    if (!part)
        return;
    *description = part->GetTaskOwnerDescription();
    *object = part->GetConcreteObject();
}

constexpr MetaObjectOperations MakeTaskOwnerOperations() {
    MetaObjectOperations table = MetaDetail::ObjectOps<TaskOwner>::MakeTable();
    table.mpCastToConcreteObject = &CastTaskOwnerToConcrete;
    return table;
}

constexpr MetaObjectOperations kTaskOwnerOperations = MakeTaskOwnerOperations();

} // namespace

TaskOwner::~TaskOwner() = default;

const MetaObjectOperations* MetaClassBuilder<TaskOwner>::GetObjectOperations() { return &kTaskOwnerOperations; }

MetaClassDescription* TaskOwner::GetTaskOwnerDescription() const { return GetMetaClassDescription<TaskOwner>(); }

// The class is polymorphic; its member offsets are still fixed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<TaskOwner>::Build(MetaClassDescription& d) {
    gTaskIdMember = {};
    gTaskIdMember.mpName = "mTaskID";
    gTaskIdMember.mOffset = uint32_t(offsetof(TaskOwner, mTaskID));
    gTaskIdMember.mFlags = MemberFlag_Tagged;
    gTaskIdMember.mpMemberDesc = GetMetaClassDescription<uint32_t>();
    d.AddMember(&gTaskIdMember);
    for (MetaOperationDescription& op : gTaskOwnerOps)
        d.InstallOperation(&op);
}
#pragma GCC diagnostic pop
