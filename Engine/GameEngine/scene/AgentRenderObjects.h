#pragma once

// The attach step of the mesh render object: an agent whose property set
// inherits the module file gets a RenderObject_Mesh on its node. The mesh
// itself is set by whoever loads it; no key names one yet.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"

class Agent;
class PropertySet;

void AttachMeshRenderObjectModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
