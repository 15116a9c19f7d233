// The Agent script functions that make, find, copy, restore, hide and
// destroy agents and change their names. Every Agent function reads all its
// arguments first, then answers; angles cross the script boundary in
// degrees.

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/scene/ScriptAngles.h"
#include "GameEngine/script/LUAFunction.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <algorithm>
#include <memory>

// Named, not anonymous: the folder is compiled in unity batches.
namespace AgentLifetimeDetail {

// AgentRestore without a mode brings back every part of the record.
constexpr uint32_t kRestoreEverything = 0x0FFFFFFF;
constexpr int32_t kRestoreLocation = 1;
constexpr int32_t kRestoreVisibility = 2;

// What AgentCreate reads beyond the name and the property set. The count of
// arguments decides which of them count: 3 a position, 4 also a rotation,
// 5 to 7 also the scene, start hidden and transient; any other count none.
struct CreatePlacement {
    Vector3 mPosition;
    Quaternion mRotation;
    Scene* mpScene = nullptr;
    bool mbStartHidden = false;
    bool mbTransient = true;
};

CreatePlacement ReadCreatePlacement(const ScriptCall& call) {
    CreatePlacement placement;
    const int count = call.Count();
    if (count < 3 || count > 7)
        return placement;
    if (count >= 5)
        placement.mpScene = call.GetScene(5);
    if (count >= 6)
        placement.mbStartHidden = call.ToBool(6);
    if (count == 7)
        placement.mbTransient = call.ToBool(7);
    Vector3 value;
    if (count >= 4 && call.IsVector3(4) && call.ToVector3(4, value))
        placement.mRotation = ScriptAngles::RotationFromDegrees(value);
    if (call.IsVector3(3) && call.ToVector3(3, value))
        placement.mPosition = value;
    return placement;
}

} // namespace AgentLifetimeDetail

// AgentCreate(name, props [, position [, rotation [, scene [, hidden [, transient]]]]])
// -> the new agent, or nil (reported)
SCRIPT_FUNCTION(AgentCreate) {
    const String name = call.GetText(1);
    const Handle<PropertySet> props = call.GetPropertySetHandle(2);
    const AgentLifetimeDetail::CreatePlacement placement = AgentLifetimeDetail::ReadCreatePlacement(call);
    Ptr<Scene> scene(placement.mpScene);
    if (!scene)
        scene = Scene::GetTopScene();
    if (!scene) {
        call.Error("no scene to create agent %s in", name.c_str());
        return call.ReturnNil();
    }
    if (!props.Get()) {
        call.Error("agent %s: its property set %s does not load", name.c_str(), call.ResourceText(2, props).c_str());
        return call.ReturnNil();
    }
    Agent* const agent = scene
                             ->CreateRuntimeAgent(name, props, placement.mPosition, placement.mRotation,
                                                  placement.mbTransient, placement.mbStartHidden, Map<String, String>())
                             .Get();
    if (!agent)
        call.Error("scene %s made no agent %s", scene->GetName().c_str(), name.c_str());
    return call.ReturnAgent(agent);
}

// AgentDuplicate(name, source [, attached, keep parent, scene parents, class
// parents, from origin [, scene [, naming function]]]) -> the copy, or nil
// (reported). An empty name lets the naming function or the scene name it.
SCRIPT_FUNCTION(AgentDuplicate) {
    const int count = call.Count();
    const String name = call.ToText(1);
    Agent* const source = call.ToAgent(2);
    const bool bAttached = call.ToBool(3);
    const bool bKeepParent = call.ToBool(4);
    const bool bSceneParents = call.ToBool(5);
    const bool bClassParents = call.ToBool(6);
    const bool bFromOrigin = call.ToBool(7);
    Scene* scene = count >= 8 && !call.IsNil(8) ? call.GetScene(8) : nullptr;
    LUAFunction naming;
    if (count >= 9 && !call.IsNil(9))
        call.BindFunction(9, naming);
    if (!source) {
        call.Error("no agent to copy: %s", call.ToDisplayText(2).c_str());
        return call.ReturnNil();
    }
    if (!scene)
        scene = source->GetScene();
    if (!scene) {
        call.Error("agent %s is in no scene to copy it into", source->GetName().c_str());
        return call.ReturnNil();
    }
    Scene::DuplicateOptions options;
    options.mNewName = name;
    options.mPrefix = name;
    options.mNameFunction = naming.GetReference() > 0 ? naming.GetReference() : 0;
    options.mbChildren = bAttached;
    options.mbCopyKeys = bSceneParents;
    options.mbAllParents = bClassParents;
    options.mbFromOrigin = bFromOrigin;
    Node* const sourceNode = source->GetNode();
    if (bKeepParent && scene == source->GetScene() && sourceNode)
        options.mpAttachTo = sourceNode->GetParent();
    // The naming function may take the source away.
    const String sourceName = source->GetName();
    Agent* const copy = scene->DuplicateAgent(Ptr<Agent>(source), options).Get();
    if (!copy)
        call.Error("agent %s was not copied%s%s", sourceName.c_str(), name.empty() ? "" : " as ", name.c_str());
    return call.ReturnAgent(copy);
}

// AgentDestroy(agent): its scene destroys it on its next update.
SCRIPT_FUNCTION(AgentDestroy) {
    Agent* const agent = call.GetAgent(1);
    if (Scene* const scene = agent ? agent->GetScene() : nullptr)
        scene->QueueAgentDeletion(Ptr<Agent>(agent));
    return call.Return();
}

// AgentFind(name) -> agent, or nil (reported)
SCRIPT_FUNCTION(AgentFind) {
    const Symbol name = call.GetSymbol(1);
    if (name.IsEmpty()) {
        call.Error("no agent has an empty name");
        return call.ReturnNil();
    }
    Agent* const agent = Agent::FindAgent(name).Get();
    if (!agent)
        call.Error("no agent is named %s", call.SymbolText(name).c_str());
    return call.ReturnAgent(agent);
}

// AgentExists(name) -> bool, never reported
SCRIPT_FUNCTION(AgentExists) {
    const Symbol name = call.GetSymbol(1);
    return call.ReturnBool(!name.IsEmpty() && Agent::FindAgent(name) != nullptr);
}

// AgentIsValid(agent) -> true, or nil (not false) for anything else
SCRIPT_FUNCTION(AgentIsValid) { return call.ToAgent(1) ? call.ReturnBool(true) : call.ReturnNil(); }

// AgentIsReferenced(agent) -> bool: made from a referenced scene's record
SCRIPT_FUNCTION(AgentIsReferenced) {
    const Agent* const agent = call.GetAgent(1);
    return agent ? call.ReturnBool(agent->IsReferenced()) : call.ReturnNil();
}

// AgentPreLoad(agent): asks each module object of the agent to preload
// what it draws with.
SCRIPT_FUNCTION(AgentPreLoad) {
    const Agent* const agent = call.GetAgent(1);
    if (Node* const node = agent ? agent->GetNode() : nullptr) {
        float argument = 0.0f;
        node->ApplyMetaOperation(eMetaOpFloatPass, &argument);
    }
    return call.Return();
}

// AgentRestore(agent [, mode]): from the scene's record: everything without
// a mode, else 1 (and below) the location, 2 (and above) the visibility.
SCRIPT_FUNCTION(AgentRestore) {
    Agent* const agent = call.GetAgent(1);
    using AgentLifetimeDetail::kRestoreLocation, AgentLifetimeDetail::kRestoreVisibility;
    uint32_t parts = AgentLifetimeDetail::kRestoreEverything;
    if (!call.IsNil(2))
        parts = uint32_t(std::clamp(call.ToInt32(2), kRestoreLocation, kRestoreVisibility));
    if (Scene* const scene = agent ? agent->GetScene() : nullptr)
        scene->RestoreAgent(Ptr<Agent>(agent), parts);
    return call.Return();
}

// AgentAddOnDestroyCallback(agent, function): called with the agent when it
// is destroyed.
SCRIPT_FUNCTION(AgentAddOnDestroyCallback) {
    Agent* const agent = call.GetAgent(1);
    const bool bFunction = call.IsFunction(2);
    if (!bFunction) {
        call.ArgError(2, "function expected, got %s", call.KindName(2));
        return call.Return();
    }
    if (!agent)
        return call.Return();
    auto callback = std::make_unique<LUAFunction>();
    if (call.BindFunction(2, *callback))
        agent->GetDestroyCallbacks().Add(callback.release());
    return call.Return();
}

// AgentGetName(agent) -> text; empty without an agent
SCRIPT_FUNCTION(AgentGetName) {
    const Agent* const agent = call.GetAgent(1);
    return call.ReturnText(agent ? agent->GetName() : String());
}

// AgentSetName(agent, name): the scene renames its record with the agent,
// or itself for its scene agent.
SCRIPT_FUNCTION(AgentSetName) {
    Agent* const agent = call.ToAgent(1);
    const String name = call.GetText(2);
    if (!agent) {
        call.Error("no agent to rename: %s", call.ToDisplayText(1).c_str());
        return call.Return();
    }
    agent->SetName(name);
    return call.Return();
}

// AgentInsert(agent, other): the agent's record moves to just before the
// other's in the other's scene.
SCRIPT_FUNCTION(AgentInsert) {
    const Agent* const agent = call.GetAgent(1);
    const Agent* const other = call.GetAgent(2);
    Scene* const scene = other ? other->GetScene() : nullptr;
    if (agent && scene && scene->FindAgentInfo(agent->GetNameSymbol()))
        scene->MoveAgentRecordBefore(agent->GetName(), other->GetName());
    return call.Return();
}

// AgentGetScene(agent) -> the handle of the agent's scene
SCRIPT_FUNCTION(AgentGetScene) {
    const Agent* const agent = call.GetAgent(1);
    const Scene* const scene = agent ? agent->GetScene() : nullptr;
    return scene ? call.ReturnHandle(scene->GetHandle()) : call.ReturnNil();
}

// AgentHide(agent, hide, attached too): the agent changes at once, then the
// visibility key of its runtime set keeps the state a saved game restores
// (its callback finds the agent already changed). With the third argument
// the state goes down to the agents attached below, changed or not.
SCRIPT_FUNCTION(AgentHide) {
    Agent* const agent = call.ToAgent(1);
    const bool bHidden = call.ToBool(2);
    const bool bAttachedToo = call.ToBool(3);
    if (!agent)
        return call.Return();
    if (agent->IsHidden() != bHidden) {
        agent->SetHidden(bHidden);
        if (PropertySet* const runtime = agent->GetRuntimeProperties())
            runtime->SetKeyValue<bool>(SceneKeys::RuntimeVisible(), !bHidden);
    }
    if (bAttachedToo)
        agent->PropagateHidden(bHidden, nullptr);
    return call.Return();
}

// AgentIsHidden(agent) -> bool, nil without an agent
SCRIPT_FUNCTION(AgentIsHidden) {
    const Agent* const agent = call.ToAgent(1);
    return agent ? call.ReturnBool(agent->IsHidden()) : call.ReturnNil();
}

SCRIPT_COLLECTION(Agent,
    SCRIPT_ENTRY(AgentCreate),
    SCRIPT_ENTRY(AgentDuplicate),
    SCRIPT_ENTRY(AgentDestroy),
    SCRIPT_ENTRY(AgentFind),
    SCRIPT_ENTRY(AgentExists),
    SCRIPT_ENTRY(AgentIsValid),
    SCRIPT_ENTRY(AgentIsReferenced),
    SCRIPT_ENTRY(AgentPreLoad),
    SCRIPT_ENTRY(AgentRestore),
    SCRIPT_ENTRY(AgentAddOnDestroyCallback),
    SCRIPT_ENTRY(AgentGetName),
    SCRIPT_ENTRY(AgentSetName),
    SCRIPT_ENTRY(AgentInsert),
    SCRIPT_ENTRY(AgentGetScene),
    SCRIPT_ENTRY(AgentHide),
    SCRIPT_ENTRY(AgentIsHidden))
