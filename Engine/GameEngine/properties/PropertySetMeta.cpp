#include "GameEngine/properties/PropertySet.h"

const MetaObjectOperations* MetaClassBuilder<PropertySet::KeyInfo>::GetObjectOperations() { return nullptr; }
void MetaClassBuilder<PropertySet::KeyInfo>::Build(MetaClassDescription&) {}
const MetaObjectOperations* MetaClassBuilder<PropertySet::KeyMap>::GetObjectOperations() { return nullptr; }
void MetaClassBuilder<PropertySet::KeyMap>::Build(MetaClassDescription&) {}
const MetaObjectOperations* MetaClassBuilder<PropertySet::ParentInfo>::GetObjectOperations() { return nullptr; }
const MetaObjectOperations* MetaClassBuilder<PropertySet>::GetObjectOperations() { return nullptr; }
