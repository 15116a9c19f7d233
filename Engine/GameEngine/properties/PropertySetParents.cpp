#include "GameEngine/properties/PropertySetInternal.h"

#include "GameEngine/containers/Set.h"

PropertySet::~PropertySet() {}
bool PropertySet::AddParent(const Handle<PropertySet>&, bool, bool, bool, bool) { return true; }
void PropertySet::RemoveParent(const Handle<PropertySet>&, int32_t, bool) {}
void PropertySet::ClearParents(int32_t) {}
bool PropertySet::MoveParentToFront(const Handle<PropertySet>&) { return false; }
bool PropertySet::IsMyParent(const Handle<PropertySet>&, bool) { return false; }
void PropertySet::GetParents(Set<Handle<PropertySet>, std::less<Handle<PropertySet>>>&, bool) {}
bool PropertySet::ExistKeyInParents(Symbol) { return false; }
Handle<PropertySet> PropertySet::FindKeyOwner(Symbol, bool) { return {}; }
Handle<PropertySet> PropertySet::FindKeyOrigin(Symbol) { return {}; }
void PropertySet::LinkToParents() {}
void PropertySet::DetachChildren() {}
Handle<PropertySet> PropertySet::GetHandle() { return {}; }
void PropertySet::RegisterEmbeddedSets(HandleObjectInfo*) {}
void PropertySet::DetachEmbeddedSets() {}

Symbol PropertySetEmbedded::MakeName(Symbol, Symbol) { return {}; }
void PropertySetEmbedded::Register(PropertySet*, PropertySet::KeyInfo*) {}
void PropertySetEmbedded::Drop(PropertySet*, PropertySet::KeyInfo*) {}
void PropertySetEmbedded::DetachForRemoval(PropertySet*, PropertySet::KeyInfo*) {}
