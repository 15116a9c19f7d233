#pragma once

// A folder of a dialog tree, at its least: its identifier, task, name and
// production-report properties, stored member-wise. The folder children
// that head the dialog's chains come with the dialog trees.

#include "GameEngine/dialog/DlgObjID.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TaskOwner.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstddef>

class DlgFolder : public DlgObjIDOwner, public TaskOwner {
public:
    DlgFolder() = default;
    DlgFolder(const DlgFolder&) = default;
    ~DlgFolder() override = default;

    MetaClassDescription* GetTaskOwnerDescription() const override;
    void* GetConcreteObject() override { return this; }

    Symbol mName;
    PropertySet mProdReportProps;
};

ENGINE_CLASS_TYPE_NAME(DlgFolder);

// Flags 0x8; members: the identifier and task bases, mName, mProdReportProps.
template <>
struct MetaClassBuilder<DlgFolder> {
    static void Build(MetaClassDescription& description);
};
