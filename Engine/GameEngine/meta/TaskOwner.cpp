/*
 * Describes TaskOwner to the meta system: Build fills one member record for the task identifier,
 * then installs two operations on the same description. The cast operations go through the virtual
 * pair, so a derived class that overrides both is seen as the whole object.
 */
#include "GameEngine/meta/TaskOwner.h"

#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>

namespace {

int32_t AnswerSuccess(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

// The description is handed addresses of this record and of the operations below, so they have
// static storage.
MetaMemberDescription gTaskIdMember = {};
MetaOperationDescription gTaskOwnerOps[] = {
    {eMetaOpFour, &AnswerSuccess, nullptr},
    {eMetaOpSerialize, &MetaOperation_Serialize, nullptr},
};

} // namespace

// Defined out of line, this first non-inline virtual anchors the class's vtable here.
TaskOwner::~TaskOwner() = default;

const MetaObjectOperations* MetaClassBuilder<TaskOwner>::GetObjectOperations() {
    return &MetaDetail::ConcreteCastOps<TaskOwner, &TaskOwner::GetTaskOwnerDescription,
                                        &TaskOwner::GetConcreteObject>::kTable;
}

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
