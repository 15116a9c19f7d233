// The Property family of script functions: keys, parents ("globals"),
// imports and key callbacks of any property set a script can name. Argument
// 1 is always the set, by name or through its handle object; a set that
// does not load makes the handler answer its empty result and change
// nothing. Every handler reads its arguments, clears the stack, acts and
// pushes its results.

#include "GameEngine/containers/Set.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/LUAFunction.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptGetHandle.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

namespace PropertyScriptDetail {

using KeyNames = Set<Symbol, std::less<Symbol>>;

// The set of argument `index`, loaded on demand; null when it does not load.
PropertySet* SetArgument(lua_State* L, int index) {
    if (lua_isnoneornil(L, index))
        return nullptr;
    return ScriptGetHandle<PropertySet>(L, index).Get();
}

// A key argument; the empty Symbol (already reported) for anything else.
Symbol KeyArgument(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) {
        ScriptManager::ReportScriptError(L, "argument %d: no key name", index);
        return Symbol();
    }
    return ScriptManager::GetSymbol(L, index);
}

// Pushes the set as a property-set script value; nil when it has no handle.
void PushSet(lua_State* L, const Handle<PropertySet>& handle) {
    if (!handle.GetHandleObjectInfo()) {
        lua_pushnil(L);
        return;
    }
    Handle<PropertySet> copy = handle;
    ScriptManager::PushValue(L, &copy, GetMetaClassDescription<Handle<PropertySet>>());
}

int PushSetResult(lua_State* L, PropertySet* set) {
    lua_settop(L, 0);
    if (!set) {
        lua_pushnil(L);
        return 1;
    }
    PushSet(L, set->GetHandle());
    return 1;
}

// The names of every key of the set and its ancestors, in Symbol order, as an array.
int PushKeyNames(lua_State* L, PropertySet& set) {
    KeyNames names;
    set.GetKeys(names, true);
    lua_settop(L, 0);
    lua_createtable(L, int(names.size()), 0);
    int position = 0;
    for (const Symbol name : names) {
        ScriptManager::PushSymbol(L, name);
        lua_rawseti(L, -2, ++position);
    }
    return 1;
}

// The nearest set that holds the key: the set itself, else its parents depth
// first in list order.
PropertySet* NearestDefiningSet(PropertySet& set, Symbol key) {
    PropertySet* owner = nullptr;
    return set.GetKeyInfo(key, &owner, PropertySet::eLookup_WithParents) ? owner : nullptr;
}

// A script key callback for (set, key) calling the function of argument
// `index`: a global function's name or a function value. Null (reported)
// for anything else or a name that names no global.
LUAPropertyKeyCallback* MakeKeyCallback(lua_State* L, int index, PropertySet& set, Symbol key) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TFUNCTION) {
        ScriptManager::ReportScriptError(L, "argument %d is not a function or a function's name", index);
        return nullptr;
    }
    LUAPropertyKeyCallback* const callback = new LUAPropertyKeyCallback();
    if (!callback)
        return nullptr;
    if (type == LUA_TSTRING)
        callback->SetFunctionName(ScriptManager::ToString(L, index));
    else
        callback->SetFromStack(L, index);
    if (callback->GetReference() == -1) {
        ScriptManager::ReportScriptError(L, "no global function named %s", lua_tostring(L, index));
        delete callback;
        return nullptr;
    }
    callback->SetKey(key, set.GetKeyType(key));
    callback->SetPropertySet(&set);
    return callback;
}

// A callback that was never added to a set: detached, its reference
// released, destroyed.
void DiscardKeyCallback(LUAPropertyKeyCallback* callback) {
    callback->SetPropertySet(nullptr);
    callback->ReleaseReference();
    delete callback;
}

// Adds the callback unless the key has an equal one; answers whether it was added.
bool AddKeyCallbackOnce(PropertySet& set, Symbol key, LUAPropertyKeyCallback* callback) {
    if (set.HasKeyCallback(key, callback)) {
        DiscardKeyCallback(callback);
        return false;
    }
    set.AddKeyCallback(key, callback);
    return true;
}

// Removes the key's callback equal to one of argument `index`.
void RemoveEqualKeyCallback(lua_State* L, int index, PropertySet& set, Symbol key) {
    if (LUAPropertyKeyCallback* const pattern = MakeKeyCallback(L, index, set, key)) {
        set.RemoveKeyCallback(key, pattern);
        DiscardKeyCallback(pattern);
    }
}

// The keys a multi-key registration covers: those of argument 2 when it is a
// set that loads, else those of the set itself.
KeyNames MultiKeySource(lua_State* L, PropertySet& set, bool bIncludeParents) {
    PropertySet* source = nullptr;
    if (ScriptManager::IsName(L, 2) || lua_type(L, 2) == LUA_TTABLE || lua_type(L, 2) == LUA_TUSERDATA)
        source = ScriptGetHandle<PropertySet>(L, 2).Get();
    KeyNames names;
    (source ? source : &set)->GetKeys(names, bIncludeParents);
    return names;
}

// Whether `set` is `parent` or one of its ancestors: adding `parent` to
// `set` would close a cycle.
bool WouldCloseCycle(PropertySet& set, PropertySet& parent) {
    if (&set == &parent)
        return true;
    Set<Handle<PropertySet>, std::less<Handle<PropertySet>>> ancestors;
    parent.GetParents(ancestors, true);
    for (const Handle<PropertySet>& ancestor : ancestors)
        if (ancestor.Get() == &set)
            return true;
    return false;
}

// Mode of the parent removal from the script's mode number: 1 gives 0, 2
// gives 1, anything else 2.
int32_t RemovalMode(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TNUMBER)
        return 2;
    const lua_Number number = lua_tonumberx(L, index, nullptr);
    return number == 1 ? 0 : number == 2 ? 1 : 2;
}

} // namespace PropertyScriptDetail

using namespace PropertyScriptDetail;

LEGACY_SCRIPT_COLLECTION(Property)

// ---- Keys and values ---------------------------------------------------------------------------

// PropertyGet(set, key): the value found in the set or its parents, or nil.
LEGACY_SCRIPT_FUNCTION(Property, PropertyGet) {
    PropertySet* const set = SetArgument(L, 1);
    const Symbol key = KeyArgument(L, 2);
    lua_settop(L, 0);
    if (!set || key.IsEmpty()) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushPropertyValue(L, set, key, true);
    return 1;
}

// PropertySet(set, key, value): converted to the key's type and stored in the set itself.
LEGACY_SCRIPT_FUNCTION(Property, PropertySet) {
    PropertySet* const set = SetArgument(L, 1);
    const Symbol key = KeyArgument(L, 2);
    if (set && !key.IsEmpty())
        ScriptManager::SetPropertyValue(L, set, key, 3);
    return ScriptManager::ReturnNothing(L);
}

// PropertyCreate(set, key, type name [, value]): the key reset to the type's
// default, then given the value.
LEGACY_SCRIPT_FUNCTION(Property, PropertyCreate) {
    const int argumentCount = lua_gettop(L);
    PropertySet* const set = SetArgument(L, 1);
    const Symbol key = KeyArgument(L, 2);
    if (key.IsEmpty())
        return ScriptManager::ReturnNothing(L);
    if (lua_type(L, 3) != LUA_TSTRING) {
        ScriptManager::ReportScriptError(L, "argument 3 is not a type name");
        return ScriptManager::ReturnNothing(L);
    }
    String typeName = ScriptManager::ToString(L, 3);
    if (typeName == "int")
        typeName = "int32";
    MetaClassDescription* const type = FindMetaClassDescription(Symbol(typeName));
    if (!type) {
        ScriptManager::ReportScriptError(L, "no type is named %s", typeName.c_str());
        return ScriptManager::ReturnNothing(L);
    }
    if (set) {
        set->CreateKey(key, type);
        if (argumentCount >= 4)
            ScriptManager::SetPropertyValue(L, set, key, 4);
    }
    return ScriptManager::ReturnNothing(L);
}

// PropertyRemove(set, key): the set's own key goes; inherited values stay.
LEGACY_SCRIPT_FUNCTION(Property, PropertyRemove) {
    PropertySet* const set = SetArgument(L, 1);
    const Symbol key = KeyArgument(L, 2);
    if (set && !key.IsEmpty())
        set->RemoveKey(key);
    return ScriptManager::ReturnNothing(L);
}

// PropertyExists(set, key [, search parents = true]) -> bool
LEGACY_SCRIPT_FUNCTION(Property, PropertyExists) {
    PropertySet* const set = SetArgument(L, 1);
    const Symbol key = KeyArgument(L, 2);
    const bool bSearchParents = ScriptManager::GetFlag(L, 3, true);
    return ScriptManager::ReturnBool(L, set && !key.IsEmpty() && set->ExistKey(key, bSearchParents));
}

// PropertyGetKeyType(set, key) -> the type's name as a Symbol, or nil.
LEGACY_SCRIPT_FUNCTION(Property, PropertyGetKeyType) {
    PropertySet* const set = SetArgument(L, 1);
    const Symbol key = KeyArgument(L, 2);
    MetaClassDescription* const type = set && !key.IsEmpty() ? set->GetKeyType(key) : nullptr;
    if (!type)
        return ScriptManager::ReturnNil(L);
    String name;
    type->GetTypeName(name);
    lua_settop(L, 0);
    ScriptManager::PushSymbol(L, Symbol(name));
    return 1;
}

// PropertyGetKeys(set) -> every key name of the set and its ancestors, or nil.
LEGACY_SCRIPT_FUNCTION(Property, PropertyGetKeys) {
    PropertySet* const set = SetArgument(L, 1);
    return set ? PushKeyNames(L, *set) : ScriptManager::ReturnNil(L);
}

// PropertyKeys(set): PropertyGetKeys that reports a set that does not load.
LEGACY_SCRIPT_FUNCTION(Property, PropertyKeys) {
    PropertySet* const set = SetArgument(L, 1);
    if (set)
        return PushKeyNames(L, *set);
    ScriptManager::ReportScriptError(L, "argument 1 names no property set");
    return ScriptManager::ReturnNil(L);
}

// PropertyNumKeys(set [, include parents = false]) -> number, or nil.
LEGACY_SCRIPT_FUNCTION(Property, PropertyNumKeys) {
    PropertySet* const set = SetArgument(L, 1);
    const bool bIncludeParents = ScriptManager::GetFlag(L, 2, false);
    if (!set)
        return ScriptManager::ReturnNil(L);
    const int32_t count = set->GetNumKeys(bIncludeParents);
    lua_settop(L, 0);
    lua_pushnumber(L, lua_Number(count));
    return 1;
}

// PropertyClearKeys(set): every key and every key callback goes.
LEGACY_SCRIPT_FUNCTION(Property, PropertyClearKeys) {
    if (PropertySet* const set = SetArgument(L, 1))
        set->ClearKeys(true);
    return ScriptManager::ReturnNothing(L);
}

// PropertyIsLocal(set, key) -> whether the set itself holds the key.
LEGACY_SCRIPT_FUNCTION(Property, PropertyIsLocal) {
    PropertySet* const set = SetArgument(L, 1);
    const Symbol key = KeyArgument(L, 2);
    return ScriptManager::ReturnBool(L, set && !key.IsEmpty() && set->ExistKey(key, false));
}

// PropertyMakeLocal(set, key) -> bool: an inherited value copied into the
// set itself, which then holds script-written values unless never saved.
LEGACY_SCRIPT_FUNCTION(Property, PropertyMakeLocal) {
    PropertySet* const set = SetArgument(L, 1);
    const Symbol key = KeyArgument(L, 2);
    if (!set || key.IsEmpty())
        return ScriptManager::ReturnBool(L, false);
    PropertySet* const holder = NearestDefiningSet(*set, key);
    if (!holder) {
        ScriptManager::ReportScriptError(L, "key %s is not in the set or its parents", key.AsCrcText());
        return ScriptManager::ReturnBool(L, false);
    }
    if (holder == set)
        return ScriptManager::ReturnBool(L, true);
    set->MakeKeyLocal(key);
    if (!set->HasFlags(PropertySet::eFlag_NeverSaved))
        set->SetFlags(PropertySet::eFlag_ScriptValues);
    return ScriptManager::ReturnBool(L, true);
}

// PropertyGetKeyPropertySet(set, key) -> the deepest ancestor on the first
// branch that defines the key (the set itself when no parent has it), or nil.
LEGACY_SCRIPT_FUNCTION(Property, PropertyGetKeyPropertySet) {
    PropertySet* const set = SetArgument(L, 1);
    const Symbol key = KeyArgument(L, 2);
    if (!set || key.IsEmpty())
        return ScriptManager::ReturnNil(L);
    const Handle<PropertySet> origin = set->FindKeyOrigin(key);
    lua_settop(L, 0);
    PushSet(L, origin);
    return 1;
}

// PropertyGetValuePropertySet(set, key) -> the nearest set holding the key, or nil.
LEGACY_SCRIPT_FUNCTION(Property, PropertyGetValuePropertySet) {
    PropertySet* const set = SetArgument(L, 1);
    const Symbol key = KeyArgument(L, 2);
    return PushSetResult(L, set && !key.IsEmpty() ? NearestDefiningSet(*set, key) : nullptr);
}

// ---- Parents ------------------------------------------------------------------------------------

// PropertyAddGlobal(set, parent): appended to the parents; a parent that
// would close a cycle is refused with a report.
LEGACY_SCRIPT_FUNCTION(Property, PropertyAddGlobal) {
    PropertySet* const set = SetArgument(L, 1);
    const Handle<PropertySet> parent = ScriptGetHandle<PropertySet>(L, 2);
    PropertySet* const added = parent.Get();
    if (!set || !added)
        return ScriptManager::ReturnNothing(L);
    if (WouldCloseCycle(*set, *added))
        ScriptManager::ReportScriptError(L, "the parent is the set or one of its descendants");
    else
        set->AddParent(parent, true, true, false, false);
    return ScriptManager::ReturnNothing(L);
}

// PropertyMoveGlobalToFront(set, parent): a direct parent searched first.
LEGACY_SCRIPT_FUNCTION(Property, PropertyMoveGlobalToFront) {
    PropertySet* const set = SetArgument(L, 1);
    const Handle<PropertySet> parent = ScriptGetHandle<PropertySet>(L, 2);
    if (set && parent.Get())
        set->MoveParentToFront(parent);
    return ScriptManager::ReturnNothing(L);
}

// PropertyHasGlobal(set, parent [, recursive = true]) -> bool
LEGACY_SCRIPT_FUNCTION(Property, PropertyHasGlobal) {
    PropertySet* const set = SetArgument(L, 1);
    const Handle<PropertySet> parent = ScriptGetHandle<PropertySet>(L, 2);
    const bool bRecursive = ScriptManager::GetFlag(L, 3, true);
    return ScriptManager::ReturnBool(L, set && parent.Get() && set->IsMyParent(parent, bRecursive));
}

// PropertyGetGlobals(set) -> array of the direct parents.
LEGACY_SCRIPT_FUNCTION(Property, PropertyGetGlobals) {
    PropertySet* const set = SetArgument(L, 1);
    if (!set) {
        ScriptManager::ReportScriptError(L, "argument 1 names no property set");
        return ScriptManager::ReturnNothing(L);
    }
    lua_settop(L, 0);
    lua_createtable(L, int(set->GetParentList().size()), 0);
    int position = 0;
    for (const PropertySet::ParentInfo& parent : set->GetParentList()) {
        PushSet(L, parent.mhParent);
        lua_rawseti(L, -2, ++position);
    }
    return 1;
}

// PropertyRemoveGlobal(set, parent [, mode]): the script's modes 1 and 2 are
// the set's removal modes 0 and 1; anything else is mode 2.
LEGACY_SCRIPT_FUNCTION(Property, PropertyRemoveGlobal) {
    PropertySet* const set = SetArgument(L, 1);
    const Handle<PropertySet> parent = ScriptGetHandle<PropertySet>(L, 2);
    const int32_t mode = RemovalMode(L, 3);
    if (set && parent.Get())
        set->RemoveParent(parent, mode, false);
    return ScriptManager::ReturnNothing(L);
}

// PropertyClearGlobals(set)
LEGACY_SCRIPT_FUNCTION(Property, PropertyClearGlobals) {
    if (PropertySet* const set = SetArgument(L, 1))
        set->ClearParents(0);
    return ScriptManager::ReturnNothing(L);
}

// ---- Imports ------------------------------------------------------------------------------------

namespace PropertyScriptDetail {

// Copies the source's keys into the destination, overwriting, limited to the
// keys of the filter set (argument 3) when it loads; with bWithParents the
// source's parents fill missing keys and become the destination's parents.
int ImportKeyValues(lua_State* L, bool bWithParents) {
    PropertySet* const destination = SetArgument(L, 1);
    PropertySet* const source = SetArgument(L, 2);
    Handle<PropertySet> filter;
    if (!lua_isnoneornil(L, 3))
        filter = ScriptGetHandle<PropertySet>(L, 3);
    if (!filter.Get())
        filter.Clear();
    if (destination && source && destination != source)
        destination->CopyKeysAndParentsFrom(*source, bWithParents, bWithParents, filter, true);
    return ScriptManager::ReturnNothing(L);
}

} // namespace PropertyScriptDetail

// PropertyImportKeyValues(destination, source [, filter])
LEGACY_SCRIPT_FUNCTION(Property, PropertyImportKeyValues) { return ImportKeyValues(L, true); }

// PropertyImportLocalKeyValues(destination, source [, filter]): the source's own keys only.
LEGACY_SCRIPT_FUNCTION(Property, PropertyImportLocalKeyValues) { return ImportKeyValues(L, false); }

// ---- Key callbacks ----------------------------------------------------------------------------

// PropertyAddKeyCallback(set, key, function or name): added once; a key that
// does not exist yet calls it when it appears.
LEGACY_SCRIPT_FUNCTION(Property, PropertyAddKeyCallback) {
    PropertySet* const set = SetArgument(L, 1);
    const Symbol key = KeyArgument(L, 2);
    if (set && !key.IsEmpty())
        if (LUAPropertyKeyCallback* const callback = MakeKeyCallback(L, 3, *set, key))
            AddKeyCallbackOnce(*set, key, callback);
    return ScriptManager::ReturnNothing(L);
}

// PropertyHasKeyCallback(set, key [, function or name]) -> bool
LEGACY_SCRIPT_FUNCTION(Property, PropertyHasKeyCallback) {
    PropertySet* const set = SetArgument(L, 1);
    const Symbol key = KeyArgument(L, 2);
    if (!set || key.IsEmpty())
        return ScriptManager::ReturnBool(L, false);
    if (lua_gettop(L) < 3)
        return ScriptManager::ReturnBool(L, set->HasKeyCallback(key, nullptr));
    LUAPropertyKeyCallback* const pattern = MakeKeyCallback(L, 3, *set, key);
    if (!pattern)
        return ScriptManager::ReturnBool(L, false);
    const bool found = set->HasKeyCallback(key, pattern);
    DiscardKeyCallback(pattern);
    return ScriptManager::ReturnBool(L, found);
}

// PropertyRemoveKeyCallback(set, key, function or name)
LEGACY_SCRIPT_FUNCTION(Property, PropertyRemoveKeyCallback) {
    PropertySet* const set = SetArgument(L, 1);
    const Symbol key = KeyArgument(L, 2);
    if (set && !key.IsEmpty())
        RemoveEqualKeyCallback(L, 3, *set, key);
    return ScriptManager::ReturnNothing(L);
}

// PropertyAddMultiKeyCallback(set, key source, function or name [, include
// parents = true]): one callback per key of the key source; a key that has
// an equal one already is reported.
LEGACY_SCRIPT_FUNCTION(Property, PropertyAddMultiKeyCallback) {
    PropertySet* const set = SetArgument(L, 1);
    if (!set)
        return ScriptManager::ReturnNothing(L);
    for (const Symbol key : MultiKeySource(L, *set, ScriptManager::GetFlag(L, 4, true))) {
        LUAPropertyKeyCallback* const callback = MakeKeyCallback(L, 3, *set, key);
        if (!callback)
            break;
        if (!AddKeyCallbackOnce(*set, key, callback))
            ScriptManager::ReportScriptError(L, "key %s has this callback already", key.AsCrcText());
    }
    return ScriptManager::ReturnNothing(L);
}

// PropertyRemoveMultiKeyCallback(set, key source, function or name [, include parents = true])
LEGACY_SCRIPT_FUNCTION(Property, PropertyRemoveMultiKeyCallback) {
    PropertySet* const set = SetArgument(L, 1);
    if (!set)
        return ScriptManager::ReturnNothing(L);
    for (const Symbol key : MultiKeySource(L, *set, ScriptManager::GetFlag(L, 4, true)))
        RemoveEqualKeyCallback(L, 3, *set, key);
    return ScriptManager::ReturnNothing(L);
}

// PropertyClearKeyCallbacks(...): does nothing.
LEGACY_SCRIPT_FUNCTION(Property, PropertyClearKeyCallbacks) { return ScriptManager::ReturnNothing(L); }

// ---- Flags and notification --------------------------------------------------------------------

// PropertyDontSaveInSaveGames(set): never kept in saved games.
LEGACY_SCRIPT_FUNCTION(Property, PropertyDontSaveInSaveGames) {
    if (PropertySet* const set = SetArgument(L, 1)) {
        set->ClearFlags(PropertySet::eFlag_ScriptValues);
        set->SetFlags(PropertySet::eFlag_NeverSaved);
    }
    return ScriptManager::ReturnNothing(L);
}

// PropertySetModified(set, key): a value-set notification of the whole set;
// the key is read and not used.
LEGACY_SCRIPT_FUNCTION(Property, PropertySetModified) {
    if (PropertySet* const set = SetArgument(L, 1))
        set->NotifyKeyChanged(PropertySet::eNotify_ValueSet, nullptr, nullptr);
    return ScriptManager::ReturnNothing(L);
}

// PropertySetIsRuntime(set) -> the set when it tracks modifications, else nil.
LEGACY_SCRIPT_FUNCTION(Property, PropertySetIsRuntime) {
    PropertySet* const set = SetArgument(L, 1);
    return PushSetResult(L, set && set->HasFlags(PropertySet::eFlag_TrackModifications) ? set : nullptr);
}
