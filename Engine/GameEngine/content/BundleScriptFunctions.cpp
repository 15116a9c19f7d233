// Script functions over resource bundles: create, fetch, remove and list the
// resources a bundle holds. The bundle argument is its name (the extension
// "bundle" added to a bare name), a Symbol or a handle object; a bundle that
// cannot be had gives nil, false or an empty table.

#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptGetHandle.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

LEGACY_SCRIPT_COLLECTION(Bundle)

namespace {

// The bundle of the first argument, loaded on demand; null when it cannot be
// had. A handle of another type is reported rather than read as a bundle.
ResourceBundle* GetBundle(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        ScriptManager::ReportScriptError(L, "no bundle given");
        return nullptr;
    }
    const HandleBase handle = ScriptGetHandleOfType(L, 1, GetMetaClassDescription<ResourceBundle>());
    if (handle.IsEmpty())
        return nullptr;
    if (handle.GetTypeDescription() != GetMetaClassDescription<ResourceBundle>()) {
        ScriptManager::ReportScriptError(L, "argument 1 is not a bundle");
        return nullptr;
    }
    return static_cast<ResourceBundle*>(handle.GetHandleObjectPointer());
}

// The type the list is limited to: a registered extension, else a type name
// or its Symbol; null (every entry) when none is registered.
MetaClassDescription* GetListedType(lua_State* L, int index) {
    if (lua_isnoneornil(L, index))
        return nullptr;
    if (lua_type(L, index) == LUA_TSTRING)
        if (MetaClassDescription* const type = FindMetaClassDescriptionByExtension(ScriptManager::ToCString(L, index)))
            return type;
    return FindMetaClassDescription(ScriptManager::GetSymbol(L, index));
}

// Pushes the handle's script object, or nil for the empty handle.
int PushHandleOrNil(lua_State* L, const HandleBase& handle) {
    ScriptManager::PushHandleOrNil(L, handle);
    return 1;
}

} // namespace

LEGACY_SCRIPT_FUNCTION(Bundle, BundleCreateResource) {
    ResourceBundle* const bundle = GetBundle(L);
    const String name = ScriptManager::GetText(L, 2);
    lua_settop(L, 0);
    if (!IsSafeResourceFileName(name)) {
        ScriptManager::ReportScriptError(L, "refused the entry name");
        lua_pushnil(L);
        return 1;
    }
    MetaClassDescription* const type = FindMetaClassDescriptionByExtension(name.GetExtension().c_str());
    return PushHandleOrNil(L, bundle && type ? bundle->CreateResource(name, type) : HandleBase());
}

LEGACY_SCRIPT_FUNCTION(Bundle, BundleRemoveResource) {
    ResourceBundle* const bundle = GetBundle(L);
    const Symbol name = ScriptManager::GetSymbol(L, 2);
    lua_settop(L, 0);
    lua_pushboolean(L, bundle && bundle->RemoveResource(name));
    return 1;
}

LEGACY_SCRIPT_FUNCTION(Bundle, BundleGetResource) {
    ResourceBundle* const bundle = GetBundle(L);
    const Symbol name = ScriptManager::GetSymbol(L, 2);
    lua_settop(L, 0);
    const HandleBase handle = bundle ? bundle->GetResource(name) : HandleBase();
    return PushHandleOrNil(L, handle.EnsureLoaded() ? handle : HandleBase());
}

LEGACY_SCRIPT_FUNCTION(Bundle, BundleGetResources) {
    ResourceBundle* const bundle = GetBundle(L);
    MetaClassDescription* const type = GetListedType(L, 2);
    lua_settop(L, 0);
    Set<Symbol> names;
    if (bundle)
        bundle->GetResources(names, type);
    lua_createtable(L, int(names.size()), 0);
    int key = 1;
    for (const Symbol& name : names) {
        ScriptManager::PushSymbol(L, name);
        lua_rawseti(L, -2, key++);
    }
    return 1;
}
