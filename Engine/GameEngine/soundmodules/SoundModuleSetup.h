#pragma once

// What every sound module does the same way at start-up and when an agent
// is set up: save its module set, and make and bind its object on an agent
// that inherits that set.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/scene/AgentModules.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;

namespace SoundModuleSetup {

// Builds the module set with `build` and saves it into the location.
void SaveModuleSet(const Ptr<ResourceConcreteLocation>& location, const char* fileName,
                   void (*build)(PropertySet& set));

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
