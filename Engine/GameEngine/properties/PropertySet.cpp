#include "GameEngine/properties/PropertySet.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/handles/HandleObjectInfo.h"

PropertySet::PropertySet() = default;
PropertySet::PropertySet(const PropertySet&) {}
PropertySet& PropertySet::operator=(const PropertySet&) { return *this; }
void* PropertySet::operator new(size_t size) noexcept { return ::operator new(size, std::nothrow); }
void PropertySet::operator delete(void* block) noexcept { ::operator delete(block); }
void* PropertySet::KeyInfo::operator new(size_t size) noexcept { return ::operator new(size, std::nothrow); }
void PropertySet::KeyInfo::operator delete(void* block) noexcept { ::operator delete(block); }

bool PropertySet::KeyInfo::SetValue(PropertySet*, const void* value, MetaClassDescription* type) {
    return mValue.SetData(value, type);
}
PropertySet::KeyInfo* PropertySet::GetKeyInfo(Symbol, PropertySet** outOwner, int32_t) {
    if (outOwner)
        *outOwner = nullptr;
    return nullptr;
}
bool PropertySet::ExistKey(Symbol, bool) { return false; }
void* PropertySet::GetKeyValueAddress(Symbol, bool) { return nullptr; }
MetaClassDescription* PropertySet::GetKeyType(Symbol) { return nullptr; }
PropertySet* PropertySet::GetKeyPropertySet(Symbol, bool) { return nullptr; }
void* PropertySet::CreateKey(Symbol, MetaClassDescription*) { return nullptr; }
void PropertySet::CreateKeyIfMissing(Symbol, MetaClassDescription*) {}
bool PropertySet::RemoveKey(Symbol) { return false; }
PropertySet::KeyInfo* PropertySet::MakeKeyLocal(Symbol) { return nullptr; }
bool PropertySet::SetKeyValue(Symbol, const void*, MetaClassDescription*, bool) { return true; }
void* PropertySet::FindKeyValueAs(Symbol, const MetaClassDescription*, int32_t) { return nullptr; }
void PropertySet::GetKeys(Set<Symbol, std::less<Symbol>>&, bool) {}
int32_t PropertySet::GetNumKeys(bool) { return 0; }
bool PropertySet::ContainsKeysOf(const PropertySet&) { return false; }
int32_t PropertySet::RemoveKeysMatchingParents() { return 0; }
void PropertySet::CopyKeysAndParentsFrom(const PropertySet&, bool, bool, const Handle<PropertySet>&, bool) {}
bool PropertySet::MergeKeysConverting(const PropertySet&) { return false; }
void PropertySet::ClearKeys(bool) {}
void PropertySet::Clear(int32_t) {}
PropertySet::KeyInfo* PropertySet::AddKeyInfo(Symbol) { return nullptr; }
void PropertySet::SetRedirect(const Handle<PropertySet>& target) { mhRedirect = target; }
bool PropertySet::HasNamedOwnHandle() const { return mpOwnHandle && !mpOwnHandle->HasGeneratedName(); }
