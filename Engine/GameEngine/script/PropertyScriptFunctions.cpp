// The Property family of script functions: keys, parents ("globals"),
// imports and key callbacks of any property set a script can name. Argument
// 1 is always the set, by name or through its handle object; a set that
// does not load makes the handler answer its empty result and change
// nothing. Every handler reads its arguments, clears the stack, acts and
// pushes its results.

#include "GameEngine/containers/Set.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/LUAFunction.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace PropertyScriptDetail {

using KeyNames = Set<Symbol, std::less<Symbol>>;

// Answers an array of the names of every key of the set and its ancestors,
// in Symbol order.
int ReturnKeyNames(ScriptCall& call, PropertySet& set) {
    KeyNames names;
    set.GetKeys(names, true);
    call.BeginResults();
    call.PushNewTable(int32_t(names.size()));
    int32_t position = 0;
    for (const Symbol name : names) {
        call.PushSymbol(name);
        call.SetItem(++position);
    }
    return call.Results();
}

// Answers the set's handle object; nil for no set.
int ReturnSet(ScriptCall& call, PropertySet* set) {
    return call.ReturnHandle(set ? set->GetHandle() : Handle<PropertySet>());
}

// The nearest set that holds the key: the set itself, else its parents depth
// first in list order.
PropertySet* NearestDefiningSet(PropertySet& set, Symbol key) {
    PropertySet* owner = nullptr;
    return set.GetKeyInfo(key, &owner, PropertySet::eLookup_WithParents) ? owner : nullptr;
}

// A script key callback for (set, key) calling the function of argument
// `arg`: a global function's name or a function value. Null (reported) for
// anything else or a name that names no global.
LUAPropertyKeyCallback* MakeKeyCallback(const ScriptCall& call, int arg, PropertySet& set, Symbol key) {
    if (!call.IsStringValue(arg) && !call.IsFunction(arg)) {
        call.ArgError(arg, "function or function name expected, got %s", call.KindName(arg));
        return nullptr;
    }
    LUAPropertyKeyCallback* const callback = new LUAPropertyKeyCallback();
    if (!callback)
        return nullptr;
    if (!call.BindFunction(arg, *callback)) {
        call.ArgError(arg, "no global function is named %s", call.ToText(arg).c_str());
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

// Removes the key's callback equal to one of argument `arg`.
void RemoveEqualKeyCallback(const ScriptCall& call, int arg, PropertySet& set, Symbol key) {
    if (LUAPropertyKeyCallback* const pattern = MakeKeyCallback(call, arg, set, key)) {
        set.RemoveKeyCallback(key, pattern);
        DiscardKeyCallback(pattern);
    }
}

// The keys a multi-key registration covers: those of argument 2 when it is a
// set that loads, else those of the set itself.
KeyNames MultiKeySource(const ScriptCall& call, PropertySet& set, bool bIncludeParents) {
    PropertySet* source = nullptr;
    if (call.IsName(2) || call.IsTable(2) || call.Kind(2) == ScriptKind::Userdata)
        source = call.GetHandleOf<PropertySet>(2).Get();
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
int32_t RemovalMode(const ScriptCall& call, int arg) {
    if (!call.IsNumberValue(arg))
        return 2;
    const float number = call.ToNumber(arg);
    return number == 1.0f ? 0 : number == 2.0f ? 1 : 2;
}

// Copies the source's keys into the destination, overwriting, limited to the
// keys of the filter set (argument 3) when it loads; with bWithParents the
// source's parents fill missing keys and become the destination's parents.
int ImportKeyValues(ScriptCall& call, bool bWithParents) {
    PropertySet* const destination = call.GetPropertySet(1);
    PropertySet* const source = call.GetPropertySet(2);
    Handle<PropertySet> filter;
    if (!call.IsNil(3))
        filter = call.GetHandleOf<PropertySet>(3);
    if (!filter.Get())
        filter.Clear();
    if (destination && source && destination != source)
        destination->CopyKeysAndParentsFrom(
            *source, (bWithParents ? PropertySet::eCopy_RecurseParents | PropertySet::eCopy_Parents : 0u) |
                         PropertySet::eCopy_Overwrite,
            filter);
    return call.Return();
}

} // namespace PropertyScriptDetail

using namespace PropertyScriptDetail;

// ---- Keys and values ---------------------------------------------------------------------------

// PropertyGet(set, key): the value found in the set or its parents, or nil.
SCRIPT_FUNCTION(PropertyGet) {
    PropertySet* const set = call.GetPropertySet(1);
    const Symbol key = call.GetSymbol(2);
    if (!set || key.IsEmpty())
        return call.ReturnNil();
    call.BeginResults();
    call.PushPropertyValue(set, key, true);
    return call.Results();
}

// PropertySet(set, key, value): converted to the key's type and stored in the set itself.
SCRIPT_FUNCTION(PropertySet) {
    PropertySet* const set = call.GetPropertySet(1);
    const Symbol key = call.GetSymbol(2);
    if (set && !key.IsEmpty())
        call.SetPropertyValue(set, key, 3);
    return call.Return();
}

// PropertyCreate(set, key, type name [, value]): the key reset to the type's
// default, then given the value. A type that is not a value type (an agent,
// a scene, a resource) is reported by name and nothing changes.
SCRIPT_FUNCTION(PropertyCreate) {
    PropertySet* const set = call.GetPropertySet(1);
    const Symbol key = call.GetSymbol(2);
    if (key.IsEmpty())
        return call.Return();
    if (!call.IsStringValue(3)) {
        call.ArgError(3, "type name expected, got %s", call.KindName(3));
        return call.Return();
    }
    String typeName = call.ToText(3);
    if (typeName == "int")
        typeName = "int32";
    MetaClassDescription* const type = FindMetaClassDescription(Symbol(typeName));
    if (!type) {
        call.ArgError(3, "no type is named %s", typeName.c_str());
        return call.Return();
    }
    if (!IsValueType(type)) {
        call.ArgError(3, "%s is not a value type", typeName.c_str());
        return call.Return();
    }
    if (set) {
        set->CreateKey(key, type);
        if (call.Count() >= 4)
            call.SetPropertyValue(set, key, 4);
    }
    return call.Return();
}

// PropertyRemove(set, key): the set's own key goes; inherited values stay.
SCRIPT_FUNCTION(PropertyRemove) {
    PropertySet* const set = call.GetPropertySet(1);
    const Symbol key = call.GetSymbol(2);
    if (set && !key.IsEmpty())
        set->RemoveKey(key);
    return call.Return();
}

// PropertyExists(set, key [, search parents = true]) -> bool
SCRIPT_FUNCTION(PropertyExists) {
    PropertySet* const set = call.GetPropertySet(1);
    const Symbol key = call.GetSymbol(2);
    const bool bSearchParents = call.OptBool(3, true);
    return call.ReturnBool(set && !key.IsEmpty() && set->ExistKey(key, bSearchParents));
}

// PropertyGetKeyType(set, key) -> the type's name as a Symbol, or nil.
SCRIPT_FUNCTION(PropertyGetKeyType) {
    PropertySet* const set = call.GetPropertySet(1);
    const Symbol key = call.GetSymbol(2);
    MetaClassDescription* const type = set && !key.IsEmpty() ? set->GetKeyType(key) : nullptr;
    if (!type)
        return call.ReturnNil();
    String name;
    type->GetTypeName(name);
    return call.ReturnSymbol(Symbol(name));
}

// PropertyGetKeys(set) -> every key name of the set and its ancestors, or nil.
SCRIPT_FUNCTION(PropertyGetKeys) {
    PropertySet* const set = call.GetPropertySet(1);
    return set ? ReturnKeyNames(call, *set) : call.ReturnNil();
}

// PropertyKeys(set): PropertyGetKeys that reports a set that does not load.
SCRIPT_FUNCTION(PropertyKeys) {
    PropertySet* const set = call.GetPropertySet(1);
    if (set)
        return ReturnKeyNames(call, *set);
    call.ArgError(1, "names no property set");
    return call.ReturnNil();
}

// PropertyNumKeys(set [, include parents = false]) -> number, or nil.
SCRIPT_FUNCTION(PropertyNumKeys) {
    PropertySet* const set = call.GetPropertySet(1);
    const bool bIncludeParents = call.OptBool(2, false);
    if (!set)
        return call.ReturnNil();
    return call.ReturnNumber(float(set->GetNumKeys(bIncludeParents)));
}

// PropertyClearKeys(set): every key and every key callback goes.
SCRIPT_FUNCTION(PropertyClearKeys) {
    if (PropertySet* const set = call.GetPropertySet(1))
        set->ClearKeys(true);
    return call.Return();
}

// PropertyIsLocal(set, key) -> whether the set itself holds the key.
SCRIPT_FUNCTION(PropertyIsLocal) {
    PropertySet* const set = call.GetPropertySet(1);
    const Symbol key = call.GetSymbol(2);
    return call.ReturnBool(set && !key.IsEmpty() && set->ExistKey(key, false));
}

// PropertyMakeLocal(set, key) -> bool: an inherited value copied into the
// set itself, which then holds script-written values unless never saved.
SCRIPT_FUNCTION(PropertyMakeLocal) {
    PropertySet* const set = call.GetPropertySet(1);
    const Symbol key = call.GetSymbol(2);
    if (!set || key.IsEmpty())
        return call.ReturnBool(false);
    PropertySet* const holder = NearestDefiningSet(*set, key);
    if (!holder) {
        call.Error("key %s is not in the set or its parents", call.SymbolText(key).c_str());
        return call.ReturnBool(false);
    }
    if (holder == set)
        return call.ReturnBool(true);
    set->MakeKeyLocal(key);
    if (!set->HasFlags(PropertySet::eFlag_NeverSaved))
        set->SetFlags(PropertySet::eFlag_ScriptValues);
    return call.ReturnBool(true);
}

// PropertyGetKeyPropertySet(set, key) -> the deepest ancestor on the first
// branch that defines the key (the set itself when no parent has it), or nil.
SCRIPT_FUNCTION(PropertyGetKeyPropertySet) {
    PropertySet* const set = call.GetPropertySet(1);
    const Symbol key = call.GetSymbol(2);
    if (!set || key.IsEmpty())
        return call.ReturnNil();
    return call.ReturnHandle(set->FindKeyOrigin(key));
}

// PropertyGetValuePropertySet(set, key) -> the nearest set holding the key, or nil.
SCRIPT_FUNCTION(PropertyGetValuePropertySet) {
    PropertySet* const set = call.GetPropertySet(1);
    const Symbol key = call.GetSymbol(2);
    return ReturnSet(call, set && !key.IsEmpty() ? NearestDefiningSet(*set, key) : nullptr);
}

// ---- Parents ------------------------------------------------------------------------------------

// PropertyAddGlobal(set, parent): appended to the parents; a parent that
// would close a cycle is refused with a report.
SCRIPT_FUNCTION(PropertyAddGlobal) {
    PropertySet* const set = call.GetPropertySet(1);
    const Handle<PropertySet> parent = call.GetHandleOf<PropertySet>(2);
    PropertySet* const added = parent.Get();
    if (!set || !added)
        return call.Return();
    if (WouldCloseCycle(*set, *added))
        call.ArgError(2, "the parent is the set or one of its descendants");
    else
        set->AddParent(parent, PropertySet::eAddParent_NotifyKeys | PropertySet::eAddParent_CheckDuplicateChild);
    return call.Return();
}

// PropertyMoveGlobalToFront(set, parent): a direct parent searched first.
SCRIPT_FUNCTION(PropertyMoveGlobalToFront) {
    PropertySet* const set = call.GetPropertySet(1);
    const Handle<PropertySet> parent = call.GetHandleOf<PropertySet>(2);
    if (set && parent.Get())
        set->MoveParentToFront(parent);
    return call.Return();
}

// PropertyHasGlobal(set, parent [, recursive = true]) -> bool
SCRIPT_FUNCTION(PropertyHasGlobal) {
    PropertySet* const set = call.GetPropertySet(1);
    const Handle<PropertySet> parent = call.GetHandleOf<PropertySet>(2);
    const bool bRecursive = call.OptBool(3, true);
    return call.ReturnBool(set && parent.Get() && set->IsMyParent(parent, bRecursive));
}

// PropertyGetGlobals(set) -> array of the direct parents.
SCRIPT_FUNCTION(PropertyGetGlobals) {
    PropertySet* const set = call.GetPropertySet(1);
    if (!set) {
        call.ArgError(1, "names no property set");
        return call.Return();
    }
    call.BeginResults();
    call.PushNewTable(int32_t(set->GetParentList().size()));
    int32_t position = 0;
    for (const PropertySet::ParentInfo& parent : set->GetParentList()) {
        call.PushHandle(parent.mhParent);
        call.SetItem(++position);
    }
    return call.Results();
}

// PropertyRemoveGlobal(set, parent [, mode]): the script's modes 1 and 2 are
// the set's removal modes 0 and 1; anything else is mode 2.
SCRIPT_FUNCTION(PropertyRemoveGlobal) {
    PropertySet* const set = call.GetPropertySet(1);
    const Handle<PropertySet> parent = call.GetHandleOf<PropertySet>(2);
    const int32_t mode = RemovalMode(call, 3);
    if (set && parent.Get())
        set->RemoveParent(parent, mode, false);
    return call.Return();
}

// PropertyClearGlobals(set)
SCRIPT_FUNCTION(PropertyClearGlobals) {
    if (PropertySet* const set = call.GetPropertySet(1))
        set->ClearParents(0);
    return call.Return();
}

// ---- Imports ------------------------------------------------------------------------------------

// PropertyImportKeyValues(destination, source [, filter])
SCRIPT_FUNCTION(PropertyImportKeyValues) { return ImportKeyValues(call, true); }

// PropertyImportLocalKeyValues(destination, source [, filter]): the source's own keys only.
SCRIPT_FUNCTION(PropertyImportLocalKeyValues) { return ImportKeyValues(call, false); }

// ---- Key callbacks ----------------------------------------------------------------------------

// PropertyAddKeyCallback(set, key, function or name): added once; a key that
// does not exist yet calls it when it appears.
SCRIPT_FUNCTION(PropertyAddKeyCallback) {
    PropertySet* const set = call.GetPropertySet(1);
    const Symbol key = call.GetSymbol(2);
    if (set && !key.IsEmpty())
        if (LUAPropertyKeyCallback* const callback = MakeKeyCallback(call, 3, *set, key))
            AddKeyCallbackOnce(*set, key, callback);
    return call.Return();
}

// PropertyHasKeyCallback(set, key [, function or name]) -> bool
SCRIPT_FUNCTION(PropertyHasKeyCallback) {
    PropertySet* const set = call.GetPropertySet(1);
    const Symbol key = call.GetSymbol(2);
    if (!set || key.IsEmpty())
        return call.ReturnBool(false);
    if (call.Count() < 3)
        return call.ReturnBool(set->HasKeyCallback(key, nullptr));
    LUAPropertyKeyCallback* const pattern = MakeKeyCallback(call, 3, *set, key);
    if (!pattern)
        return call.ReturnBool(false);
    const bool found = set->HasKeyCallback(key, pattern);
    DiscardKeyCallback(pattern);
    return call.ReturnBool(found);
}

// PropertyRemoveKeyCallback(set, key, function or name)
SCRIPT_FUNCTION(PropertyRemoveKeyCallback) {
    PropertySet* const set = call.GetPropertySet(1);
    const Symbol key = call.GetSymbol(2);
    if (set && !key.IsEmpty())
        RemoveEqualKeyCallback(call, 3, *set, key);
    return call.Return();
}

// PropertyAddMultiKeyCallback(set, key source, function or name [, include
// parents = true]): one callback per key of the key source; a key that has
// an equal one already is reported.
SCRIPT_FUNCTION(PropertyAddMultiKeyCallback) {
    PropertySet* const set = call.GetPropertySet(1);
    if (!set)
        return call.Return();
    for (const Symbol key : MultiKeySource(call, *set, call.OptBool(4, true))) {
        LUAPropertyKeyCallback* const callback = MakeKeyCallback(call, 3, *set, key);
        if (!callback)
            break;
        if (!AddKeyCallbackOnce(*set, key, callback))
            call.Error("key %s has this callback already", call.SymbolText(key).c_str());
    }
    return call.Return();
}

// PropertyRemoveMultiKeyCallback(set, key source, function or name [, include parents = true])
SCRIPT_FUNCTION(PropertyRemoveMultiKeyCallback) {
    PropertySet* const set = call.GetPropertySet(1);
    if (!set)
        return call.Return();
    for (const Symbol key : MultiKeySource(call, *set, call.OptBool(4, true)))
        RemoveEqualKeyCallback(call, 3, *set, key);
    return call.Return();
}

// PropertyClearKeyCallbacks(...): does nothing.
SCRIPT_FUNCTION(PropertyClearKeyCallbacks) { return call.Return(); }

// ---- Flags and notification --------------------------------------------------------------------

// PropertyDontSaveInSaveGames(set): never kept in saved games.
SCRIPT_FUNCTION(PropertyDontSaveInSaveGames) {
    if (PropertySet* const set = call.GetPropertySet(1)) {
        set->ClearFlags(PropertySet::eFlag_ScriptValues);
        set->SetFlags(PropertySet::eFlag_NeverSaved);
    }
    return call.Return();
}

// PropertySetModified(set, key): a value-set notification of the whole set;
// the key is read and not used.
SCRIPT_FUNCTION(PropertySetModified) {
    if (PropertySet* const set = call.GetPropertySet(1))
        set->NotifyKeyChanged(PropertySet::eNotify_ValueSet, nullptr, nullptr);
    return call.Return();
}

// PropertySetIsRuntime(set) -> the set when it tracks modifications, else nil.
SCRIPT_FUNCTION(PropertySetIsRuntime) {
    PropertySet* const set = call.GetPropertySet(1);
    return ReturnSet(call, set && set->HasFlags(PropertySet::eFlag_TrackModifications) ? set : nullptr);
}

SCRIPT_COLLECTION(Property,
    SCRIPT_ENTRY(PropertyGet),
    SCRIPT_ENTRY(PropertySet),
    SCRIPT_ENTRY(PropertyCreate),
    SCRIPT_ENTRY(PropertyRemove),
    SCRIPT_ENTRY(PropertyExists),
    SCRIPT_ENTRY(PropertyGetKeyType),
    SCRIPT_ENTRY(PropertyGetKeys),
    SCRIPT_ENTRY(PropertyKeys),
    SCRIPT_ENTRY(PropertyNumKeys),
    SCRIPT_ENTRY(PropertyClearKeys),
    SCRIPT_ENTRY(PropertyIsLocal),
    SCRIPT_ENTRY(PropertyMakeLocal),
    SCRIPT_ENTRY(PropertyGetKeyPropertySet),
    SCRIPT_ENTRY(PropertyGetValuePropertySet),
    SCRIPT_ENTRY(PropertyAddGlobal),
    SCRIPT_ENTRY(PropertyMoveGlobalToFront),
    SCRIPT_ENTRY(PropertyHasGlobal),
    SCRIPT_ENTRY(PropertyGetGlobals),
    SCRIPT_ENTRY(PropertyRemoveGlobal),
    SCRIPT_ENTRY(PropertyClearGlobals),
    SCRIPT_ENTRY(PropertyImportKeyValues),
    SCRIPT_ENTRY(PropertyImportLocalKeyValues),
    SCRIPT_ENTRY(PropertyAddKeyCallback),
    SCRIPT_ENTRY(PropertyHasKeyCallback),
    SCRIPT_ENTRY(PropertyRemoveKeyCallback),
    SCRIPT_ENTRY(PropertyAddMultiKeyCallback),
    SCRIPT_ENTRY(PropertyRemoveMultiKeyCallback),
    SCRIPT_ENTRY(PropertyClearKeyCallbacks),
    SCRIPT_ENTRY(PropertyDontSaveInSaveGames),
    SCRIPT_ENTRY(PropertySetModified),
    SCRIPT_ENTRY(PropertySetIsRuntime))
