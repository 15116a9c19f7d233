#pragma once

// The attach steps of the agent modules whose objects stand in their scene's
// particle or light-probe set: each makes the module's object on an agent
// whose property set inherits the module file, puts it on the agent's node
// and registers it with the set of the agent's scene.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"

class Agent;
class PropertySet;

void AttachVfxGroupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
void AttachParticleEmitterModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
void AttachParticleAffectorModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
void AttachLightProbeModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module);

// The scene side of ParticleSceneService.
void InstallParticleSceneService();
void RemoveParticleSceneService();
