// The container functions: count, read, name, clear, insert, remove and set
// the elements of any engine container a script holds, without knowing its
// element type. Edits go through the notifying operations, so whoever
// watches the container (its property set) hears of them.
//
// Positions are 0-based. An edit accepts only 0 <= p < count, or p = count
// to append to a container without keys; any other position is reported and
// changes nothing. A keyed container inserts only with a key that converts.

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptGetHandle.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

#include <cmath>

LEGACY_SCRIPT_COLLECTION(Container)

namespace {

// The container of argument 1 and its script object; reported when absent.
ContainerInterface* ContainerArgument(lua_State* L, ScriptObject** outObject = nullptr) {
    ScriptObject* const object = ScriptInternal::ToScriptObject(L, 1);
    ContainerInterface* const container = object ? object->GetContainer() : nullptr;
    if (!container)
        ScriptManager::ReportScriptError(L, "argument 1 is not a container");
    if (outObject)
        *outObject = object;
    return container;
}

// A number (or numeric text) at `index`, truncated to a position in
// [0, limit]; false for anything else, NaN and infinities included.
bool ReadPosition(lua_State* L, int index, int32_t limit, int32_t& outPosition) {
    int isNumber = 0;
    const double value = double(lua_tonumberx(L, index, &isNumber));
    if (!isNumber || !std::isfinite(value))
        return false;
    const double truncated = std::trunc(value);
    if (truncated < 0.0 || truncated > double(limit))
        return false;
    outPosition = int32_t(truncated);
    return true;
}

bool IsKeyText(lua_State* L, int index, const ContainerInterface* container) {
    return lua_type(L, index) == LUA_TSTRING && container->HasKeys();
}

int32_t FindKeyText(lua_State* L, int index, ContainerInterface* container) {
    size_t length = 0;
    const char* const text = lua_tolstring(L, index, &length);
    return ScriptInternal::FindElementByKeyText(container, text, length);
}

// Marks the property set at `index` as holding script-written values for
// saved games, unless it is never saved.
void MarkOwningSet(lua_State* L, int index) {
    const Handle<PropertySet> handle = ScriptGetHandle<PropertySet>(L, index);
    PropertySet* const set = handle.Get();
    if (set && !set->HasFlags(PropertySet::eFlag_NeverSaved))
        set->SetFlags(PropertySet::eFlag_ScriptValues);
}

// The set and insert procedure. `positionIndex` and `keyIndex` are 0 when
// absent; a nil or missing value stores the element type's default.
void EditElement(lua_State* L, ContainerInterface* container, int positionIndex, int valueIndex, int keyIndex) {
    const bool keyed = container->HasKeys();
    ScriptInternal::ElementValue key(keyed && keyIndex ? container->GetKeyClassDescription() : nullptr);
    if (keyIndex && !keyed) {
        if (positionIndex == 0 && lua_type(L, keyIndex) == LUA_TNUMBER)
            positionIndex = keyIndex;
        else
            ScriptManager::ReportScriptError(L, "argument %d: the container has no keys", keyIndex);
    } else if (keyIndex && !key.Read(L, keyIndex)) {
        ScriptManager::ReportScriptError(L, "argument %d does not convert to the container's key", keyIndex);
        return;
    }

    MetaClassDescription* const elementType = container->GetElementClassDescription();
    ScriptInternal::ElementValue value(elementType);
    if (!lua_isnoneornil(L, valueIndex) && !value.Read(L, valueIndex)) {
        ScriptManager::ReportScriptError(L, "argument %d does not convert to the container's element", valueIndex);
        return;
    }

    const int32_t count = container->GetNumElements();
    if (positionIndex == 0) {
        if (keyed && !key.Get())
            ScriptManager::ReportScriptError(L, "a keyed container needs a key to insert");
        else
            container->InsertElement(count, key.Get(), value.Get(), elementType);
        return;
    }
    // Appending by position is for containers without keys.
    const int32_t limit = keyed ? count - 1 : count;
    int32_t position = -1;
    if (!ReadPosition(L, positionIndex, limit, position)) {
        ScriptManager::ReportScriptError(L, "argument %d is no position in 0..%d", positionIndex, int(limit));
        return;
    }
    if (position == count) {
        container->InsertElement(position, nullptr, value.Get(), elementType);
        return;
    }
    // A keyed container stores by key: the element at the position keeps its own.
    const void* const elementKey = key.Get() ? key.Get() : (keyed ? container->GetKey(position) : nullptr);
    container->SetElement(position, elementKey, value.Get(), elementType);
}

} // namespace

LEGACY_SCRIPT_FUNCTION(Container, ContainerGetNumElements) {
    ContainerInterface* const container = ContainerArgument(L);
    lua_settop(L, 0);
    lua_pushnumber(L, container ? lua_Number(container->GetNumElements()) : 0);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(Container, ContainerGetElement) {
    ScriptObject* object = nullptr;
    ContainerInterface* const container = ContainerArgument(L, &object);
    int32_t position = -1;
    if (container) {
        const int32_t count = container->GetNumElements();
        if (IsKeyText(L, 2, container))
            position = FindKeyText(L, 2, container);
        else if (!ReadPosition(L, 2, count - 1, position))
            position = -1;
    }
    lua_settop(L, 0);
    if (position < 0) {
        lua_pushnil(L);
        return 1;
    }
    ScriptInternal::PushContainerValue(L, object, container->GetElement(position),
                                       container->GetElementClassDescription());
    return 1;
}

LEGACY_SCRIPT_FUNCTION(Container, ContainerGetElementName) {
    ContainerInterface* const container = ContainerArgument(L);
    String name;
    int32_t position = 0;
    if (container) {
        if (ReadPosition(L, 2, container->GetNumElements() - 1, position))
            name = container->GetElementName(position);
        else
            ScriptManager::ReportScriptError(L, "argument 2 is no element position");
    }
    return ScriptManager::ReturnText(L, name);
}

LEGACY_SCRIPT_FUNCTION(Container, ContainerClear) {
    ContainerInterface* const container = ContainerArgument(L);
    lua_settop(L, 0);
    if (!container)
        return 0;
    // One removal (and one notification) per element; a container that does
    // not shrink ends the loop.
    for (int32_t count = container->GetNumElements(); count > 0;) {
        container->RemoveElement(0);
        const int32_t left = container->GetNumElements();
        if (left >= count)
            break;
        count = left;
    }
    return 0;
}

LEGACY_SCRIPT_FUNCTION(Container, ContainerInsertElement) {
    ContainerInterface* const container = ContainerArgument(L);
    if (container)
        EditElement(L, container, 0, 2, lua_gettop(L) == 3 ? 3 : 0);
    return ScriptManager::ReturnNothing(L);
}

LEGACY_SCRIPT_FUNCTION(Container, ContainerSetElement) {
    if (lua_gettop(L) == 4)
        MarkOwningSet(L, 4);
    ContainerInterface* const container = ContainerArgument(L);
    if (container) {
        if (IsKeyText(L, 2, container))
            EditElement(L, container, 0, 3, 2);
        else
            EditElement(L, container, 2, 3, 0);
    }
    return ScriptManager::ReturnNothing(L);
}

LEGACY_SCRIPT_FUNCTION(Container, ContainerRemoveElement) {
    if (lua_gettop(L) == 3)
        MarkOwningSet(L, 3);
    ContainerInterface* const container = ContainerArgument(L);
    if (!container)
        return ScriptManager::ReturnNothing(L);
    int32_t position = -1;
    if (IsKeyText(L, 2, container)) {
        // A key that matches nothing removes nothing, silently.
        position = FindKeyText(L, 2, container);
    } else if (!ReadPosition(L, 2, container->GetNumElements() - 1, position)) {
        ScriptManager::ReportScriptError(L, "argument 2 is no element position");
        position = -1;
    }
    lua_settop(L, 0);
    if (position >= 0)
        container->RemoveElement(position);
    return 0;
}
