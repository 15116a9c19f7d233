// Resource handles as script arguments and results, and the agent and scene
// arguments that go through the agent subsystem's hooks.

#include "GameEngine/script/ScriptGetHandle.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ResourceNameType.h"

#include <lua.hpp>

namespace HandleForms {

MetaClassDescription* HandleObjectInfoType() { return GetMetaClassDescription<HandleObjectInfo>(); }

// The record the registry finds or creates for (address, type); without a
// type, only a record that exists already.
HandleBase HandleFor(const ResourceAddress& address, MetaClassDescription* type) {
    HandleBase handle;
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return handle;
    if (type)
        registry->GetHandle(handle, address, type);
    else
        registry->Find(handle, address);
    if (handle.GetHandleObjectInfo() == HandleObjectInfoRegistry::GetNullRecord())
        handle.Clear();
    return handle;
}

// The address a name text gives; the resource name's text is kept for the
// messages about it.
ResourceAddress AddressOfName(const String& text) {
    ScriptManager::SymbolOfText(ResourceAddressString::ConstructFromText(text).GetResourceName());
    return ResourceAddress::ConstructFromString(text);
}

// A name text with `type`'s extension added when it has none.
String NameWithExtension(String text, const MetaClassDescription* type) {
    if (text.GetExtension().empty() && type && type->mpExt && *type->mpExt)
        text.SetExtension(type->mpExt);
    return text;
}

// The record of a script object that stands for a resource, or null.
HandleObjectInfo* RecordOf(const Ptr<ScriptObject>& scriptObject) {
    if (!scriptObject || scriptObject->GetObjectDescription() != HandleObjectInfoType())
        return nullptr;
    return static_cast<HandleObjectInfo*>(scriptObject->GetObject());
}

// A name as a handle of `type`, or of the type its extension names when
// that one starts as `type`. A name of another type's file is refused and
// registers nothing.
HandleBase HandleForName(lua_State* L, const String& text, MetaClassDescription* type) {
    const String name = NameWithExtension(text, type);
    const NamedType named = TypeForName(name, type);
    if (named.mbRefused) {
        ScriptManager::ReportScriptError(L, "%s", DescribeRefusedName(name, named, type).c_str());
        return HandleBase();
    }
    return HandleFor(AddressOfName(name), named.mpType);
}

// A name, a Symbol, or a resource's script object as a handle of `type`. The
// script object of another type's resource is refused (the callers read the
// object as one of their type), unless its type starts with `type`.
HandleBase ReadHandle(lua_State* L, int index, MetaClassDescription* type) {
    if (lua_isstring(L, index))
        return HandleForName(L, ScriptManager::ToString(L, index), type);
    if (ScriptManager::IsSymbol(L, index))
        return HandleFor(ResourceAddress::ConstructFromSymbol(ScriptManager::GetSymbol(L, index)), type);
    HandleObjectInfo* const info = RecordOf(ScriptManager::GetScriptObject(L, index));
    if (!info)
        return HandleBase();
    if (!TypeStartsAs(info->GetDescription(), type)) {
        ScriptManager::ReportScriptError(L, "argument %d is a handle of another type", index);
        return HandleBase();
    }
    return HandleBase::ConstructFromInfo(info);
}

// The wrapped object of the accessors: a record of `wanted`'s type (loaded
// on demand), or an object of that type itself.
void* AccessWrapped(ScriptObject& scriptObject, bool (*isWanted)(const MetaClassDescription*)) {
    MetaClassDescription* const type = scriptObject.GetObjectDescription();
    void* const object = scriptObject.GetObject();
    if (!type || !object)
        return nullptr;
    if (type == HandleObjectInfoType()) {
        auto* const info = static_cast<HandleObjectInfo*>(object);
        if (!isWanted(info->GetDescription())) {
            lua_State* const L = ScriptManager::GetLuaState();
            ScriptManager::ReportScriptError(L, "the handle holds another type of object");
            return nullptr;
        }
        info->StampFrameUsed();
        if (!info->GetObject() && !info->GetName().IsEmpty())
            info->EnsureIsLoaded();
        return info->GetObject();
    }
    return isWanted(type) ? object : nullptr;
}

bool IsController(const MetaClassDescription* type) {
    return type && type == GetMetaClassDescription<PlaybackController>();
}

bool IsContainer(const MetaClassDescription* type) { return type && type->HasFlags(MetaFlag_Container); }

// The type or one derived from it.
bool IsOfType(const MetaClassDescription* type, const MetaClassDescription* wanted) {
    return type && wanted && type->IsDerivedFrom(wanted);
}

MetaClassDescription* SceneType() {
    ScriptAgentService* const agents = Service<ScriptAgentService>::Get();
    return agents ? agents->GetSceneDescription() : nullptr;
}

}  // namespace HandleForms

HandleBase ScriptGetHandleOfType(lua_State* L, int index, MetaClassDescription* type) {
    return HandleForms::ReadHandle(L, index, type);
}

PlaybackController* ScriptObject::GetPlaybackController() {
    return static_cast<PlaybackController*>(HandleForms::AccessWrapped(*this, &HandleForms::IsController));
}

ContainerInterface* ScriptObject::GetContainer() {
    MetaClassDescription* type = GetObjectDescription();
    void* object = HandleForms::AccessWrapped(*this, &HandleForms::IsContainer);
    if (!object)
        return nullptr;
    if (type == HandleForms::HandleObjectInfoType())
        type = static_cast<HandleObjectInfo*>(GetObject())->GetDescription();
    return static_cast<ContainerInterface*>(type->CastToBase(object, GetMetaClassDescription<ContainerInterface>()));
}

namespace ScriptManager {

HandleBase GetHandle(lua_State* L, int index) {
    if (lua_isstring(L, index)) {
        const String name = ToString(L, index);
        return HandleForms::HandleFor(HandleForms::AddressOfName(name), TypeForName(name, nullptr).mpType);
    }
    if (IsSymbol(L, index))
        return HandleForms::HandleFor(ResourceAddress::ConstructFromSymbol(GetSymbol(L, index)), nullptr);
    HandleObjectInfo* const info = HandleForms::RecordOf(GetScriptObject(L, index));
    return info ? HandleBase::ConstructFromInfo(info) : HandleBase();
}

HandleBase GetCachedHandle(const String& addressText, MetaClassDescription* type) {
    const NamedType named = TypeForName(addressText, type);
    if (named.mbRefused)
        return HandleBase();
    return HandleForms::HandleFor(HandleForms::AddressOfName(addressText), named.mpType);
}

int PushHandle(lua_State* L, const HandleBase& handle) {
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    if (!info || info == HandleObjectInfoRegistry::GetNullRecord())
        return 0;
    PushHandleObject(L, info);
    return lua_gettop(L);
}

void PushHandleOrNil(lua_State* L, const HandleBase& handle) {
    if (PushHandle(L, handle) == 0)
        lua_pushnil(L);
}

void PushHandleObject(lua_State* L, HandleObjectInfo* info) {
    ScriptInternal::PushScriptObject(L, info, HandleForms::HandleObjectInfoType());
}

namespace {

Agent* ResolveAgent(lua_State* L, int index, bool bReport) {
    ScriptAgentService* const agents = Service<ScriptAgentService>::Get();
    if (!agents) {
        if (bReport)
            ReportScriptError(L, "there are no agents");
        return nullptr;
    }
    if (IsName(L, index)) {
        const Symbol name = GetSymbol(L, index);
        Agent* const agent = agents->FindAgent(name);
        if (!agent && bReport)
            ReportScriptError(L, "no agent is named %s", ToString(L, index).c_str());
        return agent;
    }
    if (!bReport && !lua_istable(L, index))
        return nullptr;
    const Ptr<ScriptObject> scriptObject = GetScriptObject(L, index, !bReport);
    if (!scriptObject)
        return nullptr;
    MetaClassDescription* const agentType = agents->GetAgentDescription();
    if (HandleForms::IsOfType(scriptObject->GetObjectDescription(), agentType))
        return static_cast<Agent*>(scriptObject->GetObject());
    if (HandleObjectInfo* const info = HandleForms::RecordOf(scriptObject)) {
        if (HandleForms::IsOfType(info->GetDescription(), agentType) && info->EnsureIsLoaded())
            return static_cast<Agent*>(info->GetObject());
        if (bReport)
            ReportScriptError(L, "argument %d is a handle of another type, not an agent", index);
        return nullptr;
    }
    if (bReport)
        ReportScriptError(L, "argument %d is not an agent", index);
    return nullptr;
}

} // namespace

Agent* GetAgent(lua_State* L, int index) { return ResolveAgent(L, index, true); }

Agent* ToAgent(lua_State* L, int index) { return ResolveAgent(L, index, false); }

void PushAgent(lua_State* L, Agent* agent) {
    ScriptAgentService* const agents = Service<ScriptAgentService>::Get();
    if (!agent || !agents) {
        lua_pushnil(L);
        return;
    }
    PushValue(L, agent, agents->GetAgentDescription());
}

HandleBase GetSceneHandle(lua_State* L, int index) {
    MetaClassDescription* const sceneType = HandleForms::SceneType();
    if (!sceneType) {
        ReportScriptError(L, "there are no scenes");
        return HandleBase();
    }
    return HandleForms::ReadHandle(L, index, sceneType);
}

Scene* GetScene(lua_State* L, int index) {
    ScriptAgentService* const agents = Service<ScriptAgentService>::Get();
    if (IsScriptObjectValue(L, index) && agents) {
        const Ptr<ScriptObject> scriptObject = GetScriptObject(L, index, true);
        if (scriptObject && scriptObject->GetObject() &&
            HandleForms::IsOfType(scriptObject->GetObjectDescription(), agents->GetAgentDescription()))
            return agents->GetAgentScene(static_cast<Agent*>(scriptObject->GetObject()));
    }
    return static_cast<Scene*>(GetSceneHandle(L, index).GetHandleObjectPointer());
}

}  // namespace ScriptManager
