#pragma once

// A folder of a dialog tree: a set of folder children, each the head of one
// of the dialog's chains, with the folder's name, its property sets and its
// production-report properties.

#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/dialog/DlgObjectProps.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TaskOwner.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstddef>

// The head of one of a folder's chains. It is never registered and never
// runs as an instance.
class DlgFolderChild final : public DlgChild {
public:
    int32_t GetType() const override { return eTypeFolderChild; }
    DlgChildClassInfo* GetClassInfo() const override { return &sClassInfo; }
    MetaClassDescription* GetMetaClassDescription() const override;
    const String& GetLabelPrefix() const override;
    DlgChild* Clone() const override { return new DlgFolderChild(*this); }
    // A folder's child runs nothing: no instance.
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                         const WeakPtr<DlgNode>& ownerNode) override;

    // Keeps its cleared values: the class is not in the child class list.
    static DlgChildClassInfo sClassInfo;
};

class DlgFolder : public DlgObjIDOwner, public DlgObjectPropsOwner, public DlgChildSet, public TaskOwner {
public:
    using DlgObjIDOwner::operator new;
    using DlgObjIDOwner::operator delete;

    DlgFolder() = default;
    // A copy holds copies of the children, never the same ones.
    DlgFolder(const DlgFolder& other);
    ~DlgFolder() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    MetaClassDescription* GetChildClassDescription() const override;
    MetaClassDescription* GetTaskOwnerDescription() const override { return GetMetaClassDescription(); }
    void* GetConcreteObject() override { return this; }
    // The settings' groups for every object and for folders.
    void CollectPropsParents(int32_t kind, std::vector<Handle<PropertySet>>& parents) const override;

    // A new folder child heading a chain, with a new (empty) identifier;
    // null when the heap refuses.
    DlgFolderChild* AddFolderChild(Symbol name);

    Symbol mName;
    PropertySet mProdReportProps;
};

ENGINE_CLASS_TYPE_NAME(DlgFolderChild);
ENGINE_CLASS_TYPE_NAME(DlgFolder);

// Flags 0x8; member: the child base.
template <>
struct MetaClassBuilder<DlgFolderChild> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

// Flags 0x8; members: the identifier, property and child-set bases, the
// task base, mName, mProdReportProps.
template <>
struct MetaClassBuilder<DlgFolder> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
