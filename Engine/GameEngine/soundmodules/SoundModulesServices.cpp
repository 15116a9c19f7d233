/*
 * Connects the two footstep modules to agent set-up by registering one attach function for each,
 * and writes their default property sets. Install must run before agents that need the modules are
 * set up.
 */
#include "GameEngine/soundmodules/SoundModulesServices.h"

// The modules are made here: their node and agent references need the types.
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/soundmodules/FootStepsModule.h"
#include "GameEngine/soundmodules/Footsteps2Module.h"
#include "GameEngine/soundmodules/SoundModuleSetup.h"

void InstallSoundModules() {
    // The slot and the template argument must name the same module, since AttachToAgent casts the
    // new object to that type unchecked.
    AgentModules::SetAttachOperation(AgentModules::eAttachFootsteps,
                                     &SoundModuleSetup::AttachToAgent<FootSteps::Module>);
    AgentModules::SetAttachOperation(AgentModules::eAttachFootsteps2,
                                     &SoundModuleSetup::AttachToAgent<Footsteps2::Module>);
}

// Clears the attach steps in the reverse order of installing; a module added above needs its slot
// cleared here too.
void RemoveSoundModules() {
    AgentModules::SetAttachOperation(AgentModules::eAttachFootsteps2, nullptr);
    AgentModules::SetAttachOperation(AgentModules::eAttachFootsteps, nullptr);
}

void CreateSoundModuleProperties(const Ptr<ResourceConcreteLocation>& location) {
    SaveDefaultPropertySet(location, FootSteps::Module::kModuleFileName, &FootSteps::Module::BuildModuleProperties);
    SaveDefaultPropertySet(location, Footsteps2::Module::kModuleFileName,
                           &Footsteps2::Module::BuildModuleProperties);
}
