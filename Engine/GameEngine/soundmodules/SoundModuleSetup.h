#pragma once

// What every sound module does the same way when an agent is set up: make
// and bind its object on an agent that inherits the module set.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/scene/AgentModules.h"

class Agent;
class PropertySet;

namespace SoundModuleSetup {

// A new module object in the agent's object data, bound to the agent
// (Module::SetAgent), when the agent inherits the module set.
template <class Module>
void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    auto* const object =
        static_cast<Module*>(AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<Module>()));
    if (object)
        object->SetAgent(agent);
}

} // namespace SoundModuleSetup
