#pragma once

// The property sets a dialog object (folder, node, child) carries for
// scripts and the authoring tool: up to three, by kind, created on first
// request. A set inherits from the group sets that the dialog system
// settings assign to the object.
//
// Stored form of the record: mFlags, then each set whose bit is set, in kind
// order; a set without keys of its own is left out. Main thread only.

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <vector>

class PropertySet;

class DlgObjectProps {
public:
    // Set kinds; each is also the flag bit of its set in mFlags.
    enum : int32_t { eUserProps = 1, eProductionProps = 2, eToolProps = 4 };

    DlgObjectProps() = default;
    // Copies every set the other holds.
    DlgObjectProps(const DlgObjectProps& other);
    DlgObjectProps& operator=(const DlgObjectProps&) = delete;
    ~DlgObjectProps();

    // The set of that kind, created empty when missing; null for another kind.
    PropertySet* GetProps(int32_t kind);
    // The set of that kind when it exists.
    PropertySet* FindProps(int32_t kind) const;
    void ReleaseProps(int32_t kind);
    void ClearAll();
    void PruneIfEmpty(int32_t kind);
    void Assign(const DlgObjectProps& other, bool replace);

    Flags mFlags;

private:
    friend struct DlgObjectPropsStream;

    PropertySet*& Slot(int32_t kind);
    PropertySet* const* FindSlot(int32_t kind) const;

    PropertySet* mpUserProps = nullptr;
    PropertySet* mpProductionProps = nullptr;
    PropertySet* mpToolProps = nullptr;
};

class DlgObjectPropsOwner {
public:
    DlgObjectPropsOwner() = default;
    DlgObjectPropsOwner(const DlgObjectPropsOwner&) = default;
    DlgObjectPropsOwner& operator=(const DlgObjectPropsOwner&) = delete;
    virtual ~DlgObjectPropsOwner() = default;

    // The group sets the settings assign to the object as parents of its
    // set of that kind, appended to the list.
    virtual void CollectPropsParents(int32_t kind, std::vector<Handle<PropertySet>>& parents) const = 0;
    // Makes the parents of the set of that kind what CollectPropsParents
    // yields: parents no longer listed are removed, listed ones added (the
    // set is made when something is listed). Other kinds: nothing.
    void UpdatePropsParents(int32_t kind);

    DlgObjectProps mDlgObjectProps;
};

ENGINE_CLASS_TYPE_NAME(DlgObjectProps);
ENGINE_CLASS_TYPE_NAME(DlgObjectPropsOwner);

// Flags 0x8; member mFlags; its own stream, finish and checksum.
template <>
struct MetaClassBuilder<DlgObjectProps> {
    static void Build(MetaClassDescription& description);
};

// Flags 0x8; member mDlgObjectProps. Reading the member asks for the
// settings; finishing a read brings the user set's parents up to date.
// Never made by its description.
template <>
struct MetaClassBuilder<DlgObjectPropsOwner> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
