// Engine hooks for scripts: the frame number, the cache flush, the agent
// set-up hooks, the profiler switches (no profiler here) and any member of
// a described object read or written by its name.

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

#include <cstring>

namespace {

// The object an argument stands for, its type, and the handle of the
// resource that holds it (a resource is loaded on demand).
struct DescribedObject {
    void* mpObject = nullptr;
    MetaClassDescription* mpType = nullptr;
    HandleBase mOwner;
};

DescribedObject GetDescribedObject(lua_State* L, int index) {
    DescribedObject result;
    const Ptr<ScriptObject> scriptObject = ScriptManager::GetScriptObject(L, index);
    if (!scriptObject)
        return result;
    result.mpObject = scriptObject->GetObject();
    result.mpType = scriptObject->GetObjectDescription();
    // A part of a resource read earlier is kept alive by that resource.
    result.mOwner = scriptObject->GetOwnerHandle();
    if (result.mpObject && result.mpType == GetMetaClassDescription<HandleObjectInfo>()) {
        HandleObjectInfo* const info = static_cast<HandleObjectInfo*>(result.mpObject);
        result.mOwner = HandleBase::ConstructFromInfo(info);
        result.mpObject = info->GetHandleObjectPointer();
        result.mpType = info->GetDescription();
    }
    if (!result.mpObject)
        result.mpType = nullptr;
    return result;
}

// The first own member of that exact name (base classes are not searched).
MetaMemberDescription* FindMember(MetaClassDescription* type, const char* name) {
    if (!type || !name)
        return nullptr;
    for (MetaMemberDescription* member = type->mpFirstMember; member; member = member->mpNextMember) {
        if (member->mpName && std::strcmp(member->mpName, name) == 0)
            return member->mpMemberDesc ? member : nullptr;
    }
    return nullptr;
}

void* MemberAddress(const DescribedObject& object, const MetaMemberDescription* member) {
    return static_cast<char*>(object.mpObject) + member->mOffset;
}

} // namespace

LEGACY_SCRIPT_COLLECTION(EngineHooks)

LEGACY_SCRIPT_FUNCTION(EngineHooks, EngineGetFrameNumber) {
    return ScriptManager::ReturnInteger(L, FrameTimer::GetFrameCounter());
}

// The arguments come back to the caller.
LEGACY_SCRIPT_FUNCTION(EngineHooks, EngineFlushCache) {
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
        cache->UnloadAll();
    return lua_gettop(L);
}

LEGACY_SCRIPT_FUNCTION(EngineHooks, EngineAddOnAgentSetupCallback) {
    const int top = lua_gettop(L);
    if (top == 0 || !lua_isfunction(L, top))
        ScriptManager::ReportScriptError(L, "EngineAddOnAgentSetupCallback needs a function");
    else
        ScriptManager::AddAgentSetupHook(L, top);
    lua_settop(L, 0);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(EngineHooks, EngineRemoveOnAgentSetupCallback) {
    const bool bRemoved = !lua_isnoneornil(L, 1) && ScriptManager::RemoveAgentSetupHook(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, bRemoved);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(EngineHooks, ProfilerToggleDisplay) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineHooks, ProfilerTogglePause) { return ScriptManager::ReturnNothing(L); }

LEGACY_SCRIPT_FUNCTION(EngineHooks, MetaDescribedObjectGetMember) {
    const DescribedObject object = GetDescribedObject(L, 1);
    const String name = ScriptManager::GetText(L, 2);
    MetaMemberDescription* const member = FindMember(object.mpType, name.c_str());
    lua_settop(L, 0);
    if (!member) {
        lua_pushnil(L);
        return 1;
    }
    MetaClassDescription* const type = member->mpMemberDesc;
    // A member pushed as an object of its own is bound to an address inside
    // its owner: only a resource's owner can be kept alive by a lock.
    if (!ScriptManager::IsPushedAsValue(type) && !object.mOwner.GetHandleObjectInfo()) {
        ScriptManager::ReportScriptError(L, "member %s can only be read from a resource", name.c_str());
        lua_pushnil(L);
        return 1;
    }
    const Ptr<ScriptObject> pushed = ScriptManager::PushValue(L, MemberAddress(object, member), type);
    if (pushed && pushed->GetObject() == MemberAddress(object, member))
        pushed->SetOwnerHandle(object.mOwner);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(EngineHooks, MetaDescribedObjectSetMember) {
    const DescribedObject object = GetDescribedObject(L, 1);
    const String name = ScriptManager::GetText(L, 2);
    if (MetaMemberDescription* const member = FindMember(object.mpType, name.c_str())) {
        if (!ScriptManager::GetValue(L, 3, MemberAddress(object, member), member->mpMemberDesc))
            ScriptManager::ReportScriptError(L, "cannot set member %s from a %s", name.c_str(),
                                             luaL_typename(L, 3));
    }
    lua_settop(L, 0);
    return 0;
}
