#include "GameEngine/properties/PropertySet.h"

#include "GameEngine/resources/DataStream.h"

bool PropertySet::LoadFromJSON(Ptr<DataStream>) { return false; }
