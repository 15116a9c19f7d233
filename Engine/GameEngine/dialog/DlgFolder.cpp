/*
 * Implements a dialog folder and its chain-heading children, and describes both classes to the
 * meta system. AddFolderChild makes a child, names it, links it back to the folder and hands it to
 * the child set, while GetChildClassDescription tells that set which class its children have. The
 * Build functions list the bases and fields by offset, and building the folder's description also
 * asks for the child's.
 */
#include "GameEngine/dialog/DlgFolder.h"

#include "GameEngine/dialog/DlgNodeKindsMeta.h"
#include "GameEngine/dialog/DlgSystemSettings.h"

#include <iterator>

DlgChildClassInfo DlgFolderChild::sClassInfo;

MetaClassDescription* DlgFolderChild::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgFolderChild>();
}

const String& DlgFolderChild::GetLabelPrefix() const {
    static const String label("Chain:");
    return label;
}

// A field added to the folder must be added to this list too, or copies would silently get its
// default value.
DlgFolder::DlgFolder(const DlgFolder& other)
    : DlgObjIDOwner(other), DlgObjectPropsOwner(other), DlgChildSet(other), TaskOwner(other), mName(other.mName),
      mProdReportProps(other.mProdReportProps) {}

MetaClassDescription* DlgFolder::GetMetaClassDescription() const { return ::GetMetaClassDescription<DlgFolder>(); }

MetaClassDescription* DlgFolder::GetChildClassDescription() const {
    return ::GetMetaClassDescription<DlgFolderChild>();
}

void DlgFolder::CollectPropsParents(int32_t kind, std::vector<Handle<PropertySet>>& parents) const {
    CollectDlgFolderPropsParents(kind, parents);
}

DlgFolderChild* DlgFolder::AddFolderChild(Symbol name) {
    auto* const child = new DlgFolderChild();
    if (!child)
        return nullptr;
    child->mName = name;
    child->PostCreate(true);
    // The link back is made from the folder's identifier, not its address, so the folder needs its
    // identifier before children are added.
    child->mParent = DlgNodeLink(mDlgObjID, DlgNodeLink::eUnspecified);
    AddChild(child);
    return child;
}

const MetaObjectOperations* MetaClassBuilder<DlgFolderChild>::GetObjectOperations() {
    return DlgKindOperations<DlgFolderChild>();
}

const MetaObjectOperations* MetaClassBuilder<DlgFolder>::GetObjectOperations() {
    return DlgKindOperations<DlgFolder>();
}

void MetaClassBuilder<DlgFolderChild>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[1];
    const ContainerMeta::MemberLayout layout[] = {BaseMember<DlgFolderChild, DlgChild>("Baseclass_DlgChild")};
    AddDlgMembers<DlgFolderChild>(description, members, layout);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DlgFolder>::Build(MetaClassDescription& description) {
    // One record for each layout row: four bases and two fields make six, so a new row needs a
    // larger array. Static storage lets the records outlive the call.
    static MetaMemberDescription members[6];
    constexpr uint32_t kBase = MemberFlag_BaseClass;
    const ContainerMeta::MemberLayout layout[] = {
        BaseMember<DlgFolder, DlgObjIDOwner>("Baseclass_DlgObjIDOwner", kBase | MemberFlag_Tagged),
        BaseMember<DlgFolder, DlgObjectPropsOwner>("Baseclass_DlgObjectPropsOwner"),
        BaseMember<DlgFolder, DlgChildSet>("Baseclass_DlgChildSet", kBase | MemberFlag_Tagged),
        BaseMember<DlgFolder, TaskOwner>("Baseclass_TaskOwner"),
        {"mName", uint32_t(offsetof(DlgFolder, mName)), 0, GetMetaClassDescription<Symbol>()},
        {"mProdReportProps", uint32_t(offsetof(DlgFolder, mProdReportProps)), 0,
         GetMetaClassDescription<PropertySet>()},
    };
    AddDlgMembers<DlgFolder>(description, members, layout);
    // The folder children a file names are known by then.
    GetMetaClassDescription<DlgFolderChild>();
}
#pragma GCC diagnostic pop
