#include "GameEngine/dialog/DlgNode.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include <iterator>

namespace {

// The most derived node and its kind's description.
void CastNodeToItsKind(void** object, MetaClassDescription** description) {
    const DlgNode* const node = static_cast<const DlgNode*>(*object);
    *object = dynamic_cast<void*>(const_cast<DlgNode*>(node));
    *description = node->GetNodeDescription();
}

template <class Kind>
void CastKindToItself(void** object, MetaClassDescription** description) {
    void* base = static_cast<DlgNode*>(static_cast<Kind*>(*object));
    CastNodeToItsKind(&base, description);
    *object = base;
}

constexpr MetaObjectOperations MakeNodeOperations() {
    MetaObjectOperations table = MetaDetail::ObjectOps<DlgNode>::MakeTable();
    table.mpCastToConcreteObject = &CastNodeToItsKind;
    return table;
}

template <class Kind>
constexpr MetaObjectOperations MakeKindOperations() {
    MetaObjectOperations table = MetaDetail::ObjectOps<Kind>::MakeTable();
    table.mpCastToConcreteObject = &CastKindToItself<Kind>;
    return table;
}

constexpr MetaObjectOperations kNodeOperations = MakeNodeOperations();
constexpr MetaObjectOperations kTextOperations = MakeKindOperations<DlgNodeText>();

// Member-wise, with every answer but success a failure.
int32_t SerializeNodeMembers(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream) {
    return MetaOperation_Serialize(object, description, member, stream) == eMetaOp_Succeed ? eMetaOp_Succeed
                                                                                          : eMetaOp_Fail;
}

// The default checksum, which never fails the proxy.
int32_t ChecksumProxy(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                      void* record) {
    MetaOperation_ComputeChecksum(object, description, member, record);
    return eMetaOp_Succeed;
}

// The proxy as text is its line's text.
int32_t ProxyToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    if (!object || !out)
        return eMetaOp_Fail;
    *static_cast<String*>(out) = static_cast<const LanguageResProxy*>(object)->GetText();
    return eMetaOp_Succeed;
}

} // namespace

MetaClassDescription* DlgNode::GetNodeDescription() const { return ::GetMetaClassDescription<DlgNode>(); }

MetaClassDescription* DlgNodeText::GetNodeDescription() const { return ::GetMetaClassDescription<DlgNodeText>(); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DlgNode>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[5];
    static MetaOperationDescription serialize{};
    description.mFlags |= kDlgDescriptionFlags;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_DlgObjIDOwner", BaseOffset<DlgNode, DlgObjIDOwner>(), MemberFlag_BaseClass | MemberFlag_Tagged,
         GetMetaClassDescription<DlgObjIDOwner>()},
        {"Baseclass_TaskOwner", BaseOffset<DlgNode, TaskOwner>(), MemberFlag_BaseClass,
         GetMetaClassDescription<TaskOwner>()},
        {"mName", uint32_t(offsetof(DlgNode, mName)), MemberFlag_Tagged, GetMetaClassDescription<Symbol>()},
        {"mFlags", uint32_t(offsetof(DlgNode, mFlags)), MemberFlag_Tagged, GetMetaClassDescription<Flags>()},
        {"mChainContextTypeID", uint32_t(offsetof(DlgNode, mChainContextTypeID)), MemberFlag_Tagged,
         GetMetaClassDescription<int32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &SerializeNodeMembers);
}

void MetaClassBuilder<DlgNodeText>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    description.mFlags |= kDlgDescriptionFlags;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_DlgNode", BaseOffset<DlgNodeText, DlgNode>(), MemberFlag_BaseClass,
         GetMetaClassDescription<DlgNode>()},
        {"mLangResProxy", uint32_t(offsetof(DlgNodeText, mLangResProxy)), MemberFlag_Tagged,
         GetMetaClassDescription<LanguageResProxy>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

const MetaObjectOperations* MetaClassBuilder<DlgNode>::GetObjectOperations() { return &kNodeOperations; }

const MetaObjectOperations* MetaClassBuilder<DlgNodeText>::GetObjectOperations() { return &kTextOperations; }

void MetaClassBuilder<LanguageResProxy>::Build(MetaClassDescription& description) {
    static MetaMemberDescription id{};
    static MetaOperationDescription operations[2];
    ContainerMeta::Install(description, operations[0], eMetaOpComputeChecksum, &ChecksumProxy);
    ContainerMeta::Install(description, operations[1], eMetaOpToString, &ProxyToString);
    ContainerMeta::SetMember(id, "mID", uint32_t(offsetof(LanguageResProxy, mLangID)), 0,
                             GetMetaClassDescription<uint32_t>());
    description.AddMember(&id);
}
