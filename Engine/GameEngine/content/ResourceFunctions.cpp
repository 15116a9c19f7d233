// The address queries of the resource script functions that the registry
// script uses.

#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

SCRIPT_COLLECTION(Resource)

SCRIPT_FUNCTION(Resource, ResourceAddressGetResourceName) {
    const String text = ScriptManager::ToString(L, 1);
    lua_settop(L, 0);
    const String name = ResourceAddressString::ConstructFromText(text).GetResourceName();
    if (name.empty()) {
        ScriptManager::Report(L, 0, nullptr, "the address names no resource");
        lua_pushnil(L);
        return 1;
    }
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

SCRIPT_FUNCTION(Resource, ResourceResolveAddressToConcreteLocationID) {
    const String text = ScriptManager::ToString(L, 1);
    lua_settop(L, 0);
    // GetRootParent resolves locator and logical parts first.
    const ResourceAddress& root = ResourceAddress::ConstructFromString(text).GetRootParent();
    const Ptr<ResourceConcreteLocation> location =
        root.GetType() != eResourceAddress_None ? ResourceConcreteLocation::FindByAddress(root) : nullptr;
    if (!location) {
        ScriptManager::Report(L, 0, nullptr, "no location holds the address");
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushSymbol(L, location->GetName());
    return 1;
}
