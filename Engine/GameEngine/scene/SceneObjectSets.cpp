// A scene's particle and light-probe sets and the modules that join them.

#include "GameEngine/scene/SceneObjectSets.h"

#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/render/objects/LightProbe.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"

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

} // namespace

void AttachVfxGroupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    AttachParticleModule<VfxGroup>(agent, module);
}

void AttachParticleEmitterModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    AttachParticleModule<ParticleEmitter>(agent, module);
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
