#include "GameEngine/dialog/DlgNodeKinds.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

namespace {

MetaClassDescription* OwnDescription(const DlgNode& node) { return node.GetNodeDescription(); }
MetaClassDescription* OwnDescription(const DlgChild& child) { return child.GetMetaClassDescription(); }
MetaClassDescription* OwnDescription(const DlgChildSet& set) { return set.GetMetaClassDescription(); }

// The most derived object and its class's description.
template <class T>
void CastToOwnClass(void** object, MetaClassDescription** description) {
    T* const part = static_cast<T*>(*object);
    if (!part)
        return;
    *description = OwnDescription(*part);
    *object = dynamic_cast<void*>(part);
}

template <class T>
const MetaObjectOperations* LeastOperations() {
    static constexpr MetaObjectOperations operations = [] {
        MetaObjectOperations table = MetaDetail::ObjectOps<T>::MakeTable();
        table.mpCastToConcreteObject = &CastToOwnClass<T>;
        return table;
    }();
    return &operations;
}

// The stored forms are not built yet: a read is refused rather than taken
// as a node with its own fields missing, and nothing is written.
int32_t RefuseStoredForm(void*, MetaClassDescription* description, MetaMemberDescription*, void* stream) {
    auto* const meta = static_cast<MetaStream*>(stream);
    if (meta && meta->IsReading())
        return meta->RefuseRead("dialog", "%s is not read yet", description->mpTypeInfoName);
    return eMetaOp_Fail;
}

void InstallRefusal(MetaClassDescription& description, MetaOperationDescription& serialize) {
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &RefuseStoredForm);
}

// Each builder is a template so that every class keeps its own member and
// operation records.
template <class Kind>
void BuildNodeKind(MetaClassDescription& description) {
    static MetaMemberDescription base{};
    static MetaOperationDescription serialize{};
    description.mFlags |= kDlgDescriptionFlags;
    ContainerMeta::SetMember(base, "Baseclass_DlgNode", BaseOffset<Kind, DlgNode>(), MemberFlag_BaseClass,
                             GetMetaClassDescription<DlgNode>());
    description.AddMember(&base);
    InstallRefusal(description, serialize);
}

template <class Child>
void BuildChildClass(MetaClassDescription& description) {
    static MetaOperationDescription serialize{};
    description.mFlags |= kDlgDescriptionFlags;
    InstallRefusal(description, serialize);
}

template <class Set>
void BuildChildSet(MetaClassDescription& description) {
    static MetaOperationDescription serialize{};
    InstallRefusal(description, serialize);
}

} // namespace

#define ENGINE_DLG_NODE_KIND_BODY(Kind)                                                                    \
    MetaClassDescription* Kind::GetNodeDescription() const { return ::GetMetaClassDescription<Kind>(); }     \
    void MetaClassBuilder<Kind>::Build(MetaClassDescription& description) { BuildNodeKind<Kind>(description); } \
    const MetaObjectOperations* MetaClassBuilder<Kind>::GetObjectOperations() { return LeastOperations<Kind>(); }
ENGINE_DLG_NODE_KINDS(ENGINE_DLG_NODE_KIND_BODY)
#undef ENGINE_DLG_NODE_KIND_BODY

#define ENGINE_DLG_CHILD_CLASS_BODY(Child)                                                                  \
    MetaClassDescription* Child::GetMetaClassDescription() const { return ::GetMetaClassDescription<Child>(); } \
    DlgChild* Child::Clone() const { return new Child(*this); }                                               \
    void MetaClassBuilder<Child>::Build(MetaClassDescription& description) { BuildChildClass<Child>(description); } \
    const MetaObjectOperations* MetaClassBuilder<Child>::GetObjectOperations() { return LeastOperations<Child>(); }
ENGINE_DLG_CHILD_CLASSES(ENGINE_DLG_CHILD_CLASS_BODY)
#undef ENGINE_DLG_CHILD_CLASS_BODY

#define ENGINE_DLG_CHILD_SET_BODY(Set, Child)                                                               \
    MetaClassDescription* Set::GetChildClassDescription() const { return ::GetMetaClassDescription<Child>(); } \
    MetaClassDescription* Set::GetMetaClassDescription() const { return ::GetMetaClassDescription<Set>(); }   \
    void MetaClassBuilder<Set>::Build(MetaClassDescription& description) { BuildChildSet<Set>(description); }  \
    const MetaObjectOperations* MetaClassBuilder<Set>::GetObjectOperations() { return LeastOperations<Set>(); }
ENGINE_DLG_CHILD_SETS(ENGINE_DLG_CHILD_SET_BODY)
#undef ENGINE_DLG_CHILD_SET_BODY
