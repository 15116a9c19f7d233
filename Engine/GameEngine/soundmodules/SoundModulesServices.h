#pragma once

// Start-up and shutdown: the attach steps of the sound modules that watch
// agents move (the two footstep modules), and their module sets.

#include "GameEngine/core/Ptr.h"

class ResourceConcreteLocation;

void InstallSoundModules();
void RemoveSoundModules();
// Saves "module_footsteps.prop" and "module_footsteps2.prop", each with its
// keys at their defaults, into the location.
void CreateSoundModuleProperties(const Ptr<ResourceConcreteLocation>& location);
