// A scene's particle and light-probe sets and the modules that join them.

#include "GameEngine/scene/SceneObjectSets.h"

#include "GameEngine/particles/ParticleSceneService.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/objects/LightProbe.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/script/ScriptInternal.h"

#include <utility>

SceneParticleSet* Scene::GetParticleSet() {
    if (!mpParticleSet)
        mpParticleSet = new SceneParticleSet(this);
    return mpParticleSet;
}

SceneLightProbeSet* Scene::GetLightProbeSet() {
    if (!mpLightProbeSet)
        mpLightProbeSet = new SceneLightProbeSet(this);
    return mpLightProbeSet;
}

void Scene::UpdateParticles(float frameTime) {
    if (!mbHidden && mpParticleSet) {
        mpParticleSet->SetTimeScale(mTimeScale);
        mpParticleSet->Update(frameTime);
    }
}

void Scene::DestroyObjectSets() {
    // Taken away first: a detaching object finds no set to ask for. Each
    // set clears itself as it goes.
    delete std::exchange(mpParticleSet, nullptr);
    delete std::exchange(mpLightProbeSet, nullptr);
}

namespace {

// The module's object on the agent's node, or null when the agent lacks the
// module.
template <class T>
T* CreateModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    return static_cast<T*>(AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<T>()));
}

// Objects of an agent outside any scene follow their node only. The object,
// or null when the agent lacks the module.
template <class T>
T* AttachParticleModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    T* const object = CreateModule<T>(agent, module);
    if (object) {
        Scene* const scene = agent->GetScene();
        object->Attach(agent->GetNode(), scene ? scene->GetParticleSet() : nullptr);
    }
    return object;
}

// What emitters ask of agents and scenes.
class ParticleSceneServices final : public ParticleSceneService {
public:
    Random& GetRandom() override { return ScriptInternal::GetRandom(); }
    Node* GetAgentNode(const WeakPtr<Agent>& agent) override {
        Agent* const live = agent.Get();
        return live ? live->GetNode() : nullptr;
    }
    PropertySet* GetAgentProperties(const WeakPtr<Agent>& agent) override {
        Agent* const live = agent.Get();
        return live ? live->GetAgentProperties() : nullptr;
    }
    SceneParticleSet* GetParticleSet(const WeakPtr<Agent>& agent) override {
        Agent* const live = agent.Get();
        Scene* const scene = live ? live->GetScene() : nullptr;
        return scene ? scene->GetParticleSet() : nullptr;
    }
    WeakPtr<Agent> FindAgent(Symbol name) override { return WeakPtr<Agent>(Agent::FindAgent(name).Get()); }
    // The agent's own mesh, else the mesh of the agent its location names
    // (its own when the location names none).
    bool GetInheritedScale(const WeakPtr<Agent>& agent, float& scale) override {
        Agent* const live = agent.Get();
        if (!live)
            return false;
        const RenderObject_Mesh* mesh = MeshOf(live);
        if (!mesh) {
            LocationInfo location;
            PropertySet* const runtime = live->GetRuntimeProperties();
            if (runtime && GetKeyLocationInfo(*runtime, SceneKeys::LocationInfo(), location, true)) {
                const Ptr<Node> node = GetLocationNode(location);
                Agent* const named = node && node->GetAgent() ? node->GetAgent() : live;
                mesh = MeshOf(named);
            }
        }
        if (!mesh)
            return false;
        scale = mesh->GetObjectScale() * mesh->GetAxisScale().y;
        return true;
    }

private:
    static const RenderObject_Mesh* MeshOf(const Agent* agent) {
        Node* const node = agent ? agent->GetNode() : nullptr;
        return node ? node->GetObjData<RenderObject_Mesh>() : nullptr;
    }
};

ParticleSceneServices gParticleSceneServices;

} // namespace

void InstallParticleSceneService() { Service<ParticleSceneService>::Install(gParticleSceneServices); }

void RemoveParticleSceneService() { Service<ParticleSceneService>::Remove(gParticleSceneServices); }

void AttachVfxGroupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    // It binds the agent's own keys and builds its emitters from them.
    if (VfxGroup* const group = CreateModule<VfxGroup>(agent, module))
        group->Attach(WeakPtr<Agent>(agent.Get()), Handle<PropertySet>());
}

void AttachParticleEmitterModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    // It binds the agent's own keys.
    if (ParticleEmitter* const emitter = CreateModule<ParticleEmitter>(agent, module)) {
        emitter->SetAgent(WeakPtr<Agent>(agent.Get()), Handle<PropertySet>());
        emitter->SetVisible(!agent->IsHidden());
    }
}

void AttachParticleAffectorModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    // Its settings and groups come from the agent's keys.
    if (ParticleAffector* const affector = AttachParticleModule<ParticleAffector>(agent, module))
        affector->FollowProperties(agent->GetAgentProperties());
}

void AttachLightProbeModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    if (LightProbe* const probe = CreateModule<LightProbe>(agent, module)) {
        if (Scene* const scene = agent->GetScene())
            probe->Attach(scene->GetLightProbeSet());
        probe->FollowProperties(agent->GetAgentProperties());
    }
}
