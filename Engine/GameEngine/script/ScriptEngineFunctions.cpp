// Engine hooks for scripts: the frame number, the cache flush, the agent
// set-up hooks, the profiler switches (no profiler here) and any member of
// a described object read or written by its name.

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <cstring>

namespace {

// The object an argument stands for, its type, and the handle of the
// resource that holds it (a resource is loaded on demand).
struct DescribedObject {
    void* mpObject = nullptr;
    MetaClassDescription* mpType = nullptr;
    HandleBase mOwner;
};

DescribedObject GetDescribedObject(const ScriptCall& call, int arg) {
    DescribedObject result;
    const Ptr<ScriptObject> scriptObject = call.GetScriptObject(arg);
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

SCRIPT_FUNCTION(EngineGetFrameNumber) { return call.ReturnInteger(FrameTimer::GetFrameCounter()); }

// The arguments come back to the caller.
SCRIPT_FUNCTION(EngineFlushCache) {
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
        cache->UnloadAll();
    return call.ReturnArguments();
}

// The last argument is the hook.
SCRIPT_FUNCTION(EngineAddOnAgentSetupCallback) {
    const int last = call.Count();
    if (last == 0 || !call.IsFunction(last))
        call.Error("needs a function as its last argument");
    else
        call.AddAgentSetupHook(last);
    return call.Return();
}

SCRIPT_FUNCTION(EngineRemoveOnAgentSetupCallback) {
    return call.ReturnBool(!call.IsNil(1) && call.RemoveAgentSetupHook(1));
}

SCRIPT_FUNCTION(ProfilerToggleDisplay) { return call.Return(); }
SCRIPT_FUNCTION(ProfilerTogglePause) { return call.Return(); }

SCRIPT_FUNCTION(MetaDescribedObjectGetMember) {
    const DescribedObject object = GetDescribedObject(call, 1);
    const String name = call.ToText(2);
    MetaMemberDescription* const member = FindMember(object.mpType, name.c_str());
    if (!member)
        return call.ReturnNil();
    MetaClassDescription* const type = member->mpMemberDesc;
    // A member pushed as an object of its own is bound to an address inside
    // its owner: only a resource's owner can be kept alive by a lock.
    if (!ScriptManager::IsPushedAsValue(type) && !object.mOwner.GetHandleObjectInfo()) {
        call.Error("member %s can only be read from a resource", name.c_str());
        return call.ReturnNil();
    }
    call.BeginResults();
    const Ptr<ScriptObject> pushed = call.PushValue(MemberAddress(object, member), type);
    if (pushed && pushed->GetObject() == MemberAddress(object, member))
        pushed->SetOwnerHandle(object.mOwner);
    return call.Results();
}

SCRIPT_FUNCTION(MetaDescribedObjectSetMember) {
    const DescribedObject object = GetDescribedObject(call, 1);
    const String name = call.ToText(2);
    if (MetaMemberDescription* const member = FindMember(object.mpType, name.c_str())) {
        if (!call.GetValue(3, MemberAddress(object, member), member->mpMemberDesc))
            call.Error("cannot set member %s from a %s", name.c_str(), call.KindName(3));
    }
    return call.Return();
}

SCRIPT_COLLECTION(EngineHooks,
    SCRIPT_ENTRY(EngineGetFrameNumber),
    SCRIPT_ENTRY(EngineFlushCache),
    SCRIPT_ENTRY(EngineAddOnAgentSetupCallback),
    SCRIPT_ENTRY(EngineRemoveOnAgentSetupCallback),
    SCRIPT_ENTRY(ProfilerToggleDisplay),
    SCRIPT_ENTRY(ProfilerTogglePause),
    SCRIPT_ENTRY(MetaDescribedObjectGetMember),
    SCRIPT_ENTRY(MetaDescribedObjectSetMember))
