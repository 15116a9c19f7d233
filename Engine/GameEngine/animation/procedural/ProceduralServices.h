#pragma once

// What the procedural animations give the layers below: the IK skeleton
// every skeleton instance solves with, the blocking values chore agent
// instances mix in place of a resource's "absoluteNode" value, and the
// constraint override of the look-at values a chore mixes. Installed at
// start-up, removed at shutdown. The module files of the look-at and IK
// animations are written with the other agent modules' defaults.

class ResourceConcreteLocation;

void InstallProceduralServices();
void RemoveProceduralServices();

// Writes "module_procedual_look_at.prop", "module_inversekinematics.prop"
// and "module_inversekinematicsattach.prop" with their default keys.
void WriteProceduralModuleFiles(ResourceConcreteLocation& location);
