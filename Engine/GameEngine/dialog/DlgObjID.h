#pragma once

// Identifiers of dialog objects and the base that owns one.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

// A new identifier is the empty symbol.
class DlgObjID {
public:
    DlgObjID() = default;
    explicit DlgObjID(const Symbol& id) : mID(id) {}

    bool operator==(const DlgObjID& other) const { return mID == other.mID; }

    Symbol mID;
};

class DlgObjIDOwner {
public:
    // The owner's identifier, to read or to write in place.
    DlgObjID* GetID() { return &mDlgObjID; }

    DlgObjID mDlgObjID;
};

ENGINE_CLASS_TYPE_NAME(DlgObjID);
ENGINE_CLASS_TYPE_NAME(DlgObjIDOwner);

// Members: mID.
template <>
struct MetaClassBuilder<DlgObjID> {
    static void Build(MetaClassDescription& description);
};

// Members: mDlgObjID. The dialog member pass clears the identifier before it
// goes on to the members, so a pass over a tree leaves every owner empty.
template <>
struct MetaClassBuilder<DlgObjIDOwner> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<DlgObjID>;
