// The metamethods of script object tables: text of any object, property-set
// keys, agent properties, container elements and their iteration, and the
// collection of released script objects. A table whose object is gone (a
// dead reference) answers nil or nothing everywhere.

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

#include <cstring>
#include <new>
#include <string_view>

namespace ScriptObjectMeta {

// ---- Reading the object behind argument 1 ----------------------------------------------------

bool IsAgentObject(const ScriptObject* object) {
    return object->GetObject() && ScriptInternal::IsAgentType(object->GetObjectDescription());
}

// Results of the metamethods, following the handler convention.
// The value on top of the stack is the only result.
int ReturnTop(lua_State* L) {
    lua_replace(L, 1);
    lua_settop(L, 1);
    return 1;
}

// The property set of the record behind a PropertySetMetaTable table, loaded
// on demand; null for a dead reference or a set that cannot be had.
PropertySet* PropertySetOf(ScriptObject* object) {
    if (!object || object->GetObjectDescription() != GetMetaClassDescription<HandleObjectInfo>())
        return nullptr;
    HandleObjectInfo* const info = static_cast<HandleObjectInfo*>(object->GetObject());
    if (!info || info->GetDescription() != GetMetaClassDescription<PropertySet>())
        return nullptr;
    return static_cast<PropertySet*>(info->GetHandleObjectPointer());
}

// The agent's property set; null when the table is no live agent's.
PropertySet* AgentPropertySet(ScriptObject* object, HandleBase& outHandle) {
    if (!object || !IsAgentObject(object))
        return nullptr;
    ScriptAgentService* const agents = Service<ScriptAgentService>::Get();
    if (!agents)
        return nullptr;
    outHandle = agents->GetAgentProperties(static_cast<Agent*>(object->GetObject()));
    HandleObjectInfo* const info = outHandle.GetHandleObjectInfo();
    if (!info || info->GetDescription() != GetMetaClassDescription<PropertySet>())
        return nullptr;
    return static_cast<PropertySet*>(outHandle.GetHandleObjectPointer());
}

bool IsStringKey(lua_State* L, int index, const char* text) {
    return lua_type(L, index) == LUA_TSTRING && std::strcmp(lua_tostring(L, index), text) == 0;
}

// ---- Text of an object --------------------------------------------------------------------

int ObjectToString(lua_State* L) {
    ScriptObject* const object = ScriptInternal::ToScriptObject(L, 1);
    if (!object)
        return ScriptManager::ReturnNothing(L);
    String text;
    if (!object->GetObject()) {
        text = "unknown script object";
    } else if (!object->GetObjectDescription() ||
               PerformMetaOperation(object->GetObject(), object->GetObjectDescription(), nullptr,
                                    eMetaOpGetObjectName, nullptr, &text) != eMetaOp_Succeed) {
        text = kDefaultObjectDisplayName;
    }
    String quoted("\"");
    quoted += text;
    quoted += '"';
    return ScriptManager::ReturnText(L, quoted);
}

// ---- Property sets ------------------------------------------------------------------------

int PropertySetIndex(lua_State* L) {
    const Symbol key = ScriptManager::GetSymbol(L, 2);
    ScriptObject* const object = ScriptInternal::ToScriptObject(L, 1);
    if (key.IsEmpty() || !object)
        return ScriptManager::ReturnNothing(L);
    // The handle keeps the record while the value is pushed.
    const HandleBase handle = HandleBase::ConstructFromInfo(
        object->GetObjectDescription() == GetMetaClassDescription<HandleObjectInfo>()
            ? static_cast<HandleObjectInfo*>(object->GetObject())
            : nullptr);
    PropertySet* const set = PropertySetOf(object);
    lua_settop(L, 0);
    if (!set) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushPropertyValue(L, set, key, true);
    return lua_gettop(L);
}

int PropertySetNewIndex(lua_State* L) {
    const Symbol key = ScriptManager::GetSymbol(L, 2);
    ScriptObject* const object = ScriptInternal::ToScriptObject(L, 1);
    if (!key.IsEmpty() && object) {
        const HandleBase handle = HandleBase::ConstructFromInfo(
            object->GetObjectDescription() == GetMetaClassDescription<HandleObjectInfo>()
                ? static_cast<HandleObjectInfo*>(object->GetObject())
                : nullptr);
        if (PropertySet* const set = PropertySetOf(object))
            ScriptManager::SetPropertyValue(L, set, key, 3);
    }
    lua_settop(L, 0);
    return 0;
}

// ---- Agents -------------------------------------------------------------------------------

int AgentIndex(lua_State* L) {
    if (!lua_istable(L, 1))
        return ScriptManager::ReturnNothing(L);
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    if (!lua_isnil(L, -1))
        return ReturnTop(L);
    lua_pop(L, 1);

    ScriptObject* const object = ScriptInternal::ToScriptObject(L, 1);
    if (!object || !IsAgentObject(object))
        return ScriptManager::ReturnNil(L);
    if (IsStringKey(L, 2, "mProps")) {
        ScriptInternal::PushAgentProperties(L, static_cast<Agent*>(object->GetObject()));
        lua_pushvalue(L, -1);
        lua_setfield(L, 1, "mProps");
        return ReturnTop(L);
    }
    const Symbol key = ScriptManager::GetSymbol(L, 2);
    HandleBase properties;
    PropertySet* const set = key.IsEmpty() ? nullptr : AgentPropertySet(object, properties);
    lua_settop(L, 0);
    if (set && set->ExistKey(key, true))
        ScriptManager::PushPropertyValue(L, set, key, true);
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

int AgentNewIndex(lua_State* L) {
    if (!lua_istable(L, 1))
        return ScriptManager::ReturnNothing(L);
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    const bool rawFieldExists = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!rawFieldExists) {
        ScriptObject* const object = ScriptInternal::ToScriptObject(L, 1);
        const Symbol key = object ? ScriptManager::GetSymbol(L, 2) : Symbol();
        HandleBase properties;
        PropertySet* const set = key.IsEmpty() ? nullptr : AgentPropertySet(object, properties);
        if (set && set->ExistKey(key, true)) {
            ScriptManager::SetPropertyValue(L, set, key, 3);
            lua_settop(L, 0);
            return 0;
        }
    }
    // A nil key cannot be stored; any other goes to the table itself.
    if (!lua_isnil(L, 2))
        lua_rawset(L, 1);
    lua_settop(L, 0);
    return 0;
}

// ---- Containers -----------------------------------------------------------------------------

ContainerInterface* ContainerOf(lua_State* L, int index, ScriptObject** outObject = nullptr) {
    ScriptObject* const object = ScriptInternal::ToScriptObject(L, index);
    if (outObject)
        *outObject = object;
    return object ? object->GetContainer() : nullptr;
}

int ContainerSize(lua_State* L) {
    ContainerInterface* const container = ContainerOf(L, 1);
    lua_settop(L, 0);
    if (!container) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, lua_Number(container->GetNumElements()));
    return 1;
}

int ContainerInsert(lua_State* L) {
    ScriptObject* object = nullptr;
    ContainerInterface* const container = ContainerOf(L, 1, &object);
    if (!container) {
        ScriptManager::ReportScriptError(L, "argument 1 is not a live container");
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    const bool keyed = container->HasKeys();
    ScriptInternal::ElementValue key(keyed ? container->GetKeyClassDescription() : nullptr);
    ScriptInternal::ElementValue value(container->GetElementClassDescription());
    if ((keyed && !key.Read(L, 2)) || !value.Read(L, keyed ? 3 : 2)) {
        ScriptManager::ReportScriptError(L, "the value does not suit the container");
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    lua_settop(L, 0);
    const int32_t oldCount = container->GetNumElements();
    container->InsertElement(oldCount, key.Get(), value.Get(), container->GetElementClassDescription());
    ScriptInternal::PushContainerValue(L, object, container->GetElement(oldCount), container->GetElementClassDescription());
    return 1;
}

// Whether the value at `index` is a userdata of `size` bytes whose metatable
// has `finalizer` as its __gc: only the engine's metatable of that kind has.
// A finalizer called by a script (it cannot reach these metatables, which
// are protected, but nothing here relies on that) may be handed any value.
// The field is read rather than the metatable's reference, which is gone
// while the state closes and runs the finalizers.
bool IsEngineUserdata(lua_State* L, int index, size_t size, lua_CFunction finalizer) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != size || !lua_getmetatable(L, index))
        return false;
    lua_pushliteral(L, "__gc");
    lua_rawget(L, -2);
    const bool same = lua_tocfunction(L, -1) == finalizer;
    lua_pop(L, 2);
    return same;
}

// The iteration state lives inside the userdata that the closure holds.
int ContainerIteratorGC(lua_State* L) {
    if (!IsEngineUserdata(L, 1, sizeof(ContainerIterationState), &ContainerIteratorGC)) {
        lua_settop(L, 0);
        return 0;
    }
    if (auto* const state = static_cast<ContainerIterationState*>(lua_touserdata(L, 1))) {
        if (lua_rawlen(L, 1) == sizeof(ContainerIterationState) && state->pRelease && state->pState)
            state->pRelease(state->pState);
        if (lua_rawlen(L, 1) == sizeof(ContainerIterationState))
            *state = ContainerIterationState();
    }
    lua_settop(L, 0);
    return 0;
}

// Upvalues: the container table and the iteration state.
int ContainerIterationStep(lua_State* L) {
    ScriptObject* object = nullptr;
    ContainerInterface* const container = ContainerOf(L, lua_upvalueindex(1), &object);
    auto* const state = static_cast<ContainerIterationState*>(lua_touserdata(L, lua_upvalueindex(2)));
    lua_settop(L, 0);
    if (!container || !state || container->IsIterationDone(*state))
        return 0;
    const bool keyed = container->HasKeys();
    if (keyed)
        ScriptInternal::PushContainerValue(L, object, container->GetIteratedKey(*state), container->GetKeyClassDescription());
    ScriptInternal::PushContainerValue(L, object, container->GetIteratedElement(*state), container->GetElementClassDescription());
    container->AdvanceIteration(*state);
    return keyed ? 2 : 1;
}

int ContainerIterator(lua_State* L) {
    ContainerInterface* const container = ContainerOf(L, 1);
    if (!container)
        return ScriptManager::ReturnNothing(L);
    lua_settop(L, 1);
    auto* const state =
        new (lua_newuserdata(L, sizeof(ContainerIterationState))) ContainerIterationState();
    ScriptManager::PushMetaTable(L, ScriptManager::eMeta_ContainerIterator);
    lua_setmetatable(L, -2);
    container->BeginIteration(*state);
    // The table and the state become the closure's upvalues: the closure is
    // all that is left on the stack.
    lua_pushcclosure(L, ContainerIterationStep, 2);
    return 1;
}

// The functions that the names "size", "insert" and "iterator" give.
struct ContainerFunction {
    const char* mpName;
    lua_CFunction mpFunction;
};
constexpr ContainerFunction kContainerFunctions[] = {
    {"size", ContainerSize},
    {"insert", ContainerInsert},
    {"iterator", ContainerIterator},
};

int ContainerIndex(lua_State* L) {
    for (const ContainerFunction& function : kContainerFunctions) {
        if (IsStringKey(L, 2, function.mpName)) {
            lua_settop(L, 0);
            lua_pushcfunction(L, function.mpFunction);
            return 1;
        }
    }
    ScriptObject* object = nullptr;
    ContainerInterface* const container = ContainerOf(L, 1, &object);
    if (!container)
        return ScriptManager::ReturnNil(L);
    int32_t index = -1;
    if (container->HasKeys() && lua_type(L, 2) == LUA_TSTRING && lua_rawlen(L, 2) > 0) {
        size_t length = 0;
        const char* const name = lua_tolstring(L, 2, &length);
        index = ScriptInternal::FindElementByKeyText(container, name, length);
    } else {
        const lua_Number number = lua_tonumberx(L, 2, nullptr);
        // Beyond the count either way: nil, like any other missing index.
        index = (number >= 0 && number < lua_Number(container->GetNumElements())) ? int32_t(number) : -1;
    }
    if (index < 0 || index >= container->GetNumElements())
        return ScriptManager::ReturnNil(L);
    lua_settop(L, 0);
    ScriptInternal::PushContainerValue(L, object, container->GetElement(index), container->GetElementClassDescription());
    return 1;
}

int ContainerNewIndex(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

// ---- Released script objects --------------------------------------------------------------------

int CollectScriptObject(lua_State* L) {
    if (!IsEngineUserdata(L, 1, sizeof(ScriptObject*), &CollectScriptObject)) {
        lua_settop(L, 0);
        return 0;
    }
    // The pointer is cleared first: a finalizer of a script's table that
    // holds this userdata (resurrected for it) then finds no object.
    ScriptObject** const pointer = static_cast<ScriptObject**>(lua_touserdata(L, 1));
    ScriptObject* const object = *pointer;
    *pointer = nullptr;
    lua_settop(L, 0);
    if (object)
        ScriptInternal::OnHiddenFieldCollected(object);
    return 0;
}

// The fields of each metatable of this file.
struct MetaField {
    int32_t mTable;
    const char* mpName;
    lua_CFunction mpFunction;
};

constexpr MetaField kMetaFields[] = {
    {ScriptManager::eMeta_ScriptObject, "__tostring", ObjectToString},
    {ScriptManager::eMeta_PropertySet, "__index", PropertySetIndex},
    {ScriptManager::eMeta_PropertySet, "__newindex", PropertySetNewIndex},
    {ScriptManager::eMeta_PropertySet, "__tostring", ObjectToString},
    {ScriptManager::eMeta_Agent, "__index", AgentIndex},
    {ScriptManager::eMeta_Agent, "__newindex", AgentNewIndex},
    {ScriptManager::eMeta_Agent, "__tostring", ObjectToString},
    {ScriptManager::eMeta_Container, "__index", ContainerIndex},
    {ScriptManager::eMeta_Container, "__newindex", ContainerNewIndex},
    {ScriptManager::eMeta_Container, "__tostring", ObjectToString},
    {ScriptManager::eMeta_ContainerIterator, "__gc", ContainerIteratorGC},
    {ScriptManager::eMeta_GarbageCollectedScriptObject, "__gc", CollectScriptObject},
};

}  // namespace ScriptObjectMeta

namespace ScriptInternal {

ElementValue::~ElementValue() {
    if (mpValue)
        mpType->Delete(mpValue);
}

bool ElementValue::Read(lua_State* L, int index) {
    if (!mpType)
        return false;
    mpValue = mpType->New();
    return mpValue && ScriptManager::GetValue(L, index, mpValue, mpType);
}

void PushContainerValue(lua_State* L, const ScriptObject* container, const void* value, MetaClassDescription* type) {
    if (!value || !type) {
        lua_pushnil(L);
        return;
    }
    Ptr<ScriptObject> pushed = ScriptManager::PushValue(L, value, type);
    if (pushed && !container->GetOwnerHandle().IsEmpty() && pushed->GetOwnerHandle().IsEmpty())
        pushed->SetOwnerHandle(container->GetOwnerHandle());
}

int32_t FindElementByKeyText(ContainerInterface* container, const char* text, size_t length) {
    const std::string_view wanted(text, length);
    const int32_t count = container->GetNumElements();
    for (int32_t i = 0; i < count; ++i) {
        const String name = container->GetElementName(i);
        if (std::string_view(name.data(), name.size()) == wanted)
            return i;
    }
    return -1;
}

}  // namespace ScriptInternal

void ScriptObject::SetMetaMethods(lua_State* L, int tableIndex, int32_t metaTable) {
    const int table = lua_absindex(L, tableIndex);
    for (const ScriptObjectMeta::MetaField& field : ScriptObjectMeta::kMetaFields) {
        if (field.mTable != metaTable)
            continue;
        lua_pushcfunction(L, field.mpFunction);
        lua_setfield(L, table, field.mpName);
    }
    // The userdata metatables are the engine's alone: getmetatable answers
    // false for their values, and setmetatable cannot change them.
    if (metaTable == ScriptManager::eMeta_ContainerIterator ||
        metaTable == ScriptManager::eMeta_GarbageCollectedScriptObject) {
        lua_pushboolean(L, 0);
        lua_setfield(L, table, "__metatable");
    }
}
