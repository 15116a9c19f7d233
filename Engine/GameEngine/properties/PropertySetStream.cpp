#include "GameEngine/properties/PropertySet.h"

void MetaClassBuilder<PropertySet>::Build(MetaClassDescription&) {}
void PropertySet::WaitForPendingSave() {}
