#pragma once

// The attach step of the mesh render object: an agent whose property set
// inherits "module_renderable.prop" (at any depth) gets a RenderObject_Mesh
// in its scene and on its node, following the agent's keys.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"

class Agent;
class PropertySet;

void AttachMeshRenderObjectModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
