/*
 * Describes the per-element records of sequence and parallel node instances to the meta system,
 * member by member with name, offset and type, and marks both as value types.
 */
#include "GameEngine/dialog/DlgNodeInstanceSequence.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>

void MetaClassBuilder<DlgNodeInstanceSequence::ElemInstanceData>::Build(MetaClassDescription& description) {
    using Data = DlgNodeInstanceSequence::ElemInstanceData;
    // Static, so the records outlive this call; each is filled before it is added to the
    // description.
    static MetaMemberDescription members[2];
    ContainerMeta::SetMember(members[0], "mElemID", uint32_t(offsetof(Data, mElemID)), 0,
                             GetMetaClassDescription<DlgObjID>());
    ContainerMeta::SetMember(members[1], "miCurNumUsesRemaining", uint32_t(offsetof(Data, miCurNumUsesRemaining)), 0,
                             GetMetaClassDescription<int32_t>());
    // A new field needs a larger array, its own SetMember and its own AddMember here.
    description.AddMember(&members[0]);
    description.AddMember(&members[1]);
    MarkValueType(description);
}

void MetaClassBuilder<DlgNodeInstanceParallel::ElemInstanceData>::Build(MetaClassDescription& description) {
    using Data = DlgNodeInstanceParallel::ElemInstanceData;
    // The parallel record has only the identifier, so one static description is enough.
    static MetaMemberDescription id{};
    ContainerMeta::SetMember(id, "mElemID", uint32_t(offsetof(Data, mElemID)), 0, GetMetaClassDescription<DlgObjID>());
    description.AddMember(&id);
    MarkValueType(description);
}
