#pragma once

// The tree through which resources are found by name. A logical location
// holds no resources itself: it holds children (logical or concrete
// locations) mounted under a mount name with a priority, and a look-up asks
// them from the highest priority down. The root is the master location "<>".
//
// Every location ever constructed stays listed until DestroyAllLocations at
// shutdown; reference counts never free one.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <cstdint>
#include <vector>

template <class T>
class DCArray;
class ResourceLogicalLocation;
class ResourceConcreteLocation;

ENGINE_CLASS_TYPE_NAME(ResourceConcreteLocation);
ENGINE_TYPE_NAME(String::LessThan, "struct String::LessThan");

using ResourceSymbolSet = Set<Symbol>;
using ResourceNameSet = Set<String, String::LessThan>;
using ResourceAddressMap = Map<Symbol, ResourceAddress>;
using ResourceLocationMap = Map<Symbol, Ptr<ResourceConcreteLocation>>;

// One mounted child.
class ResourceLocationChild {
public:
    ResourceLocationChild(Symbol mountName, int32_t priority, ResourceLogicalLocation* child);
    ~ResourceLocationChild();

    RefCount mRefCount;
    Symbol mMountName;
    int32_t mPriority = 0;
    Ptr<ResourceLogicalLocation> mpChild;
};

inline void PtrModifyRefCount(ResourceLocationChild* child, int32_t delta) {
    AdjustRefCountDestroyAtZero(child, child->mRefCount, delta);
}

class ResourceLogicalLocation : public ListNode<ResourceLogicalLocation, 0> {
public:
    // Highest priority first; equal priorities in mounting order.
    using ChildSet = std::vector<Ptr<ResourceLocationChild>>;

    explicit ResourceLogicalLocation(Symbol name);
    virtual ~ResourceLogicalLocation();
    ResourceLogicalLocation(const ResourceLogicalLocation&) = delete;
    ResourceLogicalLocation& operator=(const ResourceLogicalLocation&) = delete;

    virtual void Activate();
    virtual void Deactivate();
    virtual bool IsActive();
    // Every child is asked; the answer is the AND of theirs. A null mask
    // matches every name.
    virtual bool GetResourceAddresses(ResourceAddressMap& out, const String* mask);
    virtual bool GetResourceLocations(ResourceLocationMap& out, const String* mask);
    virtual bool GetResourceNames(ResourceSymbolSet& out, const String* mask);
    virtual bool GetResourceNameStrings(ResourceNameSet& out, const String* mask);
    // The address of the name in the location that holds it; empty when none.
    virtual void GetResourceAddress(ResourceAddress& out, Symbol name);
    // The first child (highest priority first) that finds the name.
    virtual void LocateResource(Ptr<ResourceConcreteLocation>& out, Symbol name);
    // This location as a concrete one; null for a purely logical location.
    virtual ResourceConcreteLocation* AsConcrete() { return nullptr; }

    // Returns the count before the change; zero frees nothing.
    int32_t AdjustRefCount(int32_t delta) { return mRefCount.Adjust(delta); }
    int32_t GetRefCount() const { return mRefCount.Get(); }

    // Mounts after every child of equal priority. Refused (false) for a null
    // child and for one that is or contains this location.
    bool AddChild(Symbol mountName, int32_t priority, ResourceLogicalLocation* child);
    // Removes the first child with both this mount name and this location.
    void RemoveChild(Symbol mountName, const Ptr<ResourceLogicalLocation>& child);
    void ClearChildren();
    // Appends each child's own name, mount name and priority, in order.
    void GetChildren(DCArray<Symbol>& childNames, DCArray<Symbol>& mountNames, DCArray<int>& priorities);
    // A copy of the child set, taken under the logical lock.
    ChildSet CopyChildren() const;

    Symbol GetName() const { return mName; }

private:
    RefCount mRefCount;
    Symbol mName;
    ChildSet mChildren;
};

inline void PtrModifyRefCount(ResourceLogicalLocation* location, int32_t delta) { location->AdjustRefCount(delta); }

// The first listed location (newest first) with that name, concrete ones included.
Ptr<ResourceLogicalLocation> FindLogicalLocation(Symbol name);
void GetAllLogicalLocationNames(ResourceSymbolSet& out);
// Shutdown: clears every child set, then destroys every location, newest first.
void DestroyAllLocations();

// ---- The master location "<>" ----------------------------------------------
void CreateMasterLocation();
void ClearMasterLocation();
Ptr<ResourceLogicalLocation> GetMasterLocation();
// The concrete location that holds the name, asked through "<>".
void FindResourceLocation(Ptr<ResourceConcreteLocation>& out, Symbol name);
bool MasterHasResource(Symbol name);
bool GetAllResourceSymbols(ResourceSymbolSet& out, const String* mask);
bool GetAllResourceNames(ResourceNameSet& out, const String* mask);
bool GetAllResourceLocations(ResourceLocationMap& out, const String* mask);
bool GetAllResourceAddresses(ResourceAddressMap& out, const String* mask);
void GetMasterResourceAddress(ResourceAddress& out, Symbol name);
